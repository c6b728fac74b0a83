#pragma once
// The map command for scripts and tests: a card's map drawn into a PNG without a window.

#include <QSize>
#include <QString>

class QTextStream;

// The size a "--size" value asks for: "WIDTHxHEIGHT" in pixels, each 64 to 16384; invalid
// otherwise.
QSize ParseMapSize(const QString& text);

// Scans root, reads each video's flight and draws the map of every position (the view fitting
// them all) into a PNG of size at pngPath (replaced whole or not at all). Says on out what it
// drew and on err what went wrong. Returns the exit code: 0; 1 when the PNG cannot be written;
// 2 when root is no folder.
int RunMapCommand(const QString& root, const QString& pngPath, QSize size, QTextStream& out, QTextStream& err);
