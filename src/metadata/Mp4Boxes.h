#pragma once
// Walking the boxes of an MP4 or QuickTime file by their headers: the size and type of each,
// where its contents begin and where the next box starts. What the readers of the container's
// creation time and of its embedded flight log share.

#include <QByteArray>
#include <QIODevice>
#include <optional>

struct Mp4Box {
    QByteArray type;
    qint64 body = 0; // where its contents begin
    qint64 end = 0;  // where the next box begins
};

// The box whose header starts at `at`; none when the header is cut short or the size it gives
// does not fit before `limit` (a damaged or foreign file).
std::optional<Mp4Box> Mp4BoxAt(QIODevice& file, qint64 at, qint64 limit);

// The first box of that type among those laid end to end from begin to end. A bounded number
// of boxes is looked at, so a file of tiny boxes cannot keep a reader busy.
std::optional<Mp4Box> FindMp4Box(QIODevice& file, qint64 begin, qint64 end, const char* type);
// The same inside a box.
std::optional<Mp4Box> FindMp4Box(QIODevice& file, const Mp4Box& inside, const char* type);

// The movie box of an MP4 or QuickTime file (the tables of every track), found among the boxes
// laid end to end from the file's start; without one, whether a box of that type is there but
// runs past the file's end (the file was cut short while it was written or copied).
struct Mp4Movie {
    std::optional<Mp4Box> box;
    bool cut = false;
};
Mp4Movie FindMp4Movie(QIODevice& file);

// Every box laid end to end from begin to end (at most a bounded number).
QList<Mp4Box> Mp4Boxes(QIODevice& file, qint64 begin, qint64 end);

// Up to `count` bytes of a box's contents from `offset` on; fewer when the box is shorter.
QByteArray ReadMp4BoxBytes(QIODevice& file, const Mp4Box& box, qint64 offset, qint64 count);

// A big-endian number of `count` bytes (at most 8).
quint64 BigEndianNumber(const char* bytes, int count);
