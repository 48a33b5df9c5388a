/*
 * Routes each toolbar or menu trigger to its command's own action, or to a signal when it has
 * none. Availability decides both whether a trigger is enabled and whether a run goes through.
 * Actions have to be set before triggers are bound, because setting one later doesn't refresh
 * triggers that are already bound.
 */
#include "commands.h"

#include <QAction>

namespace brindle::mainwin {

CommandDispatcher::CommandDispatcher(QObject *parent) : QObject(parent) {}

void CommandDispatcher::setAction(Command command, std::function<void()> action)
{
    m_actions[command] = std::move(action);
}

void CommandDispatcher::bind(Command command, QAction *trigger)
{
    m_triggers[command].push_back(trigger);
    trigger->setEnabled(available(command));
    connect(trigger, &QAction::triggered, this, [this, command] { run(command); });
}

void CommandDispatcher::setAvailable(Command command, bool available)
{
    m_available[command] = available;
    for (QAction *trigger : m_triggers[command])
        trigger->setEnabled(available);
}

bool CommandDispatcher::available(Command command) const
{
    // A command with its own action counts as available whatever m_available says.
    if (m_actions.count(command))
        return true;
    const auto it = m_available.find(command);
    return it != m_available.end() && it->second;
}

void CommandDispatcher::run(Command command)
{
    // Checked again here because run can be called directly, without a trigger whose disabled
    // state would block it.
    if (!available(command))
        return;
    const auto it = m_actions.find(command);
    if (it != m_actions.end())
        it->second();
    else
        emit commandRequested(command);
}

} // namespace brindle::mainwin
