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

} // namespace brindle::ui
