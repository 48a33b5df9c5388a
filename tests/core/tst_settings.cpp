/*
 * Checks how settings pass between the file and the program: whole loads and saves through
 * LoadSettings, LoadMacroTable and SaveSettings, single keys through SettingsStore, and plain
 * bytes through the functions in ini. A usual case prepares a file, loads it, changes at most one
 * thing, saves, and looks at the result through a second store or as raw bytes. LoadSettings comes
 * before LoadMacroTable, because the number of macros to read is among the settings it fills. Many
 * cases rest on one rule: a save changes only what differs from what the file already says, so
 * hand-written text survives.
 */
#include "core/iniformat.h"
#include "core/settingsio.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "filebytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

#include <sys/stat.h>

using namespace brindle::core;

// There is no init() to clear the shared file, so a case that uses it must begin with
// freshStore(), writeFile() or a removal of its own, or it would see what the case before it left.
class SettingsTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("BrindleDeck.conf")); }
    // The file is removed before the store is opened, so the store starts with no keys at all.
    std::unique_ptr<SettingsStore> freshStore()
    {
        QFile::remove(path());
        return std::make_unique<SettingsStore>(path());
    }
    // A QVERIFY that fails in here returns from this helper only. The failure is recorded, but the
    // calling case goes on.
    void writeFile(const QByteArray &bytes) { QVERIFY(brindle::testing::WriteAll(path(), bytes)); }

