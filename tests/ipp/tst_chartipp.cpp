/*
 * Checks the calculations, drawing and dialog behind the chart of one measured cycle. Most tests
 * build a model by feeding it framed answers as the device link would, take a snapshot and compare
 * the chart data, CSV bytes or picture made from it. The window tests hand the model to a real
 * dialog and drive its buttons, keys and scroll bar, while a scripted prompter answers the
 * questions and records the messages. That prompter and a fresh temporary settings folder are set
 * up before each test. Times count in steps of 0.4 ms from the switch-off sample.
 */
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>

#include <cmath>
#include <limits>
#include <memory>

#include "ChartIPPLogic.h"
#include "ChartIPPView.h"
#include "FormChartIPPUnit.h"
#include "Model_ModeIPP.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "support/EventWait.h"

namespace {

// An IPP answer as the link hands it over: framed, split at every ';'.
QStringList answer(const QString& body)
{
    // The body starts and ends with ';', so the frame bytes end up alone in the first and last
    // fields and the payload keeps its positions: index 1 is the letter, index 2 the packet
    // number, index 3 the first value.
    return QString(u'\x02' + body + u'\x03').split(u';');
}

QStringList series(int packet, const QString& data)
{
    // The data goes in as one field, so it must not hold a ';' itself, which would shift the date
    // fields behind it. A decimal comma is harmless.
    return answer(QStringLiteral(";S;%1;%2;2024;03;05;14;07;09;5B;").arg(packet).arg(data));
}

// A cycle fed like the device does: the switch-off field, then the samples, then the approximation.
// A sample written "STALE" arrives in a packet of another series and so becomes the stale marker.
std::shared_ptr<TModeIPP> cycle(const QString& switchOff, const QStringList& samples,
                                std::optional<int> numberChart = std::nullopt, double a = 0, double b = 0)
{
    // Shared ownership, because a test keeps the model to read it or feed it further while a
    // window or a data row holds it too.
    auto model = std::make_shared<TModeIPP>();
    // This has to come first: until a switch-off index has been read, the model would take a
    // sample for it.
    model->addToListData(series(16, switchOff));
    // A sample's index is its place in this list. A stale or empty entry still uses up its place
    // and therefore its 0.4 ms of time.
    for (const QString& sample : samples)
        model->addToListData(series(sample == QLatin1String("STALE") ? 17 : 16, sample));
    // Without a model number no coefficients are set, and the cycle stays one whose approximation
    // has not arrived yet.
    if (numberChart)
        model->setApproximation(*numberChart, a, b);
    return model;
}

// A cycle whose switch-off index was lost (a later switch-off field that was no number): the model
// itself takes every field as the switch-off field until one reads, so samples without an index only
// come this way.
std::shared_ptr<TModeIPP> withoutSwitchOff(std::shared_ptr<TModeIPP> model)
{
    // Must run after the samples were added. The same object is changed and handed back, not a
    // copy.
    model->setValuePP(TModeIPPData::UnknownValuePP);
    return model;
}

// Samples "-1.000", "-0.999", ... falling towards 0, count of them.
QStringList decay(int count)
{
    // Sample i reads -1 + i / 1000, so a test can name any value by its index: sample 250 is
    // "-0.750". Beyond index 1000 the values turn positive; the last of 5000 is "3.999".
    QStringList samples;
    for (int i = 0; i < count; ++i)
        samples << QString::number(-1.0 + i * 0.001, 'f', 3);
    return samples;
}

// The small fixture of the CSV: switch-off at sample 2, an unreadable and a stale sample, a flat
// approximation of -1 V (model 3, A = 0, B = 0).
std::shared_ptr<TModeIPP> smallCycle()
{
    // With A = B = 0 the approximation is -exp(0) * exp(0 * j) = -1 at every index. The five
    // fields, two of them without a value, cover the cases a CSV row can have.
    return cycle(QStringLiteral("[2]"),
                 {QStringLiteral("-1.5"), QStringLiteral("-1,25"), QStringLiteral("STALE"),
                  QStringLiteral("-0.75"), QString()},
                 3, 0.0, 0.0);
}

// Time is (index - 2) * 0.4 ms, so index 0 gives -0.8 and index 4 gives 0.8. The row of a missing
// sample stays with an empty cell, the decimal comma of "-1,25" comes out as a point, and the
// approximation column is empty before the switch-off.
const QByteArray SmallCsv = "time_ms,measured_V,approximation_V\n"
                            "-0.8,-1.5,\n"
                            "-0.4,-1.25,\n"
                            "0.0,,-1\n"
                            "0.4,-0.75,-1\n"
                            "0.8,,-1\n";

// The bounds leave room for line pixels blended with the background. White and grey fail because
// their red and green are as high as their blue; the grid colour (125, 139, 153) fails on red and
// green.
bool isBlueish(QRgb c)
{
    return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100;
}
// The mirror of the blue test. No pixel can pass both, since one needs blue above 150 and the
// other below 100.
bool isReddish(QRgb c)
{
    return qRed(c) > 150 && qBlue(c) < 100 && qGreen(c) < 100;
}
// Visits every pixel, so it suits the small pictures of these tests. A null image has no rows and
// counts 0, which makes a "more than" check fail rather than pass.
int countPixels(const QImage& image, bool (*match)(QRgb))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

// The slots run in the order of their declaration, with init() and cleanup() around each one and
// around each data row, the pure logic tests included. No test may rely on files, windows or
// prompts left by an earlier one.
class TestChartIPP : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Logic
    void sampleValue_data();
    void sampleValue();
    void switchOffSampleAtZero();
    void incompleteCycles_data();
    void incompleteCycles();
    void hyperbolicModelSkipsTheSingularSample();
    void panelsAndLabels();
    void rmsDeviation();
    void tickInterval_data();
    void tickInterval();
    void csvBytes();
    void csvReadsBackAsTheChartSeries();
    void writeCsvReportsFailure();
    void decimationKeepsExtremes();

    // ---- Chart view
    void chartSeriesAndAxes();
    void pngOfTheAskedSize();

    // ---- Chart window
    void init();
    void cleanup();
    void windowShowsTheCycle();
    void windowWithoutApproximation();
    void checkBoxesToggleSeriesAndAreKept();
    void exportThroughThePrompter();
    void exportFailuresAreReported();
    void buildErrorIsReportedAndTheChartStays();
    void zoomAndScrollBar();
    void enterAndEscapeClose();

private:
    // A window on the model, shown (so built); deleted on close like the main window's.
    TFormChartIPP* openWindow(std::shared_ptr<TModeIPP> model);
    // The time points of a finished cycle.
    static void addTimePoints(TModeIPP& model);

