#include "platform/x11/sparekeypool.h"

#include <QtTest>

using brindle::platform::SpareKeyPool;

namespace {

// A pool written as text: one letter a slot ('.' = free), each letter one character.
SpareKeyPool poolOf(const QString &places)
{
    std::vector<SpareKeyPool::Slot> out;
    for (int i = 0; i < places.size(); ++i)
        out.push_back(
            SpareKeyPool::Slot{10 + i, 0, places[i] == QLatin1Char('.') ? 0u : places[i].unicode()});
    return SpareKeyPool(std::move(out));
}

std::vector<SpareKeyPool::Symbol> symbolsOf(const QString &text)
{
    std::vector<SpareKeyPool::Symbol> out;
    for (QChar c : text)
        out.push_back(c.unicode());
    return out;
}

QString textOf(const SpareKeyPool &pool)
{
    QString out;
    for (const SpareKeyPool::Slot &s : pool.all())
        out += s.bound ? QChar(char16_t(s.bound)) : QLatin1Char('.');
    return out;
}

} // namespace

class TestSpareKeyPool final : public QObject {
    Q_OBJECT

private slots:
    void planBindsWhatComesSoonest_data();
    void planBindsWhatComesSoonest();
    void planFreeLeavesBoundSlotsAlone();
    void changesNeededForATextMatchTheFewestPossible();
};

void TestSpareKeyPool::planBindsWhatComesSoonest_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("coming");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("rebound");

    QTest::newRow("free slots first, in order") << "..."
                                                << "ABAC"
                                                << "ABC" << 3;
    QTest::newRow("as many as fit, soonest first") << ".."
                                                   << "ABCA"
                                                   << "AB" << 2;
    QTest::newRow("nothing missing: no change") << "AB."
                                                << "BABA"
                                                << "AB." << 0;
    QTest::newRow("a free slot before a bound one") << "AB."
                                                    << "C"
                                                    << "ABC" << 1;
    // Least recent use would give up A, typed before B; A is needed again first.
    QTest::newRow("the one needed last gives way") << "AB"
                                                   << "CAB"
                                                   << "AC" << 1;
    QTest::newRow("only as many give way as are missing") << "ABC"
                                                          << "DB"
                                                          << "DBC" << 1;
    // A comes after E to H, so its slot is the last to be taken.
    QTest::newRow("one change binds every slot it can") << "ABCD"
                                                        << "EFGHA"
                                                        << "HEFG" << 4;
    QTest::newRow("kept slots stay where they are") << "ABCD"
                                                    << "DxCy"
                                                    << "xyCD" << 2;
}

void TestSpareKeyPool::planBindsWhatComesSoonest()
{
    QFETCH(QString, before);
    QFETCH(QString, coming);
    QFETCH(QString, after);
    QFETCH(int, rebound);
    SpareKeyPool pool = poolOf(before);
    const auto rebinds = pool.plan(symbolsOf(coming));
    QCOMPARE(int(rebinds.size()), rebound);
    pool.apply(rebinds);
    QCOMPARE(textOf(pool), after);
    // Whatever comes first, up to the pool's size, is bound.
    QSet<QChar> first;
    for (QChar c : coming)
        if (first.size() < int(pool.size()))
            first.insert(c);
    for (QChar c : first)
        QVERIFY2(pool.find(c.unicode()) >= 0, qPrintable(QString(c)));
}

void TestSpareKeyPool::planFreeLeavesBoundSlotsAlone()
{
    SpareKeyPool pool = poolOf(QStringLiteral("A.B."));
    const auto rebinds = pool.planFree(symbolsOf(QStringLiteral("CACDE")));
    pool.apply(rebinds);
    QCOMPARE(textOf(pool), QStringLiteral("ACBD"));
    QVERIFY(pool.planFree(symbolsOf(QStringLiteral("XYZ"))).empty());
}

// Typing a text slot by slot as the injector does: a change whenever a character is not
// bound. The count equals the least possible, the number of stretches of the text with no
// more distinct characters than slots; the least-recently-used choice needs many more.
void TestSpareKeyPool::changesNeededForATextMatchTheFewestPossible()
{
    std::vector<SpareKeyPool::Symbol> text;
    std::uint32_t state = 15;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t r = (state >> 8) % 1000;
        text.push_back(0x4e00 + (r < 500 ? r % 20 : r)); // a few common, many rare
    }
    constexpr int Slots = 16;
    SpareKeyPool pool{std::vector<SpareKeyPool::Slot>(Slots)};
    int changes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pool.find(text[i]) >= 0)
            continue;
        ++changes;
        pool.apply(
            pool.plan(std::vector<SpareKeyPool::Symbol>(text.begin() + std::ptrdiff_t(i), text.end())));
        QVERIFY(pool.find(text[i]) >= 0);
    }
    int fewest = 1;
    QSet<SpareKeyPool::Symbol> stretch;
    for (SpareKeyPool::Symbol s : text) {
        if (!stretch.contains(s) && stretch.size() == Slots) {
            ++fewest;
            stretch.clear();
        }
        stretch.insert(s);
    }
    QCOMPARE(changes, fewest);
}

QTEST_GUILESS_MAIN(TestSpareKeyPool)
#include "tst_sparekeypool.moc"
