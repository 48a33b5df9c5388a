#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace brindle::core {

// The program's one way to ask or tell the user something. Boxes are titled "Brindle Deck";
// `parent` is the window they belong to, or null. The application makes the one real
// instance; tests answer through a scripted one, so no box ever waits for a person.
class Prompts {
public:
    virtual ~Prompts() = default;

    virtual void information(QWidget *parent, const QString &text) = 0; // OK button
    virtual void critical(QWidget *parent, const QString &text) = 0;    // OK button
    virtual void message(QWidget *parent, const QString &text) = 0;     // OK button, no icon
    // A Yes/No question whose default button is No; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &text) = 0;
    // The entered text; Cancel gives the empty text.
    virtual QString input(QWidget *parent, const QString &title, const QString &prompt) = 0;
    // An existing file's full path, or the empty text when cancelled. `filters` are name
    // filters such as "Text Files (*.txt)", the first one chosen.
    virtual QString openFile(QWidget *parent, const QString &title, const QStringList &filters) = 0;
    // As openFile, with a check box `option` beside the files: checked on entry as
    // `checked` says, and on return as the user left it (unchanged when cancelled).
    virtual QString openFileWithOption(QWidget *parent, const QString &title, const QStringList &filters,
                                       const QString &option, bool &checked) = 0;
    virtual void beep() = 0;

    // True once the program has begun to end (a termination signal): the box that was
    // showing has closed with its cancel answer, and every later one gives that answer at
    // once without showing. Such an answer is not the user's: whoever asked should end
    // its work rather than act on it.
    virtual bool ended() const { return false; }
};

} // namespace brindle::core