    // Holds the settings and exported files of one test. Replacing it in init() removes the
    // previous folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before the scope that points to it: members are destroyed in reverse order, so the
    // scope goes first and is never left with a dead prompter.
    ScriptedPrompter m_prompter;
    // Created by the first init() and then kept for all tests; between tests only the prompter's
    // content is cleared.
    std::unique_ptr<PrompterScope> m_prompterScope;
    // Guarded pointers, because a window deletes itself on close. Its entry then turns null, which
    // the tests also use to wait for the deletion.
    QList<QPointer<TFormChartIPP>> m_windows;
};

// ---- Logic

void TestChartIPP::sampleValue_data()
{
    // In rows that are not readable the value column is a filler and is not compared.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("value");

    QTest::newRow("point") << QStringLiteral("-1.5") << true << -1.5;
    QTest::newRow("comma") << QStringLiteral("-1,25") << true << -1.25;
    QTest::newRow("integer") << QStringLiteral("12") << true << 12.0;
    QTest::newRow("blanks around") << QStringLiteral(" 0.5 ") << true << 0.5;
    QTest::newRow("no leading digit") << QStringLiteral("-.5") << true << -0.5;
    QTest::newRow("plus sign") << QStringLiteral("+2") << true << 2.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("stale marker") << QStringLiteral("\u2639") << false << 0.0;
    QTest::newRow("minus alone") << QStringLiteral("-") << false << 0.0;
    QTest::newRow("two points") << QStringLiteral("1.2.3") << false << 0.0;
    // One separator of either kind is accepted, but not both in one text: "1,2.3" must not be read
    // as 12.3 or 1.2.
    QTest::newRow("point and comma") << QStringLiteral("1,2.3") << false << 0.0;
    QTest::newRow("trailing text") << QStringLiteral("1.5V") << false << 0.0;
    QTest::newRow("infinity") << QStringLiteral("inf") << false << 0.0;
    QTest::newRow("not a number") << QStringLiteral("nan") << false << 0.0;
    // 1e999 lies above the largest double, about 1.8e308, and must count as unreadable instead of
    // becoming infinity.
    QTest::newRow("overflow") << QStringLiteral("1e999") << false << 0.0;
    // Length alone is no reason to refuse: 200 ones are about 1.1e199, still within the range of a
    // double.
    QTest::newRow("very long") << QString(200, u'1') << true << QString(200, u'1').toDouble();
}

void TestChartIPP::sampleValue()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    const std::optional<double> value = ChartIPPLogic::sampleValue(text);
    QCOMPARE(value.has_value(), readable);
    // The optional may be read only when it holds a value, and the check above has ended the test
    // if that differs from the row.
    if (readable)
        QTEST(*value, "value");
}

// Traces the time scale on round numbers. Index i lies at (i - 250) / 2.5 ms: index 0 at -100,
// index 250 at 0 and index 299 at 49 / 2.5 = 19.6. Labels count from the start of the series
// instead, so index 250 reads 250 * 400 = 100000 µs, and sampleIndexAt() must lead back from a
// chart position to that index.
void TestChartIPP::switchOffSampleAtZero()
{
    const auto model = cycle(QStringLiteral("[250]"), decay(300), 3, 0.5, -0.01);
    const TModeIPPData data = model->snapshot();
    const ChartIPPLogic::ChartData chart = ChartIPPLogic::build(data);
    QVERIFY(chart.error.isEmpty());
    QVERIFY(chart.switchOffKnown);
    QCOMPARE(chart.origin, 250);

    QCOMPARE(chart.measured.size(), 300);
    QCOMPARE(chart.measured.first(), QPointF(-100.0, -1.0));
    QCOMPARE(chart.measured.at(250), QPointF(0.0, -0.75));
    QCOMPARE(chart.measured.last().x(), 49 / 2.5);
    QCOMPARE(ChartIPPLogic::pointLabel(250), QStringLiteral("100000 мкс"));
    QCOMPARE(ChartIPPLogic::pointLabel(ChartIPPLogic::sampleIndexAt(chart.measured.at(250).x(), 250)),
             QStringLiteral("100000 мкс"));

    // The approximation: 501 points from the switch-off, -exp(A) * exp(B * j).
    QCOMPARE(chart.approximation.size(), 501);
    // The exponent uses the index in the whole series, not the distance from the switch-off. The
    // first point is therefore at j = 250, -exp(0.5 - 2.5) or about -0.135, and the last at j =
    // 750, which lies 500 / 2.5 = 200 ms after the switch-off.
    QCOMPARE(chart.approximation.first().x(), 0.0);
    QCOMPARE(chart.approximation.first().y(), -std::exp(0.5) * std::exp(-0.01 * 250));
    QCOMPARE(chart.approximation.last().x(), 200.0);
    QCOMPARE(chart.approximation.last().y(), data.approximation(750));

    // With samples present the axis follows them alone and ends at 19.6 ms, although the
    // approximation runs on to 200 ms. The increment is the span divided by the 300 samples.
    QCOMPARE(chart.axisMin, -100.0);
    QCOMPARE(chart.axisMax, 49 / 2.5);
    QCOMPARE(chart.axisIncrement, (49 / 2.5 + 100.0) / 300);
}

// Each row lacks something or sits at a limit. In the last one the switch-off is at 2147483646, so
// only that index and 2147483647 exist before int ends, hence 2 approximated points instead of
// 501. Its samples 0 to 2 lie that far before zero, which sets both axis ends.
void TestChartIPP::incompleteCycles_data()
{
    QTest::addColumn<std::shared_ptr<TModeIPP>>("model");
    QTest::addColumn<int>("measured");
    QTest::addColumn<int>("approximation");
    QTest::addColumn<double>("axisMin");
    QTest::addColumn<double>("axisMax");
    QTest::addColumn<bool>("error");

    // Without a switch-off index the time runs from the series' start.
    QTest::newRow("no switch-off") << withoutSwitchOff(cycle(QStringLiteral("[3]"), decay(11), 3, 0, 0)) << 11
                                   << 0 << 0.0 << 4.0 << true;
    // A model without samples and coefficients gives an empty chart and an axis of 0 to 0. Nothing
    // has been measured, so this is not reported as an error, unlike the row above.
    QTest::newRow("nothing at all") << std::make_shared<TModeIPP>() << 0 << 0 << 0.0 << 0.0 << false;
    // Eleven samples around index 5 span (0 - 5) / 2.5 = -2 to (10 - 5) / 2.5 = 2 ms.
    QTest::newRow("no approximation yet")
        << cycle(QStringLiteral("[5]"), decay(11)) << 11 << 0 << -2.0 << 2.0 << false;
    // Only the approximation: the axis spans it.
    QTest::newRow("no samples") << cycle(QStringLiteral("[5]"), {}, 3, 0, 0) << 0 << 501 << 0.0 << 200.0
                                << false;
    // A switch-off index near the end of the integers must not wrap around.
    QTest::newRow("switch-off at the largest index")
        << cycle(QString::number(std::numeric_limits<int>::max() - 1), decay(3), 3, 0, 0) << 3 << 2
        << (-double(std::numeric_limits<int>::max() - 1)) / 2.5
        << (-double(std::numeric_limits<int>::max() - 3)) / 2.5 << false;
}

