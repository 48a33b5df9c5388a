/*
 * Tests how sends keep to a chat's limits on line rate and line length. The pacer and the splitter
 * are first driven alone, with times and cuts given by data rows. The other tests send macros,
 * files, clipboard text and pages through the keystroke sender, on a rig whose clock moves only
 * when the sender sleeps, so every expected time is exact and no test really waits. Limits are
 * read through a callback, so a test sets them after building the rig and before sending. The
 * typed actions are then turned back into text and compared with the expected lines and the times
 * of their Enters.
 */
#include "core/chatlimits.h"
#include "core/settingsstore.h"
#include "numberedtext.h"
#include "send/cannedblocks.h"
#include "send/linepacer.h"
#include "send/linesplitter.h"
#include "sendrig.h"
#include "tst_send.h"

#include <QSet>
#include <QTest>

#include <algorithm>

using namespace brindle;
using namespace brindle::testing;
using Ms = std::chrono::milliseconds;

namespace {

// A text as the actions that type it, a line feed as Enter and a carriage return as
// Shift+Enter, the break inside a message.
platform::KeyActions actionsOf(const QString &text)
{
    // Going through UCS-4 makes one action of a character beyond the basic plane, where QString
    // holds two code units. The splitter's rows that count such a character once rest on this.
    platform::KeyActions actions;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\n')
            actions.push_back(platform::KeyAction::ofKey(platform::NamedKey::Enter));
        else if (c == U'\r')
            actions.push_back(platform::KeyAction::ofKey(platform::NamedKey::Enter, platform::ShiftModifier));
        else
            actions.push_back(platform::KeyAction::ofCharacter(c));
    }
    return actions;
}

// What actions type, Enter as a line feed, Shift+Enter as a carriage return and other
// keys described in brackets.
QString textOf(const platform::KeyActions &actions)
{
    // Undoes actionsOf(), so a text that went through the splitter can be compared as a string.
    // Both kinds of Enter are tested first, since as named keys they would otherwise end up in
    // brackets.
    QString text;
    for (const platform::KeyAction &a : actions) {
        if (send::EndsLine(a))
            text += u'\n';
        else if (send::BreaksInsideMessage(a))
            text += u'\r';
        else if (a.type == platform::KeyAction::Type::Character)
            text += QString::fromUcs4(&a.character, 1);
        else
            text += u'[' + describe({a}) + u']';
    }
    return text;
}

// A line of about `length` characters: words of 1 to 11 letters, or one word without blanks.
QString longLine(qsizetype length, bool blanks)
{
    // Word n has n % 11 + 1 letters and starts at letter n % 26, so the line begins "a bc cde".
    // Neighbouring words differ, which lets a lost or doubled piece show up in a comparison.
    QString line;
    for (int word = 0; line.size() < length; ++word) {
        if (blanks && !line.isEmpty())
            line += u' ';
        for (int i = 0; i <= word % 11; ++i)
            line += QChar(u'a' + (word + i) % 26);
    }
    // The last word may run past the length asked for, so it is cut to make the line exactly that
    // long.
    line.truncate(length);
    return line;
}

// The senders with a clock that moves only while they sleep, and the limits they keep.
struct PacedRig final {
    // The constructor's callbacks hold a pointer to this object, so a PacedRig must stay where it
    // was built.
    SendRig rig;
    core::ChatLimits limits;
    // Moves on only through the sleep callback, so the time stays the same between two waits,
    // however long the test really takes.
    Ms now{0};
    QList<qint64> lineTimes; // when each line's Enter was typed

    PacedRig()
    {
        // Three lines in three seconds: a burst of three, then one line a second. The expected
        // times 0, 0, 0, 1000, 2000 in the tests below come from these numbers.
        limits.pace = true;
        limits.lines = 3;
        limits.seconds = 3;
        // Returns the limits as they are at the moment of the call, so changes a test makes after
        // construction count.
        rig.keys.setChatLimits([this] { return limits; });
        // The first function tells the time, the second sleeps. Sleeping just adds to the clock,
        // so a wait of 1000 ms is over at once and shows up as exactly 1000 in lineTimes.
        rig.keys.setClock({[this] { return now; }, [this](Ms time) { now += time; }});
        // One typed batch may hold several Enters, so each action is looked at. Enters of the same
        // batch get the same time.
        rig.injector.onType = [this](const platform::KeyActions &actions) {
            for (const platform::KeyAction &a : actions)
                if (send::EndsLine(a))
                    lineTimes << now.count();
        };
    }

