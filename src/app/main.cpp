/*
 * Starts the program in one of two ways: when the command line holds one of its own options it
 * runs a windowless command under a core or offscreen GUI application and returns that command's
 * exit code; otherwise it opens the windows over the settings folder and may list a folder given
 * as the first argument. RunConsole checks the options in a fixed order, so --flight-log and then
 * --map take precedence over the rest, and options that only belong beside them are refused as
 * mistakes with exit code 2.
 */
#include "app/ProgramWindows.h"
#include "app/QtChinese.h"
#include "app/TerminationSignals.h"
#include "mainwindow/MainWindow.h"
#include "catalogue/CommandLineRuns.h"
#include "core/LocalTime.h"
#include "map/MapCommand.h"
#include "preview/FlightLogCommand.h"
#include "resources/Icons.h"
#include "services/AppPaths.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <QTextStream>
#include <cstring>
#include <memory>

namespace {

// True when the command line holds one of our options: each is work without a window, and an
// unknown one is a mistake said without opening one. Qt's own single-dash options ("-platform",
// "-style") still reach the window.
bool WantsConsole(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--", 2) == 0 || std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-v") == 0
            || std::strcmp(argv[i], "-?") == 0)
            return true;
    return false;
}

// True when the command line asks for the map command, which paints text and so needs a GUI
// application (offscreen: it shows no window).
bool WantsMapCommand(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--map") == 0 || std::strncmp(argv[i], "--map=", 6) == 0)
            return true;
    return false;
}

// The options of work without a window; value is empty for a switch.
struct ConsoleOption {
    const char* name;
    const char* help;
    const char* value;
};
// Each entry becomes a QCommandLineOption in RunConsole; an empty value gives a switch that takes
// no argument, and the help text is read as UTF-8.
constexpr ConsoleOption kConsoleOptions[] = {
    {"scan", "按 Config.dyi 的扫描方式（全部、今天或指定时间）扫描 ROOT 下的照片和视频，不打开窗口；每个文件输出一行，以制表符分隔："
             "路径、类型、大小(MB)、位置(经度,纬度)、拍摄时间。",
     "ROOT"},
    {"places", "与 --scan 一起使用：查询每个位置的地名（先查本地缓存，再联网，联网查不到时用离线数据），作为第六列输出（一次只发一个请求）。",
     ""},
    {"offline", "与 --places、--export 或 --flight-log 一起使用：只用离线数据查询地名，不联网（地名为城市、区县和乡镇，没有街道）。",
     ""},
    {"export", "先做与窗口相同的检查（OUT 不在存储卡里，磁盘空间足够），再扫描 ROOT，查询地名，按 Config.dyi 的命名规则(CityText、MorenCity)"
               "把所有文件导出到 OUT；每个文件输出一行，有失败时退出码不为 0。用法：--export ROOT OUT",
     "ROOT"},
    {"flight-log", "读取飞行记录 LOG（视频旁的 .SRT 文件；给出视频时读它旁边的或内嵌的飞行记录），每秒输出一行，以制表符分隔：播放秒数、时间、经度、纬度、"
                   "离起飞点距离(米)、高度(米)、地名、时间与 UTC 的时差(如 +08:00)。",
     "LOG"},
    {"gpx", "与 --flight-log 一起使用：同时把航迹写成 GPX 1.1 文件 OUT.gpx，供地图软件打开。", "OUT.gpx"},
    {"tz", "与 --flight-log 一起使用：无人机时钟所用的时区，IANA 名称（如 Asia/Shanghai）或与 UTC 的时差（如 +08:00）；"
           "不给时按第一个定位点所在地的时区。",
     "ZONE"},
    {"verify", "按 OUT/ascmhl 中的校验记录重新读取导出的每个文件并核对 XXH64；每个文件输出一行：正确、不一致、缺失、未记录或已拒绝"
               "（记录中的路径离开 OUT、经过符号链接或不是普通文件），并把这次检查记入校验记录。全部正确时退出码为 0。"
               "--scan、--export、--verify 输出的路径中，反斜杠写作 \\\\，制表符写作 \\t，换行写作 \\n，回车写作 \\r，"
               "其他控制字符写作 \\xHH，每个文件只占一行。",
     "OUT"},
    {"map", "扫描 CARD，把所有照片的位置和视频的航迹画成地图（离线数据中的区县轮廓和名称，不联网），保存为 PNG 图片。"
            "用法：--map CARD OUT.png [--size 宽x高]",
     "CARD"},
    {"size", "与 --map 一起使用：图片的宽和高（像素），如 1600x1000；默认 1600x1000。", "WxH"},
};

