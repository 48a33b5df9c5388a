/*
 * Checks the two ready-made text blocks, the bio and the spread block, first as key strings and
 * then as the keys a SendRig records. The bio is filled from a SettingsStore, with a default for
 * each value that is not stored. Each test uses its own file under m_dir, so values saved by one
 * do not reach another.
 */
#include "core/settingsstore.h"
#include "send/cannedblocks.h"
#include "sendrig.h"
#include "tst_send.h"

#include <QTest>

using namespace brindle;
using testing::describe;
using testing::describeKeys;

namespace {

// Eight lines, each closed by {ENTER}. Labels are padded to five characters so that the colons
// line up.
const QString DefaultBio = QStringLiteral("----------------------------------------{ENTER}"
                                          " Name: Bob{ENTER}"
                                          "  Sex: Oddball{ENTER}"
                                          "  Age: 16{ENTER}"
                                          " BDay: Unknown{ENTER}"
                                          "  Loc: Realms of the Internet{ENTER}"
                                          "Hobby: Windows 95{ENTER}"
                                          "----------------------------------------{ENTER}");

} // namespace

void TestSend::quickBioWithEmptyStoreTypesDefaults()
{
    // Nothing is saved to this file, so every value falls back to its default.
    core::SettingsStore store(m_dir.filePath(QStringLiteral("empty.conf")));
    QCOMPARE(send::CannedBlocks::QuickBioKeys(store), DefaultBio);

    testing::SendRig rig;
    send::CannedBlocks(rig.keys, store).SendQuickBio();
    QCOMPARE(rig.typed(), describeKeys(DefaultBio));
    // The whole bio goes out as one typed call, not line by line.
    QCOMPARE(rig.injector.calls.size(), std::size_t(1));
}

void TestSend::quickBioTypesStoredValuesLiterally_data()
{
    // The key is the name in the store, which can differ from the label typed: Location appears as
    // Loc, Birthday as BDay.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("line");

    // Characters with a meaning in key strings are wrapped in braces, so "(" becomes {(} and is
    // typed as itself.
    QTest::newRow("parentheses") << "Location"
                                 << "Rome (Italy)"
                                 << "  Loc: Rome {(}Italy{)}{ENTER}";
    QTest::newRow("caret typed as a caret") << "Hobby"
                                            << "x^y"
                                            << "Hobby: x{^}y{ENTER}";
    // A stored empty value is not a missing one: the default Bob must not come back.
    QTest::newRow("present but empty: label alone") << "Name"
                                                    << ""
                                                    << " Name: {ENTER}";
    // One blank belongs to the label and two to the value, which makes three before 30.
    QTest::newRow("blanks kept") << "Age"
                                 << "  30 "
                                 << "  Age:   30 {ENTER}";
    QTest::newRow("comma and braces") << "Birthday"
                                      << "May 1, {1990}"
                                      << " BDay: May 1, {{}1990{}}{ENTER}";
}

void TestSend::quickBioTypesStoredValuesLiterally()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, line);

    core::SettingsStore store(m_dir.filePath(QStringLiteral("bio-%1.conf").arg(QTest::currentDataTag())));
    store.save(QStringLiteral("Personal"), key, value);

    const QString keys = send::CannedBlocks::QuickBioKeys(store);
    QVERIFY2(keys.contains(line), qPrintable(keys));
    // Still eight Enters, so the value neither added nor swallowed a line. A string that fails to
    // parse becomes "ERROR" and counts none.
    QCOMPARE(describeKeys(keys).count(QStringLiteral("<Enter>")), 8);
}

void TestSend::quickBioReadsTheStoreAtEachUse()
{
    core::SettingsStore store(m_dir.filePath(QStringLiteral("each-use.conf")));
    testing::SendRig rig;
    send::CannedBlocks blocks(rig.keys, store);

    blocks.SendQuickBio();
    // Saved between two sends of the same blocks object, so values remembered from the first send
    // would show up as Bob again.
    store.save(QStringLiteral("Personal"), QStringLiteral("Name"), QStringLiteral("Ann"));
    blocks.SendQuickBio();

    QCOMPARE(rig.injector.calls.size(), std::size_t(2));
    QCOMPARE(describe(rig.injector.calls[0]), describeKeys(DefaultBio));
    // Works on a copy, because replace changes the string it is called on.
    QCOMPARE(describe(rig.injector.calls[1]),
             describeKeys(
                 QString(DefaultBio).replace(QStringLiteral(" Name: Bob"), QStringLiteral(" Name: Ann"))));
}

void TestSend::spreadBlockLayout()
{
    const QString frame = QString(35, u'-') + QStringLiteral("{ENTER}");
    // The body ends its lines with ~ and the frame with {ENTER}. Both type Enter, but the string
    // comparison below tells them apart.
    const QString expected = frame +
                             QStringLiteral("             BRINDLE DECK~"
                                            "                 by~"
                                            "           The Brindle Deck Team~"
                                            "         team@brindledeck.example~"
                                            "~"
                                            "https://brindledeck.example/~") +
                             frame;
    QCOMPARE(send::CannedBlocks::SpreadBlockKeys(), expected);

    core::SettingsStore store(m_dir.filePath(QStringLiteral("spread.conf")));
    testing::SendRig rig;
    send::CannedBlocks(rig.keys, store).SendSpreadBlock();
    QCOMPARE(rig.injector.calls.size(), std::size_t(1));
    QCOMPARE(rig.typed(), describeKeys(expected));
    QVERIFY(rig.typed().endsWith(QStringLiteral("<Enter>")));
}