    // The last Enter leaves an empty part behind, which is dropped. Empty lines typed in between
    // are dropped as well, so this list cannot show them. A Shift+Enter stays inside its line as a
    // carriage return.
    QStringList lines() const { return textOf(rig.injector.allActions()).split(u'\n', Qt::SkipEmptyParts); }
};

QString activityName(send::SendControl::Activity activity)
{
    switch (activity) {
    case send::SendControl::Activity::Idle:
        return QStringLiteral("idle");
    case send::SendControl::Activity::Paused:
        return QStringLiteral("paused");
    case send::SendControl::Activity::Typing:
        return QStringLiteral("typing");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when an activity is added and not named here.
    return {};
}

} // namespace

// Asked at `asks`, the lines go at `goes`: a burst as large as the limit, then one a turn.
void TestSend::pacerGivesTurns_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<QList<int>>("asks");
    QTest::addColumn<QList<int>>("goes");

    QTest::newRow("5 in 5 s: five at once, then one a second")
        << 5 << 5000 << QList<int>(8, 0) << QList<int>{0, 0, 0, 0, 0, 1000, 2000, 3000};
    // A turn is 5000 / 3 = 1666.67 ms, rounded up to 1667, so the fourth line goes at 1667 and the
    // fifth at 3334. Rounded down, they would go before their turn.
    QTest::newRow("3 in 5 s: turns of a third of the period, never early")
        << 3 << 5000 << QList<int>(5, 0) << QList<int>{0, 0, 0, 1667, 3334};
    // Ten seconds of rest earn no more than the full burst: five lines go at 10000, and the sixth
    // waits one turn until 11000.
    QTest::newRow("a chat left alone for a period has its burst back")
        << 5 << 5000 << QList<int>{0, 0, 0, 0, 0, 10000, 10000, 10000, 10000, 10000, 10000}
        << QList<int>{0, 0, 0, 0, 0, 10000, 10000, 10000, 10000, 10000, 11000};
    // At one turn a second, 2500 ms earn two and a half turns. Two lines go at once, the third
    // waits for the missing half until 3000 and the fourth goes at 4000.
    QTest::newRow("half a period's rest gives half the burst back")
        << 5 << 5000 << QList<int>{0, 0, 0, 0, 0, 2500, 2500, 2500, 2500}
        << QList<int>{0, 0, 0, 0, 0, 2500, 2500, 3000, 4000};
    QTest::newRow("lines a turn apart never wait")
        << 1 << 1000 << QList<int>{0, 1000, 2000, 3500} << QList<int>{0, 1000, 2000, 3500};
    QTest::newRow("one in two seconds") << 1 << 2000 << QList<int>{0, 0, 0} << QList<int>{0, 2000, 4000};
}

void TestSend::pacerGivesTurns()
{
    QFETCH(int, lines);
    QFETCH(int, periodMs);
    QFETCH(QList<int>, asks);
    QFETCH(QList<int>, goes);

    send::LinePacer pacer;
    pacer.setLimit(lines, Ms(periodMs));
    QList<int> went;
    qint64 t = 0;
    for (const int ask : asks) {
        // A line cannot be asked for before the one ahead of it has gone. In the row with turns of
        // 1667 ms, the fifth line is listed at 0 but is asked for at 1667, when the fourth went.
        t = std::max<qint64>(t, ask);
        const Ms wait = pacer.waitAt(Ms(t));
        t += wait.count();
        // Once the wait is over, the line may go without a second wait. Asking again must not use
        // up a turn; that is left to take().
        QCOMPARE(pacer.waitAt(Ms(t)), Ms(0));
        // A millisecond earlier the line still had to wait, so the wait was no longer than needed.
        // This makes sense only after a real wait, which also keeps t - 1 from going below zero.
        if (wait > Ms(0))
            QVERIFY(pacer.waitAt(Ms(t - 1)) > Ms(0));
        pacer.take(Ms(t));
        went << int(t);
    }
    QCOMPARE(went, goes);
}

