/*
 * The command-line counterpart of the map window. ParseMapSize checks the size argument.
 * RunMapCommand checks the folder, scans it into a catalogue and reads every video's track with no
 * cancel flag. It then builds the scene with no selection, fits the projection to all positions
 * with a margin of 40, paints it, and writes the PNG through QSaveFile.
 */
#include "map/MapCommand.h"

#include "catalogue/Catalogue.h"
#include "catalogue/CommandLineRuns.h"
#include "catalogue/JobChecks.h"
#include "catalogue/JobTexts.h"
#include "map/CardMap.h"
#include "map/MapPainter.h"
#include "services/OfflineGeocoder.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

QSize ParseMapSize(const QString& text)
{
    // Sides of 2 to 5 digits separated by x, X or ×, after trimming. "1920x1080" gives 1920×1080;
    // "32x32" matches but fails the range check below.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{2,5})[xX×](\\d{2,5})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    const auto fits = [](int side) { return side >= 64 && side <= 16384; };
    return fits(size.width()) && fits(size.height()) ? size : QSize();
}

int RunMapCommand(const QString& root, const QString& pngPath, QSize size, QTextStream& out, QTextStream& err)
{
    if (const std::optional<JobProblem> problem = CheckFolder(root)) {
        err << ProblemText(*problem) << Qt::endl;
        return 2;
    }
    Catalogue catalogue;
    ScanInto(catalogue, root);
    MapTracks tracks;
    for (int row = 0; row < catalogue.Count(); ++row) {
        const CatalogueEntry& entry = catalogue.Entry(row);
        if (entry.kind == MediaKind::Video)
            tracks.insert(entry.Path(), ReadMapTrack(entry.Path()));
    }
    const MapScene scene = SceneOfCatalogue(catalogue, tracks);
    const OfflinePlaceData places = SharedPlaceData();
    // Missing place data is only a warning: the map is still drawn, with a null PlaceData and so
    // without outlines or names.
    if (!places.data)
        err << QStringLiteral("离线地名数据无法使用，地图上没有区县的轮廓和名称：") << places.error << Qt::endl;

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        const MapProjection map = MapProjection::Fitting(ScenePositions(scene), QSizeF(size), 40);
        PaintMap(painter, map, places.data.get(), scene);
    }
    QSaveFile file(pngPath);
    // Any failure to open, encode or commit returns 1; QSaveFile leaves an existing file at
    // pngPath untouched.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        err << QStringLiteral("无法写入地图图片(%1)：%2").arg(pngPath, file.errorString()) << Qt::endl;
        return 1;
    }
    out << QStringLiteral("地图已保存：%1（%2×%3，标记 %4 个，航迹 %5 条）")
               .arg(pngPath)
               .arg(size.width())
               .arg(size.height())
               .arg(scene.pins.size())
               .arg(scene.tracks.size())
        << Qt::endl;
    return 0;
}