void TestChartIPP::incompleteCycles()
{
    QFETCH(std::shared_ptr<TModeIPP>, model);
    const TModeIPPData data = model->snapshot();
    const ChartIPPLogic::ChartData chart = ChartIPPLogic::build(data);
    // The cast is needed because QTEST compares a value with a column of the same type, and the
    // list sizes are qsizetype.
    QTEST(int(chart.measured.size()), "measured");
    QTEST(int(chart.approximation.size()), "approximation");
    QTEST(chart.axisMin, "axisMin");
    QTEST(chart.axisMax, "axisMax");
    QTEST(!chart.error.isEmpty(), "error");
    if (!chart.error.isEmpty())
        QCOMPARE(chart.error, ChartIPPLogic::noSwitchOffError());
    // An infinite or undefined coordinate must not reach the chart in any of these rows, whatever
    // is missing.
    for (const QPointF& p : chart.measured + chart.approximation)
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    // A plain span / count would be 0 / 0 or 200 / 0 in the two rows without samples.
    QVERIFY(std::isfinite(chart.axisIncrement));
    // The export and the RMS line cope as well.
    QCOMPARE(ChartIPPLogic::csv(data).count('\n'), data.listData.size() + 1);
    // The line has a text for the case without a result too, so the label is not blank.
    QVERIFY(!ChartIPPLogic::rmsText(data).isEmpty());
}

// Model 6 divides by the index, so with B = 1 the value at j = 0 is exp(1 / 0), infinity. The
// chart, the CSV and the RMS each have to leave out that index while keeping its neighbours.
void TestChartIPP::hyperbolicModelSkipsTheSingularSample()
{
    // Switch-off at 0 puts j = 0 into the range; -exp(A) * exp(B / j) has no value there.
    const auto model = cycle(QStringLiteral("[0]"), decay(5), 6, 0.0, 1.0);
    const TModeIPPData data = model->snapshot();
    // The model itself hands out the infinite value, so the filtering is up to its callers.
    QVERIFY(!std::isfinite(data.approximation(0)));
    const ChartIPPLogic::ChartData chart = ChartIPPLogic::build(data);
    // One less than the usual 501, and the first point moves to j = 1: 0.4 ms and -e.
    QCOMPARE(chart.approximation.size(), 500);
    QCOMPARE(chart.approximation.first(), QPointF(0.4, -std::exp(1.0)));
    for (const QPointF& p : chart.approximation)
        QVERIFY(std::isfinite(p.y()));
    QVERIFY(!ChartIPPLogic::csv(data).contains("inf"));
    QVERIFY(!ChartIPPLogic::csv(data).contains("nan"));
    // The RMS skips it too: samples 1..4 against -e^(1/j).
    double sum = 0;
    // Measured minus approximated: subtracting -exp(1 / j) turns into the plus sign here.
    for (int j = 1; j < 5; ++j)
        sum += std::pow((-1.0 + j * 0.001) + std::exp(1.0 / j), 2);
    // The mean is taken over the 4 compared pairs, not over the 5 samples.
    QCOMPARE(*ChartIPPLogic::rmsDeviation(data), std::sqrt(sum / 4));

    // An exponent that overflows is left out as well.
    const auto overflow = cycle(QStringLiteral("[0]"), decay(5), 3, 0.0, 800.0);
    // exp(800 * j) exceeds a double from j = 1 on, since exp() overflows just above 709.
    const ChartIPPLogic::ChartData big = ChartIPPLogic::build(overflow->snapshot());
    QCOMPARE(big.approximation.size(), 1); // only j = 0: exp(0)
    QCOMPARE(big.approximation.first(), QPointF(0, -1));
}

void TestChartIPP::panelsAndLabels()
{
    // Three time points are fed, so positions 0 to 2 exist. The number in brackets names the
    // panel; the text before "(B)" is its value and keeps its trailing zero.
    TModeIPP model;
    model.addToListValues(
        answer(QStringLiteral(";U;16;-0.850(B)[100];-0.840(B)[200];-0.830(B)[300];2024;03;05;14;07;09;5B;")));
    const TModeIPPData data = model.snapshot();
    QCOMPARE(ChartIPPLogic::panelName(data, 0), QStringLiteral("Uпп[100]"));
    QCOMPARE(ChartIPPLogic::panelValue(data, 0), QStringLiteral("-0.850 В"));
    QCOMPARE(ChartIPPLogic::panelName(data, 2), QStringLiteral("Uпп[300]"));
    // Position 3 lies past the end of the list and must give a dash for both name and value,
    // because the window has six panels however many points arrived.
    QCOMPARE(ChartIPPLogic::panelName(data, 3), QStringLiteral("Uпп[-]"));
    QCOMPARE(ChartIPPLogic::panelValue(data, 3), QStringLiteral("-"));
    QCOMPARE(ChartIPPLogic::pointLabel(0), QStringLiteral("0 мкс"));
    // 419430400 / 400 gives 1048576 samples as the maximum, whose label in microseconds still fits
    // an int.
    QCOMPARE(ChartIPPLogic::pointLabel(TModeIPP::MaxSamples), QStringLiteral("419430400 мкс"));
    QCOMPARE(ChartIPPLogic::errorMessage(QStringLiteral("x")), QStringLiteral("Произошла ошибка!\r\n(x)"));
}

