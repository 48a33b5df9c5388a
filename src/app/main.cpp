#include "about/aboutdialog.h"
#include "backendchoice.h"
#include "book/addressbookopener.h"
#include "config/configuredialog.h"
#include "core/appsettings.h"
#include "core/log.h"
#include "core/macrotable.h"
#include "core/runtimefolder.h"
#include "core/settingsstore.h"
#include "core/singleinstance.h"
#include "core/terminationsignals.h"
#include "mainwin/mainwindow.h"
#include "ownkeysfilter.h"
#include "platform/keystrokeinjector.h"
#include "platform/log.h"
#include "remote/barremote.h"
#include "remote/log.h"
#ifdef Q_OS_WIN
#include "remote/localremote.h"
#else
#include "remote/client.h"
#include "remote/remoteservice.h"
#endif
#include "send/cannedblocks.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"
#include "ui/afterfirstpaint.h"
#include "ui/messageboxprompts.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace brindle;

Q_LOGGING_CATEGORY(lcPlatformX11, "brindle.platform.x11", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformWayland, "brindle.platform.wayland", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformKWin, "brindle.platform.kwin", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformGnome, "brindle.platform.gnome", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatformWin32, "brindle.platform.win32", QtWarningMsg)

namespace {
const QLoggingCategory &categoryOf(platform::LogArea area)
{
    switch (area) {
    case platform::LogArea::X11:
        break;
    case platform::LogArea::Wayland:
        return lcPlatformWayland();
    case platform::LogArea::KWin:
        return lcPlatformKWin();
    case platform::LogArea::Gnome:
        return lcPlatformGnome();
    case platform::LogArea::Win32:
        return lcPlatformWin32();
    }
    return lcPlatformX11();
}

// Passes a backend's report on to its logging category; the text, for whoever shows it too.
QString logReport(platform::LogArea area, platform::LogLevel level, std::string_view message)
{
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    const QLoggingCategory &category = categoryOf(area);
    if (level == platform::LogLevel::Debug)
        qCDebug(category).noquote() << text;
    else
        qCWarning(category).noquote() << text;
    return text;
}
// Qt's Wayland client (6.4 here) asks the compositor to activate the focus window each
// time the focus moves inside it, with the last input's serial. A click on the bar made
// the bar ask for itself once Qt had handled the click's activation, which could be after
// the send the click started had activated the chat window: the compositor then gave the
// bar the focus back, and the send stopped a line or two in. Our windows take the focus
// when the user or the compositor gives it; only an explicit request asks for it.
void KeepOurWindowsFromAskingForTheFocus()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    QObject::disconnect(qApp, SIGNAL(focusObjectChanged(QObject *)), qApp, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = app::RunKeyboardGuard(argc, argv))
        return *status;
#ifdef Q_OS_WIN
    // A command for the bar already running ends here: no display, no lock, no settings.
    // A Windows program has no console of its own; started from one, it writes there.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    if (const std::optional<int> status = remote::RunLocalCommandLine(argc, argv))
        return *status;
#else
    // A command for the bar already running ends here: no display, no lock, no settings.
    if (const std::optional<int> status = remote::RunCommandLine(argc, argv))
        return *status;
#endif

