#pragma once
// Checks before an export starts that concern where the export folder lies: never in a card.

#include <QString>
#include <QStringList>

// Why an export into out must not start (in Chinese), or empty. out must not be a card's
// folder, lie in one, or be the same folder by another way (a symlink, a bind mount), nor lie on
// a card's removable disk: formatting the card would take the copies with it. A file dropped
// alone counts with its folder as its card.
QString ExportIntoCardRefusal(const QString& out, const QStringList& cards);
// A card that lies in out (in Chinese), or empty: allowed, but the check of the export folder
// will find the card's files there.
QString CardInsideExportWarning(const QString& out, const QStringList& cards);

