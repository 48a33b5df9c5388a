#include "platform/typedspans.h"

#include <QtTest>

#include <cstdint>
#include <vector>

using brindle::platform::TypedSpans;

class TypedSpansTest final : public QObject {
    Q_OBJECT

private slots:
    // Keys stamped inside a stretch of typing are ours, those of the pauses between
    // stretches and after the last one are the user's; the clock wraps after 2^32 ms.
    void tellsOursFromTheUsers_data()
    {
        QTest::addColumn<std::uint32_t>("base");
        QTest::newRow("mid-clock") << std::uint32_t(5'000'000);
        QTest::newRow("across the wrap") << std::uint32_t(0xffffffffu - 1'500);
    }
    void tellsOursFromTheUsers()
    {
        QFETCH(std::uint32_t, base);
        TypedSpans spans;
        spans.add(base + 1'000, base + 1'200); // a line
        spans.add(base + 1'200, base + 1'400); // the next, at once
        spans.add(base + 3'000, base + 3'050); // after a pause

        struct Case {
            std::uint32_t offset;
            bool ours;
        };
        const std::vector<Case> cases{{999, false},   {1'000, true},   {1'300, true}, {1'400, true},
                                      {1'401, false}, {2'999, false},  {3'000, true}, {3'050, true},
                                      {3'051, false}, {900'000, false}};
        for (const Case &c : cases)
            QVERIFY2(spans.contains(base + c.offset) == c.ours, qPrintable(QString::number(c.offset)));
    }

    void forgetsWhatIsLongPast()
    {
        TypedSpans spans;
        spans.add(1'000, 1'100);
        spans.add(2'000, 2'100);
        QVERIFY(spans.contains(1'050));
        spans.add(1'100 + TypedSpans::KeptFor + 1, 1'200 + TypedSpans::KeptFor);
        QVERIFY(!spans.contains(1'050));
        QVERIFY(spans.contains(2'050));
        QVERIFY(spans.contains(1'150 + TypedSpans::KeptFor));
    }
};

QTEST_APPLESS_MAIN(TypedSpansTest)
#include "tst_typedspans.moc"
