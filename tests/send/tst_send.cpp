#include "tst_send.h"

#include <QFile>
#include <QTest>

void TestSend::init()
{
    QVERIFY(m_dir.isValid());
}

QString TestSend::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

QTEST_GUILESS_MAIN(TestSend)
