// Writes a few MP4 files laid out by hand into a folder as the fuzzer's starting corpus: a
// creation time, a flight log in a text track with 32-bit and 64-bit chunk offsets, an ordinary
// subtitle track, and damaged ones: the movie box cut off, samples that share their bytes.

#include "Mp4BoxFixtures.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QByteArray cue = "1\n00:00:00,000 --> 00:00:01,000\nHOME(113.9484,22.5797) 2017.08.05 14:11:51\n"
                           "GPS(113.9485,22.5797,16) BAROMETER:10.0\nISO:100 Shutter:60 EV: Fnum:2.2";
    const std::pair<const char*, QByteArray> seeds[] = {
        {"created", Mp4CreatedAt(QDateTime(QDate(2017, 8, 5), QTime(6, 11, 51), Qt::UTC))},
        {"log", Mp4WithTextTrack({cue, cue, "", cue})},
        {"log-co64", Mp4WithTextTrack({cue, cue}, true)},
        {"words", Mp4WithTextTrack({"Hello", "起飞了"})},
        {"movie-cut", Mp4WithTextTrack({cue, cue}).left(kMp4FileType.size() + 120)},
        {"shared-samples", Mp4WithSharedSample(cue, 40)},
    };
    for (const auto& [name, bytes] : seeds) {
        QFile file(QString::fromLocal8Bit(argv[1]) + u'/' + QString::fromLatin1(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    return 0;
}