int RunConsole(int argc, char** argv)
{
    // The platform must be chosen before the QGuiApplication below is constructed, since it is
    // read then; offscreen lets the map command paint without a display.
    if (WantsMapCommand(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the map command gets a GUI application; every other command runs on a plain
    // QCoreApplication.
    const std::unique_ptr<QCoreApplication> application = WantsMapCommand(argc, argv)
                                                              ? std::make_unique<QGuiApplication>(argc, argv)
                                                              : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("ORVEK-FILE"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEK_VERSION_TEXT));
    InstallQtChinese(app); // the parser's own texts ("--help") in Chinese too
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ORVEK-FILE: 整理无人机拍摄的照片和视频。不带参数时打开窗口。"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    for (const ConsoleOption& option : kConsoleOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name), QString::fromUtf8(option.help),
                                            QString::fromLatin1(option.value)));
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("不带选项时：打开窗口并列出这个文件夹（例如存储卡）；与 --export 一起时：目标文件夹 OUT；与 --map 一起时：图片文件 OUT.png。"),
                                 QStringLiteral("[FOLDER]"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Every usage mistake prints its reason and a pointer to --help, then gives exit code 2, the
    // same code as a parse failure.
    const auto mistake = [&](const QString& what) {
        err << what << Qt::endl << QStringLiteral("用 orvek-file --help 查看所有选项。") << Qt::endl;
        return 2;
    };
    if (!parser.parse(app.arguments())) {
        // Unknown options are named together, joined by the Chinese enumeration comma; other parse
        // errors, such as a missing value, use the parser's own text.
        const QStringList unknown = parser.unknownOptionNames();
        return mistake(unknown.isEmpty() ? parser.errorText()
                                         : QStringLiteral("未知的选项：%1").arg(unknown.join(QStringLiteral("、"))));
    }
    // showHelp and showVersion end the process themselves, so neither returns here.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();
    // These options are shared by the flight-log, export and scan commands.
    HeadlessScanOptions options;
    options.places = parser.isSet(QStringLiteral("places"));
    options.offline = parser.isSet(QStringLiteral("offline"));
    options.settingsFolder = SettingsDir();
    // Checked first: with --flight-log, any other action option given alongside is ignored.
    if (parser.isSet(QStringLiteral("flight-log"))) {
        std::optional<QTimeZone> zone;
        if (parser.isSet(QStringLiteral("tz"))) {
            zone = ParseTimeZone(parser.value(QStringLiteral("tz")));
            if (!zone)
                return mistake(QStringLiteral("无法识别的时区：%1。请用 IANA 名称（如 Asia/Shanghai）或与 UTC 的时差（如 +08:00）。")
                                   .arg(parser.value(QStringLiteral("tz"))));
        }
        // The geocoding set up from the options is held until the command returns.
        const HeadlessGeocoding geocoding(options);
        return RunFlightLogCommand(parser.value(QStringLiteral("flight-log")), parser.value(QStringLiteral("gpx")),
                                   CachedPlaceLookup(), zone, out, err);
    }
    if (parser.isSet(QStringLiteral("map"))) {
        // Here the --map value is the card folder and the single positional argument is the PNG to
        // write, as in --map /media/card out.png.
        if (parser.positionalArguments().size() != 1)
            return mistake(QStringLiteral("--map 需要存储卡文件夹和图片文件：--map CARD OUT.png"));
        QSize size(1600, 1000);
        if (parser.isSet(QStringLiteral("size"))) {
            size = ParseMapSize(parser.value(QStringLiteral("size")));
            if (!size.isValid())
                return mistake(QStringLiteral("无法识别的图片大小：%1。请写成 宽x高，如 1600x1000（每边 64 到 16384 像素）。")
                                   .arg(parser.value(QStringLiteral("size"))));
        }
        return RunMapCommand(parser.value(QStringLiteral("map")), parser.positionalArguments().front(), size, out, err);
    }
    // Reached only without --flight-log and --map, so any --size, --gpx or --tz still set here is
    // misplaced.
    if (parser.isSet(QStringLiteral("size")))
        return mistake(QStringLiteral("--size 要与 --map 一起使用。"));
    for (const char* flightLogOnly : {"gpx", "tz"})
        if (parser.isSet(QString::fromLatin1(flightLogOnly)))
            return mistake(QStringLiteral("--%1 要与 --flight-log 一起使用。").arg(QString::fromLatin1(flightLogOnly)));
    if (parser.isSet(QStringLiteral("export"))) {
        // The source folder comes with --export and the destination is the positional argument.
        if (parser.positionalArguments().size() != 1)
            return mistake(QStringLiteral("--export 需要来源文件夹和目标文件夹：--export ROOT OUT"));
        return RunHeadlessExport(parser.value(QStringLiteral("export")), parser.positionalArguments().front(), options,
                                 out, err);
    }
    if (parser.isSet(QStringLiteral("verify")))
        return RunVerifyCommand(parser.value(QStringLiteral("verify")), out, err);
    // Without --scan no action was asked for, so --places or --offline alone end here as a
    // mistake.
    if (!parser.isSet(QStringLiteral("scan")))
        return mistake(QStringLiteral("请给出要做的事：--scan、--export、--verify、--flight-log 或 --map。"));
    return RunHeadlessScan(parser.value(QStringLiteral("scan")), options, out, err);
}

} // namespace

int main(int argc, char* argv[])
{
    // Decided from the raw argv before any application object exists, so windowless commands never
    // make a QApplication.
    if (WantsConsole(argc, argv))
        return RunConsole(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVEK-FILE"));
    QApplication::setDesktopFileName(QStringLiteral("org.orvekfile.OrvekFile")); // the menu entry's name
    QApplication::setWindowIcon(ProgramIcon());
    InstallQtChinese(app);

    QuitOnTerminationSignals();

    // Declared after app, so the windows, and with them the program state, are destroyed before
    // the application object at the end of main.
    ProgramWindows windows(SettingsDir());
    windows.show();
    // A folder given to the program (from a file manager's "open with") is the card to list.
    const QStringList given = app.arguments().mid(1);
    if (!given.isEmpty()) {
        const QString folder = QFileInfo(given.front()).absoluteFilePath();
        if (QFileInfo(folder).isDir()) {
            // Deferred to the event loop so the main window is shown first; with Form1 as the
            // context, the call is dropped if that window is gone.
            QTimer::singleShot(0, windows.Form1(), [&windows, folder] {
                windows.Form1()->SetFilePath(folder);
                windows.Form1()->FileFindClick();
            });
        } else {
            // An argument that is not a folder is reported on stderr and otherwise ignored; the
            // window still opens.
            QTextStream(stderr) << QStringLiteral("(%1)不存在").arg(given.front()) << Qt::endl;
        }
    }
    return QApplication::exec();
}
