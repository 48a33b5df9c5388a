/*
 * Checks the two escapers against a table and then the key string sender that reads such strings.
 * Where the text has no control characters, the output of EscapeKeys is also read back as keys and
 * must type the original text. The last test shows that a key string is typed whole or not at all
 * when it is malformed.
 */
#include "send/escaping.h"
#include "sendrig.h"
#include "tst_send.h"

#include <QTest>

using namespace brindle;

void TestSend::escapesSpecials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys");      // EscapeKeys
    QTest::addColumn<QString>("macroKeys"); // EscapeMacroText

    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("percent and parentheses") << "50% off (today)"
                                             << "50{%} off {(}today{)}"
                                             << "50{%} off {(}today{)}";
    // The one difference between the two: a caret is a plain character to EscapeKeys and an Enter
    // to EscapeMacroText.
    QTest::newRow("caret") << "Hi^there"
                           << "Hi{^}there"
                           << "Hi{ENTER}there";
    // The braces added around a special must not be escaped again, as replacing one special after
    // another over the whole text would do.
    QTest::newRow("braces escaped once") << "{}"
                                         << "{{}{}}"
                                         << "{{}{}}";
    QTest::newRow("tildes") << "~~"
                            << "{~}{~}"
                            << "{~}{~}";
    QTest::newRow("brackets") << "[x]"
                              << "{[}x{]}"
                              << "{[}x{]}";
    QTest::newRow("plus") << "a+b=c"
                          << "a{+}b=c"
                          << "a{+}b=c";
    QTest::newRow("all ten") << "+^%~()[]{}"
                             << "{+}{^}{%}{~}{(}{)}{[}{]}{{}{}}"
                             << "{+}{ENTER}{%}{~}{(}{)}{[}{]}{{}{}}";
    QTest::newRow("controls and unicode unchanged")
        << QString::fromUtf8("a\r\nb\tc \xc3\xa9\xf0\x9f\x98\x80")
        << QString::fromUtf8("a\r\nb\tc \xc3\xa9\xf0\x9f\x98\x80")
        << QString::fromUtf8("a\r\nb\tc \xc3\xa9\xf0\x9f\x98\x80");
}

void TestSend::escapesSpecials()
{
    QFETCH(QString, text);
    QFETCH(QString, keys);
    QFETCH(QString, macroKeys);

    QCOMPARE(send::EscapeKeys(text), keys);
    QCOMPARE(send::EscapeMacroText(text), macroKeys);

    // What EscapeKeys gives must type the text itself, character for character.
    bool hasControl = false;
    // The parser drops a line feed and turns a carriage return into Enter, so such text doesn't
    // come back as the same characters.
    for (QChar c : text)
        hasControl = hasControl || c.unicode() < 32;
    if (!hasControl) {
        platform::KeyActions literal;
        for (char32_t c : text.toUcs4())
            literal.push_back(platform::KeyAction::ofCharacter(c));
        QCOMPARE(testing::describeKeys(send::EscapeKeys(text)), testing::describe(literal));
    }
}

void TestSend::malformedKeyStringTypesNothing()
{
    testing::SendRig rig;
    testing::RecordingInjector &injector = rig.injector;
    // The lambda shares its name with the namespace; before :: the lookup skips variables, so
    // send::SendJob still resolves.
    auto send = [&rig](const QString &keys) {
        return rig.keys.run(send::SendJob::keyStrings(send::SendJob::Kind::Page, {keys})).typed();
    };

    // The good keys before the bad name must not be typed either.
    QVERIFY(!send(QStringLiteral("ok then {NOSUCHKEY}")));
    QVERIFY(!send(QStringLiteral("{a 1001}")));
    QVERIFY(injector.calls.empty());

    QVERIFY(send(QStringLiteral("ab~")));
    QCOMPARE(testing::describe(injector.allActions()), QStringLiteral("a b <Enter>"));

    // A well-formed string also counts as not typed when the injector fails.
    injector.failCalls = 1;
    QVERIFY(!send(QStringLiteral("c")));
}