    QString error;
    std::optional<app::Backend> backend = app::OpenBackend(argc, argv, error);
    if (!backend) {
        std::fprintf(stderr, "brindledeck: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (!backend->notice.isEmpty())
        std::fprintf(stderr, "brindledeck: %s\n", backend->notice.toLocal8Bit().constData());

    // While the process still has one thread: see HACKING.md, "The keyboard after a death".
    app::GuardKeyboard(*backend);

    QApplication app(argc, argv);
    KeepOurWindowsFromAskingForTheFocus();
    app::WatchBackend(*backend, &app);
    platform::setLogSink([](platform::LogArea area, platform::LogLevel level, std::string_view message) {
        logReport(area, level, message);
    });
    // Every window's icon, the bar's included: set on the bar as well, it was drawn
    // twice over at each size before the bar's first paint. Drawn once at each size a
    // window manager may ask for, it still took a sixth of the processor time before the
    // first paint; it comes just after, to every window open by then.
    ui::AfterFirstPaint([] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/brindledeck.svg"))); });
    QGuiApplication::setDesktopFileName(QString::fromLatin1(app::OwnAppId));

    // Said once the log has its sink, and on the bar once it shows: the lock and the
    // keyboard's journal had to go elsewhere, or nowhere.
    const core::RuntimeFolder runtime = core::PrivateRuntimeFolder();
    if (!runtime.warning.isEmpty())
        qCWarning(lcCore).noquote() << runtime.warning;
    core::SingleInstance instance;
    core::SettingsStore store;
    core::AppSettings settings;
    core::MacroTable macros;
    ui::MessageBoxPrompts prompts;

    platform::WindowSystem &windows = *backend->windows;
    platform::KeystrokeInjector &injector = *backend->injector;
    send::TargetActivation activation(windows, settings);
    send::SendControl sendControl;
    send::KeystrokeSender keys(injector, activation, sendControl);
    keys.setChatLimits([&settings] { return settings.Limits; });
    send::TextSender text(keys, macros);
    send::CannedBlocks blocks(keys, store);

    mainwin::MainWindow bar(settings, macros, store, windows, text, blocks, prompts, instance.isFirst());
    book::AddressBookOpener book(settings, store, keys, prompts);
    // Installed after the bar's own filter, so that it sees every key first.
    app::OwnKeysFilter ownKeys(injector);
    app.installEventFilter(&ownKeys);

    QObject::connect(
        &bar.commands(), &mainwin::CommandDispatcher::commandRequested, &bar, [&](mainwin::Command command) {
            switch (command) {
            case mainwin::Command::Configure: {
                {
                    config::ConfigureDialog dialog(settings, macros, store, windows, prompts, &bar);
                    dialog.exec();
                }
                bar.AfterConfigure();
                break;
            }
            case mainwin::Command::AddressBook:
                book.Open();
                break;
            case mainwin::Command::About: {
                about::AboutDialog dialog(&bar);
                dialog.exec();
                break;
            }
            default:
                break;
            }
        });
    // Exit Program ends the run at once: the open book gets its turn to save first.
    QObject::connect(&bar, &mainwin::MainWindow::exitRequested, &bar, [&] { book.Close(); });
    for (auto command : {mainwin::Command::Configure, mainwin::Command::AddressBook, mainwin::Command::About})
        bar.commands().setAvailable(command, true);

    // SIGINT, SIGTERM and SIGHUP end the run as Exit Program does: a running send stops
    // and puts the keyboard back as it unwinds, a box that shows closes, and what was
    // loaded is saved. The work happens once every event loop has ended and the stack is
    // back here: a window the ending destroys may be the one a box was asked from. Before
    // the settings are read (a second instance, the start-up message) nothing is written.
    // A second signal does not wait for any of that.
    core::TerminationSignals terminationSignals;
    bool terminated = false;
    QObject::connect(&terminationSignals, &core::TerminationSignals::received, &bar, [&] {
        terminated = true;
        sendControl.requestStop();
        prompts.endAll();
        QCoreApplication::exit(0); // every event loop, nested ones included; none starts again
    });
    terminationSignals.setSecondSignalAction([&](int signalNumber) {
        injector.restoreKeyboardNow();
        std::_Exit(128 + signalNumber);
    });
    // Windows ends the process once the session's end has been told: saved there and then.
    terminationSignals.setSessionEndAction([&] {
        sendControl.requestStop();
        prompts.endAll();
        bar.ExitProgram();
        book.Close();
        terminated = false; // saved already
        QCoreApplication::exit(0);
    });

    if (!bar.Load() || terminated)
        return 0;
    bar.show();
    if (!runtime.warning.isEmpty())
        sendControl.warn(runtime.warning);
    // A backend's notices (the route it takes, where the desktop decides) reach the bar too;
    // the signal crosses to the bar's thread from a sending one.
    platform::setLogSink(
        [&sendControl](platform::LogArea area, platform::LogLevel level, std::string_view message) {
            const QString text = logReport(area, level, message);
            if (level == platform::LogLevel::Notice)
                sendControl.warn(text);
        });
    const platform::LogArea guardArea = backend->x11 ? platform::LogArea::X11 : platform::LogArea::KWin;
    app::KeepKeyboardGuarded(*backend, &app, [&sendControl, guardArea](const QString &text) {
        qCWarning(categoryOf(guardArea)).noquote() << text;
        sendControl.warn(text);
    });
    if (!backend->notice.isEmpty()) {
        auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Brindle Deck"), backend->notice,
                                    QMessageBox::Ok, &bar);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Not modal (a message box is, unless told): the bar still works meanwhile.
        box->setWindowModality(Qt::NonModal);
        box->show();
    }

    // Commands from the command line (a key the desktop binds to `brindledeck --send 2`)
    // reach the bar once it has its macros, and follow its own buttons' rules.
    remote::BarRemote remote(
        settings, macros, text,
        {[] { return QApplication::activeModalWidget() || QApplication::activePopupWidget(); },
         [&] { bar.commands().run(mainwin::Command::Paste); }});
#ifdef Q_OS_WIN
    remote::LocalRemoteService remoteService(remote);
#else
    remote::RemoteService remoteService(remote, ::getuid());
#endif
    if (QString why; !remoteService.publish(why))
        qCWarning(lcRemote).noquote() << "no commands from the command line:" << why;

    const int status = QApplication::exec();
    if (terminated)
        bar.ExitProgram();
    book.Close();
    return status;
}
