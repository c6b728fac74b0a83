#include "catalogue/CommandLineRuns.h"

#include "core/Helpers.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueListModel.h"
#include "catalogue/JobChecks.h"
#include "catalogue/JobTexts.h"
#include "catalogue/ExportTask.h"
#include "catalogue/FolderScan.h"
#include "catalogue/LocationPass.h"
#include "export/ExportVerify.h"
#include "services/Geocoder.h"
#include "services/IniFile.h"
#include "services/LocationCache.h"
#include "services/PlaceResolver.h"
#include "services/SettingsInfo.h"

#include <QFileInfo>
#include <QTextStream>
#include <optional>

HeadlessGeocoding::HeadlessGeocoding(const HeadlessScanOptions& options)
{
    GeocoderConfig config = ReadGeocoderConfig(IniFile(options.settingsFolder + QStringLiteral("Config.dyi")));
    if (options.offline)
        config.mode = GeoMode::Offline;
    SetGeocoderConfig(config);
    ownCache_ = !CacheDbIsOpen();
    if (ownCache_)
        OpenCacheDb(options.settingsFolder + QStringLiteral("Cha.mdb"));
}

HeadlessGeocoding::~HeadlessGeocoding()
{
    if (ownCache_)
        CloseCacheDb();
}

namespace {

// Runs the location pass to its end. Where the places came from, when not from the web, is said
// on err. The geocoding (settings and cache) is set up by the caller before the scan, so that rows
// whose place the user typed come with it.
void ResolvePlaces(Catalogue& catalogue, QTextStream& err)
{
    LocationPass pass(catalogue, std::make_unique<PlaceResolver>(CurrentGeocoderConfig().mode));
    QObject::connect(&pass, &LocationPass::statusMessage, [&](const QString& text) { err << text << Qt::endl; });
    pass.BeginPass();
    pass.RunToEnd();
}

TSetInfo ReadSettings(const HeadlessScanOptions& options)
{
    TSetInfo settings;
    settings.read(IniFile(options.settingsFolder + QStringLiteral("Config.dyi")));
    return settings;
}

// Says a problem on err: a refusal ends the job (true); a caution is said and the job goes on.
bool Refused(const std::optional<JobProblem>& problem, QTextStream& err)
{
    if (!problem)
        return false;
    err << ProblemText(*problem) << Qt::endl;
    return problem->weight() == JobProblem::Weight::Refusal;
}

} // namespace

BuildReport ScanInto(Catalogue& catalogue, const QString& root, const ScanMode& mode)
{
    QStringList paths;
    WalkFolder(root, paths);
    BuildOptions build;
    build.rootText = root;
    build.applyMode = true;
    build.mode = mode;
    return BuildEntries(catalogue, paths, build);
}

int RunHeadlessScan(const QString& root, const HeadlessScanOptions& options, QTextStream& out, QTextStream& err)
{
    const ScanMode mode = ScanModeOf(ReadSettings(options));
    if (Refused(CheckScan(root, mode), err))
        return 2;
    std::optional<HeadlessGeocoding> geocoding;
    if (options.places)
        geocoding.emplace(options);
    Catalogue catalogue(CacheTypedPlaces()); // a place the user typed in the window is the file's place
    const BuildReport report = ScanInto(catalogue, root, mode);
    if (options.places)
        ResolvePlaces(catalogue, err);

    // The list's texts, and the position behind the place.
    const CatalogueListModel& rows = catalogue.rows();
    for (int row = 0; row < catalogue.Count(); ++row) {
        const CatalogueEntry& entry = catalogue.Entry(row);
        out << OneLineField(entry.Path()) << '\t' << rows.text(row, kColType) << '\t' << rows.text(row, kColSize) << '\t'
            << PositionText(entry.position) << '\t' << rows.text(row, kColShotTime);
        if (options.places)
            out << '\t' << OneLineField(entry.place);
        out << '\n';
    }
    out.flush();
    for (const QString& line : report.unreadable)
        err << QStringLiteral("无法读取：") << OneLineField(line) << Qt::endl;
    return 0;
}

int RunHeadlessExport(const QString& root, const QString& out, const HeadlessScanOptions& options, QTextStream& output,
                      QTextStream& err)
{
    const TSetInfo saved = ReadSettings(options);
    const ScanMode mode = ScanModeOf(saved);
    if (Refused(CheckScan(root, mode), err))
        return 2;
    const QString outPath = QFileInfo(out).absoluteFilePath();
    // Before the card is read: an export into the card would be lost with it.
    for (const JobProblem& problem : CheckExportFolder(outPath, {QFileInfo(root).absoluteFilePath()}))
        if (Refused(problem, err))
            return 2;
    const HeadlessGeocoding geocoding(options);
    Catalogue catalogue(CacheTypedPlaces()); // a place the user typed in the window is the file's place
    ScanInto(catalogue, root, mode);
    qint64 need = 0;
    for (const qint64 size : ExportSizes(catalogue, {}))
        need += size;
    if (Refused(CheckExportRoomOn(outPath, need), err))
        return 2;
    ResolvePlaces(catalogue, err);

    ExportSettings settings = ExportSettingsOf(saved);
    settings.mode = ExportSettings::NewFiles;
    settings.outPath = outPath;
    CatalogueExportHost host(catalogue, settings);
    host.told = [&](const QString& text) { err << text << Qt::endl; };
    const ExportReport report = RunExport(host, {}, [&](const ExportLine& line) {
        output << ExportLineWord(line) << '\t' << OneLineField(line.source) << '\t' << OneLineField(line.target);
        if (!line.error.isEmpty())
            output << '\t' << OneLineField(line.error);
        output << Qt::endl;
    });
    err << ExportSummary(report) << Qt::endl;
    return ExportExitStatus(report);
}

int RunVerifyCommand(const QString& root, QTextStream& out, QTextStream& err)
{
    if (Refused(CheckVerify(root), err))
        return 2;
    const VerifyReport report = VerifyExport(
        root, {}, {},
        [&](const VerifyLine& line) {
            out << QString::fromUtf8(VerifyResultText(line.result)) << '\t' << OneLineField(line.path);
            if (!line.detail.isEmpty())
                out << '\t' << OneLineField(line.detail);
            out << Qt::endl;
        },
        [&] { err << QStringLiteral("%1 正在被另一个导出或校验使用，等它结束……").arg(root) << Qt::endl; });
    if (!report.error.isEmpty() && report.lines.isEmpty()) {
        err << report.error << Qt::endl;
        return 2;
    }
    err << VerifyCountsText(report) << Qt::endl;
    for (const QString& note : VerifyNotes(report))
        err << note << Qt::endl;
    return report.AllRight() ? 0 : 1;
}
