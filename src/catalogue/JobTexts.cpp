/*
 * Turns the values the jobs return (JobProblem, ExportReport, VerifyReport) into the sentences
 * shown by both the window and the command line. Each function only reads its argument and joins
 * text parts in a fixed order. Helpers in the anonymous namespaces shorten long lists and format
 * byte counts. ExportEndText builds on ExportSummary, which builds on Counts and Some, so a change
 * to those helpers shows in every export text.
 */
#include "catalogue/JobTexts.h"

#include "catalogue/CatalogueListModel.h"
#include "catalogue/ExportReport.h"
#include "export/ExportVerify.h"

#include <QLocale>
#include <cmath>

namespace {

// Bytes per MiB (1024 × 1024); the MB figures in the texts are in these units.
constexpr double kMiB = 1048576.0;
constexpr int kNamedInABox = 10; // files a box names before "……还有 N 个"

QString MiBText(qint64 bytes, bool roundUp)
{
    // Negative counts show as 0. The caller picks the rounding: a need of 1,048,577 bytes rounds
    // up to 2, and a free space of 1,048,575 rounds down to 0. For non-negative counts a shortfall
    // therefore never shows two equal figures, and the English locale adds group separators, as in
    // 12,345.
    const double mib = std::max<qint64>(bytes, 0) / kMiB;
    return QLocale(QLocale::English).toString(std::llround(roundUp ? std::ceil(mib) : std::floor(mib)));
}

// The first lines of a list, then how many more.
QString FirstLines(const QStringList& lines, int shown)
{
    // With 13 lines and shown 10, the text is the first 10 lines plus a tail counting the other 3;
    // with 10 or fewer lines there is no tail.
    QString text = QStringList(lines.mid(0, shown)).join(u'\n');
    if (lines.size() > shown)
        text += QStringLiteral("\n……还有 %1 个").arg(lines.size() - shown);
    return text;
}

} // namespace

QString ProblemText(const JobProblem& problem)
{
    using Kind = JobProblem::Kind;
    // Every kind has its sentence here; the empty string after the switch is reached only for a
    // value outside the enum.
    switch (problem.kind) {
    case Kind::FolderMissing: return QStringLiteral("(%1)不存在").arg(problem.path);
    case Kind::NotAFolder: return QStringLiteral("(%1)是一个文件，不是文件夹").arg(problem.path);
    case Kind::BadScanTime: return QStringLiteral("错误的时间格式");
    case Kind::NoExportMode: return QStringLiteral("还没有选择导出方式：请在「软件参数」里选择「新建文件」和存放路径。");
    case Kind::ModifySourceMode:
        return QStringLiteral("「修改源文件」方式不复制任何文件。要导出，请在「软件参数」里选择「新建文件」和存放路径。");
    case Kind::NoExportFolder: return QStringLiteral("请先选择路径");
    case Kind::ExportIntoCard:
        return QStringLiteral("导出文件夹 %1 在存储卡的文件夹 %2 里面（或就是它）：格式化存储卡会把导出的文件一起删掉。请选择另一块磁盘上的文件夹。")
            .arg(problem.path, problem.other);
    case Kind::ExportOnCardDisk:
        return QStringLiteral("导出文件夹 %1 和存储卡 %2 在同一块磁盘上（%3）：格式化存储卡会把导出的文件一起删掉。请选择另一块磁盘上的文件夹。")
            .arg(problem.path, problem.other, problem.mountPoint);
    case Kind::CardInsideExport:
        // This sentence puts the card's folder (other) first, unlike the two refusals above it.
        return QStringLiteral("注意：存储卡的文件夹 %1 在导出文件夹 %2 里面，校验导出文件夹时存储卡上的文件会被列为“未记录”。")
            .arg(problem.other, problem.path);
    case Kind::NoRoomForExport:
        // The need is rounded up and the free space down; the caution below gives the same two
        // figures in the opposite order, free first.
        return QStringLiteral("导出文件夹所在的磁盘空间不足：这些文件共 %1 MB，只剩 %2 MB。请换一个磁盘或腾出空间后再导出。")
            .arg(MiBText(problem.need, true), MiBText(problem.free, false));
    case Kind::LittleRoomForExport:
        return QStringLiteral("导出文件夹所在的磁盘只剩 %1 MB，这些文件共 %2 MB。已经导出过的文件不会再复制。")
            .arg(MiBText(problem.free, false), MiBText(problem.need, true));
    case Kind::NoFolderToVerify: return QStringLiteral("请先在「软件参数」里选择导出的存放路径。");
    case Kind::NoRecordToVerify: return QStringLiteral("(%1)里没有校验记录（ascmhl 文件夹），请先导出。").arg(problem.path);
    case Kind::RemovalDuringExport: return QStringLiteral("正在导出，请在导出结束或取消后再删除。");
    }
    return {};
}