void TestChartIPP::rmsDeviation()
{
    // Only sample 3 has both values (sample 2 is stale, 4 empty; 0 and 1 lie before the switch-off):
    // |-0.75 - -1| = 0.25.
    const TModeIPPData data = smallCycle()->snapshot();
    QCOMPARE(*ChartIPPLogic::rmsDeviation(data), 0.25);
    QCOMPARE(ChartIPPLogic::rmsText(data), QStringLiteral("СКО аппроксимации от измерений: 0.25 В"));

    // Two samples after the switch-off: sqrt((0.1^2 + 0.3^2) / 2).
    const auto two = cycle(QStringLiteral("[0]"), {QStringLiteral("-0.9"), QStringLiteral("-1.3")}, 3, 0, 0);
    QCOMPARE(*ChartIPPLogic::rmsDeviation(two->snapshot()), std::sqrt((0.01 + 0.09) / 2));

    // Samples beyond the approximation's 500 are not compared.
    QStringList far(600, QStringLiteral("-1"));
    // This sample is 99 V away from the approximation. If it were counted over all 600 samples,
    // the result would be about 4.04 instead of 0, so the exact 0 shows that the comparison stops
    // at index 500.
    far[550] = QStringLiteral("-100");
    QCOMPARE(*ChartIPPLogic::rmsDeviation(cycle(QStringLiteral("[0]"), far, 3, 0, 0)->snapshot()), 0.0);

    // Without an approximation there is no result at all. It must stay distinct from 0, which
    // would mean a perfect fit, and so the text says that data is missing.
    const auto none = cycle(QStringLiteral("[0]"), decay(3));
    QVERIFY(!ChartIPPLogic::rmsDeviation(none->snapshot()));
    QCOMPARE(ChartIPPLogic::rmsText(none->snapshot()),
             QStringLiteral("СКО аппроксимации от измерений: нет данных для расчёта"));
}

// The expected steps are the larger of span / 10 and the increment, rounded up to 1, 2 or 5 times
// a power of ten. For 1000 samples 399.6 / 10 = 39.96 becomes 50; for three points the increment
// 0.267 outweighs 0.08 and becomes 0.5.
void TestChartIPP::tickInterval_data()
{
    QTest::addColumn<double>("axisMin");
    QTest::addColumn<double>("axisMax");
    QTest::addColumn<double>("increment");
    QTest::addColumn<double>("step");

    // 1000 samples, -100 .. 299.6 ms: the per-sample increment 0.4 would give 1000 grid lines.
    QTest::newRow("1000 samples") << -100.0 << 299.6 << 0.3996 << 50.0;
    QTest::newRow("the longest series") << -100.0 << 419330.0 << 0.4 << 50000.0;
    // 20 / 10 is already a valid step and must stay 2 rather than move up to 5.
    QTest::newRow("exactly ten steps") << 0.0 << 20.0 << 0.1 << 2.0;
    // Few points: the increment is the lower bound.
    QTest::newRow("three points") << 0.0 << 0.8 << 0.8 / 3 << 0.5;
    // An axis without extent has no step; 0 stands for that, and callers must not divide by it.
    QTest::newRow("empty range") << 0.0 << 0.0 << 0.0 << 0.0;
}

void TestChartIPP::tickInterval()
{
    QFETCH(double, axisMin);
    QFETCH(double, axisMax);
    QFETCH(double, increment);
    // Filled by hand with just the axis fields, so the rows can use ranges that would need over a
    // million samples to build.
    ChartIPPLogic::ChartData chart;
    chart.axisMin = axisMin;
    chart.axisMax = axisMax;
    chart.axisIncrement = increment;
    const double step = ChartIPPLogic::tickInterval(chart);
    QTEST(step, "step");
    // Guards the division for the empty range. The small tolerance absorbs rounding when the span
    // is exactly ten steps.
    if (step > 0)
        QVERIFY((axisMax - axisMin) / step <= 10.0 + 1e-9);
}

// Compares whole byte strings, so separators, line ends and number formatting are all fixed by
// this test.
void TestChartIPP::csvBytes()
{
    QCOMPARE(ChartIPPLogic::csv(smallCycle()->snapshot()), SmallCsv);

    // Without a switch-off index the time runs from the series' start and nothing is approximated.
    const auto unknown = withoutSwitchOff(
        cycle(QStringLiteral("[1]"), {QStringLiteral("-1.5"), QStringLiteral("-1.25")}, 3, 0, 0));
    QCOMPARE(ChartIPPLogic::csv(unknown->snapshot()),
             QByteArray("time_ms,measured_V,approximation_V\n0.0,-1.5,\n0.4,-1.25,\n"));

    // Times far from the switch-off keep their exact tenths.
    const QByteArray late = ChartIPPLogic::csv(cycle(QStringLiteral("[1]"), decay(5000))->snapshot());
    // Sample 0 is one step before the switch-off. Its text "-1.000" comes out as the shortest
    // form, "-1".
    QVERIFY(late.contains("\n-0.4,-1,\n"));
    // Sample 4999 lies at (4999 - 1) / 2.5 = 1999.2 ms. Matching from the preceding line feed
    // makes sure that the whole row is compared and not just its tail.
    QVERIFY(late.endsWith("\n1999.2,3.999,\n"));
}

// Ties the file to the chart: both are made from the same snapshot, and each row must give the
// numbers of the chart point with the same index.
void TestChartIPP::csvReadsBackAsTheChartSeries()
{
    const auto model = cycle(QStringLiteral("[40]"), decay(700), 3, -0.3, -0.0021);
    const TModeIPPData data = model->snapshot();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cycle.csv"));
    QString error;
    QVERIFY2(ChartIPPLogic::writeCsv(path, data, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 700 + 2); // header, rows, empty after the last LF
    // Splitting removed the line feed, which the header constant includes.
    QCOMPARE(lines.first() + '\n', ChartIPPLogic::csvHeader());
    QVERIFY(lines.last().isEmpty());

    const ChartIPPLogic::ChartData chart = ChartIPPLogic::build(data);
    int approximated = 0;
    for (int i = 0; i < 700; ++i) {
        // Row i is at i + 1 because the header takes the first line. An empty approximation still
        // leaves its comma, so there are three cells in any case.
        const QList<QByteArray> cells = lines.at(i + 1).split(',');
        QCOMPARE(cells.size(), 3);
        bool ok = false;
        QCOMPARE(cells.at(0).toDouble(&ok), chart.measured.at(i).x());
        QVERIFY(ok);
        // Shortest round-trip texts read back to the very same doubles.
        QCOMPARE(cells.at(1).toDouble(&ok), chart.measured.at(i).y());
        QVERIFY(ok);
        // The 700 samples cover all three stretches: 40 rows before the switch-off, 501
        // approximated ones from 40 to 540, and 159 after the approximation has ended.
        if (i >= 40 && i <= 40 + ChartIPPLogic::ApproximationSpan) {
            const QPointF& expected = chart.approximation.at(i - 40);
            QCOMPARE(cells.at(2).toDouble(&ok), expected.y());
            QVERIFY(ok);
            ++approximated;
        } else {
            QVERIFY(cells.at(2).isEmpty());
        }
    }
    QCOMPARE(approximated, 501); // the approximation ends 500 samples after the switch-off
}

// A failed write must return false with a reason naming the file, and must leave nothing behind
// under that name.
void TestChartIPP::writeCsvReportsFailure()
{
    const TModeIPPData data = smallCycle()->snapshot();
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/cycle.csv"));
    QString error;
    QVERIFY(!ChartIPPLogic::writeCsv(missing, data, &error));
    QVERIFY2(error.contains(QStringLiteral("cycle.csv")), qPrintable(error));
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!ChartIPPLogic::writeCsv(QString(), data, &error));
    QVERIFY(!error.isEmpty());

    // An existing file is replaced whole.
    const QString path = dir.filePath(QStringLiteral("cycle.csv"));
    {
        // The inner block closes this file and so flushes it before it is replaced.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Much longer than the new content, so a write that did not shorten the file would leave a
        // tail of 'x' and fail the comparison.
        old.write(QByteArray(10000, 'x'));
    }
    // A caller that does not want the reason may pass no error string.
    QVERIFY(ChartIPPLogic::writeCsv(path, data, nullptr));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), SmallCsv);
}

