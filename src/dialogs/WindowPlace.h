#pragma once
// Where a window was and how large, kept across starts in a Config.dyi section of its own, and
// put back on a screen that is there now (a monitor unplugged since must not leave it unseen).

#include <QList>
#include <QRect>
#include <QString>
#include <optional>

class IniFile;
class QWidget;

struct WindowPlace {
    QRect normal;           // the window's bounds when neither maximised nor minimised
    bool maximized = false;

    // "x,y,width,height,maximised" as it is stored.
    QString Text() const;
    // Nothing for text that is not five whole numbers with a size of at least 50 x 50.
    static std::optional<WindowPlace> Parse(const QString& text);
};

// The bounds put inside the available area of the screen they overlap most (the nearest when
// none): shrunk to fit, then moved in as little as it takes.
QRect PlaceOnScreens(const QRect& bounds, const QList<QRect>& areas);

// Writes the window's place under section (the key is the section's name, as for the other
// settings); false when the file refuses it.
bool SaveWindowPlace(IniFile& file, const QString& section, const WindowPlace& place);
// The window's place now.
WindowPlace PlaceOf(const QWidget& window);
// Puts the window where the file says, on a screen that is there; false (nothing done) when the
// file has no place for it.
bool RestoreWindowPlace(const IniFile& file, const QString& section, QWidget& window);
