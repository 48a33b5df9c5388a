// The floor for start-up and memory: an empty Qt window and nothing else, or with
// `--buttons N` the same window holding N captioned push buttons (the text drawn makes
// Qt load its font database, which an empty window never does).
// Usage: brindle-bench-bareqt [--size WxH] [--buttons N]

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    int width = 160, height = 300, buttons = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--size"))
            std::sscanf(argv[i + 1], "%dx%d", &width, &height);
        else if (!std::strcmp(argv[i], "--buttons"))
            std::sscanf(argv[i + 1], "%d", &buttons);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    if (buttons > 0) {
        auto *layout = new QVBoxLayout(&window);
        for (int i = 1; i <= buttons; ++i)
            layout->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i)));
    }
    window.resize(width, height);
    window.show();
    return app.exec();
}
