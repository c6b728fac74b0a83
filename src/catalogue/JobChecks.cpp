/*
 * Checks a job's inputs before it runs and returns each finding as a JobProblem value, or none,
 * with no words attached. CheckFolder is the first step of CheckScan, CheckExportFolder and
 * CheckVerify, so a missing path or a path that is not a folder is reported before anything else
 * about it. The export-folder checks find each card's folder and disk place once, through
 * PlacesOf, and compare them with the export folder's place. The room checks compare byte counts
 * with the free space read from the disk. No state is kept between calls.
 */
#include "catalogue/JobChecks.h"

#include "catalogue/Catalogue.h"
#include "core/Helpers.h"
#include "export/Mounts.h"
#include "services/SettingsInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

namespace {

using Kind = JobProblem::Kind;

// Where removable disks are mounted on a desktop (by udisks2, or by hand).
bool OnRemovableMount(const QString& mountPoint)
{
    // A prefix match that includes the trailing slash: "/media/usb" and "/run/media/u/card" count,
    // but "/mediafiles" and the bare "/mnt" do not.
    for (const QString& place : {QStringLiteral("/media/"), QStringLiteral("/run/media/"), QStringLiteral("/mnt/")})
        if (mountPoint.startsWith(place))
            return true;
    return false;
}

// A card's folder paired with its place on disk, so each card is looked up once per check and its
// folder can be named in the problem.
struct CardPlace {
    QString folder;
    PlaceOnDisk place;
};

// Where each card's folder lies on its disk (for a file dropped alone, the file's folder).
QList<CardPlace> PlacesOf(const QStringList& cards)
{
    QList<CardPlace> places;
    for (const QString& card : cards) {
        const QFileInfo info(card);
        const QString folder = info.isDir() ? card : info.absolutePath();
        // A card whose place cannot be found is dropped, so neither export check refuses or warns
        // about it.
        if (const std::optional<PlaceOnDisk> place = PlaceOf(folder))
            places.append({folder, *place});
    }
    return places;
}

} // namespace

bool FolderChosen(const QString& setting)
{
    // Only a path that starts at the root counts as chosen; anything else the setting holds, such
    // as a prompt text or a relative path, does not.
    return TrimLowChars(setting).startsWith(u'/');
}

std::optional<JobProblem> CheckFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return std::nullopt;
    // A directory passes. An existing path that is not a directory gives NotAFolder, and anything
    // absent gives FolderMissing; both name path.
    return JobProblem{info.exists() ? Kind::NotAFolder : Kind::FolderMissing, path};
}

ScanMode ScanModeOf(const TSetInfo& settings)
{
    ScanMode mode;
    // Scan2 is tested first, so with both flags set the mode is Today. With neither set, the mode
    // stays as ScanMode constructs it and no time text is kept.
    if (settings.Scan2) {
        mode.kind = ScanMode::Today;
    } else if (settings.Scan3) {
        mode.kind = ScanMode::Since;
        mode.scanTimeText = settings.ScanTime;
    }
    return mode;
}

std::optional<JobProblem> CheckScan(const QString& root, const ScanMode& mode)
{
    if (std::optional<JobProblem> problem = CheckFolder(root))
        return problem;
    // The time text is parsed only in Since mode, so a bad text left in the settings does not
    // block the other modes.
    if (mode.kind == ScanMode::Since && !ParseScanTime(mode.scanTimeText).isValid())
        return JobProblem{Kind::BadScanTime};
    return std::nullopt;
}

std::optional<JobProblem> CheckExportMode(const TSetInfo& settings)
{
    // With Outck2 set, Outck1 does not matter; otherwise Outck1 chooses ModifySourceMode over
    // NoExportMode.
    if (settings.Outck2)
        return std::nullopt;
    return JobProblem{settings.Outck1 ? Kind::ModifySourceMode : Kind::NoExportMode};
}