void TestSend::splitterCutsLongLines_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // In these texts a line feed is Enter and a carriage return is Shift+Enter, as actionsOf()
    // reads them. A limit of 0 turns splitting off.
    QTest::newRow("off") << 0 << "a line longer than any limit"
                         << "a line longer than any limit";
    QTest::newRow("shorter than the limit") << 20 << "hello world"
                                            << "hello world";
    QTest::newRow("as long as the limit") << 5 << "abcde\nfghij\n"
                                          << "abcde\nfghij\n";
    // "aaa bbb " is exactly 8 characters, its blank included. The blank stays at the end of the
    // first line, so that joining the pieces gives the text back.
    QTest::newRow("cut after the last blank") << 8 << "aaa bbb ccc\n"
                                              << "aaa bbb \nccc\n";
    // The first 9 characters are "one two t", so the cut falls after "two ". What is left, "three
    // four", has 10 characters and is cut once more.
    QTest::newRow("cut again while too long") << 9 << "one two three four"
                                              << "one two \nthree \nfour";
    QTest::newRow("no blank: cut at the limit") << 4 << "abcdefghij"
                                                << "abcd\nefgh\nij";
    QTest::newRow("a blank at the limit ends its line") << 4 << "abc def"
                                                        << "abc \ndef";
    // The first four characters hold no blank, so the cut falls at the limit. The blank is the
    // fifth character and is kept as the start of the next line.
    QTest::newRow("a blank just past the limit starts the next") << 4 << "abcd efg"
                                                                 << "abcd\n efg";
    QTest::newRow("an Enter starts the count again") << 6 << "abc de\nfghijk\nl"
                                                     << "abc de\nfghijk\nl";
    // A message with breaks inside it is one line of the chat.
    QTest::newRow("a break inside a message counts as a character") << 5 << "ab\rcd\ref\n"
                                                                    << "ab\rcd\nef\n";
    QTest::newRow("a message short enough stays whole") << 6 << "ab\rcd\n"
                                                        << "ab\rcd\n";
    // A cut at a break turns the Shift+Enter into an Enter instead of adding one. The message "ab"
    // goes out and "cdefgh", just 6 characters, fits whole.
    QTest::newRow("a message is cut at its last break in reach") << 6 << "ab\rcdefgh\n"
                                                                 << "ab\ncdefgh\n";
    QTest::newRow("a cut right after a break sends the message there") << 4 << "abc\rdefg"
                                                                       << "abc\ndefg";
    // Six characters reach up to "a\rb cd". The blank comes later than the break, so the cut falls
    // after the blank and the break stays inside the first message.
    QTest::newRow("a blank after the break is the last place in reach") << 6 << "a\rb cdef"
                                                                        << "a\rb \ncdef";
    // "a" and two breaks fill the limit of 3. The third break is the one that becomes the Enter,
    // so none of them is lost.
    QTest::newRow("breaks in a row") << 3 << "a\r\r\rb"
                                     << "a\r\r\nb";
    QTest::newRow("a character beyond the basic plane counts once")
        << 2 << QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600")
        << QStringLiteral("\U0001F600\U0001F600\n\U0001F600\U0001F600\n\U0001F600");
}

void TestSend::splitterCutsLongLines()
{
    QFETCH(int, limit);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // However the line comes in pieces, it is cut the same.
    const platform::KeyActions all = actionsOf(text);
    // Pieces of one, two and three actions put the seams at different places, also right before
    // and after a cut. The last size pushes the whole text in one go.
    for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), all.size()}) {
        send::LineSplitter splitter(limit);
        platform::KeyActions out;
        for (std::size_t at = 0; at < all.size(); at += piece) {
            // The last piece may be shorter than the others, so its end is held to the end of the
            // text.
            const auto end = std::min(all.size(), at + piece);
            splitter.push(
                platform::KeyActions(all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(end)),
                out);
        }
        // Several rows have no Enter at their end, so the output is compared only after the
        // splitter has been told that nothing more comes.
        splitter.finish(out);
        QVERIFY2(textOf(out) == expected,
                 qPrintable(QStringLiteral("pieces of %1: \"%2\"").arg(piece).arg(textOf(out))));
    }
}

