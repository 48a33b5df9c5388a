#include "sendrig.h"
#include "tst_send.h"

#include <QTest>

using namespace brindle;

void TestSend::activatesTarget_data()
{
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("takesFocus");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("calls");

    QTest::newRow("visible: raised") << "PowWow" << false << false << true << true
                                     << "find PowWow|raise|wait";
    QTest::newRow("visible maximised: raised, not restored")
        << "PowWow" << false << true << true << true << "find PowWow|raise|wait";
    QTest::newRow("minimised from maximised: back maximised")
        << "PowWow" << true << true << true << true << "find PowWow|restore maximized|wait";
    QTest::newRow("minimised from normal: back normal")
        << "PowWow" << true << false << true << true << "find PowWow|restore normal|wait";
    QTest::newRow("not running") << "" << false << false << true << false << "find PowWow";
    QTest::newRow("title only begins with the target")
        << "PowWow [Personal Communicator]" << false << false << true << false << "find PowWow";
    QTest::newRow("focus never arrives, asked for four times")
        << "PowWow" << false << false << false << false
        << "find PowWow|raise|wait|raise|wait|raise|wait|raise|wait";
}

void TestSend::activatesTarget()
{
    QFETCH(QString, windowTitle);
    QFETCH(bool, minimized);
    QFETCH(bool, maximized);
    QFETCH(bool, takesFocus);
    QFETCH(bool, result);
    QFETCH(QString, calls);

    testing::ScriptedWindowSystem windows;
    core::AppSettings settings;
    settings.Target = QStringLiteral("PowWow");
    if (!windowTitle.isEmpty()) {
        auto &w = windows.windows[windows.add(windowTitle.toStdString())];
        w.minimized = minimized;
        w.maximized = maximized;
        w.takesFocus = takesFocus;
    }
    send::TargetActivation activation(windows, settings);

    QCOMPARE(activation.ActivateTarget(), result);
    QStringList log;
    for (const auto &entry : windows.log)
        log << QString::fromStdString(entry);
    QCOMPARE(log.join(u'|'), calls);
}
