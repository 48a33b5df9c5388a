#pragma once

#include "core/prompts.h"

#include <QList>
#include <QPointer>

class QDialog;

namespace brindle::ui {

// The real boxes and dialogs.
class MessageBoxPrompts final : public core::Prompts {
public:
    void information(QWidget *parent, const QString &text) override;
    void critical(QWidget *parent, const QString &text) override;
    void message(QWidget *parent, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &text) override;
    QString input(QWidget *parent, const QString &title, const QString &prompt) override;
    QString openFile(QWidget *parent, const QString &title, const QStringList &filters) override;
    QString openFileWithOption(QWidget *parent, const QString &title, const QStringList &filters,
                               const QString &option, bool &checked) override;
    void beep() override;
    bool ended() const override { return m_ended; }

    // The program is ending: every box now open closes with its cancel answer (the
    // calls that showed them return once the event loop gets back to them), and no box
    // shows from now on.
    void endAll();

private:
    // Runs the dialog modally; Rejected without showing it once the prompts have ended.
    int run(QDialog &dialog);

    QList<QPointer<QDialog>> m_open; // innermost last
    bool m_ended = false;
};

} // namespace brindle::ui
