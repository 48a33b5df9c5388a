// Which key the GNOME backend presses for a character, compiled from the layout's names as
// the shell compiles them.

#include "platform/gnome/gnomekeymap.h"

#include <QtTest>

using brindle::platform::GnomeKeymap;
using brindle::platform::NamedKey;

namespace {

// The evdev codes of the main block's character keys and the space bar, written out here
// rather than taken from the backend, so that a key the backend lets through shows up.
bool typingKey(std::uint32_t xkeycode)
{
    const std::uint32_t code = xkeycode - 8;
    return (code >= 2 && code <= 13) || (code >= 16 && code <= 27) || (code >= 30 && code <= 41) ||
           (code >= 43 && code <= 53) || code == 57 || code == 86 || code == 89 || code == 124;
}

std::optional<GnomeKeymap> compiled(const QString &layout)
{
    GnomeKeymap::Names names;
    names.layouts = layout.toStdString();
    return GnomeKeymap::compile(names);
}

} // namespace

class TestGnomeKeymap : public QObject {
    Q_OBJECT

private slots:
    // A browser reads a key's code as the key it is on a PC keyboard: "(" on the keypad's
    // parenthesis (key code 187) arrives in Firefox with no code, a character on a function
    // or navigation key's code fires that key. Every character the layout has sits on a key
    // of the main block, with Shift or AltGr where it needs them.
    void charactersOnlyOnMainBlockKeys_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("characters");
        QTest::newRow("us ascii") << "us"
                                  << "!\"#$%&'()*+,-./0123456789:;<=>?@AZaz[\\]^_`{|}~ ";
        QTest::newRow("de") << "de"
                            << "()<>|@€äöüßÄÖÜ{}[]~";
        QTest::newRow("fr") << "fr"
                            << "()&é\"'-è_çà=^$*ù!:;,";
        QTest::newRow("ru") << "ru"
                            << "()йцукенгшщзхъфывапролджэячсмитьбю.,";
        QTest::newRow("jp") << "jp"
                            << "()\\_|";
    }
    void charactersOnlyOnMainBlockKeys()
    {
        QFETCH(QString, layout);
        QFETCH(QString, characters);
        const std::optional<GnomeKeymap> map = compiled(layout);
        QVERIFY(map);
        for (char32_t c : characters.toUcs4()) {
            const std::optional<GnomeKeymap::Place> place = map->find(c);
            QVERIFY2(place, qPrintable(QString::fromUcs4(&c, 1)));
            QVERIFY2(typingKey(place->keycode), qPrintable(QString::fromUcs4(&c, 1) + QLatin1String(" on ") +
                                                           QString::number(place->keycode)));
        }
    }

    // The places themselves, on a US keyboard: the parentheses with Shift on 9 and 0, not
    // bare on the keypad; the named keys where they are, the keypad's Enter not among them.
    void placesOnUsKeyboard_data()
    {
        QTest::addColumn<uint>("character");
        QTest::addColumn<uint>("keycode");
        QTest::addColumn<bool>("shifted");
        QTest::newRow("(") << uint(U'(') << 18u << true;
        QTest::newRow(")") << uint(U')') << 19u << true;
        QTest::newRow("+") << uint(U'+') << 21u << true;
        QTest::newRow("-") << uint(U'-') << 20u << false;
        QTest::newRow("*") << uint(U'*') << 17u << true;
        QTest::newRow("/") << uint(U'/') << 61u << false;
        QTest::newRow(".") << uint(U'.') << 60u << false;
        QTest::newRow("7") << uint(U'7') << 16u << false;
        QTest::newRow("space") << uint(U' ') << 65u << false;
    }
    void placesOnUsKeyboard()
    {
        QFETCH(uint, character);
        QFETCH(uint, keycode);
        QFETCH(bool, shifted);
        const std::optional<GnomeKeymap> map = compiled(QStringLiteral("us"));
        QVERIFY(map);
        const std::optional<GnomeKeymap::Place> place = map->find(char32_t(character));
        QVERIFY(place);
        QCOMPARE(place->keycode, keycode);
        QCOMPARE(place->modifiers.size(), std::size_t(shifted ? 1 : 0));
    }

    void namedKeysStayOnTheirKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<uint>("keycode");
        QTest::newRow("Enter") << int(NamedKey::Enter) << 36u;
        QTest::newRow("Tab") << int(NamedKey::Tab) << 23u;
        QTest::newRow("Escape") << int(NamedKey::Escape) << 9u;
        QTest::newRow("Backspace") << int(NamedKey::Backspace) << 22u;
        QTest::newRow("Home") << int(NamedKey::Home) << 110u;
        QTest::newRow("Left") << int(NamedKey::Left) << 113u;
        QTest::newRow("F5") << int(NamedKey::F5) << 71u;
    }
    void namedKeysStayOnTheirKeys()
    {
        QFETCH(int, key);
        QFETCH(uint, keycode);
        const std::optional<GnomeKeymap> map = compiled(QStringLiteral("us"));
        QVERIFY(map);
        const std::optional<GnomeKeymap::Place> place = map->find(NamedKey(key));
        QVERIFY(place);
        QCOMPARE(place->keycode, keycode);
        QVERIFY(place->modifiers.empty());
    }
};

QTEST_APPLESS_MAIN(TestGnomeKeymap)
#include "tst_gnomekeymap.moc"
