#include "about/aboutdialog.h"
#include "book/addressbookopener.h"
#include "config/configuredialog.h"
#include "core/appsettings.h"
#include "core/macrotable.h"
#include "core/settingsstore.h"
#include "core/singleinstance.h"
#include "core/terminationsignals.h"
#include "mainwin/mainwindow.h"
#include "platform/log.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11keystrokeinjector.h"
#include "platform/x11/x11windowsystem.h"
#include "send/cannedblocks.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"
#include "ui/messageboxprompts.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>

using namespace brindle;

Q_LOGGING_CATEGORY(lcX11, "brindle.x11", QtWarningMsg)

int main(int argc, char *argv[])
{
    // Our window and the chat program's must live on the same X server; under a Wayland
    // session that means XWayland for us too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    const auto display = platform::X11Display::open();
    if (!display) {
        const char *name = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "brindledeck: cannot open the X display%s%s: Brindle Deck needs an X11 desktop.\n",
                     name && *name ? " " : " (DISPLAY is not set)", name && *name ? name : "");
        return 1;
    }

    QApplication app(argc, argv);
    platform::setLogSink([](platform::LogLevel level, std::string_view message) {
        const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        if (level == platform::LogLevel::Warning)
            qCWarning(lcX11).noquote() << text;
        else
            qCDebug(lcX11).noquote() << text;
    });
    // Every window's icon, the bar's included: set on the bar as well, it was drawn
    // twice over at each size before the bar's first paint.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brindledeck.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brindledeck.BrindleDeck"));

    core::SingleInstance instance;
    core::SettingsStore store;
    core::AppSettings settings;
    core::MacroTable macros;
    ui::MessageBoxPrompts prompts;

    platform::X11WindowSystem windows(*display);
    platform::X11KeystrokeInjector injector(*display);
    send::TargetActivation activation(windows, settings);
    send::SendControl sendControl;
    send::KeystrokeSender keys(injector, activation, sendControl);
    send::TextSender text(keys, macros);
    send::CannedBlocks blocks(activation, keys, store);

    mainwin::MainWindow bar(settings, macros, store, windows, text, blocks, prompts, instance.isFirst());
    book::AddressBookOpener book(settings, store, activation, keys, prompts);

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
    // and puts the keyboard back as it unwinds, and the settings and the book are saved.
    core::TerminationSignals terminationSignals;
    bool terminated = false;
    QObject::connect(&terminationSignals, &core::TerminationSignals::received, &bar, [&] {
        if (terminated)
            return;
        terminated = true;
        bar.ExitProgram();
    });

    if (!bar.Load() || terminated)
        return 0;
    bar.show();
    const int status = QApplication::exec();
    book.Close();
    return status;
}