bool ProblemIsError(const JobProblem& problem)
{
    using Kind = JobProblem::Kind;
    // Five kinds show as errors. Every other refusal, such as BadScanTime or NoExportMode, shows
    // as a warning, and the cautions also give false here.
    switch (problem.kind) {
    case Kind::FolderMissing:
    case Kind::NotAFolder:
    case Kind::ExportIntoCard:
    case Kind::ExportOnCardDisk:
    case Kind::NoRoomForExport: return true;
    default: return false;
    }
}

QString ScanSummaryText(bool cancelled, int files, int added, int listed)
{
    // Both sentences take the same three numbers in the same order, so one chain of arg calls
    // fills either.
    return (cancelled ? QStringLiteral("扫描已取消：找到 %1 个文件，新增 %2 个，列表共 %3 个")
                      : QStringLiteral("共找到 %1 个文件，新增 %2 个，列表共 %3 个"))
        .arg(files)
        .arg(added)
        .arg(listed);
}

QString UnreadablePhotosText(const QStringList& unreadable)
{
    constexpr int kNamed = 5;
    // Only the first five entries are listed, followed by a bare ellipsis without the count that
    // FirstLines gives.
    QString text = QStringLiteral("有 %1 个图片文件无法读取，已按文件时间列出，没有位置：").arg(unreadable.size());
    for (const QString& line : unreadable.mid(0, kNamed))
        text += u'\n' + line;
    if (unreadable.size() > kNamed)
        text += QStringLiteral("\n……");
    return text;
}

namespace {

// "复制并校验 3 个，已存在 2 个，失败 1 个" and what else happened, for a list of lines.
QString Counts(const QList<ExportLine>& lines, bool verify, int notDone)
{
    int copied = 0;
    int there = 0;
    int failed = 0;
    int vanished = 0;
    for (const ExportLine& line : lines) {
        // Renamed is counted together with Copied, so the copied figure includes copies made under
        // a new name.
        switch (line.outcome) {
        case ExportOutcome::Copied:
        case ExportOutcome::Renamed: ++copied; break;
        case ExportOutcome::AlreadyThere: ++there; break;
        case ExportOutcome::Failed: ++failed; break;
        case ExportOutcome::Vanished: ++vanished; break;
        }
    }
    QString text = QStringLiteral("%1 %2 个，已存在 %3 个，失败 %4 个")
                       .arg(verify ? QStringLiteral("复制并校验") : QStringLiteral("复制"))
                       .arg(copied)
                       .arg(there)
                       .arg(failed);
    // Vanished files and rows not done are mentioned only when there are some.
    if (vanished > 0)
        text += QStringLiteral("，源文件不见了 %1 个").arg(vanished);
    if (notDone > 0)
        text += QStringLiteral("，没有导出 %1 个").arg(notDone);
    return text;
}

// The first few of names, and "等" when there are more.
QString Some(const QStringList& names)
{
    constexpr int kShown = 5;
    // For 7 names, the first five are joined and the suffix marks that more follow; 5 or fewer get
    // no suffix.
    QString text = names.mid(0, kShown).join(QStringLiteral("、"));
    if (names.size() > kShown)
        text += QStringLiteral(" 等");
    return text;
}

QString Some(const QList<CardFile>& files)
{
    QStringList names;
    // Each file is named by its onCard text.
    for (const CardFile& file : files)
        names << file.onCard;
    return Some(names);
}

} // namespace

