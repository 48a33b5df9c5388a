/*
 * Tests the key string parser on its own, without a sender or window. Strings go through parse()
 * as raw UTF-8 bytes, and the resulting actions are compared in the short notation of describe(),
 * where S-, C- and A- are Shift, Ctrl and Alt and a key's name stands in angle brackets. Good
 * strings must give exactly the listed keys; malformed ones must give an error and no actions, and
 * the error must name the right byte.
 */
#include "keydescription.h"
#include "keys/keystringparser.h"

#include <QTest>

using brindle::keys::KeyStringParser;
using brindle::platform::KeyAction;
using brindle::platform::NamedKey;
using brindle::testing::describe;

namespace {

brindle::keys::ParseResult parse(const QByteArray &utf8)
{
    // The size is passed along so that a zero byte inside the text doesn't end it. The view points
    // into utf8, which outlives the call.
    return KeyStringParser::parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the _data slot of the same name,
// which fills its rows. A new test has to be declared here, or it won't run.
class TestKeyStringParser final : public QObject {
    Q_OBJECT

private slots:
    void parsesGoodStrings_data();
    void parsesGoodStrings();
    void keyNames_data();
    void keyNames();
    void repeatsUpToTheLimit();
    void rejectsMalformedStrings_data();
    void rejectsMalformedStrings();
    void errorSaysWhichByte_data();
    void errorSaysWhichByte();
};

void TestKeyStringParser::parsesGoodStrings_data()
{
    QTest::addColumn<QByteArray>("keyString");
    QTest::addColumn<QString>("typed");

    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("plain text") << QByteArray("Hi all!") << "H i U+0020 a l l !";
    QTest::newRow("tilde is Enter") << QByteArray("a~") << "a <Enter>";
    QTest::newRow("braced ENTER any case")
        << QByteArray("{ENTER}{enter}{Enter}") << "<Enter> <Enter> <Enter>";
    // The last two groups are {{} and {}}: right after an opening brace, a brace is the key itself
    // and the next one closes.
    QTest::newRow("braced specials type themselves")
        << QByteArray("{+}{^}{%}{~}{(}{)}{[}{]}{{}{}}") << "+ ^ % ~ ( ) [ ] { }";
    QTest::newRow("braced plain character") << QByteArray("{a}{ }") << "a U+0020";
    QTest::newRow("shift") << QByteArray("+a") << "S-a";
    QTest::newRow("ctrl") << QByteArray("^c") << "C-c";
    // Under Alt or Ctrl a capital is lowered to its key and brings no Shift; Shift must be asked
    // for with a plus, as in %+C.
    QTest::newRow("alt, as paging sends it: the key, no shift") << QByteArray("%C") << "A-c";
    QTest::newRow("alt with small letter") << QByteArray("%c") << "A-c";
    QTest::newRow("alt with shift asked for") << QByteArray("%+c%+C") << "SA-c SA-c";
    QTest::newRow("ctrl with capital") << QByteArray("^V") << "C-v";
    // The prefix covers the group and ends with it, so A and B are lowered while the C after it
    // stays a capital.
    QTest::newRow("capital in alt group") << QByteArray("%(AB)C") << "A-a A-b C";
    // Shift alone doesn't lower a letter: +C gives S-C.
    QTest::newRow("capital alone keeps its case") << QByteArray("C+C{C}") << "C S-C C";
    QTest::newRow("alt with non-letter unchanged") << QByteArray("%1%!%{~}") << "A-1 A-! A-~";
    QTest::newRow("prefixes combine") << QByteArray("+^a%+b") << "SC-a SA-b";
    QTest::newRow("prefix on one key only") << QByteArray("+ab") << "S-a b";
    QTest::newRow("prefix on braced key") << QByteArray("%{F4}^{~}") << "A-<F4> C-~";
    QTest::newRow("prefix on tilde") << QByteArray("+~") << "S-<Enter>";
    QTest::newRow("prefix on group") << QByteArray("+(ab)c") << "S-a S-b c";
    // An inner prefix adds to the outer one and ends with its own group: b gets Ctrl and Shift,
    // the c after it Ctrl alone, and d nothing.
    QTest::newRow("nested groups add up") << QByteArray("^(a+(b)c)d") << "C-a SC-b C-c d";
    QTest::newRow("empty group") << QByteArray("()a") << "a";
    QTest::newRow("repeat character") << QByteArray("{a 3}") << "a a a";
    QTest::newRow("repeat named key") << QByteArray("{ENTER 2}") << "<Enter> <Enter>";
    QTest::newRow("repeat special") << QByteArray("{~ 4}") << "~ ~ ~ ~";
    // The first closing brace is the key, the blank starts the count and the second brace ends it.
    QTest::newRow("repeat closing brace") << QByteArray("{} 2}") << "} }";
    // A count of zero is valid and types nothing, unlike a missing count, which is an error.
    QTest::newRow("repeat zero") << QByteArray("a{b 0}c") << "a c";
    QTest::newRow("repeat with prefix") << QByteArray("+{TAB 2}") << "S-<Tab> S-<Tab>";
    QTest::newRow("utf-8 text") << QByteArray("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80")
                                << "U+00E9 U+4E2D U+1F600";
    QTest::newRow("carriage return is Enter") << QByteArray("a\rb") << "a <Enter> b";
    QTest::newRow("tab is Tab") << QByteArray("a\tb") << "a <Tab> b";
    // Dropping the line feed makes a carriage return and line feed pair one Enter rather than two.
    QTest::newRow("line feed dropped") << QByteArray("a\nb\r\n") << "a b <Enter>";
    // The literal is split because b is a hex digit and would otherwise join the \x7f escape. The
    // length of 7 takes in the closing zero byte, which is dropped as well.
    QTest::newRow("other control characters dropped") << QByteArray("a\x01\x1b\x1f\x7f"
                                                                    "b",
                                                                    7)
                                                      << "a b";
    // The length is given because QByteArray would otherwise stop at the zero byte.
    QTest::newRow("nul dropped") << QByteArray("a\0b", 3) << "a b";
    // The line feed is dropped without using up the plus, so Shift reaches the a.
    QTest::newRow("dropped character keeps the prefix") << QByteArray("+\na") << "S-a";
}

void TestKeyStringParser::parsesGoodStrings()
{
    QFETCH(QByteArray, keyString);
    QFETCH(QString, typed);

    const auto result = parse(keyString);
    QVERIFY2(result.ok(), result.error.c_str());
    QCOMPARE(describe(result.actions), typed);
}

void TestKeyStringParser::keyNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("key");

    // The key is stored as an int and cast back in keyNames(). Names are matched in any case,
    // which the mixed spellings below cover.
    const auto row = [](const char *name, NamedKey key) {
        QTest::newRow(name) << QByteArray(name) << static_cast<int>(key);
    };
    row("TAB", NamedKey::Tab);
    row("ESC", NamedKey::Escape);
    row("escape", NamedKey::Escape);
    row("BACKSPACE", NamedKey::Backspace);
    row("BS", NamedKey::Backspace);
    row("BKSP", NamedKey::Backspace);
    row("DELETE", NamedKey::Delete);
    row("Del", NamedKey::Delete);
    row("INSERT", NamedKey::Insert);
    row("INS", NamedKey::Insert);
    row("HOME", NamedKey::Home);
    row("END", NamedKey::End);
    row("PGUP", NamedKey::PageUp);
    row("PGDN", NamedKey::PageDown);
    row("UP", NamedKey::Up);
    row("DOWN", NamedKey::Down);
    row("LEFT", NamedKey::Left);
    row("RIGHT", NamedKey::Right);
    row("F1", NamedKey::F1);
    row("f9", NamedKey::F9);
    row("F10", NamedKey::F10);
    row("F16", NamedKey::F16);
}

void TestKeyStringParser::keyNames()
{
    QFETCH(QByteArray, name);
    QFETCH(int, key);

    const auto result = parse("{" + name + "}");
    QVERIFY2(result.ok(), result.error.c_str());
    QCOMPARE(describe(result.actions), describe({KeyAction::ofKey(static_cast<NamedKey>(key))}));
}

void TestKeyStringParser::repeatsUpToTheLimit()
{
    // The limit itself is still allowed. The rejecting row uses a literal 1001, so raising
    // MaxRepeat to that or more means changing that row too.
    const auto result = parse(QByteArray("{x ") + QByteArray::number(KeyStringParser::MaxRepeat) + "}");
    QVERIFY2(result.ok(), result.error.c_str());
    QCOMPARE(result.actions.size(), std::size_t(KeyStringParser::MaxRepeat));
    QVERIFY(result.actions.back() == KeyAction::ofCharacter(U'x'));
}

void TestKeyStringParser::rejectsMalformedStrings_data()
{
    QTest::addColumn<QByteArray>("keyString");

    QTest::newRow("lone opening brace") << QByteArray("ab{");
    QTest::newRow("unclosed brace") << QByteArray("{ENTER");
    QTest::newRow("empty braces") << QByteArray("{}");
    QTest::newRow("lone closing brace") << QByteArray("a}b");
    QTest::newRow("extra closing brace") << QByteArray("{a}}");
    QTest::newRow("unclosed group") << QByteArray("+(ab");
    QTest::newRow("lone closing parenthesis") << QByteArray("a)");
    QTest::newRow("unknown key name") << QByteArray("{FOO}");
    // Function keys run from F1 to F16 and take no leading zero, so 0, 17 and 01 are all unknown
    // names.
    QTest::newRow("F0") << QByteArray("{F0}");
    QTest::newRow("F17") << QByteArray("{F17}");
    QTest::newRow("F01") << QByteArray("{F01}");
    QTest::newRow("two characters") << QByteArray("{ab}");
    QTest::newRow("count above limit") << QByteArray("{a 1001}");
    // This number doesn't fit in 64 bits; it must be refused, not wrapped round to a small count.
    QTest::newRow("huge count") << QByteArray("{a 99999999999999999999999}");
    QTest::newRow("negative count") << QByteArray("{a -1}");
    QTest::newRow("count not a number") << QByteArray("{ENTER x}");
    // The blank promises a count that doesn't come. In "{ }" the blank is the key itself, which is
    // valid.
    QTest::newRow("missing count") << QByteArray("{a }");
    QTest::newRow("lone prefix") << QByteArray("+");
    QTest::newRow("prefix at end") << QByteArray("abc^");
    // A prefix needs a key or group after it, and the end of the enclosing group is neither.
    QTest::newRow("prefix before group end") << QByteArray("(a%)");
    QTest::newRow("unbraced bracket") << QByteArray("[x");
    QTest::newRow("unbraced closing bracket") << QByteArray("x]");
    QTest::newRow("error after good keys") << QByteArray("hello{BOGUS}");
    // 0xff never occurs in UTF-8. The literal is split so that the b isn't read as part of the hex
    // escape.
    QTest::newRow("invalid byte") << QByteArray("a\xff"
                                                "b");
    QTest::newRow("truncated sequence") << QByteArray("a\xc3");
    QTest::newRow("stray continuation") << QByteArray("\x80");
    // These two bytes spell a slash in a longer form than needed, which UTF-8 forbids; the next
    // two rows decode to U+D800 and U+110000, which aren't valid characters.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
}

void TestKeyStringParser::rejectsMalformedStrings()
{
    QFETCH(QByteArray, keyString);

    const auto result = parse(keyString);
    QVERIFY(!result.ok());
    // Keys read before the fault are given up too, so "hello{BOGUS}" must not leave the actions
    // for hello behind.
    QVERIFY(result.actions.empty());
}

// An error names the byte where the fault starts, counted in the UTF-8 text as given.
void TestKeyStringParser::errorSaysWhichByte_data()
{
    QTest::addColumn<QByteArray>("keyString");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("first byte") << QByteArray("}") << QByteArray("unbalanced brace at byte 0");
    // Two characters of two bytes each put the brace at byte 4; counted in characters it would be
    // at 2.
    QTest::newRow("after two-byte characters")
        << QByteArray("\xc3\xa9\xc3\xa9}") << QByteArray("unbalanced brace at byte 4");
    // An unclosed group is reported at its opening parenthesis, not at the end of the text: four
    // bytes of emoji and the a put it at byte 5.
    QTest::newRow("group opened after an emoji") << QByteArray("\xf0\x9f\x98\x80"
                                                               "a(b")
                                                 << QByteArray("unbalanced parenthesis at byte 5");
    QTest::newRow("unknown name after an ideograph")
        << QByteArray("\xe6\x97\xa5{NOPE}") << QByteArray("unknown key name at byte 3");
    // Runs of plain ASCII are checked several bytes at a time.
    QTest::newRow("bad byte inside a run of ASCII") << QByteArray("0123\xff"
                                                                  "56789abcdef")
                                                    << QByteArray("invalid UTF-8 at byte 4");
    // The two-byte character lies at bytes 7 and 8, on both sides of an eight-byte boundary, and
    // the brace follows at 9.
    QTest::newRow("character across two runs")
        << QByteArray("abcdefg\xc3\xa9}") << QByteArray("unbalanced brace at byte 9");
}

void TestKeyStringParser::errorSaysWhichByte()
{
    QFETCH(QByteArray, keyString);
    QFETCH(QByteArray, error);
    QCOMPARE(QByteArray::fromStdString(parse(keyString).error), error);
}

// The parser needs no application object, so the main function is the one that creates none.
QTEST_APPLESS_MAIN(TestKeyStringParser)
#include "tst_keystringparser.moc"