// A line of 5,000 characters goes as lines of at most 2,000, each as full as its words
// let it be, and together they are the line.
// A settings file edited by hand may hold any split length. One out of range, on either
// side, splits nothing: brought to the nearest sound length, a short macro would go out as
// many lines at once.
void TestSend::handWrittenSplitLengthsFloodNoChat_data()
{
    QTest::addColumn<QByteArray>("splitAt");
    QTest::addColumn<int>("lines");
    QTest::newRow("0") << QByteArray("0") << 1;
    QTest::newRow("-1") << QByteArray("-1") << 1;
    QTest::newRow("5") << QByteArray("5") << 1;
    QTest::newRow("9, one short of the shortest") << QByteArray("9") << 1;
    QTest::newRow("beyond 16 bits below") << QByteArray("-99999") << 1;
    QTest::newRow("30001, one past the longest") << QByteArray("30001") << 1;
    QTest::newRow("beyond 16 bits above") << QByteArray("32768") << 1;
    QTest::newRow("no number") << QByteArray("short") << 1; // the default, 2000
    // The pieces are "Hello ", "there, ", "how are ", "you all ", "doing " and "today?". An
    // out-of-range length raised to 10 would give these same six lines, which is what the rows
    // expecting one line rule out.
    QTest::newRow("the shortest, as asked") << QByteArray("10") << 6;
    // The first 29 characters end with the blank after "all", so "doing today?" becomes the second
    // line.
    QTest::newRow("in range") << QByteArray("30") << 2;
}

void TestSend::handWrittenSplitLengthsFloodNoChat()
{
    QFETCH(QByteArray, splitAt);
    QFETCH(int, lines);
    const QString path = writeFile(QStringLiteral("limits %1.conf").arg(QTest::currentDataTag()),
                                   "[Other]\nSplit=1\nSplitAt=" + splitAt + "\n");
    PacedRig paced;
    {
        // The store is closed before anything is sent. The loaded limits replace all of the rig's
        // own, its pace of three lines in three seconds included.
        const core::SettingsStore store(path);
        paced.limits = core::LoadChatLimits(store);
    }
    const QString macro = QStringLiteral("Hello there, how are you all doing today?");
    // The line counts in the rows hold only for this length, so a changed text fails here first.
    QCOMPARE(macro.size(), 41);
    QVERIFY(paced.rig.keys.run(send::SendJob::macro(macro)).typed());
    QCOMPARE(paced.lines().size(), lines);
    // Splitting adds nothing but Enters, so the lines joined without a separator must be the macro
    // again, blanks included.
    QCOMPARE(paced.lines().join(QString()), macro);
}

void TestSend::longLineSplitKeepsEveryCharacter_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("blanks");

    for (const char *kind : {"file", "clipboard", "macro"}) {
        QTest::addRow("%s of words", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s without blanks", kind) << QString::fromLatin1(kind) << false;
    }
}

void TestSend::longLineSplitKeepsEveryCharacter()
{
    QFETCH(QString, kind);
    QFETCH(bool, blanks);

    PacedRig paced;
    // With the pace off, only the cutting is tested here.
    paced.limits.pace = false;
    paced.limits.split = true;
    paced.limits.splitAt = 2000;
    const QString line = longLine(5000, blanks);
    send::SendResult result;
    if (kind == QLatin1String("file"))
        result =
            paced.rig.keys.run(send::SendJob::textFile(writeFile(QStringLiteral("long.txt"), line.toUtf8())));
    else if (kind == QLatin1String("clipboard"))
        result = paced.rig.keys.run(send::SendJob::clipboard(line));
    else
        result = paced.rig.keys.run(send::SendJob::macro(line));
    QVERIFY(result.typed());

    const QStringList lines = paced.lines();
    QCOMPARE(lines.join(QString()), line);
    // 5,000 characters in lines of at most 2,000 need at least three. Fewer would mean that
    // nothing was cut.
    QVERIFY2(lines.size() >= 3, qPrintable(QString::number(lines.size())));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Without blanks the lines are 2000, 2000 and 1000 long. With them, a word of up to 11
        // letters may move to the next line, so a full line has at least 1989 characters. The last
        // line holds only the rest and has no lower bound.
        QVERIFY2(lines[i].size() <= 2000, qPrintable(QString::number(lines[i].size())));
        // Cut after the last blank in reach: no word of these is longer than 11.
        if (i + 1 < lines.size())
            QVERIFY2(lines[i].size() > 2000 - 12, qPrintable(QString::number(lines[i].size())));
    }
    // Checked on the whole text because lines() drops the last line feed. The line itself has
    // none, so its closing Enter comes from the send.
    QVERIFY(textOf(paced.rig.injector.allActions()).endsWith(u'\n'));
}

