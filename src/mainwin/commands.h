#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <vector>

class QAction;

namespace brindle::mainwin {

// Everything the toolbar and the command menu can ask for.
enum class Command {
    OnTop,
    AddressBook,
    Configure,
    QuickBio,
    Paste,
    Spread,
    SendFile,
    About,
    SpecialMode,
    Exit
};

// One place that knows what each command does. The bar's own commands run their action;
// the commands whose windows live outside this module have none and are handed on through
// commandRequested once the application has marked them available. Until then their
// toolbar buttons and menu items stay disabled.
class CommandDispatcher final : public QObject {
    Q_OBJECT
public:
    explicit CommandDispatcher(QObject *parent = nullptr);

    void setAction(Command command, std::function<void()> action);
    // The action (a toolbar button or a menu item) runs the command and follows its
    // availability.
    void bind(Command command, QAction *trigger);

    void setAvailable(Command command, bool available);
    bool available(Command command) const;

    // Runs the command; a failure ends it quietly.
    void run(Command command);

signals:
    void commandRequested(brindle::mainwin::Command command);

private:
    std::map<Command, std::function<void()>> m_actions;
    std::map<Command, std::vector<QAction *>> m_triggers;
    std::map<Command, bool> m_available;
};

} // namespace brindle::mainwin
