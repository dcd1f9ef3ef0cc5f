/*
 * Feeds hand-built device answers to TModeIPP and checks what its getters and snapshots then
 * report. Texts are framed and split into field lists by the helpers, pass through addVoltsAmpere,
 * addToListData or addToListValues, and come back as values, markers, cycle states and clock
 * texts. The first usable packet number a model receives becomes its series number, so the order
 * of calls within a test decides which later answers count as stale. The tests build their own
 * models, and the remaining ones cover the approximation formulas, random input, a concurrent
 * reader and translated texts.
 */
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QTranslator>

#include <atomic>
#include <cmath>
#include <thread>

#include "Model_ModeIPP.h"

namespace {

// Expected in place of a number when an answer belongs to another packet series or brings no
// usable value. A value that was never received reads "-" instead.
const QString Stale = QStringLiteral("\u2639");
// Untranslated source text, so the language test can expect the same string with "EN " in front.
const QString RelayError = QStringLiteral(
    "Ошибка измерения поляризационного потенциала (ошибка реле).\r\nОбратитесь к производителю");

// An IPP answer as the link hands it over: framed, split at every ';'.
QStringList answer(const QString& body)
{
    // The frame characters stay in the list as fields of their own when the body starts and ends
    // with ';'. For example ";P;" becomes three fields: "\x02", "P" and "\x03".
    return QString(u'\x02' + body + u'\x03').split(u';');
}

// A single-value answer of the given letter, packet and value with a fixed clock.
QStringList single(char letter, int packet, const QString& value)
{
    // After the split the letter is field 1, the packet field 2, the value field 3 and the clock
    // fields 4 to 9, with "5B" and the closing frame character behind it.
    return answer(
        QStringLiteral(";%1;%2;%3;2024;03;05;14;07;09;5B;").arg(QChar(letter)).arg(packet).arg(value));
}

// The data may itself contain ';', which adds fields between the packet and the clock:
// "[812];-0.5" takes fields 3 and 4 and moves the clock to 5 to 10.
QStringList series(int packet, const QString& data)
{
    return answer(QStringLiteral(";S;%1;%2;2024;03;05;14;07;09;5B;").arg(packet).arg(data));
}

// Stands in for a loaded translation: every text of the model's context comes back marked.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // A null string tells Qt that this translator has no text, so other contexts keep their
        // source text.
        if (qstrcmp(context, "TModeIPP") != 0)
            return QString();
        return QStringLiteral("EN ") + QString::fromUtf8(sourceText);
    }
    // Nothing is loaded, so the base class would report an empty translator and installTranslator
    // would return false, failing the check in the language test.
    bool isEmpty() const override { return false; }
};

} // namespace

// Qt Test runs the private slots as test functions; a slot with the suffix _data fills the table
// whose rows its namesake is run with.
class TestModeIPP : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshModelIsUnknown();
    void singleValuesAndStaleMarker();
    void measuringDone();
    void switchOffField_data();
    void switchOffField();
    void sampleSeries();
    void timePoints();
    void answerClock_data();
    void answerClock();
    void stateMachine();
    void shortAnswerDoesNotOpenTheSeries();
    void approximation_data();
    void approximation();
    void garbageNeverBreaksTheModel();
    void readersSeeWholeAnswers();
    void shownTextsFollowTheLanguage();
};

