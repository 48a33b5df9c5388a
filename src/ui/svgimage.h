#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace brindle::ui {

// Renders an SVG resource at `size` logical pixels, sharp at the given device pixel ratio.
QPixmap RenderSvg(const QString &resourcePath, QSize size, qreal devicePixelRatio = 1.0);
// A window icon drawn from an SVG resource at the usual icon sizes.
QIcon SvgIcon(const QString &resourcePath);
// A picture drawn from an SVG resource only when it is first shown, at each size and
// mode asked for: nothing is read before (Qt's own SVG icons read and parse the file
// when made, and once more to draw it).
QIcon SvgPicture(const QString &resourcePath);

} // namespace brindle::ui
