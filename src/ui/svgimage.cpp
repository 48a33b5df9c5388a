#include "svgimage.h"

#include <QPainter>
#ifdef BRINDLE_NO_QT_SVG
#include <QImage>
#else
#include <QSvgRenderer>
#endif

namespace brindle::ui {

QPixmap RenderSvg(const QString &resourcePath, QSize size, qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pixmap(size * dpr);
    pixmap.fill(Qt::transparent);
#ifdef BRINDLE_NO_QT_SVG
    // A Qt without Qt Svg: the resource holds a large PNG rendering of the picture.
    const QImage image(resourcePath);
    if (!image.isNull()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixmap.size())), image);
    }
#else
    QSvgRenderer renderer(resourcePath);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
#endif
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