// Under "3 lines in 3 seconds" a macro or a file sent as one message is one line of the
// chat, however many lines it has: four of them go as four lines would. Cut because it
// is too long, each of its pieces is a line of the chat again.
void TestSend::oneMessageIsOneLineOfTheChat_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("splitAt"); // 0: off
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<qint64>>("times"); // of each line's Enter

    const QStringList four(4, QStringLiteral("aaa\rbbb\rccc"));
    // The burst of three is used up by the first three chat lines and the fourth waits one second.
    // The row with cut messages gets the same times from two sends of two lines each.
    const QList<qint64> fourTimes{0, 0, 0, 1000};
    QTest::newRow("macro") << "macro" << 0 << four << fourTimes;
    QTest::newRow("file") << "file" << 0 << four << fourTimes;
    // "aaa", a break, "bbb" and another break make 8 characters. The next one is too many, so the
    // second break becomes an Enter and "ccc" is a chat line of its own.
    QTest::newRow("file, cut after its second line")
        << "file" << 8 << QStringList{"aaa\rbbb", "ccc", "aaa\rbbb", "ccc"} << fourTimes;
}

void TestSend::oneMessageIsOneLineOfTheChat()
{
    QFETCH(QString, kind);
    QFETCH(int, splitAt);
    QFETCH(QStringList, lines);
    QFETCH(QList<qint64>, times);

    PacedRig paced;
    paced.limits.split = splitAt > 0;
    paced.limits.splitAt = qint16(splitAt);
    const QString path = writeFile(QStringLiteral("message.txt"), "aaa\nbbb\nccc\n");
    // A cut message makes two chat lines, so two sends give the same four lines as four whole
    // messages.
    const int sends = splitAt > 0 ? 2 : 4;
    for (int i = 0; i < sends; ++i) {
        const send::SendJob job =
            kind == QLatin1String("macro")
                ? send::SendJob::macro(QStringLiteral("aaa^bbb^ccc"), core::LineBreaks::OneMessage)
                : send::SendJob::textFile(path, core::LineBreaks::OneMessage);
        QVERIFY(paced.rig.keys.run(job).typed());
    }

    QCOMPARE(paced.lines(), lines);
    // Each message was a run of its own, so the wait before the fourth line shows that the pace
    // carries over from one send to the next.
    QCOMPARE(paced.lineTimes, times);
}

// Under "3 lines in 3 seconds" every send but a page holds its lines back to the chat's
// pace: between a file's lines in a pause that lets other sends in, inside a key string
// without. The bar says it waits, and the pace is the chat's, whichever sends type.
void TestSend::pacedSendsWaitTheirTurn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("pace");
    QTest::addColumn<QList<qint64>>("times"); // of each line's Enter
    QTest::addColumn<QString>("activities");  // while the lines waited
    QTest::addColumn<QString>("waitText");    // the first progress text that waits

    const QList<qint64> eight{0, 0, 0, 1000, 2000, 3000, 4000, 5000};
    const QString waiting = QStringLiteral("Waiting for the chat's limit\u2026 ");
    // A wait between a file's lines counts as paused, since other sends may type then. Waits
    // inside a key string, as in the clipboard rows, count as typing.
    QTest::newRow("file") << "file" << true << eight << "paused" << waiting + "line 4 of 8";
    QTest::newRow("file, no limit: at once, with a pause after the fifth line")
        << "file" << false << QList<qint64>(8, 0) << ""
        << "";
    QTest::newRow("clipboard of eight lines") << "clipboard" << true << eight << "typing" << waiting;
    QTest::newRow("quick bio") << "quick bio" << true << eight << "typing" << waiting;
    QTest::newRow("macro of four lines")
        << "macro" << true << QList<qint64>{0, 0, 0, 1000} << "typing" << waiting;
    // With a limit of 10 the third line becomes "aaaa bbbb ", "cccc dddd " and "eeee". The waits
    // between these pieces are inside one key string, the wait before l4 is between file lines, so
    // both activities are seen. The progress text still counts the file's 4 lines, not the 6
    // typed.
    QTest::newRow("file whose third line is cut in three: each piece a line")
        << "split file" << true << QList<qint64>{0, 0, 0, 1000, 2000, 3000} << "paused typing"
        << waiting + "line 3 of 4";
    // The pace is on in this row, yet all four Enters are expected at 0.
    QTest::newRow("page: no line of the chat") << "page" << true << QList<qint64>(4, 0) << ""
                                               << "";
}

