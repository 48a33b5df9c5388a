// The keymap our virtual keyboard types with, compiled as a compositor and its clients
// compile it: every character lands on a key that gives exactly that character.

#include "platform/wayland/waylandkeymap.h"

#include <QtTest>

#include <xkbcommon/xkbcommon.h>

#include <memory>

using brindle::platform::KeyPlace;
using brindle::platform::NamedKey;
using brindle::platform::WaylandKeymap;

namespace {

struct Compiled final {
    explicit Compiled(const std::string &text)
    {
        context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
        keymap = xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Compiled()
    {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    // What a client reads from the key at `place`, with Shift held when it says so.
    char32_t typed(const KeyPlace &place, std::uint32_t extraMods = 0) const
    {
        xkb_state *state = xkb_state_new(keymap);
        const std::uint32_t shift = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
        xkb_state_update_mask(state, (place.shifted ? shift : 0) | extraMods, 0, 0, 0, 0, place.group);
        const char32_t c = xkb_state_key_get_utf32(state, place.code + 8);
        xkb_state_unref(state);
        return c;
    }
    xkb_keysym_t sym(const KeyPlace &place) const
    {
        xkb_state *state = xkb_state_new(keymap);
        const xkb_keysym_t s = xkb_state_key_get_one_sym(state, place.code + 8);
        xkb_state_unref(state);
        return s;
    }

    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
};

// Keeps the first of each character and drops those of the base, as withExtras() refuses both
// repeats and base characters. The spaces between the samples go this way. toUcs4() joins
// surrogate pairs, so an emoji counts as one character.
std::vector<char32_t> charactersOf(const QString &text)
{
    std::vector<char32_t> out;
    for (char32_t c : text.toUcs4())
        if (std::find(out.begin(), out.end(), c) == out.end() && !WaylandKeymap::inBase(c))
            out.push_back(c);
    return out;
}

} // namespace

class TestWaylandKeymap : public QObject {
    Q_OBJECT

private slots:
    void baseTypesPrintableAsciiAndNamedKeys()
    {
        const WaylandKeymap map;
        const Compiled compiled(map.text());
        QVERIFY(compiled.keymap);
        // From the space to the tilde; 0x7f is a control character and stays out.
        for (char32_t c = 0x20; c < 0x7f; ++c) {
            QVERIFY(WaylandKeymap::inBase(c));
            const std::optional<KeyPlace> place = map.find(c);
            QVERIFY(place);
            QCOMPARE(compiled.typed(*place), c);
        }
        QCOMPARE(compiled.sym(WaylandKeymap::find(NamedKey::Enter)), xkb_keysym_t(XKB_KEY_Return));
        QCOMPARE(compiled.sym(WaylandKeymap::find(NamedKey::Tab)), xkb_keysym_t(XKB_KEY_Tab));
        QCOMPARE(compiled.sym(WaylandKeymap::find(NamedKey::F16)), xkb_keysym_t(XKB_KEY_F16));
        QCOMPARE(compiled.sym(WaylandKeymap::altKey()), xkb_keysym_t(XKB_KEY_Alt_L));
        // Alt is the modifier clients look for by name.
        QVERIFY(xkb_keymap_mod_get_index(compiled.keymap, XKB_MOD_NAME_ALT) == 3);
        // Real modifiers have fixed places, Shift 0, Lock 1, Control 2 and Mod1 3, so a mask for
        // Ctrl is 4 and one for Alt is 8.
        QVERIFY(xkb_keymap_mod_get_index(compiled.keymap, XKB_MOD_NAME_CTRL) == 2);
    }

    void extrasTypeExactly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Latin-1 and legacy keysyms") << QStringLiteral("é ÿ ß ñ Ω ж Ё € ĳ");
        QTest::newRow("no keysym of their own") << QStringLiteral("日本語 ✓ 😀 ﬁ ℃ \u00a0 \u200b");
        QTest::newRow("signs") << QStringLiteral("·×÷±§¶");
    }
    void extrasTypeExactly()
    {
        QFETCH(QString, text);
        const std::vector<char32_t> extras = charactersOf(text);
        const std::optional<WaylandKeymap> map = WaylandKeymap::withExtras(extras);
        QVERIFY(map);
        const Compiled compiled(map->text());
        QVERIFY(compiled.keymap);
        // Each character is looked up and typed back, so one placed on the wrong key or level
        // fails even though the keymap compiles.
        for (char32_t c : extras) {
            const std::optional<KeyPlace> place = map->find(c);
            QVERIFY(place);
            QCOMPARE(compiled.typed(*place), c);
        }
    }

