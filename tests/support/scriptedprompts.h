#pragma once

#include "core/prompts.h"

#include <QStringList>

// Answers every prompt from a script and records what was asked, so no box ever waits.
class ScriptedPrompts : public brindle::core::Prompts {
public:
    void information(QWidget *, const QString &text) override
    {
        endIfAsked();
        informations << text;
        log << QStringLiteral("info: ") + text;
    }
    void critical(QWidget *, const QString &text) override
    {
        endIfAsked();
        criticals << text;
        log << QStringLiteral("critical: ") + text;
    }
    void message(QWidget *, const QString &text) override
    {
        endIfAsked();
        messages << text;
        log << QStringLiteral("message: ") + text;
    }
    bool askYesNo(QWidget *, const QString &text) override
    {
        questions << text;
        return answerYes;
    }
    QString input(QWidget *, const QString &title, const QString &prompt) override
    {
        inputs << title + u'|' + prompt;
        return inputAnswer;
    }
    QString openFile(QWidget *, const QString &title, const QStringList &filters) override
    {
        files << title + u'|' + filters.join(u';');
        return fileAnswer;
    }
    QString openFileWithOption(QWidget *parent, const QString &title, const QStringList &filters,
                               const QString &option, bool &checked) override
    {
        optionsShown << option + u'|' + (checked ? u'1' : u'0');
        const QString path = openFile(parent, title, filters);
        if (!path.isEmpty() && optionAnswer >= 0)
            checked = optionAnswer == 1;
        return path;
    }
    void beep() override { ++beeps; }
    bool ended() const override { return isEnded; }

    QStringList informations;
    QStringList criticals;
    QStringList messages; // the boxes without an icon
    QStringList questions;
    QStringList inputs;       // "title|prompt"
    QStringList files;        // "title|filter;filter"
    QStringList optionsShown; // beside a file: "option|1" checked, "option|0" not
    QStringList log;          // every box shown, in order, "info: ", "critical: " or "message: " first
    int beeps = 0;

    bool answerYes = false;
    QString inputAnswer;
    QString fileAnswer;
    int optionAnswer = -1; // the option beside a file left checked (1) or not (0); -1 as it was
    // The program begins to end while the next message box shows, as a termination
    // signal makes it.
    bool endAtNextMessage = false;
    bool isEnded = false;

private:
    void endIfAsked()
    {
        if (endAtNextMessage)
            isEnded = true;
    }
};