void TestChartIPP::decimationKeepsExtremes()
{
    // Few points come back unchanged.
    const QList<QPointF> few{{0, 1}, {1, 3}, {2, 2}};
    // Three points are within the 2 * 1 + 2 that one bucket may yield, so there is nothing to
    // thin. With 0 buckets, below, the list must also come back whole, without a division by the
    // bucket count.
    QCOMPARE(ChartIPPLogic::decimate(few, 1), few);
    QCOMPARE(ChartIPPLogic::decimate(few, 0), few);

    // A fixed seed gives the same points on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    QList<QPointF> points;
    for (int i = 0; i < 100000; ++i)
        points.append(QPointF(i / 2.5, -1 + i * 1e-5 + random.generateDouble() * 0.01));
    // The spikes test the places where one is easily lost: inside a run, and right beside the two
    // end points, which are kept separately from the runs.
    points[12345].setY(5);  // a spike up
    points[67890].setY(-7); // and one down
    points[1].setY(9);      // next to the first point
    points[99998].setY(-9); // next to the last

    const int buckets = 2000;
    const QList<QPointF> thin = ChartIPPLogic::decimate(points, buckets);
    // Both ends plus at most a lowest and a highest point per run: 2 * 2000 + 2 = 4002.
    QVERIFY(thin.size() <= 2 * buckets + 2);
    QVERIFY(thin.size() > buckets);
    QCOMPARE(thin.first(), points.first());
    QCOMPARE(thin.last(), points.last());
    // A subsequence in order.
    qsizetype at = 0;
    for (const QPointF& p : thin) {
        // The position in the input only moves forward, so a point that came out of order would
        // not be found again and the search would run off the end.
        while (at < points.size() && points.at(at) != p)
            ++at;
        QVERIFY2(at < points.size(), "a point that is not in the input, or out of order");
        // Steps past the match, so that one input point cannot account for two output points.
        ++at;
    }
    // Every run's lowest and highest point is there, and so the spikes.
    const qsizetype inner = points.size() - 2;
    for (int b = 0; b < buckets; ++b) {
        // Splits the points between the two ends into runs with integer arithmetic. Run 0 covers
        // indices 1 to 49, and the last run ends at 99999, the excluded last point. No index is
        // skipped or shared, though the run lengths vary between 49 and 50.
        const qsizetype begin = 1 + inner * b / buckets;
        const qsizetype end = 1 + inner * (b + 1) / buckets;
        double low = points.at(begin).y(), high = low;
        for (qsizetype k = begin; k < end; ++k) {
            low = std::min(low, points.at(k).y());
            high = std::max(high, points.at(k).y());
        }
        bool hasLow = false, hasHigh = false;
        for (const QPointF& p : thin) {
            // The thinned list carries no indices, but x rises strictly, so the x range of a run
            // picks out exactly the points taken from it.
            if (p.x() >= points.at(begin).x() && p.x() <= points.at(end - 1).x()) {
                hasLow = hasLow || p.y() == low;
                hasHigh = hasHigh || p.y() == high;
            }
        }
        QVERIFY2(hasLow && hasHigh, qPrintable(QStringLiteral("run %1").arg(b)));
    }
    for (const int spike : {1, 12345, 67890, 99998})
        QVERIFY(thin.contains(points.at(spike)));
}

// ---- Chart view

void TestChartIPP::chartSeriesAndAxes()
{
    const auto model = cycle(QStringLiteral("[250]"), decay(300), 3, 0.5, -0.01);
    const ChartIPPLogic::ChartData data = ChartIPPLogic::build(model->snapshot());
    QChart chart;
    const ChartIPPView::Parts parts = ChartIPPView::build(&chart, data);
    QCOMPARE(chart.series().size(), 2);
    QCOMPARE(parts.measured->count(), 300);
    QCOMPARE(parts.measured->at(0), QPointF(-100, -1));
    QCOMPARE(parts.measured->at(250), QPointF(0, -0.75));
    QCOMPARE(parts.approximation->count(), 501);
    QCOMPARE(parts.approximation->at(0), data.approximation.first());
    QCOMPARE(parts.measured->pen().color(), QColor(Qt::blue));
    QCOMPARE(parts.approximation->pen().color(), QColor(Qt::red));
    QVERIFY(!parts.measured->pointsVisible());
    QCOMPARE(parts.axisX->min(), -100.0);
    QCOMPARE(parts.axisX->max(), 49 / 2.5);
    // 119.6 ms / 10 = 11.96, rounded up to 20.
    QCOMPARE(parts.axisX->tickInterval(), 20.0);
    QCOMPARE(parts.axisY->linePen().width(), 2);
    QCOMPARE(parts.axisY->gridLinePen().style(), Qt::DashDotLine);
    QCOMPARE(parts.axisY->gridLinePen().color(), QColor(0x7D, 0x8B, 0x99));
    // The samples run from -1 to -0.701 V and must fit between the ends of the axis.
    QVERIFY(parts.axisY->min() <= -1 && parts.axisY->max() >= -0.701);
    QVERIFY(!chart.legend()->isVisible());
    QVERIFY(chart.title().isEmpty());

    // A second build replaces everything.
    const ChartIPPView::Parts again = ChartIPPView::build(&chart, ChartIPPLogic::build(TModeIPPData()));
    // The empty measured series is still added, while an approximation without points gets no
    // series. The count would be 3 if the first build had left its own behind.
    QCOMPARE(chart.series().size(), 1);
    QCOMPARE(chart.axes().size(), 2);
    QCOMPARE(again.measured->count(), 0);
    // The data gives an axis of 0 to 0 here, so the view has to widen it to something that can be
    // drawn.
    QVERIFY(again.axisX->max() > again.axisX->min());

    // The longest series is drawn thinned, ends kept.
    const auto longest = cycle(QStringLiteral("[250]"), decay(20000));
    const ChartIPPLogic::ChartData big = ChartIPPLogic::build(longest->snapshot());
    QChart bigChart;
    const ChartIPPView::Parts thin = ChartIPPView::build(&bigChart, big);
    QVERIFY(thin.measured->count() <= 2 * ChartIPPView::DrawnBuckets + 2);
    QCOMPARE(thin.measured->at(0), big.measured.first());
    QCOMPARE(thin.measured->at(thin.measured->count() - 1), big.measured.last());
    // Without an approximation the part is null, and users of the parts must check it before use.
    QVERIFY(!thin.approximation);
}

