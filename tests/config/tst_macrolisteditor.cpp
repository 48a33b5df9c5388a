/*
 * Builds a numbered table, hands it to a MacroListEditor with the count of lines in use, then
 * checks both what the editor reports and what the table holds. The editor works on the caller's
 * table, so its changes can be read back from there. Editor lines count from 0 and table positions
 * from 1: line n is position n + 1. Each _data function supplies rows for the test of the same
 * name, which Qt Test runs once per row.
 */
#include "config/macrolisteditor.h"

#include <QTest>

using brindle::config::MacroListEditor;
using brindle::core::Macro;
using brindle::core::MacroTable;

namespace {

// A table whose position p holds caption "Cp" and text "Tp" for p = 1..count.
MacroTable numberedTable(int count)
{
    // Caption and text carry the same number, so a test can see when the two were separated: C3
    // beside T2 is a mismatch.
    MacroTable table;
    for (int p = 1; p <= count; ++p)
        table.at(p) = Macro{QStringLiteral("C%1").arg(p), QStringLiteral("T%1").arg(p)};
    return table;
}

// The captions of the lines in use, to compare the whole list in one go.
QStringList captions(const MacroListEditor &editor)
{
    // Stops at the editor's count, so entries still lying in the table beyond the lines in use do
    // not appear.
    QStringList result;
    for (int line = 0; line < editor.count(); ++line)
        result << editor.macroAt(line).caption;
    return result;
}

} // namespace

class TestMacroListEditor final : public QObject {
    Q_OBJECT
private slots:
    void remove_data();
    void remove();
    void removeRefusesTheOnlyLine();
    void move_data();
    void move();
    void addAppendsNewAndSelectsIt();
    void addStopsAtCapacity();
    void startsWithOneEmptyLineWhenNoneInUse();
    void liveEditChangesOnlyTheSelectedPosition();
};

void TestMacroListEditor::remove_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("expectedCaptions");
    QTest::addColumn<int>("expectedSelected");

    QTest::newRow("second of five: the old third takes its line")
        << 5 << 1 << QStringList{"C1", "C3", "C4", "C5"} << 1;
    // Four lines remain, numbered 0 to 3, so the old selection 4 would point past the end and
    // drops to 3.
    QTest::newRow("last of five: the new last is selected")
        << 5 << 4 << QStringList{"C1", "C2", "C3", "C4"} << 3;
    QTest::newRow("first of two") << 2 << 0 << QStringList{"C2"} << 0;
}

void TestMacroListEditor::remove()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(QStringList, expectedCaptions);
    QFETCH(int, expectedSelected);

    // The table has to outlive the editor, which goes on changing it.
    MacroTable table = numberedTable(count);
    MacroListEditor editor(table, count);
    // remove() takes no argument and acts on the selected line, so the selection has to come
    // first.
    QVERIFY(editor.select(selected));
    QVERIFY(editor.remove());

    QCOMPARE(editor.count(), count - 1);
    // For the first row, table positions 1 to 5 now hold C1, C3, C4, C5, C5. The count of 4 hides
    // the repeated last one.
    QCOMPARE(captions(editor), expectedCaptions);
    QCOMPARE(editor.selected(), expectedSelected);
    // Texts travel with their captions.
    for (int line = 0; line < editor.count(); ++line)
        QCOMPARE(editor.macroAt(line).text, QString(editor.macroAt(line).caption).replace('C', 'T'));
    // The position that was last is not cleared.
    QCOMPARE(table.at(count), (Macro{QStringLiteral("C%1").arg(count), QStringLiteral("T%1").arg(count)}));
}

void TestMacroListEditor::removeRefusesTheOnlyLine()
{
    MacroTable table = numberedTable(1);
    MacroListEditor editor(table, 1);
    // The query and the action must agree: at one line both say no, and count and macro stay as
    // they were.
    QVERIFY(!editor.canRemove());
    QVERIFY(!editor.remove());
    QCOMPARE(editor.count(), 1);
    QCOMPARE(table.at(1), (Macro{"C1", "T1"}));
}