void TestModeIPP::freshModelIsUnknown()
{
    // The numeric extremes below mean "not known yet"; a real 0 therefore stays distinguishable
    // from a missing value.
    TModeIPP model;
    QCOMPARE(model.IPPModeState(), IPPModeState_Unknown);
    QCOMPARE(model.valuePP(), std::numeric_limits<int>::min());
    QCOMPARE(model.numberReceivedPacket(), std::numeric_limits<int>::max());
    QCOMPARE(model.numberChart(), std::numeric_limits<int>::max());
    QCOMPARE(model.coefficientA(), std::numeric_limits<double>::max());
    QCOMPARE(model.coefficientB(), std::numeric_limits<double>::max());
    QCOMPARE(model.getMeasuringIPP(1187, QStringLiteral(" мА")), QStringLiteral("-"));
    QVERIFY(model.getChartDataMeasuringIPP().isEmpty());
    QVERIFY(model.valuePPError().isEmpty());

    // clearAllIPP brings every field back, whatever a cycle left behind.
    model.addVoltsAmpere(1185, single('P', 16, QStringLiteral("-1.5")));
    model.addToListData(series(16, QStringLiteral("[812];-0.5")));
    model.setApproximation(3, 1.0, 2.0);
    model.clearAllIPP();
    // A default-constructed record is the reference, so the comparison follows the defaults if
    // they change.
    const TModeIPPData fresh;
    const TModeIPPData cleared = model.snapshot();
    QCOMPARE(cleared.ippModeState, fresh.ippModeState);
    QCOMPARE(cleared.valuePP, fresh.valuePP);
    QCOMPARE(cleared.numberReceivedPacket, fresh.numberReceivedPacket);
    QCOMPARE(cleared.numberChart, fresh.numberChart);
    QVERIFY(cleared.listVoltsAmpere.isEmpty() && cleared.listData.isEmpty() && cleared.listValues.isEmpty());
}

void TestModeIPP::singleValuesAndStaleMarker()
{
    TModeIPP model;
    // The blank and the letter are stripped before storing, and the caller's unit is appended only
    // on reading: " -1.234 V" reads back as "-1.234 В". This first answer also fixes the series
    // number at 16.
    model.addVoltsAmpere(1185, single('P', 16, QStringLiteral(" -1.234 V")));
    QCOMPARE(model.numberReceivedPacket(), 16);
    QCOMPARE(model.getMeasuringIPP(1185, QStringLiteral(" В")), QStringLiteral("-1.234 В"));

    // An answer of another packet series shows the marker, never its number.
    model.addVoltsAmpere(1186, single('Q', 17, QStringLiteral("-2.5")));
    QCOMPARE(model.getMeasuringIPP(1186, QStringLiteral(" В")), Stale + QStringLiteral(" В"));
    QCOMPARE(model.numberReceivedPacket(), 16);

    // A stale answer also replaces a value that had arrived.
    model.addVoltsAmpere(1185, single('P', 15, QStringLiteral("-9")));
    QCOMPARE(model.getMeasuringIPP(1185, QString()), Stale);

    // A value field that is missing reads as the marker, too.
    model.addVoltsAmpere(1187, answer(QStringLiteral(";R;16;2024;03;05;14;07;09;5B;")));
    QCOMPARE(model.getMeasuringIPP(1187, QStringLiteral(" мА")), Stale + QStringLiteral(" мА"));
    // A code with no answer at all gives a bare "-", without the unit that follows a number or a
    // marker.
    QCOMPARE(model.getMeasuringIPP(1188, QStringLiteral(" В")), QStringLiteral("-"));
}

void TestModeIPP::measuringDone()
{
    TModeIPP model;
    QVERIFY(!model.getMeasuringIPPDone(1185));
    // The first stage counts as done once the second value is there, even without the first.
    model.addVoltsAmpere(1186, single('Q', 16, QStringLiteral("-2.5")));
    QVERIFY(model.getMeasuringIPPDone(1185));
    QVERIFY(!model.getMeasuringIPPDone(1186));
    QVERIFY(!model.getMeasuringIPPDone(1188));
    // The last value completes the whole cycle: 1187 reports done as well, although no answer for
    // it ever arrived.
    model.addVoltsAmpere(1188, single('T', 16, QStringLiteral("-0.9")));
    QVERIFY(model.getMeasuringIPPDone(1186));
    QVERIFY(model.getMeasuringIPPDone(1187));
    QVERIFY(model.getMeasuringIPPDone(1188));
}

