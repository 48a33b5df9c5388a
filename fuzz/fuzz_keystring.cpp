// The key-string parser on arbitrary bytes, and the escaping that feeds it user text.
//
// Whatever text a user writes, its escaped key string must parse and type exactly that
// text: one character too many or too few lands in someone else's chat window.
#include "fuzzsupport.h"

#include "keys/keystringparser.h"
#include "send/escaping.h"

#include <QList>
#include <QStringDecoder>

#include <string>
#include <string_view>

using namespace brindle::platform;
using brindle::fuzz::visible;
using brindle::keys::KeyStringParser;
using brindle::keys::ParseResult;

namespace {

ParseResult parse(const QByteArray &utf8)
{
    return KeyStringParser::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// What typing `text` literally means: every character as itself, except the raw control
// characters, which the parser gives the meaning a pasted text has for them, and a caret
// in a macro text, which is a line break.
KeyActions expectedActions(const QString &text, bool caretIsEnter)
{
    KeyActions actions;
    for (const uint code : text.toUcs4()) {
        const char32_t c = code;
        if (caretIsEnter && c == U'^')
            actions.push_back(KeyAction::ofKey(NamedKey::Enter));
        else if (c == U'\r')
            actions.push_back(KeyAction::ofKey(NamedKey::Enter));
        else if (c == U'\t')
            actions.push_back(KeyAction::ofKey(NamedKey::Tab));
        else if (c >= 32 && c != 127)
            actions.push_back(KeyAction::ofCharacter(c));
    }
    return actions;
}

void checkEscaping(const QString &text)
{
    // The sender hands key strings to the parser as UTF-8; a lone surrogate cannot be
    // typed and comes out of that conversion as whatever Qt makes of it. Decoding it back
    // must keep a leading U+FEFF, which the sender types like any other character and
    // QString::fromUtf8 would take for a byte-order mark and drop.
    const QString typable =
        text.isValidUtf16() ? text
                            : QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)
                                  .decode(text.toUtf8());
    for (const bool macro : {false, true}) {
        const QString keys = macro ? brindle::send::EscapeMacroText(text) : brindle::send::EscapeKeys(text);
        const ParseResult result = parse(keys.toUtf8());
        FUZZ_CHECK(result.ok(), visible(text) + QStringLiteral(" -> ") + visible(keys) +
                                    QStringLiteral(": ") + QString::fromStdString(result.error));
        FUZZ_CHECK(result.actions == expectedActions(typable, macro),
                   visible(text) + QStringLiteral(" -> ") + visible(keys));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = brindle::fuzz::bytesOf(data, size);

    const ParseResult raw = parse(bytes);
    FUZZ_CHECK(raw.ok() || raw.actions.empty(), QString::fromStdString(raw.error));
    // Every action comes from at least one byte, or from a repeat count of at most
    // MaxRepeat that costs at least four bytes ("{a 1}").
    FUZZ_CHECK(raw.actions.size() <= size * (1 + KeyStringParser::MaxRepeat / 4), QString());
    for (const KeyAction &a : raw.actions)
        FUZZ_CHECK(a.modifiers <= (ShiftModifier | ControlModifier | AltModifier), QString());

    // A short string stretched to thousands of copies: anything worse than linear in the
    // length of the string shows up as a timeout. Only now and then, chosen by content so
    // that a saved input reproduces, and not for strings whose repeat counts would make
    // the copies cost time in output rather than in parsing.
    if (size > 0 && size <= 64 && (data[0] + data[size - 1]) % 16 == 0 && raw.actions.size() <= 2 * size) {
        constexpr std::size_t Stretched = 1 << 15;
        std::string stretched;
        stretched.reserve(Stretched + size);
        while (stretched.size() < Stretched)
            stretched.append(bytes.constData(), size);
        (void)KeyStringParser::parse(stretched);
    }

    checkEscaping(QString::fromUtf8(bytes));
    checkEscaping(brindle::fuzz::utf16Of(data, size));
    return 0;
}