QString ExportSummary(const ExportReport& report)
{
    QStringList parts;
    if (!report.cardInsideExport.isEmpty())
        parts << report.cardInsideExport;
    // The count line is left out only when no row was taken and a failure ended the run.
    if (report.rows > 0 || report.failure.isEmpty())
        parts << QStringLiteral("共 %1 个文件：%2").arg(report.rows).arg(Counts(report.lines, report.verify, report.NotDone()));
    if (!report.otherLines.isEmpty())
        parts << QStringLiteral("存储卡上列表之外的其他文件 %1 个（在“其他文件”文件夹）：%2")
                     .arg(report.otherLines.size())
                     .arg(Counts(report.otherLines, report.verify, 0));
    if (!report.damaged.isEmpty()) {
        QStringList names;
        // Only the part after the last '/' is named; a path with no '/' gives lastIndexOf −1, so
        // the whole path is kept.
        for (const QString& path : report.damaged)
            names << path.mid(path.lastIndexOf(u'/') + 1);
        parts << QStringLiteral("其中 %1 个文件已损坏，读不出拍摄时间或位置，已按文件时间和默认地点归档：%2")
                     .arg(report.damaged.size())
                     .arg(Some(names));
    }
    if (report.cancelled)
        parts << QStringLiteral("导出已取消。");
    if (!report.failure.isEmpty())
        parts << QStringLiteral("导出中止：%1").arg(report.failure);
    if (!report.recordNotes.isEmpty())
        parts << QStringLiteral("校验记录有问题，已处理：\n%1").arg(report.recordNotes.join(u'\n'));
    if (!report.recordFailure.isEmpty())
        parts << report.recordFailure;
    if (!report.unproven.isEmpty())
        parts << QStringLiteral("文件已复制并读回比对一致，但无法证明读回的数据来自磁盘本身：%1。"
                                "请安全移除这块磁盘，再插上，然后运行“校验导出文件夹”（或 orvek-file --verify 导出文件夹），"
                                "全部正确后才可以格式化存储卡。")
                     .arg(report.unproven);
    if (!report.unaccounted.isEmpty()) {
        QString text = QStringLiteral("存储卡上还有 %1 个文件在导出文件夹里没有校验过的副本：%2。")
                           .arg(report.unaccounted.size())
                           .arg(Some(report.unaccounted));
        if (report.otherFilesOff)
            text += QStringLiteral("（“软件参数”里关闭了“复制存储卡上的其他文件”。）");
        parts << text;
    }
    // The go-ahead to format the card comes only from AllVerified. Otherwise the warning appears
    // when verification was on or something failed; a run without verification and without
    // failures ends with neither line.
    if (report.AllVerified())
        parts << QStringLiteral("每个文件都已复制到目标磁盘并读回校验一致，可以格式化存储卡。");
    else if (report.verify || !report.failedKeys.isEmpty() || !report.failure.isEmpty())
        parts << QStringLiteral("还有文件没有导出或没有校验通过，请不要格式化存储卡。");
    return parts.join(u'\n');
}

QString ExportEndText(const ExportReport& report)
{
    QStringList failed;
    // Failed listed rows come before failed other files, and each contributes its error text; the
    // box names at most kNamedInABox of them.
    for (const QList<ExportLine>* lines : {&report.lines, &report.otherLines})
        for (const ExportLine& line : *lines)
            if (line.outcome == ExportOutcome::Failed)
                failed << line.error;
    QString text = ExportSummary(report);
    if (!failed.isEmpty())
        text += QStringLiteral("\n\n失败的文件：\n") + FirstLines(failed, kNamedInABox);
    return text;
}

