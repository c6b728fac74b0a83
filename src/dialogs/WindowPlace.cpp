/*
 * Turns a window's normal bounds and maximised flag into stored text and back. RestoreWindowPlace
 * reads that text, fits it onto the screens present now with PlaceOnScreens, and applies the
 * geometry before the maximised state; PlaceOf and SaveWindowPlace produce and write the text it
 * reads.
 */
#include "dialogs/WindowPlace.h"

#include "services/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>

QString WindowPlace::Text() const
{
    // Example: an 800 x 600 window at (10, 20) that is maximised gives 10,20,800,600,1, which
    // Parse reads back to the same place.
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(normal.x())
        .arg(normal.y())
        .arg(normal.width())
        .arg(normal.height())
        .arg(maximized ? 1 : 0);
}

std::optional<WindowPlace> WindowPlace::Parse(const QString& text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 5)
        return std::nullopt;
    int numbers[5] = {};
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // A size under 50 in either direction rejects the whole entry. Negative positions are
    // accepted, since screens left of or above the primary one have them.
    if (numbers[2] < 50 || numbers[3] < 50)
        return std::nullopt;
    return WindowPlace{QRect(numbers[0], numbers[1], numbers[2], numbers[3]), numbers[4] != 0};
}

QRect PlaceOnScreens(const QRect& bounds, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return bounds;
    const auto overlap = [&](const QRect& area) {
        const QRect common = area.intersected(bounds);
        return qint64(common.width()) * common.height();
    };
    // The screen it lies on most; on none, the nearest to its middle.
    const auto distance = [&](const QRect& area) {
        const QPoint apart = area.center() - bounds.center();
        return qint64(apart.x()) * apart.x() + qint64(apart.y()) * apart.y();
    };
    // Ordering for max_element: the larger overlap wins. On equal overlap, such as none on any
    // screen, the smaller squared distance between the centres wins.
    const auto before = [&](const QRect& a, const QRect& b) {
        const qint64 x = overlap(a), y = overlap(b);
        return x != y ? x < y : distance(a) > distance(b);
    };
    const QRect area = *std::max_element(areas.begin(), areas.end(), before);
    // The bounds are shrunk to the area first, so area.right() + 1 - width never falls below
    // area.left() and the clamps stay valid. Example: on an area 1920 wide from 0, a window 400
    // wide at x 1800 moves to x 1520.
    QRect placed(bounds.topLeft(), bounds.size().boundedTo(area.size()));
    placed.moveLeft(std::clamp(placed.left(), area.left(), area.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), area.top(), area.bottom() + 1 - placed.height()));
    return placed;
}

bool SaveWindowPlace(IniFile& file, const QString& section, const WindowPlace& place)
{
    return file.WriteString(section, section, place.Text());
}

WindowPlace PlaceOf(const QWidget& window)
{
    // normalGeometry() is empty for a window never maximised on some platforms: then geometry().
    const QRect normal = window.isMaximized() || window.isMinimized() ? window.normalGeometry() : window.geometry();
    return {normal.isValid() ? normal : window.geometry(), window.isMaximized()};
}

bool RestoreWindowPlace(const IniFile& file, const QString& section, QWidget& window)
{
    const std::optional<WindowPlace> place = WindowPlace::Parse(file.ReadString(section, section, QString()));
    if (!place)
        return false;
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    window.setGeometry(PlaceOnScreens(place->normal, areas));
    // The maximised state is added after setGeometry, so the fitted bounds stand as the normal
    // ones.
    if (place->maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}
