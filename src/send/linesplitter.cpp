#include "linesplitter.h"

namespace brindle::send {

namespace {

bool isBlank(const platform::KeyAction &action)
{
    return action.type == platform::KeyAction::Type::Character && action.character == U' ' &&
           action.modifiers == platform::NoModifier;
}

} // namespace

void LineSplitter::giveHeld(platform::KeyActions &out)
{
    out.insert(out.end(), m_held.begin(), m_held.end());
    m_held.clear();
    m_heldChars = 0;
    m_breakHeld = false;
}

void LineSplitter::push(const platform::KeyActions &in, platform::KeyActions &out)
{
    if (m_limit <= 0) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    const platform::KeyAction enter = platform::KeyAction::ofKey(platform::NamedKey::Enter);
    for (const platform::KeyAction &action : in) {
        if (EndsLine(action)) {
            giveHeld(out);
            out.push_back(action);
            m_lineChars = 0;
            m_blankGiven = false;
            continue;
        }
        if (BreaksInsideMessage(action)) {
            giveHeld(out);
            if (m_lineChars == m_limit) {
                // The message is full: it goes here, and the next starts with the next line.
                out.push_back(enter);
                m_lineChars = 0;
                m_blankGiven = false;
                continue;
            }
            // Held, so that a cut right after it can take its place.
            ++m_lineChars;
            m_held.push_back(action);
            m_heldChars = 1;
            m_breakHeld = true;
            m_blankGiven = true;
            continue;
        }
        if (action.type == platform::KeyAction::Type::Character) {
            if (m_lineChars == m_limit) {
                // One character too many: the line ends after its last blank, and what
                // was held since goes on as the next line; without a blank, here. At a
                // break inside the message, the Enter takes the break's place.
                if (!m_blankGiven) {
                    giveHeld(out);
                } else if (m_breakHeld) {
                    m_held.erase(m_held.begin());
                    --m_heldChars;
                    m_breakHeld = false;
                }
                out.push_back(enter);
                m_lineChars = m_heldChars;
                m_blankGiven = false;
            }
            ++m_lineChars;
            if (isBlank(action)) {
                giveHeld(out);
                out.push_back(action);
                m_blankGiven = true;
                continue;
            }
            ++m_heldChars;
        }
        m_held.push_back(action);
    }
}

void LineSplitter::finish(platform::KeyActions &out)
{
    giveHeld(out);
    m_lineChars = 0;
    m_blankGiven = false;
}

} // namespace brindle::send