void TestChartIPP::pngOfTheAskedSize()
{
    const auto model = cycle(QStringLiteral("[50]"), decay(300), 3, 0.0, -0.001);
    const TModeIPPData data = model->snapshot();
    const QImage image = ChartIPPView::renderChart(data, QSize(640, 400));
    QCOMPARE(image.size(), QSize(640, 400));
    QVERIFY(countPixels(image, isBlueish) > 100);
    QVERIFY(countPixels(image, isReddish) > 100);
    // A size without area gives a null image instead of a picture with nothing on it.
    QVERIFY(ChartIPPView::renderChart(data, QSize(0, 10)).isNull());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    QString error;
    QVERIFY2(ChartIPPView::writePng(path, data, QSize(800, 500), &error), qPrintable(error));
    QImage read;
    // Naming the format makes the loader read the content as PNG whatever the file is called.
    QVERIFY(read.load(path, "PNG"));
    QCOMPARE(read.size(), QSize(800, 500));

    QVERIFY(
        !ChartIPPView::writePng(dir.filePath(QStringLiteral("none/chart.png")), data, QSize(80, 50), &error));
    QVERIFY(error.contains(QStringLiteral("chart.png")));
    // The path is writable and even exists already, so the failure here comes from the invalid
    // size alone.
    QVERIFY(!ChartIPPView::writePng(path, data, QSize(), &error));
}

// ---- Chart window

void TestChartIPP::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Points the settings at the temporary folder, so that check box states kept by a window
    // neither reach the user's own settings nor carry over into the next test.
    TRDX::ConfigFolders folders;
    folders.programFolder = m_dir->path();
    folders.userConfigFolder = m_dir->path() + QStringLiteral("/user");
    TSettingsPaths::setFolders(folders);
    // Drops answers still queued and questions already recorded; the tests count the questions
    // from zero.
    m_prompter.clear();
    if (!m_prompterScope)
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
}

void TestChartIPP::cleanup()
{
    // Windows that closed themselves are null by now, and deleting null does nothing. The rest go
    // while the settings still point at the temporary folder, so whatever they save stays inside
    // it.
    for (const QPointer<TFormChartIPP>& w : m_windows)
        delete w.data();
    m_windows.clear();
    TSettingsPaths::setFolders(TRDX::ConfigFolders());
}

// The model has to be set before open(), as showing the window builds the chart. The result is a
// plain pointer that dangles once the window closes, so a test that closes it must watch a
// QPointer instead.
TFormChartIPP* TestChartIPP::openWindow(std::shared_ptr<TModeIPP> model)
{
    auto* w = new TFormChartIPP;
    // Registered before anything else can fail, so cleanup() deletes it even when the test stops
    // early.
    m_windows.append(w);
    w->ModeIPP = std::move(model);
    // open() shows the dialog as modal and returns at once; exec() would block here until it was
    // closed.
    w->open();
    return w;
}

void TestChartIPP::addTimePoints(TModeIPP& model)
{
    // Six points, one for each pair of panel labels in the window.
    model.addToListValues(answer(QStringLiteral(
        ";U;16;-0.850(B)[100];-0.840(B)[200];-0.830(B)[300];-0.820(B)[400];-0.810(B)[500];-0.800(B)[600];"
        "2024;03;05;14;07;09;5B;")));
}

void TestChartIPP::windowShowsTheCycle()
{
    const auto model = cycle(QStringLiteral("[250]"), decay(300), 3, 0.5, -0.01);
    // Before opening, because the window draws the state of the model at that moment and does not
    // follow later changes.
    addTimePoints(*model);
    TFormChartIPP* w = openWindow(model);
    QCOMPARE(w->windowTitle(), QStringLiteral("График ИПП"));
    // The main window finds it among its dialogs by its class.
    QCOMPARE(qobject_cast<TFormChartIPP*>(static_cast<QDialog*>(new QDialog(w))), nullptr);
    QCOMPARE(qobject_cast<TFormChartIPP*>(static_cast<QDialog*>(w)), w);
    QVERIFY(w->isModal());
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));

    QCOMPARE(w->upp_name.size(), 6);
    QCOMPARE(w->upp_value.size(), 6);
    QCOMPARE(w->upp_name.at(0)->text(), QStringLiteral("Uпп[100]"));
    QCOMPARE(w->upp_value.at(0)->text(), QStringLiteral("-0.850 В"));
    QCOMPARE(w->upp_name.at(5)->text(), QStringLiteral("Uпп[600]"));
    QCOMPARE(w->upp_value.at(5)->text(), QStringLiteral("-0.800 В"));

    // The order is fixed: measured first, approximation second. The casts below rely on it.
    const QList<QAbstractSeries*> drawn = w->Chart1->chart()->series();
    QCOMPARE(drawn.size(), 2);
    auto* measured = static_cast<QLineSeries*>(drawn.at(0));
    auto* approximation = static_cast<QLineSeries*>(drawn.at(1));
    QCOMPARE(measured->count(), 300);
    QCOMPARE(measured->at(0), QPointF(-100, -1));
    QCOMPARE(measured->at(250), QPointF(0, -0.75));
    QCOMPARE(approximation->count(), 501);
    QCOMPARE(approximation->at(0).x(), 0.0);
    QVERIFY(w->CBU->isVisibleTo(w));
    QVERIFY(w->CBApproximation->isVisibleTo(w));
    QVERIFY(w->CBU->isChecked() && w->CBApproximation->isChecked());
    QCOMPARE(w->LabelRms->text(), ChartIPPLogic::rmsText(model->snapshot()));
    QVERIFY(w->LabelRms->text().endsWith(QStringLiteral(" В")));
    // The whole series is in view, so there is nothing to scroll. The steps are counted in
    // samples: 300 are 120 ms and 3000 are 1.2 s.
    QVERIFY(!w->ScrollBar1->isEnabled());
    QCOMPARE(w->ScrollBar1->singleStep(), 300);
    QCOMPARE(w->ScrollBar1->pageStep(), 3000);

    // Hovering the measured line names the sample's time since the series' start.
    Q_EMIT measured->hovered(QPointF(0.1, -0.75), true);
    // The pointer was at 0.1 ms, a quarter of a step after the switch-off. It snaps to the nearest
    // sample, index 250, and 250 * 400 gives this text.
    QCOMPARE(QToolTip::text(), QStringLiteral("100000 мкс"));
    QCOMPARE(w->Chart1->cursor().shape(), Qt::PointingHandCursor);
    Q_EMIT measured->hovered(QPointF(0.1, -0.75), false);
    QCOMPARE(w->Chart1->cursor().shape(), Qt::ArrowCursor);

    // The window drew one snapshot: later answers do not change it.
    model->addToListData(series(16, QStringLiteral("-0.1")));
    QCOMPARE(measured->count(), 300);
    QVERIFY(m_prompter.asked().isEmpty());
}

