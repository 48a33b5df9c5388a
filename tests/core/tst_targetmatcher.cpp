/*
 * Checks how a window is recognised as the target, given a match mode and the user's text. Rows of
 * the table build a TargetMatcher and ask it about one title and a list of application ids; a
 * second test looks at the error reported for a broken pattern.
 */
#include "core/targetmatcher.h"

#include <QTest>

using namespace brindle::core;

class TargetMatcherTest final : public QObject {
    Q_OBJECT

private slots:
    void matches_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("appIds");
        QTest::addColumn<bool>("expected");
        const int exact = int(MatchMode::Exact), contains = int(MatchMode::Contains);
        const int pattern = int(MatchMode::Pattern), application = int(MatchMode::Application);
        const QString chat = QStringLiteral("#general - Chat"),
                      counted = QStringLiteral("(3) #general - Chat");
        // Two ids of the same window, its instance and its class; matching either one is enough in
        // application mode.
        const QStringList ids{"brindle-xlib-target", "BrindleXlibTarget"};

        QTest::newRow("exact: the whole title") << exact << chat << chat << ids << true;
        QTest::newRow("exact: a counter in front") << exact << chat << counted << ids << false;
        QTest::newRow("exact: case counts") << exact << chat << "#General - Chat" << ids << false;
        QTest::newRow("exact: a trailing blank counts") << exact << chat << chat + " " << ids << false;
        // The title modes ignore the ids: this text equals one of them and still does not match.
        QTest::newRow("exact: not an app id") << exact << "BrindleXlibTarget" << chat << ids << false;

        QTest::newRow("contains: a counter in front") << contains << chat << counted << ids << true;
        QTest::newRow("contains: a part") << contains << "general" << counted << ids << true;
        QTest::newRow("contains: case counts") << contains << "General" << counted << ids << false;
        QTest::newRow("contains: non-ASCII")
            << contains << QString::fromUtf8("日本") << QString::fromUtf8("チャット日本語") << ids << true;
        // An empty text is contained in every title, so without a special case it would pick any
        // window at all.
        QTest::newRow("contains: nothing names no window") << contains << "" << counted << ids << false;

        QTest::newRow("pattern: found anywhere") << pattern << "#general - Chat$" << counted << ids << true;
        // The counted title starts with "(3) ", so the anchor fails. The pattern is searched for
        // anywhere unless it anchors itself.
        QTest::newRow("pattern: anchored as written") << pattern << "^#general" << counted << ids << false;
        QTest::newRow("pattern: anchored and met")
            << pattern << "^\\(\\d+\\) #general" << counted << ids << true;
        QTest::newRow("pattern: case as it says") << pattern << "(?i)#GENERAL" << counted << ids << true;
        // In QRegularExpression \w covers é only when Unicode properties are switched on.
        QTest::newRow("pattern: letters of any script are word characters")
            << pattern << "^#\\w+$" << QString::fromUtf8("#général") << ids << true;
        // Text and title are identical, so a fallback to plain comparison would match; an invalid
        // pattern must not have one.
        QTest::newRow("pattern: invalid matches nothing") << pattern << "(#general"
                                                          << "(#general" << ids << false;
        // The pattern x* does match an empty string, so an empty title has to be refused
        // separately.
        QTest::newRow("pattern: matching the empty text takes no untitled window") << pattern << "x*"
                                                                                   << "" << ids << false;

        QTest::newRow("application: the class") << application << "BrindleXlibTarget" << chat << ids << true;
        QTest::newRow("application: the instance")
            << application << "brindle-xlib-target" << chat << ids << true;
        QTest::newRow("application: any case") << application << "brindlexlibtarget" << chat << ids << true;
        // Ids ignore case but are compared whole, unlike titles in contains mode.
        QTest::newRow("application: a part is not enough")
            << application << "Brindle" << chat << ids << false;
        QTest::newRow("application: not the title") << application << chat << chat << ids << false;
        QTest::newRow("application: a window without one")
            << application << "foot" << chat << QStringList() << false;
    }
    void matches()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QStringList, appIds);
        QFETCH(bool, expected);
        std::vector<std::string> ids;
        // The matcher takes std::string for title and ids; toStdString converts to UTF-8, which
        // the non-ASCII rows depend on.
        for (const QString &id : appIds)
            ids.push_back(id.toStdString());
        const TargetMatcher matcher(MatchMode(mode), text);
        QCOMPARE(matcher.matches(title.toStdString(), ids), expected);
    }

    void invalidPatternSaysWhy()
    {
        const TargetMatcher invalid(MatchMode::Pattern, QStringLiteral("(#general"));
        QVERIFY(!invalid.isValid());
        // Looks for a single word of the message, not its full wording, and prints the actual text
        // when that is missing.
        QVERIFY2(invalid.errorText().contains(QLatin1String("character")), qPrintable(invalid.errorText()));
        // The same text is a fine title or part of one.
        QVERIFY(TargetMatcher(MatchMode::Contains, QStringLiteral("(#general")).isValid());
    }
};

QTEST_GUILESS_MAIN(TargetMatcherTest)
#include "tst_targetmatcher.moc"
