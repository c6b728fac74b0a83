/*
 * Keeps an export's totals from per-row progress reports. The constructor sums the expected bytes.
 * Update advances the bytes done for each row and closes the row when it ends. The text methods
 * derive the rate, time left and percentage from these totals and the start time.
 */
#include "catalogue/ExportMeter.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kMiB = 1048576.0;
constexpr qint64 kSettleMs = 2000; // the rate of the first moments says little
} // namespace

ExportMeter::ExportMeter(QHash<QString, qint64> sizes, qint64 startMs)
    : sizes_(std::move(sizes))
    , startMs_(startMs)
{
    for (const qint64 size : std::as_const(sizes_))
        bytes_ += std::max<qint64>(size, 0);
}

void ExportMeter::Update(const QString& key, const ExportProgress& progress)
{
    const auto size = sizes_.constFind(key);
    // Unknown keys and rows that have already ended are ignored, so a repeated final report is
    // counted once.
    if (size == sizes_.constEnd() || ended_.value(key))
        return;
    using Stage = ExportProgress::Stage;
    const qint64 whole = std::max<qint64>(*size, 0);
    qint64& counted = copied_[key];
    switch (progress.stage) {
    case Stage::None: return;
    case Stage::Copying: {
        // For example, a 1,000-byte file at 45% gives 450. Only growth over what was already
        // counted is added, so a lower percentage never takes bytes back.
        const qint64 now = whole * std::clamp(progress.percent, 0, 100) / 100;
        bytesDone_ += std::max<qint64>(now - counted, 0);
        counted = std::max(counted, now);
        return;
    }
    case Stage::Present:
        // Nothing to copy: it leaves the bytes still to go.
        bytesDone_ -= counted;
        bytes_ -= whole;
        break;
    case Stage::Copied:
    case Stage::Verified:
    case Stage::Failed:
        // A failed file's bytes are done with too: the time left is for the others.
        bytesDone_ += whole - counted;
        break;
    }
    // Every ending stage marks the row as ended and counts one file done, whatever the outcome.
    counted = whole;
    ended_[key] = true;
    ++filesDone_;
}

double ExportMeter::Rate(qint64 nowMs) const
{
    const qint64 elapsed = nowMs - startMs_;
    // This is the average over the whole run: 80 MiB in 2,000 ms gives 40 MiB/s.
    return elapsed > 0 && bytesDone_ > 0 ? bytesDone_ * 1000.0 / double(elapsed) : 0.0;
}

qint64 ExportMeter::SecondsLeft(qint64 nowMs) const
{
    const double rate = Rate(nowMs);
    if (nowMs - startMs_ < kSettleMs || rate <= 0)
        return -1;
    // The result rounds up: 100 MiB left at 40 MiB/s gives ceil(2.5) = 3 seconds.
    return qint64(std::ceil(double(std::max<qint64>(bytes_ - bytesDone_, 0)) / rate));
}

QString ExportMeter::StatusText(qint64 nowMs) const
{
    const QLocale numbers(QLocale::English); // "1,234" as the list writes sizes
    QString text = QStringLiteral("正在导出：%1/%2 个文件，%3/%4 MB")
                       .arg(filesDone_)
                       .arg(Files())
                       .arg(numbers.toString(std::llround(bytesDone_ / kMiB)))
                       .arg(numbers.toString(std::llround(bytes_ / kMiB)));
    if (const double rate = Rate(nowMs); rate > 0 && nowMs - startMs_ >= kSettleMs)
        text += QStringLiteral("，%1 MB/s").arg(rate / kMiB, 0, 'f', 1);
    if (const qint64 left = SecondsLeft(nowMs); left >= 0)
        text += QStringLiteral("，还需") + TimeLeftText(left);
    return text;
}

QString ExportMeter::TitleText() const
{
    // The percentage goes by bytes while any remain to copy, and otherwise by files; for example,
    // when every row was already present, bytes_ is 0.
    const int percent = bytes_ > 0 ? int(bytesDone_ * 100 / bytes_) : (Files() > 0 ? filesDone_ * 100 / Files() : 0);
    return QStringLiteral("导出 %1%").arg(std::clamp(percent, 0, 100));
}

QString TimeLeftText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("约 %1 秒").arg(std::max<qint64>(seconds, 1));
    // Minutes round up, so 61 seconds gives 2 minutes, and 3,599 seconds gives 60 minutes, which
    // is shown as 1 hour 0 minutes.
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("约 %1 分钟").arg(minutes);
    return QStringLiteral("约 %1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}
