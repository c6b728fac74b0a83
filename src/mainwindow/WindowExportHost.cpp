/*
 * Serves an export that runs on the worker thread with the catalogue's rows, reached by row key.
 * Each call that touches the catalogue or the window's hooks runs its body through
 * UiHandover::RunOnUiThread and hands the result back through a captured local. lastRowOf_ caches
 * each key's row: TakeRows rebuilds it, and Locate trusts it only while the key still sits at the
 * cached row. A non-empty onlyKeys_ limits the run to those keys.
 */
#include "mainwindow/WindowExportHost.h"

#include "catalogue/Catalogue.h"
#include "core/UiHandover.h"
#include "services/SettingsInfo.h"

#include <QSet>

WindowExportHost::WindowExportHost(Catalogue& catalogue, const SettingsStore& settings,
                                   std::function<void(int row)> showRow, std::function<bool()> placesComing,
                                   QStringList onlyKeys)
    : catalogue_(catalogue)
    , settings_(settings)
    , showRow_(std::move(showRow))
    , placesComing_(std::move(placesComing))
    , onlyKeys_(std::move(onlyKeys))
{
}

void WindowExportHost::Relocate()
{
    // A full rebuild. For a key listed twice, insert replaces the earlier entry, so the later row
    // wins.
    lastRowOf_.clear();
    const int count = catalogue_.Count();
    for (int row = 0; row < count; ++row)
        lastRowOf_.insert(catalogue_.RowKey(row), row);
}

int WindowExportHost::Locate(const QString& key)
{
    // The row is where it was last seen unless the list was sorted or rows were removed
    // meanwhile; then every row is found again in one pass.
    const int hint = lastRowOf_.value(key, -1);
    const int count = catalogue_.Count();
    // Example: a key cached at row 5, after rows 0–2 are removed, no longer matches row 5. The
    // check fails, and Relocate finds the key at row 2. A key that is no longer listed costs a
    // full pass and gives -1.
    if (hint >= 0 && hint < count && catalogue_.RowKey(hint) == key)
        return hint;
    Relocate();
    return lastRowOf_.value(key, -1);
}

QStringList WindowExportHost::TakeRows()
{
    QStringList keys;
    // keys is filled inside the call and returned after it, so the body must have run by the time
    // the call returns.
    UiHandover::RunOnUiThread([&] {
        const int count = catalogue_.Count();
        keys.reserve(count);
        Relocate();
        if (onlyKeys_.isEmpty()) {
            for (int row = 0; row < count; ++row)
                keys << catalogue_.RowKey(row);
            // A full run clears every row's export progress. A retry resets only the rows it
            // takes.
            catalogue_.ClearExportProgress();
            return;
        }
        // A retry: the rows asked for that are still listed, in list order; the others keep
        // what their last run showed.
        const QSet<QString> wanted(onlyKeys_.begin(), onlyKeys_.end());
        for (int row = 0; row < count; ++row)
            if (wanted.contains(catalogue_.RowKey(row))) {
                keys << catalogue_.RowKey(row);
                catalogue_.SetExportProgress(row, {});
            }
    });
    return keys;
}

std::optional<ExportRowFacts> WindowExportHost::Row(const QString& key, bool show)
{
    std::optional<ExportRowFacts> facts;
    UiHandover::RunOnUiThread([&] {
        const int row = Locate(key);
        if (row < 0)
            return;
        // A row is shown only when the caller asks and a showRow hook was given.
        if (show && showRow_)
            showRow_(row);
        facts = ExportFactsOf(catalogue_, row);
    });
    return facts;
}

ExportSettings WindowExportHost::Settings()
{
    // Read from the settings snapshot directly, without going to the UI thread.
    return ExportSettingsOf(*settings_.Snapshot());
}

void WindowExportHost::SetProgress(const QString& rowKey, const ExportProgress& progress)
{
    UiHandover::RunOnUiThread([&] {
        const int row = Locate(rowKey);
        if (row >= 0)
            catalogue_.SetExportProgress(row, progress);
        // progressed hears of the key even when its row is no longer listed.
        if (progressed)
            progressed(rowKey, progress);
    });
}

bool WindowExportHost::PlacesComing()
{
    bool coming = false;
    // Without a hook the answer is false and the UI thread is not entered.
    if (placesComing_)
        UiHandover::RunOnUiThread([&] { coming = placesComing_(); });
    return coming;
}

QStringList WindowExportHost::Cards()
{
    QStringList cards;
    UiHandover::RunOnUiThread([&] { cards = CardsOf(catalogue_); });
    return cards;
}

void WindowExportHost::Tell(const QString& text)
{
    if (told)
        UiHandover::RunOnUiThread([&] { told(text); });
}
