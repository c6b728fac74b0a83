#pragma once
// The JPEG picture a RAW photo (a DNG, which is a TIFF file) carries so that it can be shown
// without developing its raw data: the largest JPEG among IFD0, the directories IFD0 lists as
// SubIFDs and the directories chained after IFD0. The raw data itself, stored in lossless JPEG,
// is no picture to show and is passed over. Only the directories and that JPEG are read.

#include <QByteArray>
#include <QString>

struct RawPreview {
    QByteArray jpeg;     // empty when the file has no JPEG preview (or is no TIFF file)
    int orientation = 1; // IFD0's Orientation 1..8, which the preview shares with the raw picture
};

RawPreview ReadRawPreview(const QString& path);
