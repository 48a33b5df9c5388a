#pragma once

#include "protocol.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace brindle::core {
struct AppSettings;
class MacroTable;
} // namespace brindle::core
namespace brindle::send {
class TextSender;
}

namespace brindle::remote {

// The bar's answer to a request: taken (no error), or the error's name and its words.
struct Verdict final {
    QString error;
    QString message;
    Request request; // as it will run: a caption found is the button's number

    bool accepted() const { return error.isEmpty(); }
};

// The running bar's side of the commands that come from outside: whether it takes one now,
// by the rules its own buttons follow, and doing it.
class BarRemote final {
public:
    struct Hooks final {
        // A modal box or the command menu holds the bar. Its buttons cannot be used then,
        // and keys typed while the menu holds the keyboard would choose its items.
        std::function<bool()> barHeld;
        // The bar's own Paste, which reads the clipboard.
        std::function<void()> paste;
    };

    BarRemote(const core::AppSettings &settings, const core::MacroTable &macros, send::TextSender &sender,
              Hooks hooks);

    // The captions of the buttons the bar shows, top to bottom.
    QStringList captions() const;
    // Whether the bar takes `request` now. One it takes must be run before events are let
    // in again, or another send may have started in between.
    Verdict check(const Request &request) const;
    // Runs a request `check` took; a send returns when it has ended.
    void run(const Request &request);

private:
    int shownButtons() const;

    const core::AppSettings &m_settings;
    const core::MacroTable &m_macros;
    send::TextSender &m_sender;
    Hooks m_hooks;
};

} // namespace brindle::remote
