#pragma once
// The 地图 window: the map of the list's photos and flights, in step with the list's selection and
// with the video playing. Flights are read from the videos' logs on a background task; the place
// data's outlines come once it is loaded. Buttons: "全部" (fit everything), "导出航迹" (GPX, KML or
// GeoJSON) and "保存图片" (PNG).

#include "core/BackgroundTask.h"
#include "map/CardMap.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class Catalogue;
class MapView;
class QLabel;
class QPushButton;
class QTimer;

class MapWindow : public QWidget {
public:
    explicit MapWindow(Catalogue& catalogue, QWidget* parent = nullptr);
    ~MapWindow() override;

    // How the map reaches the list and the video window (set by whoever makes the windows).
    struct Hooks {
        std::function<QList<int>()> selectedRows;                 // the list's selection
        std::function<void(const QList<int>& rows)> selectRows;   // select these in the list
        std::function<void(int row)> openRow;                     // as a double-click in the list
        std::function<void(int row, int second)> seekVideo;       // the playing video to that second
        // The file a save dialog chose (title, filter, suggested path); empty when cancelled.
        std::function<QString(const QString& title, const QString& filter, const QString& suggested)> chooseSaveFile;
    } hooks;

    // The list's selection changed: the map draws it.
    void SelectionChanged();
    // The video window shows second-of-play `microseconds` of row's video: the map shows its
    // flight with the drone there (reading the flight first when it is not read yet). An empty
    // path: no video plays any more.
    void FollowPlayback(int row, const QString& videoPath, int64_t microseconds);
    // No video plays any more: no drone on the map.
    void StopFollowing();

    // The buttons.
    void FitAllClick();
    void ExportTracksClick();
    void SavePictureClick();

    // Where the map goes when opened from a window at other (frame bounds) on a screen's free
    // area: of size wanted (less where the room is smaller, at least 420x320) to its right, else
    // to its left, else over its right part; the top level with it.
    static QRect BesideWindow(QRect other, QRect screen, QSize wanted);

    MapView* View() const { return view_; }
    // The video whose drone the map shows (empty: none).
    const QString& FollowedPath() const { return followedPath_; }
    // No flight is waiting to be read (tests wait for it).
    bool TracksSettled() const { return toRead_.isEmpty() && !reader_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ScheduleRebuild();
    void Rebuild();
    void ReadNextTrack();
    void LoadPlaces();
    void Clicked(const MapHit& hit);
    void DoubleClicked(const MapHit& hit);
    void ShowCounts();
    // Shows the whole of a flight (the one starting to play).
    void FitFlight(const MapTrack& flight);

    Catalogue& catalogue_;
    MapView* view_;
    QPushButton* fitAll_;
    QPushButton* exportTracks_;
    QPushButton* savePicture_;
    QLabel* status_;
    QTimer* rebuild_; // coalesces the list's changes into one rebuild

    MapTracks tracks_;                      // flights read, by video path
    QStringList toRead_;                    // videos whose flight is still to be read
    std::shared_ptr<BackgroundTask> reader_; // reading one flight
    std::shared_ptr<BackgroundTask> placesLoader_;
    bool placesLoaded_ = false;
    // The video playing: its row and path, and the second the drone is shown at.
    int followedRow_ = -1;
    QString followedPath_;
    int followedSecond_ = -1;
};
