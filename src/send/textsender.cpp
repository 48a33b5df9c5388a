#include "textsender.h"

#include "core/macrotable.h"
#include "keystrokesender.h"
#include "sendcontrol.h"

namespace brindle::send {

TextSender::TextSender(KeystrokeSender &keys, const core::MacroTable &macros) : m_keys(keys), m_macros(macros)
{
}

SendControl &TextSender::control()
{
    return m_keys.control();
}

bool TextSender::fileSendRunning() const
{
    return m_keys.control().pausingSendRunning();
}

void TextSender::SendMacro(int position)
{
    if (core::MacroTable::isValidPosition(position)) {
        const core::Macro &macro = m_macros.at(position);
        m_keys.run(SendJob::macro(macro.text, macro.breaks));
    }
}

bool TextSender::SendTextFile(const QString &path, core::LineBreaks breaks)
{
    return m_keys.run(SendJob::textFile(path, breaks)).typed();
}

void TextSender::PasteClipboard(const QString &clipboardText)
{
    m_keys.run(SendJob::clipboard(clipboardText));
}

} // namespace brindle::send
