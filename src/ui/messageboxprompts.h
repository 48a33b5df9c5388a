#pragma once

#include "core/prompts.h"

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
    void beep() override;
};

} // namespace brindle::ui
