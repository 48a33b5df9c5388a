/*
 * Draws SVG resources into transparent pixmaps; one that does not load leaves its pixmap fully
 * transparent, at the size asked for.
 */
#include "svgimage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace brindle::ui {

QPixmap RenderSvg(const QString &resourcePath, QSize size, qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Sized in device pixels: a side of 16 at ratio 1.5 gives 24.
    QPixmap pixmap(size * dpr);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QIcon SvgIcon(const QString &resourcePath)
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64})
        icon.addPixmap(RenderSvg(resourcePath, QSize(side, side)));
    return icon;
}

} // namespace brindle::ui
