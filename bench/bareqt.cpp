// The floor for start-up and memory: an empty Qt window and nothing else.
// Usage: brindle-bench-bareqt [--size WxH]

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    int width = 160, height = 300;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--size"))
            std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.resize(width, height);
    window.show();
    return app.exec();
}
