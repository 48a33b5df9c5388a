/*
 * Drives the address book's entry dialog as a user would and compares the book, the prompts and
 * the dialog's own state afterwards. Each test builds a rig holding a two-entry book, a hand-over
 * record and recording prompts, and passes all three to a dialog. The hand-over record decides
 * between adding and editing, so a test prepares it before it constructs the dialog. Button clicks
 * then either write to the rig's book or leave it as it was. The last test reads rendered pixels
 * instead, to judge how labels and notes line up.
 */
#include "bookrig.h"

#include "book/bookmodel.h"
#include "book/entrydialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace brindle::book;
using brindle::testing::RecordingPrompts;

namespace {

// Both icons differ from the 1 that a new entry starts with, so an edit that lost the icon would
// show up in the comparisons.
const QList<BookEntry> TwoEntries{
    {3, "Ann", "ann", "ann@mail", "cats"},
    {8, "Bob", "bob", "", "likes bikes"},
};

// The dialog works on the rig's own list and prompts, so a test declares the rig first and the
// dialog is destroyed before it.
struct DialogRig final {
    BookModel list;
    EntryHandOver handOver;
    RecordingPrompts prompts;

    DialogRig() { list.appendAll(TwoEntries); }

    void editRow(int row)
    {
        handOver.EditMode = true;
        handOver.EditEntry = list.entry(row);
        // Rows count from 0 and the hand-over position from 1: row 1, Bob, is handed over as
        // position 2.
        handOver.EditPosition = qint16(row + 1);
    }
};

// Sets as many boxes as there are texts, from the first on; with two texts, boxes 2 and 3 keep
// what the dialog put there.
void fill(EntryDialog &dialog, const QStringList &texts)
{
    for (int i = 0; i < texts.size(); ++i)
        dialog.Dat(i)->setText(texts.at(i));
}

void clickChooserItem(EntryDialog &dialog, int position)
{
    QListWidget *chooser = dialog.ICOChoose();
    QListWidgetItem *item = chooser->item(position - 1);
    // The click goes to a viewport coordinate, so an item further down the list has to be scrolled
    // into view before its rectangle is asked for.
    chooser->scrollToItem(item);
    QTest::mouseClick(chooser->viewport(), Qt::LeftButton, {}, chooser->visualItemRect(item).center());
}

} // namespace

class TestEntryDialog final : public QObject {
    Q_OBJECT
private slots:
    void refusesWhatTheBookCannotTake_data();
    void refusesWhatTheBookCannotTake();
    void addAppendsOneEntry();
    void blanksOnlyAreNotEmpty();
    void editChangesInPlace();
    void editShowsTheEntrysIcon();
    void peaceGivesIcon10();
    void cancelChangesNothing();
    void optionalNotesStandOnTheirLabelsLine();
};

void TestEntryDialog::refusesWhatTheBookCannotTake_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");

    // The name and address rows each leave one required box empty and fill the rest, so the
    // message can come from that box alone. The quote rows leave the mail empty, which is no
    // reason for a refusal.
    QTest::newRow("empty name") << QStringList{"", "dora", "d@mail", "x"} << EntryDialog::FillInMessage;
    QTest::newRow("empty address") << QStringList{"Dora", "", "d@mail", "x"} << EntryDialog::FillInMessage;
    QTest::newRow("quote in name") << QStringList{"Do\"ra", "dora", "", ""} << EntryDialog::QuoteMessage;
    QTest::newRow("quote in other") << QStringList{"Dora", "dora", "", "\""} << EntryDialog::QuoteMessage;
}

void TestEntryDialog::refusesWhatTheBookCannotTake()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, message);

    // A refusal has to work alike for a new entry and for an existing one; each pass gets a fresh
    // rig so that the recorded prompts start empty.
    for (bool editing : {false, true}) {
        DialogRig rig;
        if (editing)
            rig.editRow(0);
        EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
        dialog.show();
        fill(dialog, texts);
        dialog.Add()->click();
        // Comparing the whole list also proves that one click gives one message, not one for each
        // faulty box.
        QCOMPARE(rig.prompts.criticals, QStringList{message});
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // not closed by OK
        QCOMPARE(rig.list.entries(), TwoEntries);
        // What was typed must survive the refusal, so that the user can correct it.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(dialog.Dat(i)->text(), texts.at(i));
    }
}

void TestEntryDialog::addAppendsOneEntry()
{
    DialogRig rig;
    EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
    for (int i = 0; i < 4; ++i)
        QVERIFY(dialog.Dat(i)->text().isEmpty());
    QCOMPARE(dialog.ICOChoose()->currentRow(), 0);
    fill(dialog, {"Dora", "dora", "", ""});
    dialog.Add()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The new entry gets icon 1 because the chooser starts on row 0, and it goes behind the two
    // existing ones, as row 2.
    QCOMPARE(rig.list.entries(), (TwoEntries + QList<BookEntry>{{1, "Dora", "dora", "", ""}}));
    QCOMPARE(dialog.writtenRow(), 2);
    QVERIFY(rig.prompts.criticals.isEmpty());
}

void TestEntryDialog::blanksOnlyAreNotEmpty()
{
    DialogRig rig;
    EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
    fill(dialog, {"   ", " "});
    dialog.Add()->click();
    // The check for empty boxes does not trim: three spaces pass as a name and are stored as three
    // spaces.
    QVERIFY(rig.prompts.criticals.isEmpty());
    QCOMPARE(rig.list.count(), 3);
    QCOMPARE(rig.list.entry(2).name, QStringLiteral("   "));
}