void TestChartIPP::windowWithoutApproximation()
{
    // Before the approximation data the check box of the approximation stays hidden; no model at all
    // gives an empty chart with "-" panels.
    TFormChartIPP* w = openWindow(cycle(QStringLiteral("[5]"), decay(20)));
    QCOMPARE(w->Chart1->chart()->series().size(), 1);
    QVERIFY(w->CBU->isVisibleTo(w));
    QVERIFY(!w->CBApproximation->isVisibleTo(w));
    QCOMPARE(w->upp_name.at(0)->text(), QStringLiteral("Uпп[-]"));
    QCOMPARE(w->upp_value.at(0)->text(), QStringLiteral("-"));
    // The same text as for no result, since the samples have nothing to be compared with.
    QCOMPARE(w->LabelRms->text(), ChartIPPLogic::rmsText(std::nullopt));

    TFormChartIPP* empty = openWindow(nullptr);
    QCOMPARE(empty->Chart1->chart()->series().size(), 1);
    QCOMPARE(empty->parts().measured->count(), 0);
    QVERIFY(empty->parts().axisX->max() > empty->parts().axisX->min());
    // Missing data is a normal state and must not raise a message, either for the unfinished cycle
    // or for the missing model.
    QVERIFY(m_prompter.asked().isEmpty());
}

void TestChartIPP::checkBoxesToggleSeriesAndAreKept()
{
    const auto model = cycle(QStringLiteral("[5]"), decay(20), 3, 0, 0);
    TFormChartIPP* w = openWindow(model);
    // Index 0 stands for the measured series and 1 for the approximation; with no saved file both
    // start switched on.
    QCOMPARE(w->arrChecked, (std::array<bool, 2>{true, true}));
    w->CBU->click();
    // The series is hidden, not removed, so it can be shown again without a new build.
    QVERIFY(!w->parts().measured->isVisible());
    QVERIFY(w->parts().approximation->isVisible());
    QCOMPARE(w->arrChecked, (std::array<bool, 2>{false, true}));
    w->CBApproximation->click();
    QVERIFY(!w->parts().approximation->isVisible());
    QCOMPARE(w->arrChecked, (std::array<bool, 2>{false, false}));
    w->CBU->click();
    QVERIFY(w->parts().measured->isVisible());
    QCOMPARE(w->arrChecked, (std::array<bool, 2>{true, false}));
    QTest::keyClick(w, Qt::Key_Escape); // kept however the window closes
    // The window is deleted by the event loop some time after the key press, so the test has to
    // wait before it looks for the saved file.
    WAIT_VERIFY(m_windows.last().isNull(), 5000);

    const QString file = TSettingsPaths::windowFile(QStringLiteral("FormChartIPP"));
    QVERIFY2(QFile::exists(file), qPrintable(file));
    TFormChartIPP* again = openWindow(model);
    QCOMPARE(again->arrChecked, (std::array<bool, 2>{true, false}));
    QVERIFY(again->CBU->isChecked());
    QVERIFY(!again->CBApproximation->isChecked());
    QVERIFY(again->parts().measured->isVisible());
    // The kept state must be applied to the series when they are built, not just to the check
    // boxes.
    QVERIFY(!again->parts().approximation->isVisible());
}

void TestChartIPP::exportThroughThePrompter()
{
    TFormChartIPP* w = openWindow(smallCycle());
    const QString csvPath = m_dir->filePath(QStringLiteral("cycle")); // ".csv" is added
    // The answer is queued before the click, because the click itself asks for the file name.
    m_prompter.queuePath(csvPath);
    w->ButtonSaveCsv->click();
    QCOMPARE(m_prompter.last().kind, ScriptedPrompter::Question::SaveFile);
    // The click only starts the write; the file may be read once the window no longer reports that
    // it is saving.
    WAIT_VERIFY(!w->isSaving(), 5000);
    QFile csvFile(csvPath + QStringLiteral(".csv"));
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    QCOMPARE(csvFile.readAll(), SmallCsv);

    const QString pngPath = m_dir->filePath(QStringLiteral("chart.png"));
    m_prompter.queuePath(pngPath);
    w->ButtonSavePng->click();
    WAIT_VERIFY(!w->isSaving(), 5000);
    QImage image;
    QVERIFY(image.load(pngPath, "PNG"));
    // The picture is made in device pixels: a chart of 800 x 500 on a screen with ratio 2 gives
    // 1600 x 1000.
    QCOMPARE(image.size(), w->Chart1->size() * w->Chart1->devicePixelRatio());
    QVERIFY(countPixels(image, isBlueish) > 20);

    // Cancelled choices write nothing and ask nothing more.
    m_prompter.clear();
    // With no path queued, the prompter answers as if the choice had been cancelled.
    w->ButtonSaveCsv->click();
    w->ButtonSavePng->click();
    QVERIFY(!w->isSaving());
    QCOMPARE(m_prompter.asked().size(), 2);
    for (const ScriptedPrompter::Question& q : m_prompter.asked())
        QCOMPARE(q.kind, ScriptedPrompter::Question::SaveFile);

    // Closing the window while the file is written leaves a whole file and no message.
    const QString late = m_dir->filePath(QStringLiteral("late.csv"));
    m_prompter.clear();
    m_prompter.queuePath(late);
    w->ButtonSaveCsv->click();
    // Taken before close(), since the plain pointer must not be used after it.
    QPointer<TFormChartIPP> guard(w);
    w->close();
    WAIT_VERIFY(guard.isNull(), 5000);
    // The write has to outlive the window that started it. The file is read as soon as its name
    // exists, so the name may appear only once the content is complete.
    WAIT_VERIFY(QFile::exists(late), 5000);
    QFile lateFile(late);
    QVERIFY(lateFile.open(QIODevice::ReadOnly));
    QCOMPARE(lateFile.readAll(), SmallCsv);
    // Gives a late message time to arrive; the count of 1 is the question for the file name.
    QTest::qWait(50);
    QCOMPARE(m_prompter.asked().size(), 1);
}