QString ExportStatusText(const ExportReport& report)
{
    // A cancelled run leaves out the already-there count; the failed count comes from failedKeys,
    // not from the lines.
    QString status = report.cancelled ? QStringLiteral("导出已取消：复制 %1 个文件").arg(report.Copies())
                                      : QStringLiteral("导出完成：复制 %1 个文件，%2 个已存在")
                                            .arg(report.Copies())
                                            .arg(report.Count(ExportOutcome::AlreadyThere));
    if (!report.failedKeys.isEmpty())
        status += QStringLiteral("，%1 个失败").arg(report.failedKeys.size());
    return status;
}

QString ExportLineWord(const ExportLine& line)
{
    // A renamed copy that was verified falls through to the list's status text, as does every
    // outcome except Vanished.
    if (line.outcome == ExportOutcome::Renamed && !line.verified)
        return QStringLiteral("重名改名");
    if (line.outcome == ExportOutcome::Vanished)
        return QStringLiteral("源文件不见了");
    return CatalogueListModel::StatusText(ExportEnd(line));
}

QString VerifyCountsText(const VerifyReport& report)
{
    // One counter per Result value, indexed by its number; the total shown is the line count, not
    // a sum of the counters.
    int counts[5] = {};
    for (const VerifyLine& line : report.lines)
        ++counts[int(line.result)];
    QString text = QStringLiteral("共 %1 个文件：正确 %2 个，不一致 %3 个，缺失 %4 个，未记录 %5 个")
                       .arg(report.lines.size())
                       .arg(counts[int(VerifyLine::Result::Correct)])
                       .arg(counts[int(VerifyLine::Result::Mismatch)])
                       .arg(counts[int(VerifyLine::Result::Missing)])
                       .arg(counts[int(VerifyLine::Result::Unrecorded)]);
    if (const int refused = counts[int(VerifyLine::Result::Refused)]; refused > 0)
        text += QStringLiteral("，已拒绝 %1 个（记录中的路径不安全，没有读取）").arg(refused);
    return text;
}

QString VerifyEndText(const VerifyReport& report)
{
    // Cancellation takes precedence over an error, and an error over the results, so only a
    // finished run without an error lists files.
    if (report.cancelled)
        return QStringLiteral("校验已停止。");
    if (!report.error.isEmpty())
        return report.error;
    if (report.AllRight())
        return QStringLiteral("导出文件夹里记录的 %1 个文件全部校验正确。").arg(report.lines.size());
    QStringList wrong;
    for (const VerifyLine& line : report.lines)
        if (line.result != VerifyLine::Result::Correct)
            wrong << QString::fromUtf8(VerifyResultText(line.result)) + QStringLiteral("：") + line.path;
    QString text = QStringLiteral("导出文件夹里有 %1 个文件与记录不符：\n").arg(wrong.size()) + FirstLines(wrong, kNamedInABox);
    if (!report.recordProblems.isEmpty())
        text += QStringLiteral("\n\n校验记录本身有问题：\n") + report.recordProblems;
    return text;
}

QStringList VerifyNotes(const VerifyReport& report)
{
    QStringList notes;
    // Notes come in a fixed order: the record written, the record's problems, a possibly cached
    // read, then the error; an empty field adds nothing.
    if (!report.generation.isEmpty())
        notes << QStringLiteral("本次检查已记入 %1").arg(report.generation);
    if (!report.recordProblems.isEmpty())
        notes << QStringLiteral("校验记录本身有问题：\n") + report.recordProblems;
    if (!report.notFromDisk.isEmpty())
        notes << QStringLiteral("注意：%1。如果导出后还没有拔下再插上这块磁盘，读到的可能是缓存，请插拔后再校验一次。").arg(report.notFromDisk);
    if (!report.error.isEmpty())
        notes << report.error;
    return notes;
}
