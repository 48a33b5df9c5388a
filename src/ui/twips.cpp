/*
 * Picks the widget's screen, else the primary one, and passes its logical resolution to
 * core::TwipsPerPixel. The three functions differ only in reading the overall, horizontal or
 * vertical resolution.
 */
#include "twips.h"

#include "core/units.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace brindle::ui {

namespace {
const QScreen *ScreenOf(const QWidget *widget)
{
    const QScreen *screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}
} // namespace

double TwipsPerPixel(const QWidget *widget)
{
    const QScreen *s = ScreenOf(widget);
    // With no screen at all, the resolution passed on is 0.0.
    return core::TwipsPerPixel(s ? s->logicalDotsPerInch() : 0.0);
}

double TwipsPerPixelX(const QWidget *widget)
{
    const QScreen *s = ScreenOf(widget);
    return core::TwipsPerPixel(s ? s->logicalDotsPerInchX() : 0.0);
}

double TwipsPerPixelY(const QWidget *widget)
{
    const QScreen *s = ScreenOf(widget);
    return core::TwipsPerPixel(s ? s->logicalDotsPerInchY() : 0.0);
}

} // namespace brindle::ui
