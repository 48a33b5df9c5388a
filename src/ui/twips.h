#pragma once

class QWidget;

namespace brindle::ui {

// Twips per pixel on the screen `widget` is on (the primary screen before it has one),
// from the screen's logical resolution: overall, across and down. Built on
// core::TwipsPerPixel, the one place where twips meet pixels.
double TwipsPerPixel(const QWidget *widget);
double TwipsPerPixelX(const QWidget *widget);
double TwipsPerPixelY(const QWidget *widget);

} // namespace brindle::ui
