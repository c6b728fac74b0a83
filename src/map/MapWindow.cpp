/*
 * A top-level window around a MapView with three buttons and a status line, which builds the
 * view's scene from the catalogue and the flight tracks read so far. Videos' tracks are read one
 * at a time on a background task, handed back with UiHandover::Post, stored in tracks_ by path,
 * and followed by a rebuild. The place data is loaded the same way, once. Model and selection
 * changes while visible are gathered into one rebuild 150 ms after the first. FollowPlayback ties
 * the view to the playing video, fitting it to its flight once read and moving the marker each
 * second. Selecting, seeking, opening and the save dialog go through hooks.
 */
#include "map/MapWindow.h"

#include "catalogue/Catalogue.h"
#include "core/UiHandover.h"
#include "dialogs/Dialogs.h"
#include "map/MapView.h"
#include "map/TrackExport.h"
#include "services/OfflineGeocoder.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

MapWindow::MapWindow(Catalogue& catalogue, QWidget* parent) : QWidget(parent, Qt::Window), catalogue_(catalogue)
{
    setObjectName(QStringLiteral("MapWindow"));
    setWindowTitle(QStringLiteral("地图"));
    resize(900, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(6, 4, 6, 4);
    // Each button lives in the bar, is named so it can be found by object name, and calls the
    // given member when clicked.
    const auto button = [&](const char* name, const QString& text, void (MapWindow::*click)()) {
        auto* made = new QPushButton(text, bar);
        made->setObjectName(QString::fromLatin1(name));
        connect(made, &QPushButton::clicked, this, click);
        buttons->addWidget(made);
        return made;
    };
    fitAll_ = button("fitAll", QStringLiteral("全部"), &MapWindow::FitAllClick);
    exportTracks_ = button("exportTracks", QStringLiteral("导出航迹"), &MapWindow::ExportTracksClick);
    savePicture_ = button("savePicture", QStringLiteral("保存图片"), &MapWindow::SavePictureClick);
    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("status"));
    buttons->addSpacing(12);
    buttons->addWidget(status_, 1);
    layout->addWidget(bar);
    view_ = new MapView(this);
    view_->setObjectName(QStringLiteral("view"));
    layout->addWidget(view_, 1);

    view_->clicked = [this](const MapHit& hit) { Clicked(hit); };
    view_->doubleClicked = [this](const MapHit& hit) { DoubleClicked(hit); };
    view_->photoPathOf = [this](int row) {
        // Rows out of range or not photos give an empty path, for which MapView shows no
        // thumbnail.
        if (row < 0 || row >= catalogue_.Count() || catalogue_.Entry(row).kind != MediaKind::Photo)
            return QString();
        return catalogue_.Entry(row).Path();
    };
    // The default asks with a file dialog. Because it is a hook, the owner can replace it.
    hooks.chooseSaveFile = [this](const QString& title, const QString& filter, const QString& suggested) {
        return QFileDialog::getSaveFileName(this, title, suggested, filter);
    };

    rebuild_ = new QTimer(this);
    rebuild_->setSingleShot(true);
    rebuild_->setInterval(150);
    connect(rebuild_, &QTimer::timeout, this, &MapWindow::Rebuild);
    const CatalogueListModel* rows = &catalogue_.rows();
    // Every row, reset, layout or data change of the model schedules a rebuild, and the
    // single-shot timer merges bursts of them.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, signal, this, &MapWindow::ScheduleRebuild);
    connect(rows, &QAbstractItemModel::modelReset, this, &MapWindow::ScheduleRebuild);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &MapWindow::ScheduleRebuild);
    connect(rows, &QAbstractItemModel::dataChanged, this, &MapWindow::ScheduleRebuild);
}

MapWindow::~MapWindow()
{
    // A flight or the place data still being read ends on its own; its answer finds no window.
    if (reader_)
        reader_->RequestStop();
}

void MapWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // LoadPlaces returns at once on later shows. Rebuild runs directly because ScheduleRebuild
    // ignored changes while the window was hidden.
    LoadPlaces();
    Rebuild();
}

void MapWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Forgetting the followed video makes the next FollowPlayback treat it as new and fit its
    // flight again.
    view_->SetMarker(std::nullopt);
    followedRow_ = -1;
    followedPath_.clear();
    followedSecond_ = -1;
}

void MapWindow::ScheduleRebuild()
{
    // An active timer already has a rebuild pending, so restarting it would only delay that
    // rebuild.
    if (isVisible() && !rebuild_->isActive())
        rebuild_->start();
}

void MapWindow::Rebuild()
{
    // Stopping the timer keeps a pending scheduled rebuild from repeating this one.
    rebuild_->stop();
    // Videos whose flight is not read yet are read one after another, the one playing first.
    QSet<QString> queued(toRead_.cbegin(), toRead_.cend());
    for (int row = 0; row < catalogue_.Count(); ++row) {
        const CatalogueEntry& entry = catalogue_.Entry(row);
        if (entry.kind != MediaKind::Video)
            continue;
        const QString path = entry.Path();
        if (!tracks_.contains(path) && !queued.contains(path)) {
            toRead_.append(path);
            queued.insert(path);
        }
    }
    // With no selectedRows hook, nothing is shown as selected.
    const QList<int> selected = hooks.selectedRows ? hooks.selectedRows() : QList<int>();
    view_->SetScene(SceneOfCatalogue(catalogue_, tracks_, QSet<int>(selected.cbegin(), selected.cend())));
    ReadNextTrack();
    ShowCounts();
}

