// Writes the fuzzer's starting corpus for the hash list's readers: a generation and a chain as an
// export writes them, one with the folder hashes and our metadata, and a chain of several.

#include "export/HashList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QTemporaryDir root;
    QList<HashedFile> files;
    const QDateTime when(QDate(2020, 1, 16), QTime(9, 15), Qt::UTC);
    for (const char* path : {"2020-01-16/成都市/I-20200116091500.JPG", "2020-01-16/成都市/V-20200116091600.MP4",
                             "其他文件/MISC/THM/DJI_0001.THM"}) {
        HashedFile file;
        file.path = QString::fromUtf8(path);
        file.size = 1234;
        file.modified = when;
        file.xxh64 = QStringLiteral("0123456789abcdef");
        file.hashDate = when;
        file.source = QStringLiteral("DCIM/100MEDIA/DJI_0001.JPG");
        file.readBack = true;
        files << file;
    }
    GenerationInfo info;
    info.start = when;
    info.hostName = QStringLiteral("seed");
    for (int run = 0; run < 2; ++run) {
        QString error;
        if (!WriteGeneration(root.path(), info, run == 0 ? files : files.mid(1), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    const QDir record(root.path() + QStringLiteral("/ascmhl"));
    for (const QString& name : record.entryList(QDir::Files))
        if (!QFile::copy(record.filePath(name), QString::fromLocal8Bit(argv[1]) + u'/' + name)
            && !QFile::exists(QString::fromLocal8Bit(argv[1]) + u'/' + name))
            return 1;
    return 0;
}
