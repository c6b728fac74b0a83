#include "app/ProgramWindows.h"

#include "app/ProgramState.h"
#include "mainwindow/MainWindow.h"
#include "dialogs/AboutWindow.h"
#include "dialogs/FormState.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/UpdateDialog.h"
#include "dialogs/WindowPlace.h"
#include "map/MapWindow.h"
#include "preview/ImagePreviewWindow.h"
#include "preview/VideoPreviewWindow.h"

#include <QItemSelectionModel>
#include <QLayout>
#include <QScreen>

namespace {

// The map opened from the video window, or following a video just opened, goes beside it where
// the screen has room: a hidden map, or one lying over the video (or under it), is moved; one the
// user put apart stays where it is.
void KeepMapBesideVideo(MapWindow& map, const QWidget& video)
{
    if (!map.isHidden() && !map.frameGeometry().intersects(video.frameGeometry()))
        return;
    const QSize frame = map.isHidden() ? video.frameGeometry().size() - video.size() // the title bar and borders
                                       : map.frameGeometry().size() - map.size();
    const QRect beside = MapWindow::BesideWindow(video.frameGeometry(), video.screen()->availableGeometry(), map.size() + frame);
    map.resize(beside.size() - frame);
    map.move(beside.topLeft()); // a window's position is its frame's
    if (map.layout())
        map.layout()->activate(); // the view takes its new size now, so a flight is fitted to it
    map.raise();
}

} // namespace

