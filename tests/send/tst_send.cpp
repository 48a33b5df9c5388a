/*
 * Gives the tests their fixture helpers and the program its main, which starts without a GUI.
 */
#include "tst_send.h"

#include "filebytes.h"

#include <QTest>

void TestSend::init()
{
    QVERIFY(m_dir.isValid());
}

QString TestSend::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    // QVERIFY returns without a value, so it cannot be used in a function that returns a QString.
    if (!brindle::testing::WriteAll(path, bytes))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

QTEST_GUILESS_MAIN(TestSend)