void TestChartIPP::exportFailuresAreReported()
{
    TFormChartIPP* w = openWindow(smallCycle());
    for (QPushButton* button : {w->ButtonSaveCsv, w->ButtonSavePng}) {
        m_prompter.clear();
        const QString path = m_dir->filePath(QStringLiteral("missing/folder/out.file"));
        m_prompter.queuePath(path);
        button->click();
        // Checked directly after the click, before the event loop can deliver the result. Both
        // buttons are locked whichever was pressed, so a second export cannot start meanwhile.
        QVERIFY(w->isSaving());
        QVERIFY(!w->ButtonSaveCsv->isEnabled() && !w->ButtonSavePng->isEnabled());
        // The file question and then the error message. The buttons must be usable again by the
        // time that message has been recorded.
        WAIT_COMPARE(m_prompter.asked().size(), 2, 5000);
        QVERIFY(w->ButtonSaveCsv->isEnabled() && w->ButtonSavePng->isEnabled());
        const ScriptedPrompter::Question message = m_prompter.last();
        QCOMPARE(message.kind, ScriptedPrompter::Question::Message);
        QCOMPARE(message.icon, TMessageKinds::ICONERROR);
        QVERIFY2(message.text.contains(QDir::toNativeSeparators(path)), qPrintable(message.text));
        QVERIFY(!QFile::exists(path));
    }
}

void TestChartIPP::buildErrorIsReportedAndTheChartStays()
{
    TFormChartIPP* w = openWindow(withoutSwitchOff(cycle(QStringLiteral("[3]"), decay(11), 3, 0, 0)));
    // The message may come after open() has returned, so the test waits for it.
    WAIT_COMPARE(m_prompter.asked().size(), 1, 5000);
    const ScriptedPrompter::Question message = m_prompter.last();
    QCOMPARE(message.kind, ScriptedPrompter::Question::Message);
    QCOMPARE(message.icon, TMessageKinds::ICONERROR);
    QCOMPARE(message.text,
             QStringLiteral("Произошла ошибка!\r\n(%1)").arg(ChartIPPLogic::noSwitchOffError()));
    // The measured series is drawn (from the series' start), the window stays open.
    QCOMPARE(w->parts().measured->count(), 11);
    // With no switch-off index, sample 0 lies at time 0.
    QCOMPARE(w->parts().measured->at(0), QPointF(0, -1));
    QVERIFY(!w->parts().approximation);
    QVERIFY(w->isVisible());
}

void TestChartIPP::zoomAndScrollBar()
{
    // 20000 samples, switch-off at 250: -100 .. 7899.6 ms.
    TFormChartIPP* w = openWindow(cycle(QStringLiteral("[250]"), decay(20000), 3, 0, -0.001));
    // Zooming changes the range of this same axis object, so the pointer stays good throughout the
    // test.
    QValueAxis* axis = w->parts().axisX;
    QCOMPARE(axis->min(), -100.0);
    QVERIFY(!w->ScrollBar1->isEnabled());
    QVERIFY(axis->tickInterval() >= 500);

    w->ZoomTo(0, 400); // 1000 samples in view
    QCOMPARE(axis->min(), 0.0);
    QCOMPARE(axis->max(), 400.0);
    QVERIFY(w->ScrollBar1->isEnabled());
    // The bar's value is the index of the first sample in view: (0 + 100) ms * 2.5 = 250.
    QCOMPARE(w->ScrollBar1->value(), 250);
    QCOMPARE(w->ScrollBar1->maximum(), 18999); // (7999.6 - 400) ms x 2.5
    // 400 ms / 10 = 40, rounded up to 50; the step follows the visible span, not the series.
    QVERIFY(axis->tickInterval() <= 50);
    // Zoomed in, the samples in view are drawn one by one.
    QVERIFY(w->parts().measured->count() >= 1000 && w->parts().measured->count() <= 1004);

    // One step pans 300 samples = 120 ms, one page 1.2 s, the span stays.
    w->ScrollBar1->triggerAction(QScrollBar::SliderSingleStepAdd);
    QCOMPARE(axis->min(), 120.0);
    QCOMPARE(axis->max(), 520.0);
    w->ScrollBar1->triggerAction(QScrollBar::SliderPageStepAdd);
    QCOMPARE(axis->min(), 1320.0);
    w->ScrollBar1->triggerAction(QScrollBar::SliderToMaximum);
    // At the bar's maximum the right edge of the view meets the last sample, (19999 - 250) / 2.5
    // ms.
    QCOMPARE(axis->max(), 7899.6);

    // Qt Charts' zoom out (the rubber band's right button) stays within the series as well.
    w->ZoomTo(100, 500);
    // Zooming out doubles the span around its centre: 100 to 500 becomes -100 to 700, which just
    // touches the start of the series.
    w->parts().chart->zoomOut();
    QCOMPARE(axis->min(), -100.0);
    QCOMPARE(axis->max(), 700.0);
    // Doubling 7000 to 7800 would give 6600 to 8200, past the end. The view is moved back to end
    // at 7899.6 and keeps its full span of 1600.
    w->ZoomTo(7000, 7800);
    w->parts().chart->zoomOut();
    QCOMPARE(axis->max(), 7899.6);
    QCOMPARE(axis->min(), 7899.6 - 1600);

    // Beyond the series is clamped; the whole series disables the bar again.
    w->ZoomTo(-1000, 100);
    QCOMPARE(axis->min(), -100.0);
    w->ZoomTo(-1e9, 1e9);
    QCOMPARE(axis->max(), 7899.6);
    QVERIFY(!w->ScrollBar1->isEnabled());
    // The complete series is back in view, so it is drawn thinned again instead of sample by
    // sample.
    QVERIFY(w->parts().measured->count() <= 2 * ChartIPPView::DrawnBuckets + 2);
}

void TestChartIPP::enterAndEscapeClose()
{
    for (const auto& [key, expected] : {std::pair(Qt::Key_Return, int(QDialog::Accepted)),
                                        std::pair(Qt::Key_Escape, int(QDialog::Rejected))}) {
        TFormChartIPP* w = openWindow(smallCycle());
        QPointer<TFormChartIPP> guard(w);
        // Neither Accepted (1) nor Rejected (0), so a close that never reported a result would be
        // noticed.
        int result = -1;
        // The lambda writes to a local variable of this loop pass. Waiting below for the window to
        // be gone ensures that no late signal reaches it afterwards.
        connect(w, &QDialog::finished, this, [&result](int r) { result = r; });
        QTest::keyClick(w, key);
        QCOMPARE(result, expected);
        WAIT_VERIFY(guard.isNull(), 5000); // deleted on close
    }
}

// Supplies main() with an application object. The generated file included below is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestChartIPP)
#include "tst_chartipp.moc"
