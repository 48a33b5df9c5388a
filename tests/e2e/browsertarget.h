#pragma once

// A real browser as a target: Chromium or Firefox showing a chat-like page, with what
// the page received.
//
//   BrowserTarget chat(BrowserTarget::Chromium, BrowserTarget::X11);  // or ::Wayland
//   QVERIFY2(chat.start(), qPrintable(chat.diagnostics()));
//   ... find the window whose title contains BrowserTarget::Title, type into it ...
//   QVERIFY2(chat.waitForText("hello\nworld\n"), qPrintable(chat.received()));
//   QCOMPARE(chat.loads(), 1);
//
// The page (browser/chat.html) is a text box: Enter sends the box's text as a message
// and clears it (an empty box sends an empty message), Shift+Enter is a new line inside
// it. It is served by a collector on 127.0.0.1 (a free port) that the page posts each
// message to, in order, and counts the page's loads. The browser runs as a native X11
// or Wayland window (the display from DISPLAY or WAYLAND_DISPLAY), with a fresh profile
// and HOME of its own, no first-run pages and no background networking; as root only,
// with Chromium's sandbox off. Its window title contains Title and nothing else a
// test uses: a changed title means a key left the page. start() returns once the page's
// script ran and focused the box, or false (diagnostics() tells why).

#include "browser/collector.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace brindle::e2e {

class BrowserTarget final {
public:
    enum Browser { Chromium, Firefox };
    enum Platform { X11, Wayland };
    static const QString Title; // the page's title

    BrowserTarget(Browser browser, Platform platform);
    ~BrowserTarget();
    BrowserTarget(const BrowserTarget &) = delete;
    BrowserTarget &operator=(const BrowserTarget &) = delete;

    static QString name(Browser browser); // "Chromium", "Firefox"
    // The browser's program, found on PATH (BRINDLE_CHROMIUM / BRINDLE_FIREFOX override
    // it); empty when it is not installed.
    static QString program(Browser browser);

    // With `events`, the page also tells every key, input and composition event.
    bool start(int timeoutMs = 90000, bool events = false);
    void stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    Browser browser() const { return m_browser; }
    // Stops the browser's main process (the one with the window) where it is, so that it
    // reads nothing, as a browser held up by a busy machine; and lets it go on.
    void suspend();
    void resume();

    // The messages sent, in order.
    QStringList messages() const { return m_collector.messages(); }
    // Each message followed by "\n", then what is in the box and not sent: the text as
    // the keys typed it, to compare with what a macro types.
    QString received() const;
    // Waits until received() equals `expected`; false (at once) when it grew past it or
    // stopped matching it.
    bool waitForText(const QString &expected, int timeoutMs = 30000) const;
    // Times the page was loaded (1 unless something reloaded or left it).
    int loads() const { return m_collector.loads(); }
    // Requests to the collector that were not the page's: a navigation of a key's doing.
    QStringList strays() const { return m_collector.strays(); }
    QStringList events() const { return m_collector.events(); }
    // Whether it still runs and the tail of what it printed.
    QString diagnostics() const;

private:
    QStringList arguments(const QString &profile, const QString &url) const;
    QProcessEnvironment environment() const;

    Browser m_browser;
    Platform m_platform;
    QTemporaryDir m_dir;
    ChatCollector m_collector;
    QProcess m_process;
};

// The macros every backend must type exactly into a browser, each with the text it leaves
// on the page: the key syntax's specials, emoji and emoji sequences (joined with U+200D,
// skin tones, flags, variation selectors, keycaps), a file of several lines of more than
// 2,000 distinct characters (Latin, Greek, Cyrillic, CJK, emoji) and a file of one long
// line. The files are written into `dir`.
struct ChatMacros {
    QList<QPair<QString, QString>> macros;
    QStringList expected;
};
ChatMacros MakeChatMacros(const QTemporaryDir &dir);

} // namespace brindle::e2e
