// The KDE backend's keyboard layouts without a compositor: the settings it gives KWin,
// the layout of ours as xkb reads it, and where the user's layout keeps its characters.

#include "platform/kde/extralayout.h"
#include "platform/kde/keyboardguard.h"
#include "platform/kde/layoutcharacters.h"

#include <QTemporaryDir>
#include <QtTest>

#include <xkbcommon/xkbcommon.h>

using namespace brindle::platform;

namespace {

// The keymap xkb makes of these layouts, as KWin hands it to clients.
std::string keymapOf(const char *layouts, const char *variants = "")
{
    // The flag keeps XKB_DEFAULT_* variables of the test machine out of the result, so the keymap
    // depends on the names passed here and not on who runs the test.
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    xkb_rule_names names{nullptr, "pc104", layouts, variants, nullptr};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::string text;
    // A keymap that does not compile leaves the text empty, and an empty string is how the caller
    // sees the failure.
    if (keymap) {
        // xkb allocates this string with malloc and hands over its ownership, hence std::free and
        // not delete.
        char *t = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        text = t;
        std::free(t);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return text;
}

} // namespace

class TestKWinLayouts : public QObject {
    Q_OBJECT

private slots:
    void layoutIsAddedAfterTheUsers_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The settings name no layout here, so the "us" that the test passes as the current layout
        // is written before ours. Two layouts need two variants, and with both empty that is a
        // single comma.
        QTest::newRow("no settings: KWin's current layouts are written out")
            << ""
            << "[Layout]\nLayoutList=us,OURS\nVariantList=,\n";
        // DisplayNames runs parallel to LayoutList as VariantList does, so each of them gains one
        // empty entry: two layouts become three, and one comma becomes two. Every other key and
        // group must come out byte for byte, blank lines included.
        QTest::newRow("two layouts, a variant, other groups kept as they were")
            << "[Other]\nX=1\n\n[Layout]\nDisplayNames=,\nLayoutList=de,fr\nUse=true\nVariantList=nodeadkeys,"
               "\n\n"
               "[Last]\nY=2\n"
            << "[Other]\nX=1\n\n[Layout]\nDisplayNames=,,\nLayoutList=de,fr,OURS\nUse=true\n"
               "VariantList=nodeadkeys,,\n\n[Last]\nY=2\n";
        QTest::newRow("a layout without variants") << "[Layout]\nLayoutList=ru\n"
                                                   << "[Layout]\nLayoutList=ru,OURS\nVariantList=,\n";
        // A key that is there but empty counts like a missing one: "us" fills it in, while
        // Use=false stays as the user had it.
        QTest::newRow("an empty list: KWin's current layouts")
            << "[Layout]\nLayoutList=\nUse=false\n"
            << "[Layout]\nLayoutList=us,OURS\nUse=false\nVariantList=,\n";
    }
    void layoutIsAddedAfterTheUsers()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // "us" and the empty string are the layouts and variants to start from when the settings
        // name none; the rows with de,fr and ru show that they do not replace a list that is
        // there.
        QCOMPARE(QString::fromStdString(WithLayoutAdded(before.toStdString(), "OURS", "us", "")), after);
        const LayoutSettings read = ReadLayoutSettings(after.toStdString());
        QVERIFY(QString::fromStdString(read.layouts).endsWith(QLatin1String(",OURS")));
        // xkb pairs variants with layouts by position, so both lists must have the same length.
        // Equal numbers of commas show that without splitting them.
        QCOMPARE(std::count(read.layouts.begin(), read.layouts.end(), ','),
                 std::count(read.variants.begin(), read.variants.end(), ','));
    }

    // A full layout: every character on a key of the main block (a browser acts on the
    // code of F5 or Search, whatever its keysym), each as its Unicode keysym (Firefox
    // took the legacy Greek_accentdieresis for the start of a compose sequence).
    void fullLayoutOnlyOnCharacterKeys()
    {
        std::vector<char32_t> chars{0x0385, 0x0386, 0x00ad};
        for (char32_t c = 0x4e00; chars.size() < ExtraLayout::capacity(); ++c)
            chars.push_back(c);
        QVERIFY(ExtraLayout::capacity() >= 96);
        const std::optional<ExtraLayout> layout = ExtraLayout::withCharacters(chars);
        QVERIFY(layout);
        auto mainBlock = [](std::uint32_t code) {
            return (code >= 2 && code <= 13) || (code >= 16 && code <= 27) || (code >= 30 && code <= 41) ||
                   (code >= 43 && code <= 53) || code == 86 || code == 89 || code == 124;
        };
        for (char32_t c : chars)
            QVERIFY2(mainBlock(layout->find(c)->code), qPrintable(QString::number(layout->find(c)->code)));
        const QString symbols = QString::fromStdString(layout->symbols());
        for (const char *name : {"U0385", "U0386", "0x010000ad", "U4E00"})
            QVERIFY2(symbols.contains(QLatin1String(name)), name);
    }

    // The layout's file, wherever it is, under the name KWin gets: xkb finds it from its
    // own folders, and its keys type our characters in the layout after the user's.
    void xkbFindsAndReadsOurLayout()
    {
        QTemporaryDir dir;
        // An accented Latin letter, a currency sign, an ideograph, a character beyond 16 bits and
        // a Cyrillic letter: no single national layout has them all.
        const std::vector<char32_t> chars{U'é', U'€', U'日', U'😀', U'ж'};
        const std::optional<ExtraLayout> layout = ExtraLayout::withCharacters(chars);
        QVERIFY(layout);
        const std::string path = dir.filePath(QStringLiteral("layout")).toStdString();
        QVERIFY(WriteFileAtomically(path, layout->symbols(), false));
        const std::string name = LayoutNameFor(path);
        QVERIFY(!name.empty());
        // The variant list ends in a comma so that nodeadkeys goes to German and the second
        // layout, ours, gets an empty variant.
        const std::string keymap = keymapOf(("de," + name).c_str(), "nodeadkeys,");
        QVERIFY(!keymap.empty());
        // Layouts count from 0, so 1 is ours and 0, used further down, is the user's German one.
        const std::optional<LayoutCharacters> ours = LayoutCharacters::fromKeymap(keymap, 1);
        QVERIFY(ours);
        QCOMPARE(ours->layoutCount(), 2u);
        for (char32_t c : chars) {
            const std::optional<ExtraLayout::Place> place = layout->find(c);
            QVERIFY(place);
            const std::optional<LayoutPlace> found = ours->find(c);
            QVERIFY2(found, qPrintable(QString::fromUcs4(&c, 1)));
            QCOMPARE(found->code, place->code);
            // Our layout reaches its characters with Shift at most: a shifted place needs one
            // modifier key, a plain one none.
            QCOMPARE(found->modifiers.size(), place->shifted ? 1u : 0u);
        }
        // The user's layout is untouched, and the modifiers keep working in ours.
        const std::optional<LayoutCharacters> user = LayoutCharacters::fromKeymap(keymap, 0);
        QVERIFY(user && user->find(U'ä') && user->find(U'z'));
        QCOMPARE(user->find(U'z')->code, 21u); // German: z where US has y
        QCOMPARE(ours->shiftKey(), user->shiftKey());
        QCOMPARE(ours->controlKey(), user->controlKey());
    }

    void namesXkbCannotReadAreRefused_data()
    {
        // Comma, plus, parenthesis and colon have a meaning of their own in xkb's layout names and
        // rules, so a path holding one could not pass as a plain name. An empty result is the
        // refusal.
        QTest::addColumn<QString>("path");
        QTest::newRow("relative") << "home/layout";
        QTest::newRow("comma") << "/home/a,b/layout";
        QTest::newRow("plus") << "/home/a+b/layout";
        QTest::newRow("blank") << "/home/a b/layout";
        QTest::newRow("parenthesis") << "/home/a(b)/layout";
        QTest::newRow("colon") << "/home/a:b/layout";
    }
    void namesXkbCannotReadAreRefused()
    {
        QFETCH(QString, path);
        QCOMPARE(LayoutNameFor(path.toStdString()), std::string());
    }

    void layoutCharactersNeedTheirModifiers()
    {
        const std::optional<LayoutCharacters> us = LayoutCharacters::fromKeymap(keymapOf("us"), 0);
        QVERIFY(us);
        // These are evdev key codes, which are 8 lower than the keycodes xkb uses: the A key is 30
        // here and 38 there.
        QCOMPARE(us->find(U'a')->code, 30u);
        QVERIFY(us->find(U'a')->modifiers.empty());
        QCOMPARE(us->find(U'A')->modifiers, std::vector<std::uint32_t>{us->shiftKey()});
        QVERIFY(!us->find(U'é'));
        QVERIFY(!us->find(U'\t')); // Tab is a named key
        const std::optional<LayoutCharacters> de = LayoutCharacters::fromKeymap(keymapOf("de"), 0);
        QVERIFY(de);
        QCOMPARE(de->find(U'€')->modifiers.size(), 1u); // AltGr+E
        QVERIFY(de->find(U'€')->modifiers[0] != de->shiftKey());
        // A dead key is no character.
        QVERIFY(!de->find(U'^') || de->find(U'^')->code != 41u);
    }

    void extraLayoutTakesOnlyWhatFits()
    {
        std::vector<char32_t> many;
        // The ideographs from U+4E00 on give as many different characters as needed, one more than
        // fits, so that neither a duplicate nor a control character can be the reason for the
        // refusal.
        for (char32_t c = 0x4e00; many.size() < ExtraLayout::capacity() + 1; ++c)
            many.push_back(c);
        QVERIFY(!ExtraLayout::withCharacters(many));
        // With one character less the list holds exactly capacity() entries, which must still be
        // accepted.
        many.pop_back();
        QVERIFY(ExtraLayout::withCharacters(many));
        // A control character and a character given twice are each refused as a whole list, not
        // dropped from it.
        QVERIFY(!ExtraLayout::withCharacters({U'\x01'}));
        QVERIFY(!ExtraLayout::withCharacters({U'x', U'x'}));
    }
};

QTEST_GUILESS_MAIN(TestKWinLayouts)
#include "tst_kwinlayouts.moc"