private slots:
    void emptyStoreGivesDefaults()
    {
        auto store = freshStore();
        AppSettings s;
        MacroTable table;
        // The last argument is the screen height, and the default top is a sixth of it: 9000 / 6 =
        // 1500. The fields of WindowGeometry are in the order top, left, width, height.
        const WindowGeometry g = LoadSettings(*store, s, 9000);
        QCOMPARE(g, (WindowGeometry{1500, 120, 2300, 4500}));
        QCOMPARE(s.Number, 10);
        QCOMPARE(s.TileMode, 0);
        QCOMPARE(s.ToolOn, 1);
        QCOMPARE(s.OnTop, 0);
        QCOMPARE(s.PowVer, 2123.0f);
        QCOMPARE(s.AutoRun, 0);
        QCOMPARE(s.AutoRunWhere, QString());
        LoadMacroTable(*store, s, table);
        // Positions count from 1, and 1 and 10 are the ends of the built-in macros.
        QCOMPARE(table.at(1), (Macro{"Bathroom", "BRB... I have to go to the Bathroom."}));
        QCOMPARE(table.at(10), (Macro{"Voice?", "Do you wanna go into VOICE mode?"}));
    }

    // The expected values are all doubles, so one column serves both the integer settings and
    // those with a fraction.
    void storedNumbersConvert_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("expected");
        // Old version codes are turned into 2123 as they are read: both 2.1 and 5 become it, while
        // 99 and 2123 pass unchanged.
        QTest::newRow("PowVer 2.1 means both") << "PowVer"
                                               << "2.1" << 2123.0;
        QTest::newRow("PowVer 5 means both") << "PowVer"
                                             << "5" << 2123.0;
        QTest::newRow("PowVer 99 stays") << "PowVer"
                                         << "99" << 99.0;
        QTest::newRow("PowVer 2123 stays") << "PowVer"
                                           << "2123" << 2123.0;
        QTest::newRow("PowVer word falls back") << "PowVer"
                                                << "new" << 2123.0;
        QTest::newRow("integer fraction below half") << "TileMode"
                                                     << "1.4" << 1.0;
        // A half goes to the even neighbour: 2.5 gives 2, and 1.5 in the next row gives 2 as well.
        // Rounding halves up would give 3 here.
        QTest::newRow("integer half goes to even (down)") << "TileMode"
                                                          << "2.5" << 2.0;
        QTest::newRow("integer half goes to even (up)") << "TileMode"
                                                        << "1.5" << 2.0;
        QTest::newRow("integer with blanks") << "TileMode"
                                             << " 2 " << 2.0;
        QTest::newRow("integer word takes default") << "ToolOn"
                                                    << "yes" << 1.0;
        QTest::newRow("integer empty takes default") << "ToolOn"
                                                     << "" << 1.0;
        // 40000 is above 32767, the largest signed 16-bit number, and counts as unreadable: OnTop
        // takes its default 0 and is not cut to the limit.
        QTest::newRow("integer beyond 16 bits takes default") << "OnTop"
                                                              << "40000" << 0.0;
        // Number differs from the other integers: too large a value means as many as possible,
        // 100, and not the default of 10. Likewise -99999 gives the least, 1.
        QTest::newRow("Number beyond 16 bits is the most") << "Number"
                                                           << "32768" << 100.0;
        QTest::newRow("Number 32767 is the most") << "Number"
                                                  << "32767" << 100.0;
        QTest::newRow("Number beyond 16 bits below is the least") << "Number"
                                                                  << "-99999" << 1.0;
        // A flag is not forced to 0 or 1; whatever fits in 16 bits is kept.
        QTest::newRow("negative integer kept") << "OnTop"
                                               << "-3" << -3.0;
        QTest::newRow("Number 0 clamps to 1") << "Number"
                                              << "0" << 1.0;
        QTest::newRow("Number -5 clamps to 1") << "Number"
                                               << "-5" << 1.0;
        QTest::newRow("Number 101 clamps to 100") << "Number"
                                                  << "101" << 100.0;
        QTest::newRow("Number 100 stays") << "Number"
                                          << "100" << 100.0;
        // 1e300 is a valid number but far beyond what a float can hold, so the default width is
        // used.
        QTest::newRow("Width huge takes default") << "Width"
                                                  << "1e300" << 2300.0;
        QTest::newRow("Width fraction kept") << "Width"
                                             << "2300.5" << 2300.5;
        // The default here is again a sixth of the screen height passed to LoadSettings, 9000 / 6.
        QTest::newRow("Y not a number takes default") << "Y"
                                                      << "top" << 1500.0;
    }
    void storedNumbersConvert()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(double, expected);
        auto store = freshStore();
        // A row names only the key, and this list finds its section. A row with a key missing from
        // the list would store nothing and test the default instead, so extend both lists
        // together.
        const SettingsKey *all[] = {&keys::PowVer, &keys::TileMode, &keys::ToolOn, &keys::OnTop,
                                    &keys::Number, &keys::Width,    &keys::Y};
        for (const SettingsKey *k : all)
            if (k->keyName() == key)
                store->save(k->sectionName(), key, stored);
        AppSettings s;
        const WindowGeometry g = LoadSettings(*store, s, 9000);
        // Holds each value under its key's name. A name missing here makes at() throw, so a new
        // row cannot pass unnoticed.
        const std::map<QString, double> read = {
            {"PowVer", s.PowVer}, {"TileMode", s.TileMode}, {"ToolOn", s.ToolOn}, {"OnTop", s.OnTop},
            {"Number", s.Number}, {"Width", g.width},       {"Y", g.top}};
        QCOMPARE(read.at(key), expected);
    }

    void numberAboveStoredKeysGivesEmptyMacros()
    {
        auto store = freshStore();
        // Two more than the ten positions that get keys below.
        store->save("Buttons", "Number", "12");
        for (int p = 1; p <= 10; ++p) {
            store->save("Buttons", keys::captionKey(p), QStringLiteral("c%1").arg(p));
            store->save("Buttons", keys::textKey(p), QStringLiteral("t%1").arg(p));
        }
        // An empty text is a value like any other: the built-in "Bathroom" must not take its
        // place.
        store->save("Buttons", keys::captionKey(1), QString()); // an empty caption stays empty
        AppSettings s;
        MacroTable table;
        LoadSettings(*store, s, 9000);
        LoadMacroTable(*store, s, table);
        QCOMPARE(table.at(1).caption, QString(""));
        QCOMPARE(table.at(2).caption, QString("c2"));
        // Positions 11 and 12 are in use but have neither stored keys nor a built-in macro, so
        // they come out empty.
        QCOMPARE(table.at(11), Macro{});
        QCOMPARE(table.at(12), Macro{});
    }

    void saveWritesNeitherNumberNorTargetAndLeavesHigherPositions()
    {
        auto store = freshStore();
        // These are leftovers above Number: position 9 is stored as Cap8 and position 10 as Text9.
        store->save("Buttons", keys::captionKey(9), "old nine");
        store->save("Buttons", keys::textKey(10), "old ten");
        AppSettings s;
        MacroTable table;
        // Only positions 1 to 8 are in use, so the save must stop before the two leftovers.
        s.Number = 8;
        s.Target = "Somewhere";
        s.PowVer = 99;
        for (int p = 1; p <= 8; ++p)
            table.at(p) = {QStringLiteral("C%1").arg(p), QStringLiteral("T%1").arg(p)};
        SaveSettings(*store, s, table, {2560, 120, 2300, 4500});

        // A second store on the same path sees what the save left there, not the structures in
        // memory.
        SettingsStore reread(path());
        QVERIFY(!reread.contains("Buttons", "Number"));
        QVERIFY(!reread.contains("Other", "Target"));
        QVERIFY(!reread.contains("Personal", "Name"));
        // Position 8 is stored under Cap7, as the keys count from 0.
        QCOMPARE(reread.get("Buttons", "Cap7", "-"), QString("C8"));
        QCOMPARE(reread.get("Buttons", "Text0", "-"), QString("T1"));
        QCOMPARE(reread.get("Buttons", "Cap8", "-"), QString("old nine"));
        QCOMPARE(reread.get("Buttons", "Text9", "-"), QString("old ten"));
        QCOMPARE(reread.get("Other", "PowVer", "-"), QString("99"));
        QCOMPARE(reread.get("Window", "Y", "-"), QString("2560"));

        // The next start reads only the positions in use.
        reread.save("Buttons", "Number", "8");
        // New structures, so nothing set above can pass for something read.
        AppSettings next;
        MacroTable nextTable;
        LoadSettings(reread, next, 9000);
        LoadMacroTable(reread, next, nextTable);
        QCOMPARE(next.Number, 8);
        // Cap8 is still in the file but lies above Number, so position 9 stays empty.
        QCOMPARE(nextTable.at(9), Macro{});
    }

    // A file from before the chat's limits has none of their keys, reads as no limit and
    // keeps having none; a limit changed is written alone, and a hand-written value stays as
    // written until it is changed.
    void chatLimitsAreWrittenOnlyOnceChanged_data()
    {
        QTest::addColumn<QByteArray>("stored"); // lines of [Other]
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("loaded"); // pace, lines/seconds, split, length
        QTest::addColumn<QStringList>("written");

        QTest::newRow("a file from before, unchanged") << QByteArray() << ""
                                                       << "off 5/5 off 2000" << QStringList();
        // Turning the pace on writes that one key. The five lines in five seconds that now apply
        // are defaults and stay unwritten.
        QTest::newRow("pace turned on") << QByteArray() << "pace on"
                                        << "off 5/5 off 2000" << QStringList{"Pace=1"};
        QTest::newRow("only the lines changed") << QByteArray() << "lines 3"
                                                << "off 5/5 off 2000" << QStringList{"PaceLines=3"};
        QTest::newRow("split turned on") << QByteArray() << "split on"
                                         << "off 5/5 off 2000" << QStringList{"Split=1"};
        // Lines of 7 are taken, 0 seconds are raised to 1, "yes" does not turn the split on, and a
        // length of 31000 is read as 2000. None of the stored words is corrected, because the user
        // changed nothing.
        QTest::newRow("hand-written values, out of range or no flag, stay as written")
            << QByteArray("Pace=1\nPaceLines=7\nPaceSeconds=0\nSplit=yes\nSplitAt=31000\n") << ""
            << "on 7/1 off 2000"
            << QStringList{"Pace=1", "PaceLines=7", "PaceSeconds=0", "Split=yes", "SplitAt=31000"};
        // The 5 is read as 2000. Once the user turns the split on, the length in force is written
        // too, so the file says what is really used.
        QTest::newRow("split turned on over a length out of range")
            << QByteArray("SplitAt=5\n") << "split on"
            << "off 5/5 off 2000" << QStringList{"Split=1", "SplitAt=2000"};
        // Turned off is stored as 0, not by removing the key.
        QTest::newRow("pace turned off again") << QByteArray("Pace=1\n") << "pace off"
                                               << "on 5/5 off 2000" << QStringList{"Pace=0"};
    }
    void chatLimitsAreWrittenOnlyOnceChanged()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, change);
        QFETCH(QString, loaded);
        QFETCH(QStringList, written);

        // The extra lines fall under [Other] because they follow its header and no other header
        // comes after.
        writeFile("[Other]\nTarget=Chat\n" + stored);
        AppSettings s;
        {
            SettingsStore store(path());
            LoadSettings(store, s, 9000);
            const ChatLimits &l = s.Limits;
            // The five values are joined into one text, so a single comparison covers them and a
            // failure shows them all. This is taken before the change is made.
            QCOMPARE(QStringLiteral("%1 %2/%3 %4 %5")
                         .arg(l.pace ? "on" : "off")
                         .arg(l.lines)
                         .arg(l.seconds)
                         .arg(l.split ? "on" : "off")
                         .arg(l.splitAt),
                     loaded);
            if (change == QLatin1String("pace on") || change == QLatin1String("pace off"))
                s.Limits.pace = change == QLatin1String("pace on");
            else if (change == QLatin1String("lines 3"))
                s.Limits.lines = 3;
            else if (change == QLatin1String("split on"))
                s.Limits.split = true;
            SaveSettings(store, s, MacroTable(), {2560, 120, 2300, 4500});
        }

        SettingsStore reread(path());
        QStringList present;
        // Lists the keys in a fixed order, whatever their order in the file, so the rows must name
        // theirs in this order too. The stored text is compared, not its meaning.
        for (const SettingsKey &key :
             {keys::Pace, keys::PaceLines, keys::PaceSeconds, keys::Split, keys::SplitAt})
            if (reread.contains(key))
                present << key.keyName() + u'=' + reread.get(key);
        QCOMPARE(present, written);
    }

    // How the target is matched is written only once it differs from what the file says
    // (the exact title when it says nothing): a file from before the mode existed, or
    // one that says it in words of its own, stays as it was.
    void targetMatchIsWrittenOnlyWhenChanged_data()
    {
        QTest::addColumn<QString>("stored"); // empty: no such key
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("after"); // empty: still no such key
        // The modes go through the table as plain ints, so the enum need not be known to Qt's type
        // system.
        const int exact = int(MatchMode::Exact), contains = int(MatchMode::Contains);
        const int pattern = int(MatchMode::Pattern), application = int(MatchMode::Application);
        QTest::newRow("absent, left as it is") << "" << exact << exact << "";
        QTest::newRow("absent, changed") << "" << exact << contains << "contains";
        // Case and outer blanks do not matter when reading, and the text is still kept with both
        // as the user wrote them.
        QTest::newRow("in a case of its own, left") << " Pattern" << pattern << pattern << " Pattern";
        // An unknown word reads as exact. Choosing exact is then no change, so "fuzzy" stays in
        // the file.
        QTest::newRow("unknown word: exact, left") << "fuzzy" << exact << exact << "fuzzy";
        // Going back to the default is a change like any other: "exact" is written and the key is
        // not removed.
        QTest::newRow("changed back to exact") << "application" << application << exact << "exact";
    }
    void targetMatchIsWrittenOnlyWhenChanged()
    {
        QFETCH(QString, stored);
        QFETCH(int, read);
        QFETCH(int, chosen);
        QFETCH(QString, after);
        auto store = freshStore();
        // An empty cell stands for a file without the key, which is not the same as a key with an
        // empty value.
        if (!stored.isEmpty())
            store->save("Other", "TargetMatch", stored);
        AppSettings s;
        MacroTable table;
        const WindowGeometry geometry = LoadSettings(*store, s, 9000);
        QCOMPARE(int(s.TargetMatch), read);
        s.TargetMatch = MatchMode(chosen);
        SaveSettings(*store, s, table, geometry);

        SettingsStore reread(path());
        // Checked apart from the value, because the default given below would hide whether the key
        // is there.
        QCOMPARE(reread.contains("Other", "TargetMatch"), !after.isEmpty());
        QCOMPARE(reread.get("Other", "TargetMatch", ""), after);
    }

    // A macro's line breaks are written only once they differ from what the file says
    // (each line a message when it says nothing), so a file from before the choice stays
    // as it was. The choice moves with its macro, and a leftover above Number is neither
    // read nor touched.
    void lineBreaksAreWrittenOnlyOnceChanged_data()
    {
        QTest::addColumn<QStringList>("stored"); // key=value in [Buttons], with Number=3
        QTest::addColumn<QString>("change");     // "p=name" or "swap 1 2"
        QTest::addColumn<QString>("loaded");     // of positions 1 to 3
        QTest::addColumn<QStringList>("written");

        QTest::newRow("a file from before, unchanged") << QStringList() << ""
                                                       << "lines lines lines" << QStringList();
        // Position 2 is stored as LineBreaks1. Positions 1 and 3 still agree with the silent file,
        // so they get no key.
        QTest::newRow("one message chosen") << QStringList() << "2=message"
                                            << "lines lines lines" << QStringList{"LineBreaks1=message"};
        QTest::newRow("in a case of its own, left")
            << QStringList{"LineBreaks0= Message"} << ""
            << "message lines lines" << QStringList{"LineBreaks0= Message"};
        QTest::newRow("unknown word: each line a message, left")
            << QStringList{"LineBreaks2=paragraph"} << ""
            << "lines lines lines" << QStringList{"LineBreaks2=paragraph"};
        QTest::newRow("changed back") << QStringList{"LineBreaks0=message"} << "1=lines"
                                      << "message lines lines" << QStringList{"LineBreaks0=lines"};
        // After the swap position 1 holds "lines" where the file says "message", and position 2
        // holds "message" where the file says nothing. Both differ, so both are written.
        QTest::newRow("moved with its macro")
            << QStringList{"LineBreaks0=message"} << "swap 1 2"
            << "message lines lines" << QStringList{"LineBreaks0=lines", "LineBreaks1=message"};
        // LineBreaks3 belongs to position 4, which lies above Number. The change to position 3
        // goes into LineBreaks2 and leaves it alone.
        QTest::newRow("above Number: not read, left")
            << QStringList{"LineBreaks3=message"} << "3=message"
            << "lines lines lines" << QStringList{"LineBreaks2=message", "LineBreaks3=message"};
    }
    void lineBreaksAreWrittenOnlyOnceChanged()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, change);
        QFETCH(QString, loaded);
        QFETCH(QStringList, written);

        auto store = freshStore();
        store->save(keys::Number, "3");
        // Everything after the first equals sign is the value, with its leading blank, which the
        // row " Message" depends on.
        for (const QString &entry : stored)
            store->save("Buttons", entry.section(u'=', 0, 0), entry.section(u'=', 1));
        AppSettings s;
        MacroTable table;
        const WindowGeometry geometry = LoadSettings(*store, s, 9000);
        LoadMacroTable(*store, s, table);
        QStringList names;
        // All three names are joined, so one comparison shows the state of every position in use.
        for (int p = 1; p <= 3; ++p)
            names << LineBreaksName(table.at(p).breaks);
        QCOMPARE(names.join(u' '), loaded);
        // Whole macros change places, so the choice of line breaks travels with caption and text.
        // In the other changes ParseLineBreaks is dereferenced unchecked, so a row must use a word
        // it knows.
        if (change.startsWith(QLatin1String("swap")))
            std::swap(table.at(1), table.at(2));
        else if (!change.isEmpty())
            table.at(change.section(u'=', 0, 0).toInt()).breaks = *ParseLineBreaks(change.section(u'=', 1));
        SaveSettings(*store, s, table, geometry);

        SettingsStore reread(path());
        QStringList present;
        // Goes through the whole table and not just the three positions in use, so a key written
        // or left above Number is seen as well.
        for (int p = 1; p <= MacroTable::Capacity; ++p)
            if (reread.contains("Buttons", keys::lineBreaksKey(p)))
                present << keys::lineBreaksKey(p) + u'=' + reread.get("Buttons", keys::lineBreaksKey(p), "");
        QCOMPARE(present, written);
    }

    void geometryRoundTripsExactly_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("whole") << 2300.0f;
        QTest::newRow("sixth of a screen") << 15360.0f / 6.0f;
        // The product has no short decimal form, so the text must carry enough digits to lead back
        // to the very same float.
        QTest::newRow("odd dpi") << 13.0909090f * 333.0f;
        QTest::newRow("negative") << -450.0f;
    }
    void geometryRoundTripsExactly()
    {
        QFETCH(float, value);
        // Compared as an optional, so a text that cannot be parsed fails as well as one that gives
        // another number.
        QCOMPARE(ParseSingle(FormatSingle(value)), std::optional<float>(value));
    }

    // Stored numbers are plain decimal text: no exponent, however large or small.
    void numbersAreWrittenAsPlainDecimals_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 2123.0f << "2123";
        QTest::newRow("a hundred thousand") << 100000.0f << "100000";
        QTest::newRow("a million and a half") << 1500000.0f << "1500000";
        QTest::newRow("fraction") << 121.5f << "121.5";
        // 2.1 has no exact float, yet the text is the short form that reads back to the same
        // float, not the long digits of the stored value.
        QTest::newRow("version code") << 2.1f << "2.1";
        QTest::newRow("small") << 0.0001f << "0.0001";
        QTest::newRow("negative") << -450.0f << "-450";
        // The largest float is a whole number, written out here with all its 39 digits.
        QTest::newRow("largest") << std::numeric_limits<float>::max()
                                 << "340282346638528859811704183484516925440";
    }
    void numbersAreWrittenAsPlainDecimals()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(FormatSingle(value), text);
        QCOMPARE(ParseSingle(text), std::optional<float>(value));

        // The same text must come out of a real save, for the four window values and PowVer alike.
        auto store = freshStore();
        AppSettings settings;
        settings.PowVer = value;
        SaveSettings(*store, settings, MacroTable(), WindowGeometry{value, value, value, value});
        for (const char *key : {"Y", "X", "Width", "Height"})
            QCOMPARE(store->get(QStringLiteral("Window"), QString::fromLatin1(key), {}), text);
        // Read as stored text on purpose: LoadSettings would turn the 2.1 of one row into 2123.
        QCOMPARE(store->get(QStringLiteral("Other"), QStringLiteral("PowVer"), {}), text);
    }

    // Each text holds something that has a meaning of its own in such a file, or that is easily
    // lost at the edges of a value, so it survives only if it is quoted or escaped.
    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString("");
        QTest::newRow("comma") << QString("Hello, world");
        QTest::newRow("semicolon and equals") << QString("a;b=c ; d");
        QTest::newRow("quotes") << QString("\"quoted\" and 'single'");
        // A quote that opens and is not closed must not swallow what follows it in the file.
        QTest::newRow("leading quote only") << QString("\"open");
        QTest::newRow("backslashes") << QString("C:\\Program Files\\x\\n\\\\");
        QTest::newRow("edge blanks") << QString("  both ends  ");
        QTest::newRow("tab edges") << QString("\tx\t");
        QTest::newRow("key syntax") << QString("^ % ~ + { } ( ) [ ]");
        QTest::newRow("unicode") << QString::fromUtf8("é ß € ж 日本 😀");
        // Raw line breaks would end the entry early. Both kinds must come back as they were,
        // without \r\n turning into \n.
        QTest::newRow("line breaks") << QString("one\ntwo\r\nthree");
        QTest::newRow("control") << QString("bell\x07!");
        // QSettings gives values that start with "@Variant(" a meaning of its own, so plain text
        // of that form must be kept from it.
        QTest::newRow("at sign") << QString("@Variant(nothing)");
        QTest::newRow("hash start") << QString("#not a comment");
        QTest::newRow("bracket start") << QString("[not a section]");
    }
    void textsRoundTrip()
    {
        QFETCH(QString, text);
        {
            // The store is written and gone before the file is opened again.
            auto store = freshStore();
            store->save("Buttons", "Text0", text);
            QVERIFY(store->sync());
        }
        SettingsStore reread(path());
        // The default differs from every row, so a lost key cannot pass for the empty text.
        QCOMPARE(reread.get("Buttons", "Text0", "default"), text);
    }

    void handWrittenFileReadsAsWritten()
    {
        QFile::remove(path());
        // Works on a copy, so the test data stays as it is. QFile::copy does not overwrite, which
        // is why the old file is removed first.
        QVERIFY(QFile::copy(QStringLiteral(BRINDLE_TEST_DATA_DIR "/handwritten.conf"), path()));
        SettingsStore store(path());
        AppSettings s;
        MacroTable table;
        LoadSettings(store, s, 9000);
        LoadMacroTable(store, s, table);
        QCOMPARE(s.Number, 3);
        QCOMPARE(s.PowVer, 99.0f);
        QCOMPARE(s.AutoRunWhere, QString("C:\\Program Files\\PowWow\\Powwow.exe"));
        QCOMPARE(table.at(1), (Macro{"Greet, friend", "Hello, how are you?"}));
        // The blanks at both ends of the caption belong to it, and single backslashes in a path
        // stay single.
        QCOMPARE(table.at(2), (Macro{"  padded  ", "C:\\Program Files\\chat\\notes.txt"}));
        // The caption is there but empty, and the text ends in a real line break.
        QCOMPARE(table.at(3), (Macro{"", "say \"hi\"\n"}));
    }

    // Whatever a hand-edited file held must be written back so that it reads the same,
    // or saving moves a stray key into a section (and can change Number).
    // A file edited by hand is the user's: a save keeps its comments, blank lines, order,
    // unknown keys and the words each value is written in, and changes only what the
    // program changed. Of a key written twice the later one is read; the earlier stays.
    void saveKeepsTheFileAsWritten_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("after");

        // Written as a user might: X as 120.0, Y with blanks round the sign, ToolOn as 01, and a
        // PowVer of 2.1 that reads as 2123. A save that compared its own text with the file's
        // would rewrite every one of them.
        const QByteArray window = "; Brindle Deck, set up by hand\n"
                                  "[Window]\n"
                                  "# where the bar goes\n"
                                  "X=120.0\n"
                                  "Y = 2000\n"
                                  "Width=2300\nHeight=4500\nTileMode=0\nToolOn=01\nOnTop=0\n"
                                  "\n"
                                  "[Other]\n"
                                  "PowVer=2.1\nAutoRun=0\nAutoRunWhere=\n"
                                  "Extra=kept, as written\n"
                                  "Target=Chat\n"
                                  "\n";
        // Holds a comment between two macros, a value with blanks at its ends and a section the
        // program does not know. The last line has no line break, and must not gain one.
        const QByteArray buttons = "[Buttons]\n"
                                   "Number=2\n"
                                   "Cap0=A\nText0=a\n"
                                   "; the second one\n"
                                   "Cap1=B\nText1= spaced, unquoted \n"
                                   "\n"
                                   "[Mine]\n"
                                   "Key = Value";
        QTest::newRow("nothing changed") << window + buttons << "" << window + buttons;
        // The new 300 replaces only the value on that line. Everything around it, unknown keys and
        // comments included, stays.
        QTest::newRow("the bar moved")
            << window + buttons << "X 300" << QByteArray(window).replace("X=120.0", "X=300") + buttons;
        QTest::newRow("a caption changed") << window + buttons << "caption third"
                                           << window + QByteArray(buttons).replace("Cap0=A", "Cap0=third");
        // The built-in ten are written where the file lacks them; past them, nothing.
        QByteArray many = "[Buttons]\nNumber=9999\n";
        // All ten built-in positions get keys here, so the save has none of them to add.
        for (int k = 0; k < 10; ++k)
            many += "Cap" + QByteArray::number(k) + "=c\nText" + QByteArray::number(k) + "=t\n";
        // 9999 is cut to 100 on reading, which puts positions 11 to 100 in use and empty. They
        // have no keys and get none, and the 9999 stays as written.
        QTest::newRow("Number far past the table writes no empty keys")
            << window + many << "" << window + many;
        const QByteArray twice = "[Buttons]\nNumber=1\nCap0=first\nText0=t\nCap0=second\n";
        QTest::newRow("a key written twice, unchanged") << window + twice << "" << window + twice;
        // The later Cap0 is the one that is read, so it is also the one that is changed.
        QTest::newRow("a key written twice, changed")
            << window + twice << "caption third"
            << window + "[Buttons]\nNumber=1\nCap0=first\nText0=t\nCap0=third\n";
        // Written with Windows line breaks and without Y: the new key goes into its
        // section, with the file's own breaks.
        QByteArray crlf = QByteArray(window + twice).replace("Y = 2000\n", "").replace("\n", "\r\n");
        // Y is missing, so its default of 9000 / 6 = 1500 is written, after the last key of
        // [Window] and before the blank line that ends the section.
        QTest::newRow("a key the file lacks goes into its section")
            << crlf << "" << QByteArray(crlf).replace("OnTop=0\r\n", "OnTop=0\r\nY=1500\r\n");
        // Just one character over the limit, so this also pins down where it lies.
        const QByteArray huge =
            "[Buttons]\nNumber=1\nCap0=" + QByteArray(ini::MaxValueChars + 1, 'x') + "\nText0=t\n";
        QTest::newRow("a value too long to read stays as written") << window + huge << "" << window + huge;
        // Once the user gives the macro a new caption, the long value has been replaced by choice
        // and may go.
        QTest::newRow("a value too long to read, changed")
            << window + huge << "caption third" << window + "[Buttons]\nNumber=1\nCap0=third\nText0=t\n";
        // Deleting the section removes the long value too, so nothing is left to protect. The save
        // writes Cap0 and Text0 from the table, with the built-in caption that had stood in for
        // the long one. Number is not among what a save writes, so it stays away.
        QTest::newRow("a value too long to read, its section deleted")
            << window + huge << "delete Buttons" << window + "[Buttons]\nCap0=Bathroom\nText0=t\n";
    }
    void saveKeepsTheFileAsWritten()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, change);
        QFETCH(QByteArray, after);
        // A file of its own for each case: within one process the store answers from a
        // cache that a file of the same size and time would not refresh.
        const QString file = m_dir.filePath(QStringLiteral("kept %1.conf").arg(QTest::currentDataTag()));
        QVERIFY(brindle::testing::WriteAll(file, before));
        {
            SettingsStore store(file);
            AppSettings s;
            MacroTable table;
            WindowGeometry geometry = LoadSettings(store, s, 9000);
            LoadMacroTable(store, s, table);
            // At most one change is made, after loading and before saving. An empty change goes
            // straight to the save, and deleting the section leaves the macros already loaded in
            // the table.
            if (change == QLatin1String("X 300"))
                geometry.left = 300;
            else if (change == QLatin1String("caption third"))
                table.at(1).caption = QStringLiteral("third");
            else if (change == QLatin1String("delete Buttons"))
                store.deleteSection(QStringLiteral("Buttons"));
            SaveSettings(store, s, table, geometry);
        }
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray got = written.readAll();
        // Compared as bytes. Only the first 2000 are printed on failure, because some rows hold a
        // very long value.
        QVERIFY2(got == after, got.left(2000).constData());
    }

    // The file as the store writes it back over itself, for what the program's own saves
    // do not reach: keys removed, sections emptied, keys without a section.
    void writtenBackOverItself_data()
    {
        // The map is what the file should say in the end, with each key as section/key. A key of
        // the file that is not in the map has been removed.
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QByteArray>("written");
        // If only the later line went, the earlier k=1 would come back to life at the next
        // reading.
        QTest::newRow("a key written twice, removed: both lines go")
            << QByteArray("[A]\nk=1\n; note\nk=2\nm=3\n") << QVariantMap{{"A/m", "3"}}
            << QByteArray("[A]\n; note\nm=3\n");
        // The header goes because its last key was removed. The comment is the user's, so it stays
        // even without its section.
        QTest::newRow("a section emptied goes, its comments stay")
            << QByteArray("[A]\n; about A\nk=1\n[B]\nj=2\n") << QVariantMap{{"B/j", "2"}}
            << QByteArray("; about A\n[B]\nj=2\n");
        // Unlike the row before, no key was taken from [A] here, so its header stays.
        QTest::newRow("a section the user left empty stays")
            << QByteArray("[A]\n; fill in later\n[B]\nj=2\n") << QVariantMap{{"B/j", "2"}}
            << QByteArray("[A]\n; fill in later\n[B]\nj=2\n");
        // The last line first gets the break it lacks, or the new header would run on from "k=1".
        // A blank line sets the new section apart.
        QTest::newRow("a new section at the end, after a last line without its break")
            << QByteArray("[A]\nk=1") << QVariantMap{{"A/k", "1"}, {"B/j", "2"}}
            << QByteArray("[A]\nk=1\n\n[B]\nj=2\n");
        // Any place after a header would put the key into that section, so it can only go above
        // the first one.
        QTest::newRow("a new key without a section goes before the first header")
            << QByteArray("; top\n[A]\nk=1\n") << QVariantMap{{"A/k", "1"}, {"Top", "t"}}
            << QByteArray("; top\nTop=t\n[A]\nk=1\n");
        // In the map "A/b/c" does not tell where the section ends. The line that is there decides:
        // section A, key b/c.
        QTest::newRow("a key with a slash of its own stays in its section")
            << QByteArray("[A]\nb/c=1\n") << QVariantMap{{"A/b/c", "2"}} << QByteArray("[A]\nb/c=2\n");
        // The value is compared as read, without its quotes. As it is the same, the line keeps its
        // quotes, its blanks and even the one at its end.
        QTest::newRow("a value quoted by hand, unchanged, stays quoted")
            << QByteArray("[A]\nk = \"plain\" \n") << QVariantMap{{"A/k", "plain"}}
            << QByteArray("[A]\nk = \"plain\" \n");
        QTest::newRow("a byte order mark stays")
            << QByteArray("\xEF\xBB\xBF[A]\nk=1\n") << QVariantMap{{"A/k", "2"}}
            << QByteArray("\xEF\xBB\xBF[A]\nk=2\n");
    }
    void writtenBackOverItself()
    {
        QFETCH(QByteArray, original);
        QFETCH(QVariantMap, map);
        QFETCH(QByteArray, written);
        const QByteArray got = ini::Merge(original, map, {});
        QCOMPARE(got, written);
        // Reading the result back must give exactly the map: nothing lost, and nothing that was
        // removed still there.
        QCOMPARE(ini::Parse(got), map);
    }

    void strayKeysOfAHandEditedFileStayWhereTheyWere_data()
    {
        QTest::addColumn<QVariantMap>("map");
        // In the sorted map "Number" comes after "Buttons/Number". Written in that order it would
        // land inside [Buttons] and change 3 into 50 at the next reading.
        QTest::newRow("no section, sorting after a section")
            << QVariantMap{{"Buttons/Number", "3"}, {"Number", "50"}, {"Zed", "z"}};
        // Split at the last slash, the key would be "[c", and its line would read as the start of
        // a section.
        QTest::newRow("own slash before a bracket") << QVariantMap{{"A/b/[c", "1"}, {"A/d", "2"}};
        // A blank at the start of a key's line is easily trimmed away, which would lose part of
        // the name.
        QTest::newRow("own slash before a blank") << QVariantMap{{"A/b/ c", "1"}};
        // A line that starts with ; or # is a comment, so a key written that way would vanish at
        // the next reading.
        QTest::newRow("own slash before a comment sign") << QVariantMap{{"A/b/;c", "1"}, {"A/b/#d", "2"}};
        // Here one side of the slash is empty, so splitting at it would leave no section name or
        // no key name.
        QTest::newRow("no section, slash first or last") << QVariantMap{{"/x", "1"}, {"y/", "2"}};
        // At the very start of a file this character is taken for the mark of the encoding, so the
        // key must be written so that it is not dropped.
        QTest::newRow("first key starts with a byte order mark")
            << QVariantMap{{QStringLiteral("\uFEFF0"), "v"}, {"A/\uFEFFb", "w"}};
    }
    void strayKeysOfAHandEditedFileStayWhereTheyWere()
    {
        QFETCH(QVariantMap, map);
        // Serialize has no earlier file to follow, so it must itself choose a place and form for
        // each key that Parse reads back the same.
        QCOMPARE(ini::Parse(ini::Serialize(map)), map);
    }

    void saveKeepsAKeyWithoutSectionOutOfTheSections()
    {
        // The same name stands once above every header and once inside [Buttons], so mixing them
        // up would change the count of macros.
        writeFile("Number=50\n[Buttons]\nNumber=3\n");
        {
            SettingsStore store(path());
            // A change to another section is enough to have the file written again.
            store.save("Window", "X", "1");
            QVERIFY(store.sync());
        }
        // The file itself: within one process QSettings answers from its cache.
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const ini::Map written = ini::Parse(file.readAll());
        QCOMPARE(written.value("Buttons/Number").toString(), QString("3"));
        QCOMPARE(written.value("Number").toString(), QString("50"));
    }

    void sectionDeleteRemovesOnlyThatSection()
    {
        auto store = freshStore();
        store->save("Buttons", "Number", "4");
        store->save("Window", "X", "10");
        store->deleteSection("Buttons");
        QVERIFY(store->sync());
        SettingsStore reread(path());
        QVERIFY(!reread.contains("Buttons", "Number"));
        // The neighbouring section must still have its key, so the deletion reached no further
        // than its name.
        QCOMPARE(reread.get("Window", "X", "-"), QString("10"));
    }

    void latin1FileIsNotMangled()
    {
        // The byte E9 followed by a line break is not valid UTF-8, which is how the file is known
        // to be in an older encoding, where it is é.
        writeFile("[Personal]\nName=Jos\xe9\n");
        SettingsStore store(path());
        QCOMPARE(store.get("Personal", "Name", "-"), QString::fromUtf8("José"));
    }

    // A file that is not UTF-8 was written in the old code page: it reads as such and is
    // written back in it while every character has a byte there, so that an older program
    // still reads it; a UTF-8 file stays UTF-8.
    void legacyFileReadsAsWindows1252AndStaysSo_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QByteArray>("written");
        // Bytes 80, 93, 94 and 96 are the euro sign, the curly quotes and the dash in
        // Windows-1252. In Latin-1 they are control characters, so this tells the two apart.
        const QByteArray legacy = "[Buttons]\nText0=5\x80 \x93quoted\x94 \x96 ok\n";
        const QByteArray asUtf8 = QString::fromUtf8("[Buttons]\nText0=5€ “quoted” – ok\n").toUtf8();
        // é has the single byte E9 in the old code page, so the new line is written that way and
        // the old lines stay byte for byte.
        QTest::newRow("legacy, a change that fits") << legacy << "caf\u00e9" << legacy + "Text1=caf\xe9\n";
        // The Japanese characters have no byte in Windows-1252. A file cannot mix encodings, so
        // all of it goes over to UTF-8, the old line included.
        QTest::newRow("legacy, a change that does not fit")
            << legacy << "\u65e5\u672c" << asUtf8 + QString::fromUtf8("Text1=日本\n").toUtf8();
        // Here é takes the two bytes C3 A9: a character that would fit the old code page does not
        // turn a UTF-8 file into it.
        QTest::newRow("UTF-8 stays UTF-8") << asUtf8 << "caf\u00e9" << asUtf8 + "Text1=caf\xc3\xa9\n";
    }
    void legacyFileReadsAsWindows1252AndStaysSo()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, added);
        QFETCH(QByteArray, written);
        writeFile(file);
        {
            SettingsStore store(path());
            QCOMPARE(store.get("Buttons", "Text0", "-"), QString::fromUtf8("5€ “quoted” – ok"));
            store.save("Buttons", "Text1", added);
            QVERIFY(store.sync());
        }
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The bytes are compared first, because the text read back below would be the same in
        // either encoding.
        QCOMPARE(f.readAll(), written);
        SettingsStore reread(path());
        QCOMPARE(reread.get("Buttons", "Text0", "-"), QString::fromUtf8("5€ “quoted” – ok"));
        QCOMPARE(reread.get("Buttons", "Text1", "-"), added);
    }

    // The settings hold the user's texts: a file the store makes is the user's alone,
    // whatever the umask; one that is there keeps its mode.
    void newFileIsForTheUserAlone()
    {
        // With 022 an ordinary new file would be readable by everyone, so a mode of 0600 can only
        // come from the store. The former mask is kept and set again at the end, as it belongs to
        // the whole process.
        const mode_t umask = ::umask(022);
        struct stat st {};
        auto store = freshStore();
        store->save("Other", "Target", "Chat");
        QVERIFY(store->sync());
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        // Gives the group the right to read, mode 0640, as a user might have chosen. It differs
        // from 0600, so a save that made the file anew with its own mode would show.
        QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // A changed value, so that the store really has something to write.
        store->save("Other", "Target", "Other chat");
        QVERIFY(store->sync());
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);
        ::umask(umask);
    }

    void defaultMacroOutsideTheTableIsEmpty_data()
    {
        // The built-in macros run from 1 to 10, so 0 and 11 are the nearest positions outside.
        // Both must give an empty macro and not read past the table.
        QTest::addColumn<int>("position");
        QTest::newRow("position 0") << 0;
        QTest::newRow("position 11") << 11;
    }
    void defaultMacroOutsideTheTableIsEmpty()
    {
        QFETCH(int, position);
        QCOMPARE(DefaultMacro(position), Macro{});
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