void TestEntryDialog::editChangesInPlace()
{
    DialogRig rig;
    rig.editRow(1);
    EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
    QCOMPARE(dialog.Dat(0)->text(), QStringLiteral("Bob"));
    QCOMPARE(dialog.Dat(3)->text(), QStringLiteral("likes bikes"));
    fill(dialog, {"Robert", "rob"});
    dialog.Add()->click();
    // Only name and address were retyped. Icon 8 and the notes come from the edited entry, and the
    // count stays at two because the row is replaced.
    QCOMPARE(rig.list.entries(), (QList<BookEntry>{TwoEntries[0], {8, "Robert", "rob", "", "likes bikes"}}));
}

void TestEntryDialog::editShowsTheEntrysIcon()
{
    DialogRig rig;
    rig.editRow(1); // icon 8
    EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
    QCOMPARE(dialog.previewIcon(), 8);
    // Icon numbers start at 1 and chooser rows at 0, so icon 8 sits on row 7.
    QCOMPARE(dialog.ICOChoose()->currentRow(), 7);
    QVERIFY(dialog.ICOChoose()->item(7)->isSelected());
    QCOMPARE(dialog.ICOChoose()->item(7)->text(), QStringLiteral("Beavis"));
}

void TestEntryDialog::peaceGivesIcon10()
{
    DialogRig rig;
    EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
    dialog.show();
    // The later click is aimed by coordinates, which need a window that is laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.ICOChoose()->count(), 10);
    QCOMPARE(dialog.ICOChoose()->item(9)->text(), QStringLiteral("Peace"));
    QCOMPARE(dialog.previewIcon(), 1);
    clickChooserItem(dialog, 10);
    QCOMPARE(dialog.previewIcon(), 10);
    fill(dialog, {"Dora", "dora"});
    dialog.Add()->click();
    QCOMPARE(rig.list.entry(2).icon, 10);
}

void TestEntryDialog::cancelChangesNothing()
{
    DialogRig rig;
    rig.editRow(0);
    EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    fill(dialog, {"Changed", "changed", "c", "c"});
    // The icon is changed as well as the texts, so Cancel has to drop both.
    clickChooserItem(dialog, 5);
    dialog.Nope()->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(rig.list.entries(), TwoEntries);
    // No row was written, which -1 reports; a saved new entry gives its row, as 2 does above.
    QCOMPARE(dialog.writtenRow(), -1);
}

// As drawn: "(opt.)" a space's width after its label, and the bottoms of the letters of
// the two on one row (told with letters that have no descenders).
void TestEntryDialog::optionalNotesStandOnTheirLabelsLine()
{
    DialogRig rig;
    EntryDialog dialog(rig.list, rig.handOver, rig.prompts);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto labels = dialog.findChildren<QLabel *>(QStringLiteral("Label1"));
    const auto notes = dialog.findChildren<QLabel *>(QStringLiteral("Label2"));
    QCOMPARE(notes.size(), qsizetype(2));
    // Grows a rectangle around the pixels darker than mid grey. Its edges are those of the drawn
    // letters, not of the label widget with its margins.
    const auto inkIn = [](const QImage &image, const QRect &area) {
        QRect ink;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };
    const auto place = [&dialog](const QLabel *label) {
        return QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size());
    };
    for (const QLabel *note : notes) {
        const QLabel *label = nullptr;
        // A note belongs to the label whose index is two higher: note 0 goes with label 2.
        for (const QLabel *l : labels)
            if (l->property("index").toInt() == note->property("index").toInt() + 2)
                label = l;
        QVERIFY(label);
        QImage image = dialog.grab().toImage();
        // Counts the blank columns between the two: ink ending in column 40 and starting again in
        // column 45 leaves 45 - 40 - 1 = 4.
        const int gap = inkIn(image, place(note)).left() - inkIn(image, place(label)).right() - 1;
        QVERIFY2(gap >= note->fontMetrics().horizontalAdvance(u' ') - 1,
                 qPrintable(QStringLiteral("%1: %2 pixels").arg(label->text()).arg(gap)));
    }
    // The brackets and the p of the real note reach below the line the letters stand on, so both
    // texts are replaced before the bottoms are compared.
    for (QLabel *label : labels)
        label->setText(QStringLiteral("HHxH"));
    for (QLabel *note : notes)
        note->setText(QStringLiteral("HHx"));
    // Lets the layout and paint work caused by the new texts run before the picture is taken.
    QCoreApplication::processEvents();
    const QImage image = dialog.grab().toImage();
    for (const QLabel *note : notes) {
        const QLabel *label = nullptr;
        for (const QLabel *l : labels)
            if (l->property("index").toInt() == note->property("index").toInt() + 2)
                label = l;
        const int labelLine = inkIn(image, place(label)).bottom();
        const int noteLine = inkIn(image, place(note)).bottom();
        QVERIFY2(std::abs(labelLine - noteLine) <= 1,
                 qPrintable(QStringLiteral("label on row %1, note on row %2").arg(labelLine).arg(noteLine)));
    }
}

QTEST_MAIN(TestEntryDialog)
#include "tst_entrydialog.moc"
