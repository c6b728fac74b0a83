#pragma once
// The export: every catalogue file into the output folder tree named by the naming rule, with
// its flight log beside a video, progress per row, cancellation between blocks, and a report
// of what happened to each file. It reaches the list and the settings only through an
// ExportHost, which the window implements by carrying each call to the UI thread.

#include "catalogue/CatalogueEntry.h"
#include "catalogue/ExportReport.h"
#include "export/ExportCopy.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>
#include <functional>
#include <optional>
#include <stop_token>

struct ExportRowFacts {
    QString key;    // the row's catalogue key: status texts go to the row with this key
    QString source; // the file's full path
    QString name;
    MediaKind kind = MediaKind::Photo;
    QString place; // as the list shows it
    PlaceState placeState = PlaceState::Pending;
    QDateTime shotTime;
    QString sourceOnCard; // the file's path below the card's folder (the full path without one)
    QString card;         // the card's folder (the catalogue root it was listed from); empty for a file dropped alone
    QString readProblem;  // what of the file could not be read: its time and place are not its own
};

class Catalogue;
class TSetInfo;

// The facts of row i of a catalogue.
ExportRowFacts ExportFactsOf(const Catalogue& catalogue, int row);
// The cards' folders of a catalogue: the roots its files were listed from.
QStringList CardsOf(const Catalogue& catalogue);
// The folders the export reads from: the cards', and the folder of each file dropped alone
// (an export into one of them would write beside the originals).
QStringList SourceFoldersOf(const Catalogue& catalogue);

struct ExportSettings {
    enum Mode { NoMode, ModifySource, NewFiles } mode = NoMode;
    QString outPath;      // the output folder
    QString rule;         // CityText
    QString defaultPlace; // MorenCity
    bool verify = true;   // VerifyCopies: each copy read back and compared before it is named
    // ExportOtherFiles: the card's files the list does not show go to "其他文件/" (a whole-list
    // export only).
    bool otherFiles = true;
};

// The export's part of the settings.
ExportSettings ExportSettingsOf(const TSetInfo& settings);

class ExportHost {
public:
    virtual ~ExportHost() = default;
    // The keys of the rows this export handles (every row now, or the ones a retry asks for),
    // in list order. Their status texts are cleared, so no row shows the end of an earlier run.
    virtual QStringList TakeRows() = 0;
    // The row with this key as it is now (the list scrolls to it when show is set), or nothing
    // when it has been removed meanwhile.
    virtual std::optional<ExportRowFacts> Row(const QString& key, bool show) = 0;
    virtual ExportSettings Settings() = 0;
    virtual void SetProgress(const QString& rowKey, const ExportProgress& progress) = 0;
    // Whether places are still being looked up: a row whose place is still pending waits for
    // its answer a little.
    virtual bool PlacesComing() { return false; }
    // The cards' folders (the catalogue roots the list's files came from): every file on them
    // must have a proven copy before the card may be formatted.
    virtual QStringList Cards() = 0;
    // Whether TakeRows takes every row of the list (not the selection, nor a retry).
    virtual bool WholeList() { return true; }
    // A word on the run while it goes (another export holds the folder; the other files are
    // being copied), in Chinese.
    virtual void Tell(const QString& text) { (void)text; }
};

// The export's view of a catalogue nobody changes meanwhile (no window): its rows, and
// settings fixed at the start.
class CatalogueExportHost : public ExportHost {
public:
    CatalogueExportHost(Catalogue& catalogue, ExportSettings settings);
    QStringList TakeRows() override;
    std::optional<ExportRowFacts> Row(const QString& key, bool show) override;
    ExportSettings Settings() override { return settings_; }
    void SetProgress(const QString&, const ExportProgress&) override {}
    QStringList Cards() override;
    void Tell(const QString& text) override;
    // Hears the run's words (the command line prints them).
    std::function<void(const QString&)> told;

private:
    Catalogue& catalogue_;
    ExportSettings settings_;
    QHash<QString, int> rowOf_;
};

// How long a row whose place is still pending waits for it before it takes the default place.
constexpr int kPlaceWaitMs = 3000;

// Test seams of a run.
struct ExportSeams {
    // The copies' steps (CopyOptions::atStep).
    std::function<void(CopyStep step, const QString& path, int attempt)> atStep;
    // Just before the record is written.
    std::function<void()> beforeRecord;
};
// Runs the export for every row present when it starts, one run per export folder at a time
// (another run's end is waited for), never into a card. Each row's folder and name are made
// when its turn comes, from the row found by its key and the settings of that moment; a row
// removed meanwhile is passed over. A file that cannot be read or written is marked 失败 and
// the run goes on; a full disk, or one that fails or goes, ends it. Copies are read back and
// compared when the settings say so (from the start of the run). A copy already there counts
// only when proven: the record's latest entry of it was proven at its size and time, or it is
// read now and equal to the card's file; one that is not equal is left alone and the file is
// copied beside it. A whole-list export also copies the cards' files the list does not show
// into "其他文件/" (unless the settings say not to). Every file copied or read is listed in a new
// generation of the hash list in the output folder, which also tells where a file exported
// before under another folder already is; a damaged record is put in order first, and the
// copies it no longer names are read again. onLine (optional) hears of each file as it is done.
// A copy that is stopped clears its row's status; folders the run made and left empty (a file
// stopped or failed) are removed at its end, folders that were there before never.
ExportReport RunExport(ExportHost& host, std::stop_token stop, const std::function<void(const ExportLine&)>& onLine = {},
                       const ExportSeams& seams = {});

// The folder a row's file goes to: the output folder, "/" unless it ends with one already,
// and the rule's folder path.
QString ExportFolder(const ExportSettings& settings, const QString& relativeFolder);