    // Several hundred characters fit, on key codes an X client can use too.
    void fullKeymapStaysBelowKeyCode256()
    {
        // Fills the keymap to the last place with consecutive characters: a capacity of 300 would
        // take 0x4e00 to 0x4f2b.
        std::vector<char32_t> extras;
        for (char32_t c = 0x4e00; extras.size() < WaylandKeymap::capacity(); ++c)
            extras.push_back(c);
        QVERIFY(WaylandKeymap::capacity() >= 300);
        const std::optional<WaylandKeymap> map = WaylandKeymap::withExtras(extras);
        QVERIFY(map);
        const Compiled compiled(map->text());
        QVERIFY(compiled.keymap);
        // X key codes are one byte, so 255 is the highest such a client can receive.
        QVERIFY(xkb_keymap_max_keycode(compiled.keymap) <= 255);
        for (char32_t c : extras)
            QCOMPARE(compiled.typed(*map->find(c)), c);
        // One more than fits. The character lies far above those used for filling, so the refusal
        // comes from the count and not from a repeat.
        extras.push_back(0x9fff);
        QVERIFY(!WaylandKeymap::withExtras(extras));
    }

    // A browser takes a key's code for the key of a PC keyboard that has it: a character
    // on the code of F5, Back or Search reloads the page or leaves the text box. Every
    // extra is on a key of the main block, and the base's printable keys keep their
    // characters in the group they are typed in.
    void extrasOnlyOnCharacterKeys()
    {
        std::vector<char32_t> extras;
        for (char32_t c = 0x3041; extras.size() < WaylandKeymap::capacity(); ++c)
            extras.push_back(c);
        const std::optional<WaylandKeymap> map = WaylandKeymap::withExtras(extras);
        QVERIFY(map);
        const Compiled compiled(map->text());
        QVERIFY(compiled.keymap);
        // evdev codes of the digits, letters and punctuation, the ISO key beside the left
        // Shift and the two JIS keys.
        auto mainBlock = [](std::uint32_t code) {
            return (code >= 2 && code <= 13) || (code >= 16 && code <= 27) || (code >= 30 && code <= 41) ||
                   (code >= 43 && code <= 53) || code == 86 || code == 89 || code == 124;
        };
        for (char32_t c : extras) {
            const KeyPlace place = *map->find(c);
            QVERIFY2(mainBlock(place.code), qPrintable(QString::number(place.code)));
            QVERIFY(place.group > 0);
            QCOMPARE(compiled.typed(place), c);
        }
        for (char32_t c = 0x21; c < 0x7f; ++c)
            QCOMPARE(compiled.typed(*map->find(c)), c);
    }

    // A legacy keysym can mean more than its character: Firefox took Greek_accentdieresis
    // (U+0385) and the letter after it for a compose sequence and typed neither. Every
    // extra is its Unicode keysym.
    void extrasAreUnicodeKeysyms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Greek tonos") << QStringLiteral("\u0385\u0386\u0384");
        QTest::newRow("Latin-1") << QStringLiteral("\u00ad\u00e9\u00b4");
        QTest::newRow("legacy Cyrillic and Hebrew") << QStringLiteral("\u0436\u05d0");
    }
    void extrasAreUnicodeKeysyms()
    {
        QFETCH(QString, text);
        const std::vector<char32_t> extras = charactersOf(text);
        const std::optional<WaylandKeymap> map = WaylandKeymap::withExtras(extras);
        QVERIFY(map);
        const Compiled compiled(map->text());
        QVERIFY(compiled.keymap);
        for (char32_t c : extras) {
            const KeyPlace place = *map->find(c);
            xkb_state *state = xkb_state_new(compiled.keymap);
            const std::uint32_t shift = 1u << xkb_keymap_mod_get_index(compiled.keymap, XKB_MOD_NAME_SHIFT);
            xkb_state_update_mask(state, place.shifted ? shift : 0, 0, 0, 0, 0, place.group);
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, place.code + 8);
            xkb_state_unref(state);
            QCOMPARE(sym, xkb_keysym_t(0x01000000 + c));
        }
    }

    void refusesWhatNoKeyCanType()
    {
        QVERIFY(!WaylandKeymap::withExtras({U'\x01'}));
        // Half of a surrogate pair is no character by itself.
        QVERIFY(!WaylandKeymap::withExtras({char32_t(0xd800)}));
        QVERIFY(!WaylandKeymap::withExtras({U'a'})); // in the base already
        // Either would do alone; the repeat is what is refused.
        QVERIFY(!WaylandKeymap::withExtras({U'é', U'é'}));
    }
};

// Compiling a keymap needs no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestWaylandKeymap)
#include "tst_waylandkeymap.moc"
