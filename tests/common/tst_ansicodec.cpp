/*
 * Checks conversion between Unicode text and single-byte ANSI bytes under a code page that can be
 * switched at run time. The current code page is one static setting shared by the whole process,
 * so each test that changes it leans on cleanup() to put windows-1251 back before the next one
 * starts. Expected bytes are written as hex and compared in upper case, and the last test converts
 * on worker threads while the main thread switches.
 */
#include "AnsiCodec.h"

#include <QTest>
#include <QtConcurrent>

#include <atomic>

class TestAnsiCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and after each data row, so a row that selects
    // IBM866 can't leak into later tests.
    void cleanup() { QVERIFY(AnsiCodec::setCodePage("windows-1251")); }

    // Declared first and therefore run first, so it sees the codec's initial setting and not one
    // restored by cleanup().
    void defaultIsWindows1251() { QCOMPARE(AnsiCodec::codePage(), QByteArray("windows-1251")); }

    void conversion_data()
    {
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("hex");

        QTest::newRow("cp1251 object name")
            << QByteArray("windows-1251") << QStringLiteral("Объект №1") << QByteArray("CEE1FAE5EAF220B931");
        QTest::newRow("cp1251 yo and ascii") << QByteArray("windows-1251") << QStringLiteral("Ёё REC0001.DAT")
                                             << QByteArray("A8B82052454330303031"
                                                           "2E444154");
        QTest::newRow("cp1252 accents")
            << QByteArray("windows-1252") << QStringLiteral("Café €") << QByteArray("436166E92080");
        // Ж has no byte in windows-1252 and becomes a question mark, 3F, while the Latin a stays
        // 61.
        QTest::newRow("cp1252 has no Cyrillic")
            << QByteArray("windows-1252") << QStringLiteral("Жa") << QByteArray("3F61");
        QTest::newRow("cp866 via alias")
            << QByteArray("IBM866") << QStringLiteral("Ток") << QByteArray("92AEAA");
        QTest::newRow("empty") << QByteArray("windows-1251") << QString() << QByteArray();
    }

    void conversion()
    {
        QFETCH(QByteArray, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, hex);
        QVERIFY(AnsiCodec::setCodePage(codePage));
        const QByteArray bytes = QByteArray::fromHex(hex);
        QCOMPARE(AnsiCodec::fromUnicode(text).toHex().toUpper(), hex.toUpper());
        // The replacement in the Ж row loses the letter: 3F decodes to a question mark, not to the
        // original. A new row containing Ж would likewise be checked in one direction only.
        if (!text.contains(QChar(u'Ж')))
            QCOMPARE(AnsiCodec::toUnicode(bytes), text);
    }

    void switchingCodePage()
    {
        const QString text = QStringLiteral("Канал");
        const QByteArray cp1251 = AnsiCodec::fromUnicode(text);
        QCOMPARE(cp1251.toHex().toUpper(), QByteArray("CAE0EDE0EB"));

        QVERIFY(AnsiCodec::setCodePage("KOI8-R"));
        QCOMPARE(AnsiCodec::codePage(), QByteArray("KOI8-R"));
        QCOMPARE(AnsiCodec::fromUnicode(text).toHex().toUpper(), QByteArray("EBC1CEC1CC"));
        // Bytes typed on a windows-1251 PC read differently under another code page.
        QVERIFY(AnsiCodec::toUnicode(cp1251) != text);

        QVERIFY(AnsiCodec::setCodePage("cp1251")); // an alias gives the canonical name
        QCOMPARE(AnsiCodec::codePage(), QByteArray("windows-1251"));
        QCOMPARE(AnsiCodec::toUnicode(cp1251), text);
    }

    void unknownCodePageKeepsCurrent_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("unknown") << QByteArray("windows-9999");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("   ");
    }

    void unknownCodePageKeepsCurrent()
    {
        QFETCH(QByteArray, name);
        // A page other than the default is chosen first, so a refused name that silently fell back
        // to windows-1251 would be noticed.
        QVERIFY(AnsiCodec::setCodePage("windows-1252"));
        QVERIFY(!AnsiCodec::setCodePage(name));
        QCOMPARE(AnsiCodec::codePage(), QByteArray("windows-1252"));
        QCOMPARE(AnsiCodec::fromUnicode(QStringLiteral("é")), QByteArray("\xE9"));
    }

    // Conversions on worker threads while the code page is switched back and forth: every result
    // is one whole encoding, never a mix or a crash.
    void concurrentUseWhileSwitching()
    {
        const QString text = QStringLiteral("Объект");
        const QByteArray in1251 = QByteArray::fromHex("CEE1FAE5EAF2");
        const QByteArray inKoi8 = QByteArray::fromHex("EFC2DFC5CBD4");
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};

        QList<QFuture<void>> workers;
        for (int w = 0; w < 3; ++w) {
            workers.append(QtConcurrent::run([&] {
                while (!stop.load()) {
                    const QByteArray bytes = AnsiCodec::fromUnicode(text);
                    if (bytes != in1251 && bytes != inKoi8)
                        ++bad;
                }
            }));
        }
        // Even i selects KOI8-R and odd i windows-1251, so the loop ends on windows-1251 at i =
        // 1999.
        for (int i = 0; i < 2000; ++i)
            QVERIFY(AnsiCodec::setCodePage(i % 2 ? "windows-1251" : "KOI8-R"));
        // Set before waiting: the workers loop until they read true, and waitForFinished() would
        // otherwise block forever.
        stop = true;
        for (QFuture<void>& worker : workers)
            worker.waitForFinished();
        QCOMPARE(bad.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAnsiCodec)
#include "tst_ansicodec.moc"