void TestModeIPP::switchOffField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("valuePP");
    QTest::addColumn<QString>("error");

    // Stays in place when the field has no digits, as in the "[E]" row, where only the error text
    // tells that something arrived.
    const int unknown = std::numeric_limits<int>::min();
    QTest::newRow("[150] relay error") << "[150]" << 150 << RelayError;
    QTest::newRow("[812] fine") << "[812]" << 812 << QString();
    QTest::newRow("[200] fine") << "[200]" << 200 << QString();
    // Together with the "[200]" row this pins the limit: 199 is still a relay error, 200 is not.
    // The number is stored in both cases.
    QTest::newRow("[199] relay error") << "[199]" << 199 << RelayError;
    QTest::newRow("no brackets") << "812" << 812 << QString();
    // With an E the digit is an error code. It is stored as the value too, yet the text follows
    // the code and not the relay limit, although 1 is below 200.
    QTest::newRow("[E1]") << "[E1]" << 1 << QStringLiteral("Превышение защитного потенциала без ВЭ");
    QTest::newRow("[E2]") << "[E2]" << 2 << QStringLiteral("Превышение защитного потенциала с ВЭ");
    QTest::newRow("[E3]") << "[E3]" << 3 << QStringLiteral("Превышение тока поляризации");
    QTest::newRow("[E4]") << "[E4]" << 4 << QStringLiteral("Ошибка измерения поляризационного потенциала");
    // A code without a text of its own falls back to the general error.
    QTest::newRow("[E7]") << "[E7]" << 7 << QStringLiteral("Ошибка измерения");
    QTest::newRow("[E]") << "[E]" << unknown << QStringLiteral("Ошибка измерения");
}

void TestModeIPP::switchOffField()
{
    QFETCH(QString, field);
    QFETCH(int, valuePP);
    QFETCH(QString, error);

    TModeIPP model;
    model.addToListData(series(16, field));
    QCOMPARE(model.valuePP(), valuePP);
    QCOMPARE(model.valuePPError(), error);
    // The switch-off field is not a sample.
    QVERIFY(model.getChartDataMeasuringIPP().isEmpty());
}

void TestModeIPP::sampleSeries()
{
    TModeIPP model;
    // The first field gives the switch-off value and the rest become samples. Cleaning drops the
    // trailing blank but keeps a decimal comma as it came.
    model.addToListData(series(16, QStringLiteral("[812];-0.51 ;-0,50")));
    model.addToListData(series(16, QStringLiteral("-0.49;x-0.48y")));
    // A sample of another series is not dropped: it takes its place in the list as a marker.
    model.addToListData(series(17, QStringLiteral("-0.47")));
    QCOMPARE(model.valuePP(), 812);
    QCOMPARE(model.getChartDataMeasuringIPP(),
             (QStringList{QStringLiteral("-0.51"), QStringLiteral("-0,50"), QStringLiteral("-0.49"),
                          QStringLiteral("-0.48"), Stale}));
}

void TestModeIPP::timePoints()
{
    TModeIPP model;
    // Each point holds its value before the round bracket and its name in the square ones:
    // "-0.850(B)[100]" gives name "100" and value "-0.850".
    model.addToListValues(answer(QStringLiteral(
        ";U;16;-0.850(B)[100];-0.840(B)[200];-0.830(B)[300];-0.820(B)[400];-0.810(B)[500];-0.800(B)[600];"
        "2024;03;05;14;07;09;5B;")));
    QCOMPARE(model.IPPModeState(), IPPModeState_Done);
    QCOMPARE(model.getUppNameByIndex(0), QStringLiteral("100"));
    QCOMPARE(model.getUppValueByIndex(0, QStringLiteral(" В")), QStringLiteral("-0.850 В"));
    QCOMPARE(model.getUppNameByIndex(5), QStringLiteral("600"));
    QCOMPARE(model.getUppValueByIndex(5, QString()), QStringLiteral("-0.800"));
    // Indexes 0 to 5 are filled, so 6 and -1 are outside the list and must give "-" rather than
    // fail.
    QCOMPARE(model.getUppNameByIndex(6), QStringLiteral("-"));
    QCOMPARE(model.getUppValueByIndex(6, QStringLiteral(" В")), QStringLiteral("-"));
    QCOMPARE(model.getUppNameByIndex(-1), QStringLiteral("-"));

    // Time points of another series are marked in both name and value.
    model.addToListValues(answer(QStringLiteral(";U;15;-0.7(B)[700];2024;03;05;14;07;09;5B;")));
    QCOMPARE(model.getUppNameByIndex(6), Stale);
    QCOMPARE(model.getUppValueByIndex(6, QStringLiteral(" В")), Stale + QStringLiteral(" В"));
}

