/*
 * Decides from where folders lie on disk whether an export folder may be used alongside the given
 * cards. PlaceOf and Within compare folders, and MountOf gives a card's device and mount point.
 * The refusal tests containment of out in a card and a shared removable disk; the warning tests
 * the reverse containment.
 */
#include "catalogue/ExportChecks.h"

#include "export/Mounts.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Where removable disks are mounted on a desktop (by udisks2, or by hand).
bool OnRemovableMount(const QString& mountPoint)
{
    // A plain prefix test on the mount point's text: "/media/user/SD" matches, "/home" does not.
    for (const QString& place : {QStringLiteral("/media/"), QStringLiteral("/run/media/"), QStringLiteral("/mnt/")})
        if (mountPoint.startsWith(place))
            return true;
    return false;
}

struct CardPlace {
    QString folder;
    PlaceOnDisk place;
};

// Where each card's folder lies on its disk (for a file dropped alone, the file's folder).
QList<CardPlace> PlacesOf(const QStringList& cards)
{
    QList<CardPlace> places;
    for (const QString& card : cards) {
        const QFileInfo info(card);
        const QString folder = info.isDir() ? card : info.absolutePath();
        // A card whose place cannot be found is left out and so is never checked.
        if (const std::optional<PlaceOnDisk> place = PlaceOf(folder))
            places.append({folder, *place});
    }
    return places;
}

} // namespace

QString ExportIntoCardRefusal(const QString& out, const QStringList& cards)
{
    const std::optional<PlaceOnDisk> outPlace = PlaceOf(out);
    // When the export folder's place cannot be found, no refusal is given.
    if (!outPlace)
        return {};
    for (const auto& [folder, cardPlace] : PlacesOf(cards)) {
        if (Within(*outPlace, cardPlace))
            return QStringLiteral("导出文件夹 %1 在存储卡的文件夹 %2 里面（或就是它）：格式化存储卡会把导出的文件一起删掉。请选择另一块磁盘上的文件夹。")
                .arg(out, folder);
        const std::optional<MountFacts> cardMount = MountOf(folder);
        // A shared device alone does not refuse the export; the card must also be mounted under a
        // removable prefix, so a card folder on the system disk still allows exports elsewhere on
        // that disk.
        if (cardMount && cardMount->device == outPlace->device && OnRemovableMount(cardMount->mountPoint))
            return QStringLiteral("导出文件夹 %1 和存储卡 %2 在同一块磁盘上（%3）：格式化存储卡会把导出的文件一起删掉。请选择另一块磁盘上的文件夹。")
                .arg(out, folder, cardMount->mountPoint);
    }
    return {};
}

QString CardInsideExportWarning(const QString& out, const QStringList& cards)
{
    const std::optional<PlaceOnDisk> outPlace = PlaceOf(out);
    if (!outPlace)
        return {};
    for (const auto& [folder, cardPlace] : PlacesOf(cards)) {
        if (Within(cardPlace, *outPlace))
            return QStringLiteral("注意：存储卡的文件夹 %1 在导出文件夹 %2 里面，校验导出文件夹时存储卡上的文件会被列为“未记录”。")
                .arg(folder, out);
    }
    return {};
}