ProgramWindows::ProgramWindows(const QString& settingsFolder)
{
    state_ = std::make_unique<ProgramState>(settingsFolder);
    form1_ = std::make_unique<TForm1>(state_->ForMainWindow());
    form2_ = std::make_unique<TForm2>(state_->settingsFile(), state_->settings());
    form3_ = std::make_unique<TForm3>();
    form4_ = std::make_unique<TForm4>();
    form5_ = std::make_unique<TForm5>();
    myDlg_ = std::make_unique<TMyDlg>(form1_.get()); // shown over the main window
    form1_->AttachWindows(form2_.get(), form5_.get(), myDlg_.get());
    form5_->manifestUrl = form1_->manifestUrl();

    // The list opens the preview windows; they find their files through the main window.
    TForm1* main = form1_.get();
    TForm3* photos = form3_.get();
    TForm4* videos = form4_.get();
    CatalogueAccess catalogue;
    catalogue.sourcePathOf = [main](int row) { return main->getSourpath(row); };
    catalogue.nextRow = [main](const QString& extensions, int row, int direction) {
        return main->getnexitem(extensions, row, direction);
    };
    catalogue.showSelectItem = [main](int row, bool select) { main->ShowSelectItem(row, select); };
    catalogue.clearSelection = [main] { main->ClearSelection(); };
    catalogue.removeRow = [main](int row) { main->catalogue().RemoveEntry(row); };
    catalogue.placeOf = [main](int row) {
        return row >= 0 && row < main->catalogue().Count() ? main->catalogue().Entry(row).place : QString();
    };
    photos->catalogue = catalogue;
    videos->catalogue = catalogue;
    // Captures go to the settings' folder; one chosen at capture time is kept there and saved
    // with the options, as the dialog's Apply would.
    ProgramState* state = state_.get();
    videos->captureFolder = [state] { return state->settings().Snapshot()->CapImagePath; };
    videos->setCaptureFolder = [state](const QString& folder) {
        state->settings().Update([&](TSetInfo& value) { value.CapImagePath = folder; });
        if (!state->settings().Snapshot()->saveOptions(state->settingsFile()))
            ReportWriteRefused(state->settingsFile());
    };
    const auto showIfHidden = [](QWidget* window) {
        if (window->isHidden())
            window->show();
    };
    // Opening a row brings its preview forward, out of a minimise too: a preview left behind
    // the main window would seem not to react.
    const auto bringForward = [showIfHidden](QWidget* window) {
        showIfHidden(window);
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    };
    main->previews.openPhoto = [photos, bringForward](int row) {
        photos->InitFile(row);
        bringForward(photos);
    };
    main->previews.openVideo = [videos, bringForward](int row) {
        videos->InitFile(row);
        bringForward(videos);
    };
    // The arrow keys of the list: the photo window opens the row, so what it shows and what it
    // acts on (delete, step, full size) are the same photo; the keys stay with the list.
    main->previews.showPhotoRow = [photos](int row) {
        if (photos->isHidden()) {
            // Shown without taking the keys from the list: the next Down goes on down the list.
            photos->setAttribute(Qt::WA_ShowWithoutActivating);
            photos->show();
            photos->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        photos->InitFile(row);
    };

    // The map follows the list's selection and the video playing, and acts on them.
    map_ = std::make_unique<MapWindow>(main->catalogue());
    MapWindow* map = map_.get();
    main->openMap = [map, bringForward] { bringForward(map); };
    QObject::connect(main->ListSelection(), &QItemSelectionModel::selectionChanged, map, [map] { map->SelectionChanged(); });
    map->hooks.selectedRows = [main] { return main->SelectedRows(); };
    map->hooks.selectRows = [main](const QList<int>& rows) { main->SelectRows(rows); };
    map->hooks.openRow = [main](int row) {
        if (row < 0 || row >= main->catalogue().Count())
            return;
        if (main->catalogue().Entry(row).kind == MediaKind::Video)
            main->previews.openVideo(row);
        else
            main->previews.openPhoto(row);
    };
    map->hooks.seekVideo = [videos](int row, int second) {
        if (videos->isVisible() && videos->itemindex == row)
            videos->SeekTo(int64_t(second) * 1000000);
    };
    videos->openMap = [map, videos, bringForward] {
        KeepMapBesideVideo(*map, *videos);
        bringForward(map);
        map->FollowPlayback(videos->itemindex, videos->videofilename, -1);
    };
    videos->positionShown = [map, videos](int row, const QString& path, int64_t microseconds) {
        if (map->isHidden())
            return;
        if (!path.isEmpty() && path != map->FollowedPath())
            KeepMapBesideVideo(*map, *videos);
        map->FollowPlayback(row, path, microseconds);
    };
    RestorePlaces();
}

namespace {
// Config.dyi's sections for the windows' places and the list's layout, written after the
// settings the main window writes as it goes.
const QString kMainPlace = QStringLiteral("MainWindow");
const QString kPhotoPlace = QStringLiteral("PhotoWindow");
const QString kMapPlace = QStringLiteral("MapWindow");
const QString kListColumns = QStringLiteral("ListColumns");
const QString kListSort = QStringLiteral("ListSort");
} // namespace

void ProgramWindows::RestorePlaces()
{
    const IniFile& file = state_->settingsFile();
    RestoreWindowPlace(file, kMainPlace, *form1_);
    if (RestoreWindowPlace(file, kPhotoPlace, *form3_))
        form3_->PlaceRestored();
    RestoreWindowPlace(file, kMapPlace, *map_);
    form1_->RestoreListLayout({file.ReadString(kListColumns, kListColumns, QString()),
                               file.ReadString(kListSort, kListSort, QString())});
}

ProgramWindows::~ProgramWindows()
{
    // Where the windows are, taken while they are there, written once the main window has
    // written its own settings.
    const WindowPlace mainPlace = PlaceOf(*form1_);
    const WindowPlace photoPlace = PlaceOf(*form3_);
    const WindowPlace mapPlace = PlaceOf(*map_);
    const ListLayout layout = form1_->CurrentListLayout();
    // No tick may start new work now; the worker's task reaches the main window: it ends
    // before any window goes.
    form1_->StopTimers();
    state_->worker().Stop();
    map_.reset();
    myDlg_.reset();
    form5_.reset();
    form4_.reset();
    form3_.reset();
    form2_.reset();
    form1_.reset();
    IniFile& file = state_->settingsFile();
    const bool saved = SaveWindowPlace(file, kMainPlace, mainPlace) && SaveWindowPlace(file, kPhotoPlace, photoPlace)
                       && SaveWindowPlace(file, kMapPlace, mapPlace)
                       && file.WriteString(kListColumns, kListColumns, layout.columns)
                       && file.WriteString(kListSort, kListSort, layout.sort);
    (void)saved; // a refused write was reported by the main window's own settings just before
}

void ProgramWindows::show()
{
    form1_->show();
}
