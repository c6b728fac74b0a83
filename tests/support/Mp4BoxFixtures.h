#pragma once
// MP4 boxes laid out by hand: the skeleton of a video whose container records a creation time,
// and the pieces to build damaged or unusual ones.

#include <QByteArray>
#include <QDateTime>
#include <QtEndian>

// A box: 32-bit size, type, contents.
inline QByteArray Box(const char* type, const QByteArray& contents)
{
    QByteArray box(4, '\0');
    qToBigEndian<quint32>(quint32(8 + contents.size()), box.data());
    return box + QByteArray(type, 4) + contents;
}

// The same with the 64-bit size form (size field 1, then the size after the type).
inline QByteArray WideBox(const char* type, const QByteArray& contents)
{
    QByteArray size(8, '\0');
    qToBigEndian<quint64>(quint64(16 + contents.size()), size.data());
    return QByteArray("\0\0\0\1", 4) + QByteArray(type, 4) + size + contents;
}

// A movie header of version 0 (32-bit times) or 1 (64-bit times), seconds since 1904.
inline QByteArray MovieHeader(int version, quint64 created)
{
    QByteArray contents(version == 1 ? 108 : 96, '\0');
    contents[0] = char(version);
    if (version == 1)
        qToBigEndian<quint64>(created, contents.data() + 4);
    else
        qToBigEndian<quint32>(quint32(created), contents.data() + 4);
    return Box("mvhd", contents);
}

// A file type box and a movie box whose header records created (from 2000 on, whole seconds).
inline QByteArray Mp4CreatedAt(const QDateTime& created)
{
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
    return Box("ftyp", QByteArray("isom\0\0\2\0isom", 12)) + Box("moov", MovieHeader(0, quint64(epoch.secsTo(created))))
           + Box("mdat", QByteArray(64, 'x'));
}
