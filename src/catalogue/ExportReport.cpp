#include "catalogue/ExportReport.h"

#include <algorithm>

ExportProgress ExportEnd(const ExportLine& line)
{
    using Stage = ExportProgress::Stage;
    switch (line.outcome) {
    case ExportOutcome::Copied:
    case ExportOutcome::Renamed: return {line.verified ? Stage::Verified : Stage::Copied};
    case ExportOutcome::AlreadyThere: return {Stage::Present};
    case ExportOutcome::Failed: return {Stage::Failed};
    case ExportOutcome::Vanished: break;
    }
    return {};
}

int ExportReport::Count(ExportOutcome outcome) const
{
    return int(std::count_if(lines.begin(), lines.end(), [outcome](const ExportLine& line) { return line.outcome == outcome; }));
}

bool ExportReport::AllVerified() const
{
    const auto proven = [](const ExportLine& line) { return line.verified; };
    return verify && !cancelled && failure.isEmpty() && recordFailure.isEmpty() && failedKeys.isEmpty() && NotDone() == 0
        && unproven.isEmpty() && unaccounted.isEmpty() && std::all_of(lines.begin(), lines.end(), proven)
        && std::all_of(otherLines.begin(), otherLines.end(), proven);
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
    if (vanished > 0)
        text += QStringLiteral("，源文件不见了 %1 个").arg(vanished);
    if (notDone > 0)
        text += QStringLiteral("，没有导出 %1 个").arg(notDone);
    return text;
}

// A few of the files, then how many more.
// The first few of names, and "等" when there are more.
QString Some(const QStringList& names)
{
    constexpr int kShown = 5;
    QString text = names.mid(0, kShown).join(QStringLiteral("、"));
    if (names.size() > kShown)
        text += QStringLiteral(" 等");
    return text;
}

QString Some(const QList<CardFile>& files)
{
    QStringList names;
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
    if (report.rows > 0 || report.failure.isEmpty())
        parts << QStringLiteral("共 %1 个文件：%2").arg(report.rows).arg(Counts(report.lines, report.verify, report.NotDone()));
    if (!report.otherLines.isEmpty())
        parts << QStringLiteral("存储卡上列表之外的其他文件 %1 个（在“其他文件”文件夹）：%2")
                     .arg(report.otherLines.size())
                     .arg(Counts(report.otherLines, report.verify, 0));
    if (!report.damaged.isEmpty()) {
        QStringList names;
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
    if (report.AllVerified())
        parts << QStringLiteral("每个文件都已复制到目标磁盘并读回校验一致，可以格式化存储卡。");
    else if (report.verify || !report.failedKeys.isEmpty() || !report.failure.isEmpty())
        parts << QStringLiteral("还有文件没有导出或没有校验通过，请不要格式化存储卡。");
    return parts.join(u'\n');
}

int ExportExitStatus(const ExportReport& report)
{
    if (report.rows == 0 && !report.failure.isEmpty() && report.lines.isEmpty())
        return 2; // it could not start
    return report.AllVerified() || (!report.verify && report.failure.isEmpty() && report.recordFailure.isEmpty()
                                    && report.failedKeys.isEmpty())
               ? 0
               : 1;
}
