/*
 * Builds the words shown for a damaged file and for a byte limit.
 */
#include "metadata/LogLimits.h"

QString DamagedFileText(const QString& what)
{
    return QStringLiteral("文件已损坏：") + what;
}

QString LimitText(qint64 bytes)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Whole mebibytes print as MiB, anything else as truncated KiB: 65536 gives "64 KiB".
    return bytes % kMiB == 0 ? QStringLiteral("%1 MiB").arg(bytes / kMiB) : QStringLiteral("%1 KiB").arg(bytes / 1024);
}
