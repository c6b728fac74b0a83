#pragma once
// Which dropped names the catalogue accepts.

#include <QStringList>

// The dropped names to keep, in their order: files the catalogue lists (IsListedName, so not a
// RAW photo beside its JPEG) and folders (a folder is walked like a scan root). Everything else
// is left out.
QStringList KeepDroppedNames(const QStringList& names);

// The "指定时间" text that names dropped on it stand for: the creation time of the first photo,
// video or folder among them ("yyyy/MM/dd HH:mm:ss"); empty when none is kept or has a time.
QString ScanTimeOfDrop(const QStringList& names);