void MapWindow::ReadNextTrack()
{
    // reader_ is set while a read is running, so at most one read runs at a time.
    if (reader_ || toRead_.isEmpty())
        return;
    // The followed video's path jumps the queue wherever it is waiting; otherwise the oldest entry
    // is read.
    const int playing = toRead_.indexOf(followedPath_);
    const QString path = toRead_.takeAt(playing >= 0 ? playing : 0);
    const QPointer<QObject> self(this);
    reader_ = BackgroundTask::Start([self, this, path](BackgroundTask&) {
        MapTrack track = ReadMapTrack(path);
        UiHandover::Post(self, [this, path, track = std::move(track)]() mutable {
            tracks_.insert(path, std::move(track));
            reader_.reset();
            // followedSecond_ is reset to -1 so that the replayed call does not return early on
            // the same second. A remembered second of 12 becomes 12 000 000 microseconds, while -1
            // becomes a negative value and leaves the marker unset.
            if (path == followedPath_) { // the playing video's flight: shown whole, the drone on it
                FitFlight(tracks_[path]);
                const int second = followedSecond_;
                followedSecond_ = -1;
                FollowPlayback(followedRow_, followedPath_, int64_t(second) * 1000000);
            }
            // With the queue empty, the last track appears at once; otherwise scheduled rebuilds
            // merge between reads. A Rebuild here can itself start a read for newly queued videos,
            // in which case the call below returns early.
            if (toRead_.isEmpty())
                Rebuild();
            else
                ScheduleRebuild();
            ReadNextTrack();
        });
    });
    // The status line's count now includes the read just started.
    ShowCounts();
}

void MapWindow::LoadPlaces()
{
    // The data is loaded once, and a load already under way is not started twice.
    if (placesLoaded_ || placesLoader_)
        return;
    const QPointer<QObject> self(this);
    placesLoader_ = BackgroundTask::Start([self, this](BackgroundTask&) {
        OfflinePlaceData places = SharedPlaceData(); // loaded on the first call
        UiHandover::Post(self, [this, places = std::move(places)] {
            placesLoaded_ = true;
            placesLoader_.reset();
            view_->SetPlaces(places.data);
            // On failure the view gets null data and draws no outlines, and the status line's
            // tooltip gives the error.
            if (!places.data)
                status_->setToolTip(QStringLiteral("离线地名数据无法使用，地图上没有区县的轮廓和名称：") + places.error);
            ShowCounts();
        });
    });
}

void MapWindow::ShowCounts()
{
    const MapScene& scene = view_->Scene();
    int photos = 0;
    // A pin counts only when its row is a photo, and the bool adds 0 or 1.
    for (const MapPin& pin : scene.pins)
        photos += catalogue_.Entry(pin.row).kind == MediaKind::Photo;
    QString text = QStringLiteral("照片 %1 张，航迹 %2 条").arg(photos).arg(scene.tracks.size());
    // For example, three videos queued and one being read show 4.
    const qsizetype reading = toRead_.size() + (reader_ ? 1 : 0);
    if (reading > 0)
        text += QStringLiteral("；正在读取航迹，还有 %1 个视频").arg(reading);
    if (!placesLoaded_)
        text += QStringLiteral("；正在载入地名数据");
    status_->setText(text);
}

void MapWindow::SelectionChanged()
{
    ScheduleRebuild();
}

void MapWindow::FollowPlayback(int row, const QString& videoPath, int64_t microseconds)
{
    if (videoPath.isEmpty()) {
        StopFollowing();
        return;
    }
    // 12 500 000 microseconds gives second 12. A negative time gives -1, which clears the marker
    // below.
    const int second = microseconds >= 0 ? int(microseconds / 1000000) : -1;
    // For a new video, the view fits its flight if it is already read. Otherwise the video goes to
    // the front of the queue and the fit waits for the read's answer.
    if (videoPath != followedPath_) {
        followedPath_ = videoPath;
        followedRow_ = row;
        followedSecond_ = -1;
        if (tracks_.contains(videoPath)) {
            FitFlight(tracks_[videoPath]);
        } else {
            if (!toRead_.contains(videoPath))
                toRead_.prepend(videoPath);
            ReadNextTrack();
        }
    }
    // The row is updated on every call; only the path decides whether the video is new.
    followedRow_ = row;
    // The marker moves only when the whole second changes.
    if (second == followedSecond_)
        return;
    followedSecond_ = second;
    const auto flight = tracks_.constFind(videoPath);
    // The marker is cleared until the track is read, and at negative seconds.
    view_->SetMarker(flight != tracks_.constEnd() && second >= 0 ? TrackPositionAt(*flight, second) : std::nullopt);
}

