#pragma once
// Whether an export fits on its disk, and the progress of a whole export, for the status bar and the title of a minimised window: files
// and megabytes done of all, the rate, and the time left. Fed with each row's progress as the
// export reports it; times are milliseconds on any steady clock.

#include "catalogue/CatalogueEntry.h"

#include <QHash>
#include <QString>

class ExportMeter {
public:
    // sizes: each row the export takes (by key) with its file's size in bytes.
    ExportMeter(QHash<QString, qint64> sizes, qint64 startMs);

    void Update(const QString& key, const ExportProgress& progress);

    int Files() const { return int(sizes_.size()); }
    int FilesDone() const { return filesDone_; }
    // Bytes to copy, and copied: a file found already in the export folder counts in neither.
    qint64 Bytes() const { return bytes_; }
    qint64 BytesDone() const { return bytesDone_; }
    // Bytes copied per second since the start; 0 until there is something to go by.
    double Rate(qint64 nowMs) const;
    // Seconds left at that rate; -1 while it cannot be told.
    qint64 SecondsLeft(qint64 nowMs) const;

    // "正在导出：3/10 个文件，120/400 MB，40.0 MB/s，还需约 7 秒".
    QString StatusText(qint64 nowMs) const;
    // "导出 30%".
    QString TitleText() const;

private:
    QHash<QString, qint64> sizes_;
    QHash<QString, qint64> copied_; // bytes of each row counted so far
    QHash<QString, bool> ended_;
    qint64 startMs_ = 0;
    qint64 bytes_ = 0;
    qint64 bytesDone_ = 0;
    int filesDone_ = 0;
};

// "约 7 秒", "约 12 分钟", "约 2 小时 5 分钟".
QString TimeLeftText(qint64 seconds);

