// Renders every SVG picture under a folder as a PNG file of the same name (".svg" kept, so
// the resources keep their names) under another, for a Qt without Qt Svg. Each is drawn
// at four times its own size, at most 512 pixels a side: the program scales it down.
//   svgtopng ASSETS OUTPUT
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: svgtopng ASSETS OUTPUT\n");
        return 2;
    }
    const QDir from(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    const QDir to(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath());
    int failed = 0;
    QDirIterator it(from.path(), {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QSvgRenderer renderer(path);
        QSize size = renderer.defaultSize() * 4;
        if (!renderer.isValid() || size.isEmpty()) {
            std::fprintf(stderr, "svgtopng: cannot read %s\n", qPrintable(path));
            ++failed;
            continue;
        }
        if (size.width() > 512 || size.height() > 512)
            size.scale(512, 512, Qt::KeepAspectRatio);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        const QString out = to.filePath(from.relativeFilePath(path));
        QDir().mkpath(QFileInfo(out).absolutePath());
        if (!image.save(out, "PNG")) {
            std::fprintf(stderr, "svgtopng: cannot write %s\n", qPrintable(out));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
