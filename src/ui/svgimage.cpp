#include "svgimage.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#ifdef BRINDLE_NO_QT_SVG
#include <QImage>
#else
#include <QSvgRenderer>
#endif

#include <map>
#include <tuple>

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

namespace {

class SvgPictureEngine final : public QIconEngine {
public:
    explicit SvgPictureEngine(QString path) : m_path(std::move(path)) {}

    QIconEngine *clone() const override { return new SvgPictureEngine(m_path); }
    QString key() const override { return QStringLiteral("brindle.svgpicture"); }
    bool isNull() override { return m_path.isEmpty(); }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const qreal dpr = scale > 0 ? scale : 1.0;
        // QIcon asks for device pixels in Qt 6.4 and for logical ones in Qt 6.8.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        return drawn(size * dpr, mode, dpr);
#else
        return drawn(size, mode, dpr);
#endif
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, drawn(rect.size() * dpr, mode, dpr));
    }

private:
    // The picture at `size` device pixels.
    QPixmap drawn(const QSize &size, QIcon::Mode mode, qreal dpr)
    {
        const auto key = std::make_tuple(size.width(), size.height(), dpr, int(mode));
        if (const auto it = m_drawn.find(key); it != m_drawn.end())
            return it->second;
        QPixmap pixmap = RenderSvg(m_path, size);
        pixmap.setDevicePixelRatio(dpr);
        // Disabled and selected pictures look as the style makes them from any other.
        if (mode != QIcon::Normal && mode != QIcon::Active && QApplication::style()) {
            QStyleOption option;
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
            pixmap.setDevicePixelRatio(dpr);
        }
        m_drawn.emplace(key, pixmap);
        return pixmap;
    }

    QString m_path;
    std::map<std::tuple<int, int, qreal, int>, QPixmap> m_drawn;
};

} // namespace

QIcon SvgPicture(const QString &resourcePath)
{
    return QIcon(new SvgPictureEngine(resourcePath));
}

} // namespace brindle::ui
