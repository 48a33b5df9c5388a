// A Qt text box that records its whole text in a file after every change, so tests can
// check what a Qt program received. Usage:
//   brindle-qt-target --title T --out FILE [--geometry WxH+X+Y] [--app-id ID] [--chat 1]
// Writes FILE.ready once the window is shown and has the focus. A line "title NEW" on
// its standard input gives the window the title NEW, as a chat program does when a
// message comes. --app-id sets its Wayland app id.
// --chat makes the box a chat's message box: Enter sends the message (FILE then holds
// the messages sent, each ending with a line feed, and after them what the box still
// holds), Shift+Enter breaks the line inside the message (written as U+21B5), and any
// key pressed with Ctrl, Alt or Meta, a shortcut of a chat, is written as "[shortcut
// KEYS]" and does nothing else.

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// Writes beside the file and renames over it, so a reader never sees half a text.
void writeAtomically(const QString &path, const QByteArray &data)
{
    const QString temp = path + QStringLiteral(".tmp");
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(data);
    file.close();
    std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData());
}

// The chat's message box: keys that send, break lines and fire shortcuts.
class ChatKeys final : public QObject {
public:
    ChatKeys(QPlainTextEdit &edit, std::function<void()> changed)
        : m_edit(edit), m_changed(std::move(changed))
    {
    }

    // What the file holds: the messages sent, then the box.
    QString record() const { return m_sent + m_edit.toPlainText(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_edit || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            m_sent += QStringLiteral("[shortcut %1]")
                          .arg(QKeySequence(key->keyCombination()).toString(QKeySequence::PortableText));
            m_changed();
            return true;
        }
        if (enter && mods == Qt::ShiftModifier) {
            m_edit.insertPlainText(QStringLiteral("\u21b5"));
            return true;
        }
        if (enter && mods == Qt::NoModifier) {
            m_sent += m_edit.toPlainText() + u'\n';
            m_edit.clear();
            m_changed();
            return true;
        }
        return false;
    }

private:
    QPlainTextEdit &m_edit;
    std::function<void()> m_changed;
    QString m_sent;
};

} // namespace

int main(int argc, char **argv)
{
    // Read before QApplication sees them: it takes -title and -geometry as its own.
    QString title, outPath, appId, geometry = QStringLiteral("400x300+500+50");
    bool chat = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(argv[i], "--title"))
            title = value;
        else if (!std::strcmp(argv[i], "--out"))
            outPath = value;
        else if (!std::strcmp(argv[i], "--geometry"))
            geometry = value;
        else if (!std::strcmp(argv[i], "--app-id"))
            appId = value;
        else if (!std::strcmp(argv[i], "--chat"))
            chat = value == QLatin1String("1");
    }
    if (!appId.isEmpty())
        QGuiApplication::setDesktopFileName(appId);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (title.isEmpty() || outPath.isEmpty()) {
        std::fprintf(stderr, "usage: brindle-qt-target --title T --out FILE [--geometry WxH+X+Y]\n");
        return 2;
    }

    QPlainTextEdit edit;
    edit.setWindowTitle(title);
    const auto m =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)$")).match(geometry);
    if (m.hasMatch())
        edit.setGeometry(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                         m.captured(2).toInt());

    writeAtomically(outPath, {});
    // Key events come in bursts; one write after each burst keeps the file current
    // without a rewrite per character.
    bool pending = false;
    std::unique_ptr<ChatKeys> chatKeys;
    const auto changed = [&] {
        if (pending)
            return;
        pending = true;
        QTimer::singleShot(0, &edit, [&] {
            pending = false;
            writeAtomically(outPath, (chatKeys ? chatKeys->record() : edit.toPlainText()).toUtf8());
        });
    };
    if (chat) {
        chatKeys = std::make_unique<ChatKeys>(edit, changed);
        edit.installEventFilter(chatKeys.get());
    }
    QObject::connect(&edit, &QPlainTextEdit::textChanged, &edit, changed);

    bool ready = false;
    QObject::connect(&app, &QApplication::focusChanged, &edit, [&](QWidget *, QWidget *now) {
        if (!ready && now == &edit) {
            ready = true;
            QFile marker(outPath + QStringLiteral(".ready"));
            if (marker.open(QIODevice::WriteOnly))
                marker.close();
        }
    });

    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pendingInput;
    QObject::connect(&commands, &QSocketNotifier::activated, &edit, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            commands.setEnabled(false); // no more commands
            return;
        }
        pendingInput.append(buffer, got);
        for (qsizetype end; (end = pendingInput.indexOf('\n')) >= 0;) {
            const QString line = QString::fromUtf8(pendingInput.left(end));
            pendingInput.remove(0, end + 1);
            if (line.startsWith(QLatin1String("title ")))
                edit.setWindowTitle(line.mid(6));
        }
    });

    edit.show();
    edit.activateWindow();
    edit.setFocus();
    return app.exec();
}