std::optional<JobProblem> ExportIntoCard(const QString& out, const QStringList& cards)
{
    const std::optional<PlaceOnDisk> outPlace = PlaceOf(out);
    // Without a place for out there is nothing to compare, so this check gives no problem.
    if (!outPlace)
        return std::nullopt;
    for (const auto& [folder, cardPlace] : PlacesOf(cards)) {
        // Cards are tested in order, and the first match ends the loop. Within the card's folder
        // is tested before sharing its device, so one card yields at most one problem.
        if (Within(*outPlace, cardPlace))
            return JobProblem{Kind::ExportIntoCard, out, folder};
        const std::optional<MountFacts> cardMount = MountOf(folder);
        // Sharing a device is not enough: the card must also be mounted under a removable-disk
        // prefix, so out beside a card folder that sits on another disk is not refused.
        if (cardMount && cardMount->device == outPlace->device && OnRemovableMount(cardMount->mountPoint))
            return JobProblem{Kind::ExportOnCardDisk, out, folder, cardMount->mountPoint};
    }
    return std::nullopt;
}

std::optional<JobProblem> CardInsideExport(const QString& out, const QStringList& cards)
{
    const std::optional<PlaceOnDisk> outPlace = PlaceOf(out);
    if (!outPlace)
        return std::nullopt;
    for (const auto& [folder, cardPlace] : PlacesOf(cards))
        if (Within(cardPlace, *outPlace))
            return JobProblem{Kind::CardInsideExport, out, folder};
    return std::nullopt;
}

QList<JobProblem> CheckExportFolder(const QString& out, const QStringList& cards)
{
    // This order yields at most one problem: a bad folder hides the card checks, and a refusal
    // hides the caution.
    if (std::optional<JobProblem> problem = CheckFolder(out))
        return {*problem};
    if (std::optional<JobProblem> refused = ExportIntoCard(out, cards))
        return {*refused};
    if (std::optional<JobProblem> caution = CardInsideExport(out, cards))
        return {*caution};
    return {};
}

QHash<QString, qint64> ExportSizes(const Catalogue& catalogue, const QStringList& onlyKeys)
{
    const QSet<QString> only(onlyKeys.begin(), onlyKeys.end());
    QHash<QString, qint64> sizes;
    for (int row = 0; row < catalogue.Count(); ++row) {
        const CatalogueEntry& entry = catalogue.Entry(row);
        // With no keys, every row is taken. Keys that name no row are ignored, and a key met twice
        // keeps the later row's size.
        if (only.isEmpty() || only.contains(entry.key))
            sizes.insert(entry.key, entry.bytes);
    }
    return sizes;
}

std::optional<JobProblem> CheckExportRoom(qint64 need, qint64 free, bool exportedBefore)
{
    // Equal counts fit: need 100 with free 100 passes, while need 101 does not.
    if (need <= free)
        return std::nullopt;
    // Only the kind differs: LittleRoomForExport weighs as a caution, NoRoomForExport as a
    // refusal.
    JobProblem problem{exportedBefore ? Kind::LittleRoomForExport : Kind::NoRoomForExport};
    problem.need = need;
    problem.free = free;
    return problem;
}

std::optional<JobProblem> CheckExportRoomOn(const QString& out, qint64 need)
{
    // An ascmhl folder inside out is taken as the record of an earlier export; CheckVerify uses
    // the same test.
    const bool exportedBefore = QFileInfo(QDir(out).filePath(QStringLiteral("ascmhl"))).isDir();
    std::optional<JobProblem> problem = CheckExportRoom(need, QStorageInfo(out).bytesAvailable(), exportedBefore);
    if (problem)
        problem->path = out;
    return problem;
}

std::optional<JobProblem> CheckVerify(const QString& out)
{
    if (std::optional<JobProblem> problem = CheckFolder(out))
        return problem;
    if (!QFileInfo(QDir(out).filePath(QStringLiteral("ascmhl"))).isDir())
        return JobProblem{Kind::NoRecordToVerify, out};
    return std::nullopt;
}
