/*
 * Runs a real browser against a ChatCollector and turns what the collector heard into text a test
 * can compare. start() makes a profile in the temporary directory, launches the browser on the
 * collector's address and waits for the page's ready post. From then on received() and
 * waitForText() read the collector alone, while stop(), suspend() and resume() act on the browser
 * by signals. The rest builds macros, each with the text it should leave on the page.
 */
#include "browsertarget.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace brindle::e2e {

const QString BrowserTarget::Title = QStringLiteral("Brindle Chat Page");

namespace {

// An unreadable page file gives an empty page: the collector still serves it, but no script
// reports ready and start() runs out its time.
QByteArray ChatPage()
{
    QFile file(QStringLiteral(BRINDLE_CHAT_PAGE));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Firefox's own pages and services that would open tabs, ask questions or reach out to
// the network on a fresh profile.
const char FirefoxPreferences[] = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.translations.enable", false);
user_pref("browser.search.update", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("app.update.enabled", false);
user_pref("app.update.auto", false);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("extensions.autoDisableScopes", 15);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
user_pref("network.proxy.type", 0);
user_pref("media.gmp-manager.updateEnabled", false);
user_pref("services.settings.server", "http://127.0.0.1:9/");
user_pref("toolkit.startup.max_resumed_crashes", -1);
user_pref("dom.disable_open_during_load", false);
)";

} // namespace

BrowserTarget::BrowserTarget(Browser browser, Platform platform)
    : m_browser(browser), m_platform(platform), m_collector(ChatPage(), Title)
{
    // Both output streams end up in browser.log, which diagnostics() reads. The child leads a new
    // group before the browser's program runs, so the group's id is the process id and stop() can
    // signal it as a negative pid.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own: the browser's helpers end with it.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

BrowserTarget::~BrowserTarget()
{
    // Comes before the members go, so the browser is told to end before the collector closes and
    // m_dir deletes the profile.
    stop();
}

QString BrowserTarget::name(Browser browser)
{
    return browser == Chromium ? QStringLiteral("Chromium") : QStringLiteral("Firefox");
}

QString BrowserTarget::program(Browser browser)
{
    const QByteArray chosen = qgetenv(browser == Chromium ? "BRINDLE_CHROMIUM" : "BRINDLE_FIREFOX");
    if (!chosen.isEmpty())
        return QString::fromLocal8Bit(chosen);
    const QStringList names = browser == Chromium
                                  ? QStringList{QStringLiteral("chromium")}
                                  : QStringList{QStringLiteral("firefox-esr"), QStringLiteral("firefox")};
    for (const QString &name : names) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QStringList BrowserTarget::arguments(const QString &profile, const QString &url) const
{
    // Firefox gets its platform from environment(), not from here. The first two options keep it
    // from handing the address to a Firefox that already runs, whose window would not belong to
    // this process.
    if (m_browser == Firefox)
        return {QStringLiteral("--no-remote"),
                QStringLiteral("--new-instance"),
                QStringLiteral("--profile"),
                profile,
                QStringLiteral("--width=900"),
                QStringLiteral("--height=600"),
                url};
    QStringList args{
        QStringLiteral("--ozone-platform=") +
            (m_platform == Wayland ? QStringLiteral("wayland") : QStringLiteral("x11")),
        QStringLiteral("--user-data-dir=") + profile,
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-quic"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("--disable-session-crashed-bubble"),
        QStringLiteral("--disable-features=Translate,MediaRouter,OptimizationHints"),
        QStringLiteral("--password-store=basic"),
        QStringLiteral("--window-size=900,600"),
        QStringLiteral("--window-position=300,100"),
    };
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox"); // it refuses to start as root otherwise
    args << QStringLiteral("--new-window") << url;
    return args;
}

QProcessEnvironment BrowserTarget::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_dir.filePath(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    if (m_platform == Wayland) {
        env.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("1"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    } else {
        env.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("0"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        // A test started inside a Wayland session would pass this on, which could draw the browser
        // there in spite of the X11 choice.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    return env;
}

bool BrowserTarget::start(int timeoutMs, bool events)
{
    const QString exe = program(m_browser);
    if (exe.isEmpty() || !m_collector.listening() || !m_dir.isValid())
        return false;
    QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
    // Now and then a browser comes up and never asks for its page (seen with Firefox on
    // Wayland, about one start in ten): a second try, with a profile of its own.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const QString profile = m_dir.filePath(QStringLiteral("profile%1").arg(attempt));
        QDir().mkpath(profile);
        if (m_browser == Firefox) {
            // Firefox reads user.js at startup. The file object ends with this block, which
            // flushes and closes it before the process is started below.
            QFile prefs(profile + QStringLiteral("/user.js"));
            if (!prefs.open(QIODevice::WriteOnly) || prefs.write(FirefoxPreferences) < 0)
                return false;
        }
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("browser.log")), QIODevice::Append);
        m_process.setProcessEnvironment(environment());
        m_process.start(
            exe, arguments(profile, m_collector.url() + (events ? QStringLiteral("?events") : QString())));
        if (!m_process.waitForStarted(10000))
            return false;
        // Each attempt gets half the time, 45 of the default 90 seconds; the up to 10 seconds for
        // the process to start come on top.
        QDeadlineTimer deadline(timeoutMs / 2);
        while (m_collector.readies() == 0 && !deadline.hasExpired() && running())
            QThread::msleep(50);
        // Asked again instead of going by the deadline, so a ready that came during the last sleep
        // still counts.
        if (m_collector.readies() > 0)
            return true;
        stop();
    }
    return false;
}

void BrowserTarget::stop()
{
    if (!running())
        return;
    // A suspended process leaves SIGTERM pending until it continues, so without this it would sit
    // out the 5 seconds and be killed.
    resume();
    // Taken before the waits: processId() is 0 once the process has finished, and kill() with 0
    // would signal the caller's own group.
    const pid_t group = pid_t(m_process.processId());
    ::kill(-group, SIGTERM);
    if (!m_process.waitForFinished(5000)) {
        ::kill(-group, SIGKILL);
        m_process.waitForFinished(5000);
    }
    ::kill(-group, SIGKILL); // helpers that outlived it
}

void BrowserTarget::suspend()
{
    // A positive pid reaches this one process and not its group, so the helper processes run on.
    if (running())
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void BrowserTarget::resume()
{
    if (running())
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

QString BrowserTarget::received() const
{
    // Messages "hello" and "world" with "ab" in the box give "hello\nworld\nab". A message with a
    // line break inside reads the same as two messages.
    QString text;
    for (const QString &message : messages())
        text += message + u'\n';
    return text + m_collector.draft();
}

bool BrowserTarget::waitForText(const QString &expected, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QString now = received();
        if (now == expected)
            return true;
        // Sent messages never change: one that differs from the expected text is final.
        QString sent;
        // Only sent text is judged here, as the box can still change. With "a\nb\n" expected, a
        // first message "a" gives "a\n" and the wait goes on, while "x" gives "x\n" and ends it at
        // once. The comparison comes before the deadline check, so a timeout of 0 still gets one
        // look.
        for (const QString &message : messages())
            sent += message + u'\n';
        if (!expected.startsWith(sent) || deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

QString BrowserTarget::diagnostics() const
{
    QFile log(m_dir.filePath(QStringLiteral("browser.log")));
    QString tail;
    if (log.open(QIODevice::ReadOnly))
        tail = QString::fromLocal8Bit(log.readAll().right(3000));
    // The output goes in with the last arg() call, which fills both its places in one pass, so a
    // "%" and digit printed by the browser are not taken for a place to fill.
    return QStringLiteral("%1 %2 (%3); page loads %4, strays [%5]; its output:\n%6")
        .arg(name(m_browser), running() ? QStringLiteral("running") : QStringLiteral("not running"),
             program(m_browser))
        .arg(loads())
        .arg(strays().join(QStringLiteral(", ")), tail);
}

namespace {

// Assigned characters that stand alone: no controls, formats, marks or surrogates.
void AddRange(QList<char32_t> &to, char32_t first, char32_t last, int most = 1 << 30)
{
    // The limit counts characters added, not code points passed over: 1000 from U+4E00 on end at
    // U+51E7. The range checks below rely on the order of QChar::Category.
    for (char32_t c = first; c <= last && most > 0; ++c) {
        const QChar::Category category = QChar::category(c);
        if (category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing)
            continue;
        // This range takes in private-use characters as well. U+00AD, a format character, and the
        // unassigned U+0378 are left out here.
        if (category >= QChar::Other_Control && category <= QChar::Other_NotAssigned)
            continue;
        if (category == QChar::Separator_Space || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        to << c;
        --most;
    }
}

QString WriteText(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    return path;
}

} // namespace

// The two lists run in parallel: expected[i] is what macros[i] leaves. The directory has to
// outlive their use, since the FILE: macros hold paths into it and a QTemporaryDir by default
// removes its files when it goes.
ChatMacros MakeChatMacros(const QTemporaryDir &dir)
{
    QList<char32_t> all;
    AddRange(all, U'!', U'~');
    AddRange(all, 0x00A1, 0x024F);        // Latin-1 and Latin Extended-A and -B
    AddRange(all, 0x0370, 0x03FF);        // Greek
    AddRange(all, 0x0400, 0x04FF);        // Cyrillic
    AddRange(all, 0x4E00, 0x9FFF, 1000);  // CJK ideographs
    AddRange(all, 0x1F300, 0x1F64F, 250); // emoji
    // Lines of 60 characters with a blank between groups of ten, the last without its
    // line end: the file sender adds one.
    QString file, expectedFile;
    for (qsizetype k = 0; k < all.size(); ++k) {
        file += QString::fromUcs4(&all[k], 1);
        // Counted by k and not by the length of the text, as an emoji takes two QString units. k =
        // 9 gets a blank, k = 59 a line end instead, so a full line has 60 characters and 5
        // blanks.
        if (k % 60 == 59)
            file += u'\n';
        else if (k % 10 == 9)
            file += u' ';
    }
    expectedFile = file.endsWith(u'\n') ? file : file + u'\n';

    QString longLine;
    const QString words =
        QString::fromUtf8("Lorem ipsum dolor sit amet, съешь же ещё, ταχίστη, 日本語 😀 {x} 100% + ^ ~ ");
    // Stops at the first whole copy that reaches 3000 units. There is no line break inside, so the
    // page should get it as one message.
    while (longLine.size() < 3000)
        longLine += words;

    // A thumb alone and with a skin tone, sequences joined with U+200D (an astronaut with
    // a tone, a family, flags of rainbow and pirate), regional-indicator flags, U+FE0F and
    // U+FE0E after a character, keycaps, and a character of Unicode 14.
    const QString emoji = QString::fromUtf8("👍 👍🏽 "
                                            "👩🏿‍🚀 "
                                            "👨‍👩‍👧‍👦 "
                                            "🏳️‍🌈 "
                                            "🏴‍☠️ "
                                            "🇩🇪🇯🇵🇺🇦 "
                                            "❤️ ☺︎ "
                                            "1️⃣ #️⃣ "
                                            "🧑🏻‍💻 "
                                            "🫠 ✌🏼 😀😃😄");
    // In the typed macro "^" stands for Enter, so its expected text has a line break there while
    // "+", "%" and "~" stay; in long.txt "^" stays too. Specials, Emoji and Long are expected to
    // close with a line end that the macro or its file does not hold.
    return {
        {
            {QStringLiteral("Specials"),
             QStringLiteral("a+b^c%d~e(f)g[h]i{j}k Shift: ABC !@#$&*_ \"q\" <> ? | :;")},
            {QStringLiteral("Emoji"), emoji},
            {QStringLiteral("File"),
             QStringLiteral("FILE:") + WriteText(dir, QStringLiteral("mixed.txt"), file)},
            {QStringLiteral("Long"),
             QStringLiteral("FILE:") + WriteText(dir, QStringLiteral("long.txt"), longLine)},
        },
        {
            QStringLiteral("a+b\nc%d~e(f)g[h]i{j}k Shift: ABC !@#$&*_ \"q\" <> ? | :;\n"),
            emoji + u'\n',
            expectedFile,
            longLine + u'\n',
        },
    };
}

} // namespace brindle::e2e
