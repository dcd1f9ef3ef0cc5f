// The coefficient computation on worked ranges: averages chosen so that the fit, the windows and the
// search's rules give known coefficients.
#include "CalibrationCalc.h"

#include <QTest>

#include <cmath>

namespace {

using Averages = QList<double>; // +pred, +0.1, 0, -0.1, -pred

constexpr int kVoltN = 20;
constexpr int kAmpN = 7;

TCalibrationSettings settings()
{
    TCalibrationSettings s;
    s.dot_count = kVoltN;
    s.dot_count_ampere = kAmpN;
    return s;
}

// Feeds the averages as sums of n readings, one point at a time; the fifth result.
TCalcResult run(TCalibrationCalc& calc, const Averages& a, const TCalcParams& p)
{
    TCalcResult r;
    for (int i = 0; i < a.size(); ++i) {
        r = calc.addPoint(a[i] * p.n, p);
        if (i < 4 && r.code != 0)
            qWarning("point %d gave %d", i, r.code);
    }
    return r;
}

// The worked voltage range: P0 = M0 = 10000, an exact fit at h = 32768.
const Averages kVolt{6443, 30135.5, 32768, 35400.5, 59093};

} // namespace

class TestCalibrationCalc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void params()
    {
        const TCalibrationSettings defaults;
        const TCalcParams v = TCalcParams::voltageParams(defaults);
        QCOMPARE((QList<int>{v.z0, v.z1, v.c0, v.c1, v.D, v.D0, v.E, v.n}),
                 (QList<int>{32668, 32868, 9700, 10300, 22, 5, 200, 20}));
        QCOMPARE(v.X, 10000.0);
        QCOMPARE(v.Y, 1000.0);
        QVERIFY(v.voltage);
        const TCalcParams a = TCalcParams::currentParams(defaults);
        QCOMPARE((QList<int>{a.z0, a.z1, a.c0, a.c1, a.D, a.D0, a.E, a.n}),
                 (QList<int>{32668, 32868, 32000, 34000, 22, 5, 200, 20}));
        QCOMPARE(a.X, 30000.0);
        QCOMPARE(a.Y, 3000.0);
        QVERIFY(!a.voltage);

        // Every setting lands in its own field.
        TCalibrationSettings s;
        s.dot_count = 11;
        s.dot_count_ampere = 12;
        s.V_CAL0MIN = 1, s.V_CAL0MAX = 2, s.V_CALMIN = 3, s.V_CALMAX = 4;
        s.V_CALMINMAXDELTA = 5, s.V_CALMINMAXDELTA0 = 6, s.V_CALMAXERROR = 7;
        s.A_CAL0MIN = 8, s.A_CAL0MAX = 9, s.A_mK = 2;
        s.A_CALMINMAXDELTA = 13, s.A_CALMINMAXDELTA0 = 14, s.A_CALMAXERROR = 15;
        const TCalcParams v2 = TCalcParams::voltageParams(s);
        QCOMPARE((QList<int>{v2.z0, v2.z1, v2.c0, v2.c1, v2.D, v2.D0, v2.E, v2.n}),
                 (QList<int>{32767, 32770, 9997, 10004, 5, 6, 7, 11}));
        const TCalcParams a2 = TCalcParams::currentParams(s);
        QCOMPARE((QList<int>{a2.z0, a2.z1, a2.c0, a2.c1, a2.D, a2.D0, a2.E, a2.n}),
                 (QList<int>{32760, 32777, 6400, 6800, 13, 14, 15, 12}));
        QCOMPARE(a2.X, 6000.0);
        QCOMPARE(a2.Y, 600.0);
    }

    void ranges_data()
    {
        QTest::addColumn<bool>("voltage");
        QTest::addColumn<Averages>("averages");
        QTest::addColumn<int>("maxError"); // E; 0: the default
        QTest::addColumn<int>("code");
        QTest::addColumn<qint64>("zero");
        QTest::addColumn<qint64>("plus");
        QTest::addColumn<qint64>("minus");

        QTest::newRow("voltage exact")
            << true << kVolt << 0 << 1 << qint64(32768) << qint64(10000) << qint64(10000);
        QTest::newRow("current exact") << false << Averages{57068, 35198, 32768, 30338, 8468} << 0 << 1
                                       << qint64(32768) << qint64(32500) << qint64(32500);
        QTest::newRow("zero outside the window") << true << Averages{6443, 30135.5, 32500, 35400.5, 59093}
                                                 << 0 << 7 << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("zero above the window")
            << true << Averages{6443 + 101, 30135.5 + 101, 32869, 35400.5 + 101, 59093 + 101} << 0 << 7
            << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("zero at the window's edge")
            << true << Averages{6443 + 100, 30135.5 + 100, 32868, 35400.5 + 100, 59093 + 100} << 0 << 1
            << qint64(32868) << qint64(10000) << qint64(10000);
        // A span of 27140 gives P0 = trunc(263250000 / 27140) = 9699, below 9700; 27139 gives 9700.
        QTest::newRow("start slope 9699 rejected")
            << true << Averages{32768 - 27140, 32768 - 2714, 32768, 35400.5, 59093} << 0 << 7 << qint64(0)
            << qint64(0) << qint64(0);
        QTest::newRow("start slope 9700 searched")
            << true << Averages{32768 - 27139, 32768 - 2713.9, 32768, 35400.5, 59093} << 0 << 1
            << qint64(32768) << qint64(9700) << qint64(10000);
        QTest::newRow("minus start slope above the window")
            << true << Averages{6443, 30135.5, 32768, 32768 + 2555, 32768 + 25550} << 0 << 7 << qint64(0)
            << qint64(0) << qint64(0);
        // Symmetric about A0 = 32768.5: h = 32768 and h = 32769 give equal totals at the same distance;
        // the first one stays.
        QTest::newRow("equal totals at equal distance")
            << true << Averages{32768.5 - 26325, 32768.5 - 2632.5, 32768.5, 32768.5 + 2632.5, 32768.5 + 26325}
            << 0 << 1 << qint64(32768) << qint64(10000) << qint64(10000);
        // The -0.1 point is far off: no minus slope gets an error below 10000, the minus slope stays 0, and
        // only h = 32768 reaches a total of exactly 10000, equal to the starting best but closer to A0
        // than the starting 0.
        QTest::newRow("equal to the starting best, closer")
            << true << Averages{6443, 30135.5, 32768, 32768 - 40000, 59093} << 20000 << 1 << qint64(32768)
            << qint64(10000) << qint64(0);
        QTest::newRow("best equal to the error limit")
            << true << Averages{6443, 30135.5, 32768, 32768 - 40000, 59093} << 10000 << 7 << qint64(0)
            << qint64(0) << qint64(0);
        QTest::newRow("best just below the error limit")
            << true << Averages{6443, 30135.5, 32768, 32768 - 40000, 59093} << 10001 << 1 << qint64(32768)
            << qint64(10000) << qint64(0);
        // A zero point off by 2 and the range shifted with it: the zero follows.
        QTest::newRow("shifted zero") << true << Averages{6445, 30137.5, 32770, 35402.5, 59095} << 0 << 1
                                      << qint64(32770) << qint64(10000) << qint64(10000);
    }

    void ranges()
    {
        QFETCH(bool, voltage);
        QFETCH(Averages, averages);
        QFETCH(int, maxError);
        QFETCH(int, code);
        QFETCH(qint64, zero);
        QFETCH(qint64, plus);
        QFETCH(qint64, minus);

        TCalcParams p =
            voltage ? TCalcParams::voltageParams(settings()) : TCalcParams::currentParams(settings());
        if (maxError)
            p.E = maxError;
        TCalibrationCalc calc;
        const TCalcResult r = run(calc, averages, p);
        QCOMPARE(r.code, code);
        QCOMPARE(r.zero, zero);
        QCOMPARE(r.plus, plus);
        QCOMPARE(r.minus, minus);
        QVERIFY(r.logLine.startsWith(QLatin1String("ADC0=")));
        QCOMPARE(calc.count(), 0);
    }

    // Fewer than five points compute nothing; after a computation, accepted or not, the list starts over.
    void listLifecycle()
    {
        const TCalcParams p = TCalcParams::voltageParams(settings());
        TCalibrationCalc calc;
        for (int i = 0; i < 4; ++i) {
            const TCalcResult r = calc.addPoint(kVolt[i] * p.n, p);
            QCOMPARE(r.code, 0);
            QVERIFY(r.logLine.isEmpty());
            QCOMPARE(calc.count(), i + 1);
        }
        calc.reset();
        QCOMPARE(calc.count(), 0);
        QCOMPARE(run(calc, kVolt, p).code, 1); // the four points before the reset are gone

        // A rejected range empties the list too: the next five points are a range of their own.
        QCOMPARE(run(calc, Averages{6443, 30135.5, 32500, 35400.5, 59093}, p).code, 7);
        QCOMPARE(calc.count(), 0);
        const TCalcResult r = run(calc, kVolt, p);
        QCOMPARE(r.code, 1);
        QCOMPARE(r.zero, qint64(32768));
    }

    void logLine()
    {
        const TCalcParams p = TCalcParams::voltageParams(settings());
        TCalibrationCalc calc;
        QCOMPARE(run(calc, kVolt, p).logLine,
                 QStringLiteral("ADC0=32768[32668 32868] tempP=10000[9700 10300] tempM=10000[9700 10300] "
                                "ADC01=30135.5 ADC1=6443 ADCM01=35400.5 ADCM1=59093"));
        // %g: six significant digits, exponent form for large values; rejected ranges are logged too.
        QCOMPARE(run(calc, Averages{-1234567, 30135.125, 32500.25, 35400.5, 59093}, p).logLine,
                 QStringLiteral("ADC0=32500.2[32668 32868] tempP=207[9700 10300] tempM=9899[9700 10300] "
                                "ADC01=30135.1 ADC1=-1.23457e+06 ADCM01=35400.5 ADCM1=59093"));
        const TCalcParams a = TCalcParams::currentParams(settings());
        QCOMPARE(run(calc, Averages{57068, 35198, 32768, 30338, 8468}, a).logLine,
                 QStringLiteral("ADC0=32768[32668 32868] tempP=32500[32000 34000] tempM=32500[32000 34000] "
                                "ADC01=35198 ADC1=57068 ADCM01=30338 ADCM1=8468"));
    }

    // Readings that make no range: rejected, nothing undefined on the way.
    void degenerateInput_data()
    {
        QTest::addColumn<Averages>("averages");
        QTest::addColumn<int>("n");
        QTest::newRow("no readings per point") << kVolt << 0;
        QTest::newRow("full scale equal to zero") << Averages{32768, 32768, 32768, 32768, 32768} << 20;
        QTest::newRow("not a number") << Averages{qQNaN(), 30135.5, 32768, 35400.5, 59093} << 20;
        QTest::newRow("infinite") << Averages{6443, 30135.5, 32768, 35400.5, qInf()} << 20;
        QTest::newRow("huge span") << Averages{-1e300, 30135.5, 32768, 35400.5, 1e300} << 20;
    }

    void degenerateInput()
    {
        QFETCH(Averages, averages);
        QFETCH(int, n);
        TCalcParams p = TCalcParams::voltageParams(settings());
        std::array<double, TCalibrationCalc::kPoints> sums{};
        for (int i = 0; i < TCalibrationCalc::kPoints; ++i)
            sums[size_t(i)] = averages[i] * (n ? n : 20);
        p.n = n;
        const TCalcResult r = TCalibrationCalc::compute(sums, p);
        QCOMPARE(r.code, 7);
        QCOMPARE((QList<qint64>{r.zero, r.plus, r.minus}), (QList<qint64>{0, 0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestCalibrationCalc)
#include "tst_calibrationcalc.moc"