void TestModeIPP::answerClock_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("clock");
    QTest::addColumn<bool>("complete");

    QTest::newRow("single value") << ";P;16;-1.5;2024;03;05;14;07;09;5B;"
                                  << QStringList{"2024", "03", "05", "14", "07", "09"} << true;
    // Clock parts are cleaned like values: "y2024" becomes "2024" and "09s" becomes "09".
    QTest::newRow("cleaned") << ";P;16;-1.5;y2024;03 ;05;14;07;09s;5B;"
                             << QStringList{"2024", "03", "05", "14", "07", "09"} << true;
    // Without room for the clock the parts read "0" and the answer says so.
    QTest::newRow("too short") << ";P;16;2024;03;5B;" << QStringList{"0", "0", "0", "0", "2024", "03"}
                               << false;
    // Even an empty body yields one field, holding just the two frame characters.
    QTest::newRow("empty") << "" << QStringList{"0", "0", "0", "0", "0", "0"} << false;
}

void TestModeIPP::answerClock()
{
    QFETCH(QString, body);
    QFETCH(QStringList, clock);
    QFETCH(bool, complete);

    TModeIPP model;
    // The clock is found from the end of the list, with the seconds third from last. In the "too
    // short" row the seconds are "03" and the minutes "2024"; the hour would fall on the packet
    // number 16 and must read "0" instead.
    const QStringList fields = answer(body);
    // The same fields go through all three entry points, so the clock must not depend on the
    // answer's letter or on which method takes it.
    for (const TIPPAnswerTime& time :
         {model.addVoltsAmpere(1185, fields), model.addToListData(fields), model.addToListValues(fields)}) {
        QCOMPARE((QStringList{time.Year, time.Month, time.Day, time.Hour, time.Min, time.Sec}), clock);
        QCOMPARE(time.complete, complete);
    }
}

void TestModeIPP::stateMachine()
{
    TModeIPP model;
    model.addVoltsAmpere(1185, single('P', 16, QStringLiteral("-1")));
    QCOMPARE(model.IPPModeState(), IPPModeState_Measuring);
    model.addVoltsAmpere(1188, single('T', 16, QStringLiteral("-1")));
    QCOMPARE(model.IPPModeState(), IPPModeState_Done);

    // Any IPP answer takes a finished or recording cycle back to measuring.
    model.setIPPModeState(IPPModeState_Recording);
    QVERIFY(model.checkRecordMode());
    model.addToListData(series(16, QStringLiteral("-0.5")));
    QCOMPARE(model.IPPModeState(), IPPModeState_Measuring);
    QVERIFY(!model.checkRecordMode());

    // A cancelled cycle stays cancelled, whatever arrives, until it is cleared.
    model.cancelMeasuringIPP();
    // The same kind of answer finished the cycle above; here it must leave the state alone.
    model.addVoltsAmpere(1188, single('T', 16, QStringLiteral("-1")));
    QCOMPARE(model.IPPModeState(), IPPModeState_Canceled);
    model.addToListValues(answer(QStringLiteral(";U;16;-0.8(B)[100];2024;03;05;14;07;09;5B;")));
    QCOMPARE(model.IPPModeState(), IPPModeState_Canceled);
    model.clearAllIPP();
    QCOMPARE(model.IPPModeState(), IPPModeState_Unknown);
    // Repeats the answer that was ignored while cancelled, so the clearing alone accounts for the
    // new state.
    model.addToListValues(answer(QStringLiteral(";U;16;-0.8(B)[100];2024;03;05;14;07;09;5B;")));
    QCOMPARE(model.IPPModeState(), IPPModeState_Done);
}