void TestSend::pacedSendsWaitTheirTurn()
{
    QFETCH(QString, kind);
    QFETCH(bool, pace);
    QFETCH(QList<qint64>, times);
    QFETCH(QString, activities);
    QFETCH(QString, waitText);

    PacedRig paced;
    paced.limits.pace = pace;
    SendRig &rig = paced.rig;
    QSet<QString> seen;
    QString firstWaitText;
    rig.onPump = [&] {
        // The pause after every fifth line of a file comes through here too. Only pauses spent
        // waiting for the chat count.
        if (!rig.control.progress().waiting)
            return;
        seen << activityName(rig.control.activity());
        if (firstWaitText.isEmpty())
            firstWaitText = rig.control.progress().text();
    };

    send::SendResult result;
    if (kind == QLatin1String("file")) {
        result = rig.keys.run(
            send::SendJob::textFile(writeFile(QStringLiteral("eight.txt"), numberedLines(1, 8))));
        QCOMPARE(paced.lines().size(), 8);
        // Without a pace, the only pause is the one after the fifth line, at five typed calls.
        // With a pace the waits pump as well, so the list would be longer.
        if (!pace)
            QCOMPARE(rig.pumpsAfterCalls, (std::vector<std::size_t>{5}));
    } else if (kind == QLatin1String("split file")) {
        paced.limits.split = true;
        paced.limits.splitAt = 10;
        const QString path = writeFile(QStringLiteral("split.txt"), "l1\nl2\naaaa bbbb cccc dddd eeee\nl4\n");
        result = rig.keys.run(send::SendJob::textFile(path));
        QCOMPARE(paced.lines(), (QStringList{"l1", "l2", "aaaa bbbb ", "cccc dddd ", "eeee", "l4"}));
    } else if (kind == QLatin1String("clipboard")) {
        // The last line feed is cut off, yet eight Enter times are expected: the send ends the
        // last line itself.
        result = rig.keys.run(send::SendJob::clipboard(QString::fromLatin1(numberedLines(1, 8)).chopped(1)));
        QCOMPARE(paced.lines().size(), 8);
    } else if (kind == QLatin1String("quick bio")) {
        core::SettingsStore store(m_dir.filePath(QStringLiteral("bio.conf")));
        send::CannedBlocks blocks(rig.keys, store);
        blocks.SendQuickBio();
        // The call hands back no result here, so an empty one is used, which counts as typed. What
        // proves the send is the count of eight lines and their times.
        result = {};
        QCOMPARE(paced.lines().size(), 8);
    } else if (kind == QLatin1String("macro")) {
        result = rig.keys.run(send::SendJob::macro(QStringLiteral("a^b^c^d")));
        QCOMPARE(paced.lines(), (QStringList{"a", "b", "c", "d"}));
    } else {
        result = rig.keys.run(send::SendJob::keyStrings(send::SendJob::Kind::Page, {"%C", "a~b~c~d~"}));
    }

    QVERIFY(result.typed());
    QCOMPARE(paced.lineTimes, times);
    // A set has no fixed order, so the names are sorted before they are joined. That is why the
    // row with both activities reads "paused typing".
    QStringList kinds(seen.begin(), seen.end());
    kinds.sort();
    QCOMPARE(kinds.join(u' '), activities);
    // An empty waitText means that the send must never have waited. Otherwise only the beginning
    // is compared, because the progress text may go on after it.
    QVERIFY2(waitText.isEmpty() ? firstWaitText.isEmpty() : firstWaitText.startsWith(waitText),
             qPrintable(firstWaitText));
    QVERIFY(!rig.control.progress().waiting);
    QCOMPARE(rig.injector.depth, 0);
}