void MapWindow::FitFlight(const MapTrack& flight)
{
    // A flight with no points leaves the view as it is, rather than fitting the empty-positions
    // default.
    if (flight.points.isEmpty())
        return;
    QList<GeoPoint> positions;
    for (const MapTrack::Point& point : flight.points)
        positions.append(point.at);
    // SetProjection marks the view fitted, so a later scene does not refit over this view.
    view_->SetProjection(MapProjection::Fitting(positions, QSizeF(view_->size()), 40));
}

void MapWindow::StopFollowing()
{
    followedRow_ = -1;
    followedPath_.clear();
    followedSecond_ = -1;
    view_->SetMarker(std::nullopt);
}

void MapWindow::Clicked(const MapHit& hit)
{
    // Pins under the click take precedence over any track under it: they are selected, and nothing
    // else happens.
    if (!hit.rows.isEmpty()) {
        if (hooks.selectRows)
            hooks.selectRows(hit.rows);
        return;
    }
    if (hit.trackRow < 0)
        return;
    // A click on a track seeks only within the video that is being followed, then selects the
    // track's row.
    if (hit.trackRow == followedRow_ && hooks.seekVideo)
        hooks.seekVideo(hit.trackRow, hit.second);
    if (hooks.selectRows)
        hooks.selectRows({hit.trackRow});
}

void MapWindow::DoubleClicked(const MapHit& hit)
{
    // The first pin's row is opened before any track's row.
    const int row = !hit.rows.isEmpty() ? hit.rows.front() : hit.trackRow;
    if (row >= 0 && hooks.openRow)
        hooks.openRow(row);
}

// Places a box of the wanted size, clipped to the screen, beside other. It goes to the right when
// at least 420 pixels are free there, else to the left, else against the screen's right edge over
// other, with its top level with other's but kept on screen. For a 1920-wide screen with other
// ending at x = 1400, roomRight is 519, so a 900-wide box becomes 519 wide and starts at 1401.
QRect MapWindow::BesideWindow(QRect other, QRect screen, QSize wanted)
{
    constexpr int kLeastWidth = 420;
    const int roomRight = screen.right() - other.right();
    const int roomLeft = other.left() - screen.left();
    QRect box(QPoint(0, 0), QSize(std::min(wanted.width(), screen.width()), std::min(wanted.height(), screen.height())));
    if (roomRight >= kLeastWidth) {
        box.setWidth(std::min(box.width(), roomRight));
        box.moveLeft(other.right() + 1);
    } else if (roomLeft >= kLeastWidth) {
        box.setWidth(std::min(box.width(), roomLeft));
        box.moveRight(other.left() - 1);
    } else {
        box.moveRight(screen.right());
    }
    // The upper bound keeps the box's bottom on the screen. For a 1080-high screen and a 640-high
    // box, the top is clamped to at most 440.
    box.moveTop(std::clamp(other.top(), screen.top(), screen.bottom() + 1 - box.height()));
    return box;
}

void MapWindow::FitAllClick()
{
    view_->FitAll();
}

void MapWindow::ExportTracksClick()
{
    QStringList videos;
    // Only the tracks shown in the current scene are exported, by their videos' paths.
    for (const MapTrack& track : view_->Scene().tracks)
        videos.append(catalogue_.Entry(track.row).Path());
    if (videos.isEmpty()) {
        ShowStandardError(QStringLiteral("地图上没有航迹可以导出。"));
        return;
    }
    const QString path = hooks.chooseSaveFile(QStringLiteral("导出航迹"), TrackFileFilter(),
                                              QDir::home().filePath(QStringLiteral("航迹.gpx")));
    if (path.isEmpty())
        return;
    // The logs are read again whole, off the window: a long flight's log takes a moment.
    exportTracks_->setEnabled(false);
    status_->setText(QStringLiteral("正在导出航迹…"));
    const QPointer<QObject> self(this);
    BackgroundTask::Start([self, this, videos, path](BackgroundTask&) {
        const QString problem = WriteFlightTracks(videos, path);
        UiHandover::Post(self, [this, problem, path] {
            exportTracks_->setEnabled(true);
            ShowCounts();
            if (!problem.isEmpty())
                ShowStandardError(problem);
            else
                status_->setText(QStringLiteral("航迹已导出到 %1").arg(QDir::toNativeSeparators(path)));
        });
    });
}

void MapWindow::SavePictureClick()
{
    QString path = hooks.chooseSaveFile(QStringLiteral("保存图片"), QStringLiteral("PNG 图片 (*.png)"),
                                        QDir::home().filePath(QStringLiteral("地图.png")));
    if (path.isEmpty())
        return;
    // The check ignores case, so a name like map.PNG gets no second extension.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !view_->Picture().save(&file, "PNG") || !file.commit()) {
        ShowStandardError(QStringLiteral("无法保存地图图片 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    status_->setText(QStringLiteral("地图已保存到 %1").arg(QDir::toNativeSeparators(path)));
}