void TestModeIPP::shortAnswerDoesNotOpenTheSeries()
{
    TModeIPP model;
    // Two fields only: no packet number, so no value and no series number.
    model.addVoltsAmpere(1185, answer(QStringLiteral(";P;")));
    QCOMPARE(model.numberReceivedPacket(), std::numeric_limits<int>::max());
    QCOMPARE(model.getMeasuringIPP(1185, QString()), Stale);
    model.addVoltsAmpere(1185, single('P', 16, QStringLiteral("-1.5")));
    QCOMPARE(model.numberReceivedPacket(), 16);
    QCOMPARE(model.getMeasuringIPP(1185, QString()), QStringLiteral("-1.5"));
}

void TestModeIPP::approximation_data()
{
    QTest::addColumn<int>("numberChart");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<int>("j");
    QTest::addColumn<double>("expected");

    // Exponential shape: -exp(a) * exp(b * j). Here b * j = -0.01 * 100 = -1.
    QTest::newRow("exponential") << 1 << 0.5 << -0.01 << 100 << -std::exp(0.5) * std::exp(-1.0);
    QTest::newRow("exponential, model 5") << 5 << 0.0 << 0.002 << 500 << -std::exp(1.0);
    // Hyperbolic shape: -exp(a) * exp(b / j), here 20 / 10 = 2. Models 5 and 6 lie on either side
    // of the change of shape.
    QTest::newRow("hyperbolic, model 6") << 6 << 0.5 << 20.0 << 10 << -std::exp(0.5) * std::exp(2.0);
    QTest::newRow("hyperbolic, model 9") << 9 << -1.0 << -50.0 << 25 << -std::exp(-1.0) * std::exp(-2.0);
}

void TestModeIPP::approximation()
{
    QFETCH(int, numberChart);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(int, j);
    QFETCH(double, expected);

    TModeIPP model;
    model.setApproximation(numberChart, a, b);
    QCOMPARE(model.snapshot().approximation(j), expected);

    // A missing part keeps the stored one.
    model.setApproximation(std::nullopt, std::nullopt, 7.0);
    QCOMPARE(model.numberChart(), numberChart);
    QCOMPARE(model.coefficientA(), a);
    QCOMPARE(model.coefficientB(), 7.0);
}

void TestModeIPP::garbageNeverBreaksTheModel()
{
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    QRandomGenerator random(20240305);
    // Favours characters with a meaning in answers, so that many inputs get past the first parsing
    // steps.
    const QString alphabet = QStringLiteral("0123456789.,-[]()E;xX \u2639\x02\x03");
    TModeIPP model;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        // Clearing only now and then lets lists grow towards their caps in between, while still
        // giving new series numbers a chance to be adopted.
        if (iteration % 500 == 0)
            model.clearAllIPP();
        QString text;
        // Every 97th text may reach 3999 characters, the others 79. A length of 0 is possible and
        // gives one empty field.
        const int length = random.bounded(iteration % 97 == 0 ? 4000 : 80);
        for (int i = 0; i < length; ++i) {
            // The upper bound is exclusive and lies below the surrogate range, so no half of a
            // surrogate pair is produced.
            text.append(random.bounded(4) == 0 ? QChar(char16_t(random.bounded(1, 0xD7FF)))
                                               : alphabet.at(random.bounded(alphabet.size())));
        }
        const QStringList fields = text.split(u';');
        // Gives 1185 to 1190: the four single values, then the series, then the time points.
        const int code = 1185 + random.bounded(6);
        TIPPAnswerTime time;
        if (code <= 1188)
            time = model.addVoltsAmpere(code, fields);
        else if (code == 1189)
            time = model.addToListData(fields);
        else
            time = model.addToListValues(fields);

        // The clock texts never hold anything but digits, separators and '-'.
        for (const QString& part : {time.Year, time.Month, time.Day, time.Hour, time.Min, time.Sec})
            QCOMPARE(TModeIPP::cleanValue(part), part);
        const TModeIPPData data = model.snapshot();
        QVERIFY(data.listData.size() <= TModeIPP::MaxSamples);
        QVERIFY(data.listValues.size() <= TModeIPP::MaxTimePoints);
        for (auto it = data.listVoltsAmpere.cbegin(); it != data.listVoltsAmpere.cend(); ++it) {
            QVERIFY(it.key() >= 1185 && it.key() <= 1188);
            // Cleaning a stored value again must change nothing; the marker is allowed separately.
            QVERIFY(it.value() == Stale || TModeIPP::cleanValue(it.value()) == it.value());
        }
        // An answer has been added since the last clear and nothing cancels here, so neither
        // Unknown nor Canceled may appear.
        QVERIFY(data.ippModeState == IPPModeState_Measuring || data.ippModeState == IPPModeState_Done);
    }
}

