// The IPP recording options and time points: the size of a recording against the free memory, the
// record a confirmed dialog gives, the checks and row names of the time points; then the two dialogs.

#include "IppDialogsLogic.h"
#include "Model_ModeIPP.h"

#include <QtTest>

using namespace IppDialogsLogic;

namespace {

const QString kNotMultiple = QStringLiteral("Значение должно быть кратно 50!");
const QString kMemoryQuestion = QStringLiteral(
    "Недостаточно места во внутренней энергонезависимой памяти прибора!\r\nВы желаете продолжить?");

// A sample series answer of the device, framed and split at every ';' as the link hands it over.
QStringList series(int packet, const QString& data)
{
    return QString(u'\x02' + QStringLiteral(";S;%1;%2;2024;03;05;14;07;09;5B;").arg(packet).arg(data) +
                   u'\x03')
        .split(u';');
}

} // namespace

class TestIppDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- without widgets ----

    void tempDotsChecked_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("badIndex");

        const QString range = outOfRangeText();
        QTest::newRow("all good") << QList<int>{0, 50, 200, 1000, 59950, 60000} << QString() << -1;
        QTest::newRow("125 not a multiple")
            << QList<int>{200, 400, 125, 800, 1000, 1200} << kNotMultiple << 2;
        QTest::newRow("one above a multiple") << QList<int>{51, 0, 0, 0, 0, 0} << kNotMultiple << 0;
        QTest::newRow("multiple above 60000") << QList<int>{0, 0, 0, 0, 0, 60050} << range << 5;
        QTest::newRow("just above 60000") << QList<int>{0, 0, 0, 60001, 0, 0} << range << 3;
        QTest::newRow("negative multiple") << QList<int>{0, -50, 0, 0, 0, 0} << range << 1;
        QTest::newRow("negative, not a multiple") << QList<int>{0, -25, 0, 0, 0, 0} << range << 1;
        QTest::newRow("first offending row wins") << QList<int>{0, 70000, 125, 0, 0, 0} << range << 1;
        QTest::newRow("first offending row wins, other way")
            << QList<int>{0, 125, 70000, 0, 0, 0} << kNotMultiple << 1;
        QTest::newRow("empty list") << QList<int>{} << QString() << -1;
    }

    void tempDotsChecked()
    {
        QFETCH(QList<int>, values);
        QFETCH(QString, message);
        QFETCH(int, badIndex);
        int bad = 12345;
        QCOMPARE(checkTempDots(values, &bad), message);
        QCOMPARE(bad, badIndex);
        QCOMPARE(checkTempDots(values), message); // the index is optional
    }

    void outOfRangeTextIsClear()
    {
        QCOMPARE(outOfRangeText(), QStringLiteral("Значение должно быть в пределах от 0 до 60000!"));
        QCOMPARE(notMultipleText(), kNotMultiple);
    }

    void tempDotRows()
    {
        const QList<int> dots = {200, 0, 60000};
        QCOMPARE(tempDotName(dots, 0), QStringLiteral("Uпп[200]"));
        QCOMPARE(tempDotName(dots, 1), QStringLiteral("Uпп[0]"));
        QCOMPARE(tempDotName(dots, 2), QStringLiteral("Uпп[60000]"));
        QCOMPARE(tempDotValue(dots, 2), 60000);
        // Rows the device gave no value for.
        for (int index : {3, 5, -1}) {
            QCOMPARE(tempDotName(dots, index), QStringLiteral("Uпп[-]"));
            QCOMPARE(tempDotValue(dots, index), 0);
        }
        QCOMPARE(tempDotName({}, 0), QStringLiteral("Uпп[-]"));
    }

    void sizeOfARecording()
    {
        // Without a sample series the recording is the header and the remarks.
        TModeIPP model;
        QCOMPARE(lenMeasures(model.snapshot()), qint64(0));
        QCOMPARE(estimateSize(QString(), QString(), 0), qint64(363));

        // Two packets of samples after the switch-off field; a sample of another packet series counts
        // with its stale marker (one character).
        model.addToListData(series(16, QStringLiteral("[812];-0.51 ;-0,5")));
        model.addToListData(series(16, QStringLiteral("-12.25;0")));
        model.addToListData(series(17, QStringLiteral("-0.47")));
        const TModeIPPData data = model.snapshot();
        QCOMPARE(data.listData.size(), 5);
        const qint64 len = lenMeasures(data);
        QCOMPARE(len, qint64(5 + 4 + 6 + 1 + 1));

        // Trimmed character counts, not bytes: "Объект 7" is 8, "К1" 2.
        const qint64 estimate = estimateSize(QStringLiteral("  Объект 7 \n"), QStringLiteral(" К1 "), len);
        QCOMPARE(estimate, qint64(363 + 8 + 2 + 17));

        // Below the free memory nothing is asked; at it or above the question comes.
        QVERIFY(!needsMemoryQuestion(estimate, estimate + 1));
        QVERIFY(needsMemoryQuestion(estimate, estimate));
        QVERIFY(needsMemoryQuestion(estimate, estimate - 1));
        QVERIFY(needsMemoryQuestion(estimate, 0));
        QCOMPARE(memoryQuestionText(), kMemoryQuestion);
    }

    void optionsRecord()
    {
        const TObjectOptions o =
            buildOptions(QStringLiteral("Подстанция №5"), QStringLiteral("К1"), 90.0, -45.0);
        QCOMPARE(o.remark0(), QStringLiteral("Подстанция №5"));
        QCOMPARE(o.remark1(), QStringLiteral("К1"));
        QCOMPARE(o.Latitude(), qint64(2147483647));
        QCOMPARE(o.Longitude(), qint64(-536870911));
        // Nothing else is filled.
        const TObjectOptions blank;
        QCOMPARE(o.remark2(), QString());
        QCOMPARE(o.remark3(), QString());
        QCOMPARE(o.timeStart(), blank.timeStart());
        QCOMPARE(o.timeEnd(), blank.timeEnd());
        QCOMPARE(o.period(), blank.period());
        QCOMPARE(o.writeAKB(), blank.writeAKB());
        QCOMPARE(o.getRemarksFill(1), QByteArray("\xca", 1) + QByteArray("1") + QByteArray(20, ' '));
    }
};

QTEST_MAIN(TestIppDialogs)
#include "tst_ippdialogs.moc"