void TestMacroListEditor::move_data()
{
    QTest::addColumn<int>("selected");
    // -1 is one line up and 1 is one line down. The moved column is the expected return value.
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("expectedCaptions");
    QTest::addColumn<int>("expectedSelected");

    QTest::newRow("down from the first") << 0 << 1 << true << QStringList{"C2", "C1", "C3"} << 1;
    QTest::newRow("up from the last") << 2 << -1 << true << QStringList{"C1", "C3", "C2"} << 1;
    // At either end a move is refused rather than wrapped round, so order and selection stay the
    // same.
    QTest::newRow("up from the first") << 0 << -1 << false << QStringList{"C1", "C2", "C3"} << 0;
    QTest::newRow("down from the last") << 2 << 1 << false << QStringList{"C1", "C2", "C3"} << 2;
}

void TestMacroListEditor::move()
{
    QFETCH(int, selected);
    QFETCH(int, step);
    QFETCH(bool, moved);
    QFETCH(QStringList, expectedCaptions);
    QFETCH(int, expectedSelected);

    MacroTable table = numberedTable(3);
    MacroListEditor editor(table, 3);
    QVERIFY(editor.select(selected));
    QCOMPARE(editor.move(step), moved);
    // These checks hold for refused moves too, which must leave no half-done swap behind.
    QCOMPARE(captions(editor), expectedCaptions);
    QCOMPARE(editor.selected(), expectedSelected);
    for (int line = 0; line < 3; ++line)
        QCOMPARE(editor.macroAt(line).text, QString(editor.macroAt(line).caption).replace('C', 'T'));
}

void TestMacroListEditor::addAppendsNewAndSelectsIt()
{
    MacroTable table = numberedTable(3);
    table.at(4) = Macro{"left over", "from before"};
    MacroListEditor editor(table, 3);
    QVERIFY(editor.add());
    QCOMPARE(editor.count(), 4);
    QCOMPARE(editor.selected(), 3);
    QCOMPARE(table.at(4), (Macro{"(New)", ""}));
}

void TestMacroListEditor::addStopsAtCapacity()
{
    // One below the limit, so the first add() fills the table and the second has no room.
    MacroTable table = numberedTable(MacroTable::Capacity - 1);
    MacroListEditor editor(table, MacroTable::Capacity - 1);
    QVERIFY(editor.canAdd());
    QVERIFY(editor.add());
    QCOMPARE(editor.count(), MacroTable::Capacity);
    QVERIFY(!editor.canAdd());
    QVERIFY(!editor.add());
    QCOMPARE(editor.count(), MacroTable::Capacity);
    // The refused add() leaves the selection on the last line.
    QCOMPARE(editor.selected(), MacroTable::Capacity - 1);

    // A count beyond the table is cut to what it holds.
    MacroListEditor tooMany(table, 150);
    QCOMPARE(tooMany.count(), MacroTable::Capacity);
}

void TestMacroListEditor::startsWithOneEmptyLineWhenNoneInUse()
{
    // Position 1 is filled beforehand to show that a count of 0 becomes one line and that this
    // line is reset, not taken over with C1.
    MacroTable table = numberedTable(2);
    MacroListEditor editor(table, 0);
    QCOMPARE(editor.count(), 1);
    QCOMPARE(editor.selected(), 0);
    QCOMPARE(table.at(1), Macro{});
}

void TestMacroListEditor::liveEditChangesOnlyTheSelectedPosition()
{
    MacroTable table = numberedTable(3);
    MacroListEditor editor(table, 3);
    QVERIFY(editor.select(1));
    editor.setSelectedCaption("new caption");
    editor.setSelectedText("");
    QCOMPARE(table.at(2), (Macro{"new caption", ""}));
    QCOMPARE(table.at(1), (Macro{"C1", "T1"}));
    QCOMPARE(table.at(3), (Macro{"C3", "T3"}));
    // With three lines the valid numbers are 0 to 2. A refused select() keeps the earlier
    // selection.
    QVERIFY(!editor.select(3));
    QCOMPARE(editor.selected(), 1);
}

// No application object is created, as these tests wait for no events. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestMacroListEditor)
#include "tst_macrolisteditor.moc"