void TestModeIPP::readersSeeWholeAnswers()
{
    // Every series answer carries the switch-off field and three samples; a reader must never see
    // the switch-off known with fewer samples, or samples without it.
    TModeIPP model;
    const QStringList answerA = series(16, QStringLiteral("[812];-0.5;-0.4;-0.3"));
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    std::atomic<int> reads = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            const TModeIPPData data = model.snapshot();
            const bool known = data.valuePP != TModeIPPData::UnknownValuePP;
            // The first part catches a known value without exactly three samples, or three samples
            // without the value. One or two samples with an unknown value would pass it, so the
            // second part catches those.
            if (known != (data.listData.size() == 3) || (!known && !data.listData.isEmpty()))
                ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // A snapshot between these two calls sees no value and no samples, which counts as whole;
        // only a state halfway through a call is torn.
        model.clearAllIPP();
        model.addToListData(answerA);
    }
    // The flag must be set before join, or the reader would loop forever. The counters are checked
    // only after join, because a failing check returns at once and would destroy a thread that is
    // still running.
    stop = true;
    reader.join();
    QCOMPARE(torn.load(), 0);
    // Without a single read the zero above would prove nothing.
    QVERIFY(reads.load() > 0);
}

// The panel's titles and units and the cycle's error texts come in the interface language; a list of
// titles handed out before the language changed stays as it was.
void TestModeIPP::shownTextsFollowTheLanguage()
{
    // Held by reference across the language change, so the later checks also show that the list is
    // neither rebuilt nor freed.
    const QList<TIPPValueCell>& russian = ippValueCells();
    QCOMPARE(russian.size(), 4);
    QCOMPARE(russian.at(0).title, QStringLiteral("U защитный без ВЭ"));
    // The unit carries its own leading blank, as the getters append it to the number directly.
    QCOMPARE(russian.at(2).unit, QStringLiteral(" мА"));
    {
        MarkingTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        const QList<TIPPValueCell>& english = ippValueCells();
        QCOMPARE(english.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(english.at(i).code, 1185 + i);
            QCOMPARE(english.at(i).title, QStringLiteral("EN ") + russian.at(i).title);
            QCOMPARE(english.at(i).unit, QStringLiteral("EN ") + russian.at(i).unit);
        }
        QCOMPARE(russian.at(3).title, QStringLiteral("Uпп"));
        QCOMPARE(russian.at(3).unit, QStringLiteral(" В"));

        TModeIPP relay;
        relay.addToListData(series(16, QStringLiteral("[150]")));
        QCOMPARE(relay.valuePPError(), QStringLiteral("EN ") + RelayError);
        TModeIPP coded;
        coded.addToListData(series(16, QStringLiteral("[E3]")));
        QCOMPARE(coded.valuePPError(), QStringLiteral("EN Превышение тока поляризации"));
        // Removed while the translator still exists, so the check after the block runs with the
        // source texts again.
        QVERIFY(QCoreApplication::removeTranslator(&translator));
    }
    // Back in Russian: the first list again.
    QCOMPARE(&ippValueCells(), &russian);
}

// Creates a QCoreApplication without a GUI, which installing a translator needs. The moc include
// below it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestModeIPP)
#include "tst_modeipp.moc"