// What happens while a line waits for the chat: Stop ends the send; a window that takes
// the focus ends a key string, while a file brings its target back as after any pause;
// a macro clicked then types between the file's lines and takes a turn of its own.
void TestSend::waitForTheChatEndsOrGoesOn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("reason"); // -1: typed whole
    QTest::addColumn<QList<qint64>>("times");

    const QStringList three{"line 1", "line 2", "line 3"};
    const QStringList six = three + QStringList{"line 4", "line 5", "line 6"};
    const int asked = int(send::StopReason::Code::Asked);
    const int focusLost = int(send::StopReason::Code::FocusLost);
    const QList<qint64> burst{0, 0, 0};
    QTest::newRow("Stop in a file's wait") << "file"
                                           << "stop" << three << asked << burst;
    QTest::newRow("Stop in a clipboard's wait") << "clipboard"
                                                << "stop" << three << asked << burst;
    QTest::newRow("focus taken in a clipboard's wait") << "clipboard"
                                                       << "focus" << three << focusLost << burst;
    QTest::newRow("focus taken in a file's wait: brought back")
        << "file"
        << "focus" << six << -1 << QList<qint64>{0, 0, 0, 1000, 2000, 3000};
    QTest::newRow("macro in a file's wait: typed in its own turn")
        << "file"
        << "macro" << QStringList(three) + QStringList{"mid", "line 4", "line 5", "line 6"} << -1
        << QList<qint64>{0, 0, 0, 1000, 2000, 3000, 4000};
}

void TestSend::waitForTheChatEndsOrGoesOn()
{
    QFETCH(QString, kind);
    QFETCH(QString, event);
    QFETCH(QStringList, lines);
    QFETCH(int, reason);
    QFETCH(QList<qint64>, times);

    PacedRig paced;
    SendRig &rig = paced.rig;
    const platform::WindowId other = rig.windows.add("Brindle Deck");
    bool done = false;
    int typedElsewhere = 0;
    rig.onPump = [&] {
        if (done || !rig.control.progress().waiting)
            return;
        // Set before the event, because the macro is run from inside this pause and may wait and
        // pump itself. Set afterwards, that inner wait could start the macro again.
        done = true;
        if (event == QLatin1String("stop"))
            rig.control.requestStop();
        else if (event == QLatin1String("focus"))
            rig.windows.focused = other;
        else
            QVERIFY(rig.keys.run(send::SendJob::macro(QStringLiteral("mid"))).typed());
    };
    // The rig's own recorder is kept and called from the new one. Without that call, lineTimes
    // would stay empty.
    const auto record = rig.injector.onType;
    rig.injector.onType = [&](const platform::KeyActions &actions) {
        // Looked at for each typed batch, so keys that go to another window are caught even if the
        // target has its focus back when the send ends.
        if (rig.windows.focused != rig.target)
            ++typedElsewhere;
        record(actions);
    };

    const send::SendResult result =
        kind == QLatin1String("file")
            ? rig.keys.run(send::SendJob::textFile(writeFile(QStringLiteral("six.txt"), numberedLines(1, 6))))
            : rig.keys.run(send::SendJob::clipboard(QString::fromLatin1(numberedLines(1, 6))));

    // Without a wait the event would never happen, and the rows that expect the whole text could
    // pass without testing anything.
    QVERIFY(done);
    QCOMPARE(paced.lines(), lines);
    QCOMPARE(result.reason ? int(result.reason->code) : -1, reason);
    // Compares only as many times as the row lists. Lines typed beyond them are caught by the
    // comparison of the lines above.
    QCOMPARE(paced.lineTimes.mid(0, times.size()), times);
    QCOMPARE(typedElsewhere, 0);
    QCOMPARE(rig.injector.depth, 0);
}
