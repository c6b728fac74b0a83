#pragma once
// RAW photos (DNG) made in code: a little-endian TIFF file whose IFD0 points to the Exif and GPS
// directories and lists the raw picture as a SubIFD, as cameras write them, with the raw
// picture's bytes and any JPEG previews after the directories.

#include <QByteArray>
#include <QDateTime>
#include <optional>
#include <vector>

struct DngPreview {
    QByteArray jpeg;
    int width = 0;
    int height = 0;
};

struct DngShot {
    std::optional<QDateTime> digitized; // DateTimeDigitized
    std::optional<double> latitude;     // a GPS position when both are given
    std::optional<double> longitude;
    uint16_t orientation = 1;
    // The raw picture: 4000 x 3000 in lossless JPEG (it starts with a JPEG's marks), of these
    // many bytes.
    qint64 rawBytes = 300000;
    // JPEG previews, stored after the raw picture, and where the file lists them: each in a
    // SubIFD of its own after the raw picture's; the first as IFD0 itself (the others in
    // SubIFDs); or the first in the directory after IFD0, as a TIFF thumbnail (JPEGInterchangeFormat).
    std::vector<DngPreview> previews;
    enum class Listing { SubIfds, Ifd0, NextIfd } listing = Listing::SubIfds;
};

QByteArray DngBytes(const DngShot& shot);

// The raw picture's first bytes in DngBytes: what a reader that took the raw picture for a
// preview would return.
QByteArray DngRawStart();
