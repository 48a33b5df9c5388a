#pragma once

#include <QString>

class QWidget;

namespace brindle::book {

// The program's message boxes, titled "Brindle Deck". The address book and the entry
// dialog ask through this, so tests can answer without a modal box.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void information(QWidget *parent, const QString &text) = 0;
    virtual void critical(QWidget *parent, const QString &text) = 0;
    // A Yes/No question whose default button is No; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &text) = 0;
};

class MessageBoxPrompts final : public Prompts {
public:
    void information(QWidget *parent, const QString &text) override;
    void critical(QWidget *parent, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &text) override;

    // The one instance the program uses when no other is given.
    static MessageBoxPrompts &instance();
};

} // namespace brindle::book
