// brindle-browser-target --browser chromium|firefox --platform x11|wayland --out FILE
//                        [--events FILE]
//
// A browser showing the chat page as a recording target for scripts (the benchmarks):
// FILE holds what the page received (each message and a line end, then what is still in
// the box), replaced whole whenever it changes, and FILE.ready appears once the page has
// loaded and its box has the focus. Runs until it is sent SIGTERM or SIGINT, and then
// closes the browser; exits 1 when the browser does not come up or goes away. --events:
// the page's key, input and composition events go to that file as it ends, one a line.
#include "browsertarget.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>

using brindle::e2e::BrowserTarget;

namespace {

volatile std::sig_atomic_t g_stop = 0;

void Stop(int)
{
    g_stop = 1;
}

bool Write(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QString browser, platform, out, events;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--browser"))
            browser = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--platform"))
            platform = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--out"))
            out = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--events"))
            events = QString::fromLocal8Bit(argv[i + 1]);
    }
    if ((browser != QLatin1String("chromium") && browser != QLatin1String("firefox")) ||
        (platform != QLatin1String("x11") && platform != QLatin1String("wayland")) || out.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: %s --browser chromium|firefox --platform x11|wayland --out FILE [--events FILE]\n",
            argv[0]);
        return 2;
    }
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    BrowserTarget target(browser == QLatin1String("chromium") ? BrowserTarget::Chromium
                                                              : BrowserTarget::Firefox,
                         platform == QLatin1String("x11") ? BrowserTarget::X11 : BrowserTarget::Wayland);
    if (!Write(out, {}) || !target.start(90000, !events.isEmpty())) {
        std::fprintf(stderr, "%s\n", qPrintable(target.diagnostics()));
        return 1;
    }
    Write(out + QStringLiteral(".ready"), BrowserTarget::Title.toUtf8());
    QByteArray written;
    while (!g_stop) {
        if (!target.running()) {
            std::fprintf(stderr, "%s\n", qPrintable(target.diagnostics()));
            return 1;
        }
        const QByteArray now = target.received().toUtf8();
        if (now != written && Write(out, now))
            written = now;
        QThread::msleep(20);
    }
    if (!events.isEmpty()) {
        Write(events, target.events().join(u'\n').toUtf8());
        std::fprintf(stderr, "%s\n", qPrintable(target.diagnostics()));
    }
    return 0;
}
