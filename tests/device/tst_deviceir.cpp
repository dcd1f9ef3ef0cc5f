/*
 * Checks the device state class TDeviceIR from raw answer text up to the label strings shown to
 * the user. Most tests frame a body such as ";9;A;...;5B;" with start and end bytes, split it into
 * fields with TDeviceIR::splitAnswer, hand the fields to one parser and then read the result
 * through snapshot() or a formatting getter. Helpers set the state directly through update() or
 * assign() where a getter is tested without a parser. A sentinel state with recognisable values
 * shows which fields a parser touched, and the state's Qt properties let the tests compare it
 * generically. The last two tests are of another kind: one feeds random input to the parsers, the
 * other reads, writes and copies states from several threads at once.
 */
#include <QMetaProperty>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "CopyProperties.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"

namespace {

// The framed answer bytes of a body such as ";9;A;D;...;5B;".
QByteArray frame(const QString& body)
{
    // The body is encoded as UTF-8 and put between the bytes 0x02 and 0x03. Those two bytes become
    // the first and last fields after splitting, which is why the answer code sits at index 1 and
    // the payload starts at index 2.
    return '\x02' + body.toUtf8() + '\x03';
}

QStringList fields(const QString& body)
{
    // For PowerAnswer this gives 11 fields: the start byte, the code "9", seven payload fields,
    // the CRC "5B" and the end byte. Anything that counts payload fields therefore subtracts 4
    // from the list's size.
    return TDeviceIR::splitAnswer(frame(body));
}

// The payload order is power source, battery state, USB state, battery voltage, percent, supply
// voltage and temperature. givenAnswers() relies on it field by field.
const QString PowerAnswer = QStringLiteral(";9;A;D;E;3.95;87;4.98;25;5B;");
// Serial number, month, two-digit year and firmware version, then the CRC. The parser adds 2000 to
// the year, so 24 reads as 2024.
const QString IdentityAnswer = QStringLiteral(";0;123;5;24;01.02;54;");
// Three channels as value(range), then the shunt, the clock from year to second, the logging state
// and the CRC. Other tests parse this answer first to give the state known earlier values, so
// changing a number here also changes their expectations.
const QString MeasurementAnswer =
    QStringLiteral(";7;0.01234(0.1);-1.500(10);0.0375(0.1);0.075;2024;03;05;14;07;09;log_on;62;");

// Hands an answer to its parser by the answer code, as the device connection does.
void dispatch(TDeviceIR& ir, const QStringList& answer)
{
    // A list without a code field is dropped silently, since at(1).at(0) would otherwise read past
    // the end of the list or of an empty string.
    if (answer.size() < 2 || answer.at(1).isEmpty())
        return;
    // Only the first character of the code field is looked at. The nine codes grouped below share
    // one parser because their answers fill the same ADCStoredValue list.
    switch (answer.at(1).at(0).unicode()) {
    case '0':
        return ir.ParseDeviceInfo(answer);
    case '7':
        return ir.ParseMeasuring(answer);
    case '8':
        return ir.ParseMeasuringADC(answer);
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case 'H':
    case 'J':
    case 'V':
        return ir.ParseMeasuringStoredADC(answer);
    case '9':
        return ir.ParseAKBState(answer);
    case 'D':
        return ir.ParseMemoryState(answer);
    case '<':
        return ir.ParseCurrentTime(answer);
    case '=':
        return ir.ParseTimeOutOFF(answer);
    case '>':
        return ir.ParseTimeRangeReg(answer);
    case 'C':
        return ir.ParseTimeSource(answer);
    case 'E':
        return ir.ParseRecordParams(answer);
    case 'K':
        return ir.ParseModeWork(answer);
    case 'L':
        return ir.ParseResistanceIPP(answer);
    case 'M':
        return ir.ParseTempDots(answer);
    case 'p':
        return ir.ParseButtonRecDurationState(answer);
    case 'q':
        return ir.ParseButtonRecDurationSec(answer);
    default:
        // QFAIL records the failure and returns from this helper only, so the calling test still
        // goes on to its own comparison. A new code needs a case here before a data row can use
        // it.
        QFAIL("no parser for this answer code");
    }
}

QVariant propertyOf(const TDeviceIRState& state, const char* name)
{
    // The state is a gadget and not a QObject, so its properties are found through the static
    // meta-object and read with readOnGadget().
    const QMetaObject& meta = TDeviceIRState::staticMetaObject;
    const int index = meta.indexOfProperty(name);
    // An unknown name yields an invalid QVariant, which matches none of the expected values, so a
    // misspelt property name in a data row shows up as a failed comparison.
    if (index < 0)
        return QVariant();
    return meta.property(index).readOnGadget(&state);
}

// A state with a non-default value in every field.
TDeviceIRState sentinelState()
{
    // The values also differ between neighbours, such as "v0", "v1", "v2" or 21, 22, 23, so a
    // value stored at the wrong index is noticed. A field added to TDeviceIRState needs a line
    // here as well: left at its default it would look correctly copied in stateCopy() even if the
    // copy skipped it.
    TDeviceIRState s;
    s.FNumberDevice = 4242;
    s.FFirmwareDevice = QStringLiteral("keep-fw");
    s.FYearDevice = 1999;
    s.FMonthDevice = 11;
    s.FPercentAKB = QStringLiteral("keep-pct");
    s.FSourcePower = TSourcePower::U;
    s.FVoltPowerAKB = QStringLiteral("keep-vp");
    s.FVoltAKB = QStringLiteral("keep-va");
    s.FTempAKB = QStringLiteral("keep-t");
    s.FUSBPower = TUSBPower::USB_D;
    s.FAKBState = TAKBState::D;
    s.FMemoryFree = QStringLiteral("keep-free");
    s.FMemoryFull = QStringLiteral("keep-full");
    s.FYear = QStringLiteral("keep-y");
    s.FDay = QStringLiteral("keep-d");
    s.FMin = QStringLiteral("keep-mi");
    s.FMonth = QStringLiteral("keep-mo");
    s.FShuntValue = QStringLiteral("keep-shunt");
    s.FSec = QStringLiteral("keep-s");
    s.FHour = QStringLiteral("keep-h");
    s.FLogState = QStringLiteral("keep-log");
    s.FValueMeasure = {QStringLiteral("v0"), QStringLiteral("v1"), QStringLiteral("v2")};
    s.FModeMeasure = {QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("m2")};
    s.FisTimeEqual = true;
    for (int i = 0; i < TDeviceIRState::RecordParamCount; ++i)
        s.FRecordParams[i] = QStringLiteral("rp%1").arg(i);
    s.FADCValue = {11, 12, 13};
    s.FADCStoredValue = {21, 22, 23};
    s.FTimeOutOFF = 31;
    s.FTimeRangeReg = 32;
    s.FRTC_LSI = 33;
    s.FRTC_LSE = 34;
    s.FRTC_HZ = QStringLiteral("keep-hz");
    // REGISTRATOR is what a new state holds, so the sentinel has to use another mode.
    s.FModeWork = TModeWork::UNKNOWNMODE;
    s.FResistanceIPP = 35;
    s.FTempDots = {1, 2, 3, 4, 5, 6};
    s.FTimeDurationRecord = QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::LocalTime);
    s.FButtonRecDurationState = true;
    s.FButtonRecDurationSec = 36;
    return s;
}

// Every property and list element of a state, keyed "Name" or "Name[i]" ("Name#" for a list's size).
QMap<QString, QVariant> flatten(const TDeviceIRState& state)
{
    // The sentinel's ADCValue {11, 12, 13} becomes "ADCValue#" = 3, "ADCValue[0]" = 11,
    // "ADCValue[1]" = 12 and "ADCValue[2]" = 13. Splitting lists this way lets a test permit a
    // change to one element while still guarding the others and the length.
    QMap<QString, QVariant> result;
    const QMetaObject& meta = TDeviceIRState::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty p = meta.property(i);
        const QVariant value = p.readOnGadget(&state);
        const QString name = QString::fromLatin1(p.name());
        // Only string lists and int lists are taken apart. A property of some other list type
        // would be stored whole under its plain name, so rules for its single elements would not
        // match.
        if (value.metaType() == QMetaType::fromType<QStringList>()) {
            const QStringList list = value.toStringList();
            result.insert(name + u'#', list.size());
            for (qsizetype k = 0; k < list.size(); ++k)
                result.insert(QStringLiteral("%1[%2]").arg(name).arg(k), list.at(k));
        } else if (value.metaType() == QMetaType::fromType<QList<int>>()) {
            const QList<int> list = value.value<QList<int>>();
            result.insert(name + u'#', list.size());
            for (qsizetype k = 0; k < list.size(); ++k)
                result.insert(QStringLiteral("%1[%2]").arg(name).arg(k), list.at(k));
        } else {
            result.insert(name, value);
        }
    }
    return result;
}

bool isAllowed(const QString& key, const QStringList& allowed)
{
    for (const QString& a : allowed) {
        // An entry "TempDots" covers "TempDots#" and each "TempDots[i]", while "ValueMeasure[0]"
        // covers just that element and leaves "ValueMeasure#" guarded. Requiring '[' or '#' after
        // the name keeps an entry from covering a longer property name that merely starts the same
        // way.
        if (key == a || key.startsWith(a + u'[') || key.startsWith(a + u'#'))
            return true;
    }
    return false;
}

QDateTime fixedClock()
{
    // The date is part of the expectations in recordingStatusLine_data(). January has 31 days, so
    // 21 or 22 days from the 15th is still less than a month and is reported in days.
    return QDateTime(QDate(2024, 1, 15), QTime(10, 0, 0), Qt::LocalTime);
}

void setClock(TDeviceIR& ir, const QDateTime& clock)
{
    // The clock is held as separate strings. Month to second are padded to two digits as in the
    // device's answers, so 5 March gives "03" and "05". Milliseconds are lost, which makes a clock
    // set from the current time up to a second older than its source.
    ir.update([&](TDeviceIRState& s) {
        s.FYear = QString::number(clock.date().year());
        s.FMonth = QStringLiteral("%1").arg(clock.date().month(), 2, 10, QLatin1Char('0'));
        s.FDay = QStringLiteral("%1").arg(clock.date().day(), 2, 10, QLatin1Char('0'));
        s.FHour = QStringLiteral("%1").arg(clock.time().hour(), 2, 10, QLatin1Char('0'));
        s.FMin = QStringLiteral("%1").arg(clock.time().minute(), 2, 10, QLatin1Char('0'));
        s.FSec = QStringLiteral("%1").arg(clock.time().second(), 2, 10, QLatin1Char('0'));
    });
}

void setChannel(TDeviceIR& ir, int channel, const QString& range, const QString& value)
{
    // The index is not checked here, and both lists hold three entries, so callers must keep
    // channel within 0 to 2. Tests of a missing channel skip this call.
    ir.update([&](TDeviceIRState& s) {
        s.FModeMeasure[channel] = range;
        s.FValueMeasure[channel] = value;
    });
}

} // namespace

// QtTest runs the private slots in the order of their declaration and pairs each test with the
// slot of the same name ending in _data, which supplies its rows. Each test builds its own
// TDeviceIR objects, so no state passes from one test or row to the next.
class TestDeviceIR : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionDefaults();
    void givenAnswers();
    void measurementWithoutParentheses_data();
    void measurementWithoutParentheses();
    void measurementUIData_data();
    void measurementUIData();
    void answersToProperties_data();
    void answersToProperties();
    void answerCommand_data();
    void answerCommand();
    void rangeLabels_data();
    void rangeLabels();
    void valueLabels_data();
    void valueLabels();
    void modeMeasureIndex_data();
    void modeMeasureIndex();
    void identityAndPowerTexts();
    void memory_data();
    void memory();
    void recordingStatusLine_data();
    void recordingStatusLine();
    void recordParams_data();
    void recordParams();
    void period_data();
    void period();
    void clockSourceAndFirmware();
    void deviceClock();
    void ippAnswers();
    void stateCopy();
    void garbageLeavesUnreadFieldsUnchanged();
    void readersNeverSeeHalfAnAnswer();
};

void TestDeviceIR::constructionDefaults()
{
    TDeviceIR ir;
    const TDeviceIRState s = ir.snapshot();
    // The lists have their full length before the first answer arrives. Code that writes by index,
    // such as setChannel(), depends on that.
    QCOMPARE(s.FValueMeasure.size(), 3);
    QCOMPARE(s.FModeMeasure.size(), 3);
    QCOMPARE(s.FADCValue.size(), 3);
    QCOMPARE(s.FADCStoredValue.size(), 3);
    QCOMPARE(s.FRecordParams.size(), 10);
    // 2147483647 is the largest int and stands for an identity not yet received. It is not
    // filtered out on output: GetNumberDevice(true) below prints it as it is.
    QCOMPARE(s.FNumberDevice, 2147483647);
    QCOMPARE(s.FMonthDevice, 2147483647);
    QCOMPARE(s.FYearDevice, 2147483647);
    QVERIFY(s.FFirmwareDevice.isEmpty());
    QVERIFY(!s.FisTimeEqual);
    QCOMPARE(s.FModeWork, TModeWork::REGISTRATOR);
    QVERIFY(!s.FButtonRecDurationState);
    QCOMPARE(s.FButtonRecDurationSec, -1);
    QVERIFY(!s.FTimeDurationRecord.isValid());
    QCOMPARE(ir.GetNumberDevice(true), QStringLiteral("2147483647"));
    // The IPP model exists from construction on, which is why the other tests dereference
    // getModeIPP() without a check.
    QVERIFY(ir.getModeIPP());
    QCOMPARE(ir.getIPPModeState(), IPPModeState_Unknown);
}

void TestDeviceIR::givenAnswers()
{
    // The power answer is a real one: its CRC-7 checks.
    const QByteArray power = frame(PowerAnswer);
    // The search starts at the last CRC digit, two places before the end byte, so it skips the
    // separator behind the CRC. In this 30-byte frame it starts at index 27 and finds the ';' at
    // index 25, just before "5B".
    const int crcSeparator = int(power.lastIndexOf(';', power.size() - 3));
    QVERIFY(TDeviceCommands::CheckCRC7(0x5B, power, crcSeparator));

    TDeviceIR ir;
    ir.ParseAKBState(TDeviceIR::splitAnswer(power));
    TDeviceIRState s = ir.snapshot();
    QCOMPARE(s.FSourcePower, TSourcePower::A);
    QCOMPARE(s.FAKBState, TAKBState::D);
    QCOMPARE(s.FUSBPower, TUSBPower::USB_E);
    QCOMPARE(s.FVoltAKB, QStringLiteral("3.95"));
    QCOMPARE(s.FPercentAKB, QStringLiteral("87"));
    QCOMPARE(s.FVoltPowerAKB, QStringLiteral("4.98"));
    QCOMPARE(s.FTempAKB, QStringLiteral("25"));

    // Letters the device does not define keep the previous state.
    ir.ParseAKBState(fields(QStringLiteral(";9;X;Q;Z;3.90;86;4.97;24;00;")));
    s = ir.snapshot();
    QCOMPARE(s.FSourcePower, TSourcePower::A);
    QCOMPARE(s.FAKBState, TAKBState::D);
    QCOMPARE(s.FUSBPower, TUSBPower::USB_E);
    QCOMPARE(s.FPercentAKB, QStringLiteral("86"));

    ir.ParseDeviceInfo(fields(IdentityAnswer));
    s = ir.snapshot();
    QCOMPARE(s.FNumberDevice, 123);
    QCOMPARE(s.FMonthDevice, 5);
    // The field holds 24, and the parser adds 2000 to it.
    QCOMPARE(s.FYearDevice, 2024);
    QCOMPARE(s.FFirmwareDevice, QStringLiteral("01.02"));

    ir.ParseMeasuring(fields(MeasurementAnswer));
    s = ir.snapshot();
    QCOMPARE(s.FValueMeasure, (QStringList{"0.01234", "-1.500", "0.0375"}));
    QCOMPARE(s.FModeMeasure, (QStringList{"0.1", "10", "0.1"}));
    QCOMPARE(s.FShuntValue, QStringLiteral("0.075"));
    // This text is channel 3's value and range put together as "value (range)". It is kept apart
    // from the state, as stateCopy() shows.
    QCOMPARE(ir.U_I_DATA(), QStringLiteral("0.0375 (0.1)"));
    QCOMPARE(ir.getDateTimeOnDevice(), QStringLiteral("05.03.2024 14:07:09"));
    QVERIFY(ir.getLogState());
    // The shunt is passed to the formatting getters by the caller. Only channel 3 makes use of it,
    // so the first two labels stay in volts.
    const double shunt = ir.getShuntValue();
    QCOMPARE(shunt, 0.075);
    const QStringList ranges = {ir.getModeMeasureStrFormat(0, shunt), ir.getModeMeasureStrFormat(1, shunt),
                                ir.getModeMeasureStrFormat(2, shunt)};
    const QStringList values = {ir.getValueMeasureStrFormat(0, shunt), ir.getValueMeasureStrFormat(1, shunt),
                                ir.getValueMeasureStrFormat(2, shunt)};
    QCOMPARE(ranges, (QStringList{"Диапазон 0.1 В", "Диапазон 10 В", "Шунт 75.0 мА"}));
    // Channel 3 is shown as a current: volts times the shunt's rated current, divided by 0.075 V.
    // Here 0.0375 * 0.075 / 0.075 = 0.0375 A, or 37.50 mA. Channel 1's 0.01234 V on the 0.1 V
    // range becomes 12.34 mV.
    QCOMPARE(values, (QStringList{"+12.34 мВ", "-1.500 В", "+37.50 мА"}));
}

void TestDeviceIR::measurementWithoutParentheses_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("range");

    // The value and range columns of the first two rows are the ones MeasurementAnswer left
    // behind. Without an opening parenthesis there is nothing to take, so channel 1 keeps its
    // earlier pair.
    QTest::newRow("no parentheses") << "0.5"
                                    << "0.01234"
                                    << "0.1";
    QTest::newRow("empty") << ""
                           << "0.01234"
                           << "0.1";
    // The value needs only the '(' and is updated to 0.5, while the range also needs a ')' after
    // it and so keeps the earlier 0.1.
    QTest::newRow("open only") << "0.5("
                               << "0.5"
                               << "0.1";
    QTest::newRow("close before open") << "0.5)1("
                                       << "0.5)1"
                                       << "0.1";
    // The value ends at the last '(' and the range runs from the first '(' to the last ')'. In
    // "1(2(10))" that gives "1(2" and "2(10)", which overlap.
    QTest::newRow("nested") << "1(2(10))"
                            << "1(2"
                            << "2(10)";
    // Empty parentheses are a complete pair, so the range really becomes empty and does not keep
    // the earlier one.
    QTest::newRow("empty range") << "0.7()"
                                 << "0.7"
                                 << "";
}

void TestDeviceIR::measurementWithoutParentheses()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, range);

    TDeviceIR ir;
    // The first answer fills channel 1 with 0.01234 and 0.1, so that a kept value can be told from
    // one that was never set.
    ir.ParseMeasuring(fields(MeasurementAnswer));
    // The CRC field stays 62 whatever is put in place of %1, and the answer is still read: the
    // parser works on fields and leaves the CRC to the caller.
    ir.ParseMeasuring(
        fields(QStringLiteral(";7;%1;2.5(10);0.01(0.1);0.075;2024;03;05;14;07;10;log_on;62;").arg(field)));
    const TDeviceIRState s = ir.snapshot();
    QCOMPARE(s.FValueMeasure.at(0), value);
    QCOMPARE(s.FModeMeasure.at(0), range);
    // The other channels of the same answer are read as usual.
    QCOMPARE(s.FValueMeasure.at(1), QStringLiteral("2.5"));
    QCOMPARE(s.FSec, QStringLiteral("10"));
}

void TestDeviceIR::measurementUIData_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("uiData");

    QTest::newRow("three channels") << ";7;1.5(10);0.2(1);0.0101(0.1);0.075;2024;03;05;14;07;10;log_on;62;"
                                    << "0.0101 (0.1)";
    // With two channels the third payload field is absent. The text must then be empty, even
    // though the state's own third channel entry would keep its earlier value.
    QTest::newRow("two channels") << ";7;1.5(10);0.2(1);62;"
                                  << "";
    QTest::newRow("no channels") << ";7;62;"
                                 << "";
}

// Each measurement answer sets channel 3's text anew; it never keeps an earlier answer's.
void TestDeviceIR::measurementUIData()
{
    QFETCH(QString, body);
    QFETCH(QString, uiData);

    TDeviceIR ir;
    ir.ParseMeasuring(fields(MeasurementAnswer));
    // This must hold before the second answer is parsed. Otherwise an empty text afterwards would
    // not show that it had been cleared.
    QCOMPARE(ir.U_I_DATA(), QStringLiteral("0.0375 (0.1)"));
    ir.ParseMeasuring(fields(body));
    QCOMPARE(ir.U_I_DATA(), uiData);
}

void TestDeviceIR::answersToProperties_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    // Properties are named as the state's meta-object registers them, without the F of the field:
    // "YearDevice" for FYearDevice and "min" for FMin.
    auto row = [](const char* name, const char* body, const char* property, const QVariant& expected) {
        QTest::newRow(name) << QString::fromUtf8(body) << QString::fromLatin1(property) << expected;
    };
    row("year 24", ";0;1;3;24;00.17;00;", "YearDevice", 2024);
    // An unreadable number counts as 0 before 2000 is added, hence 2000. The serial number in the
    // next row has nothing added and reads 0.
    row("year not a number", ";0;1;3;xx;00.17;00;", "YearDevice", 2000);
    row("serial not a number", ";0;abc;3;24;00.17;00;", "NumberDevice", 0);
    // An unreadable ADC field turns into -1 and does not keep its earlier value, and the other two
    // channels are read normally.
    row("adc", ";8;1;-2;x;00;", "ADCValue", QVariant::fromValue(QList<int>{1, -2, -1}));
    row("stored adc", ";H;100;-200;z;00;", "ADCStoredValue", QVariant::fromValue(QList<int>{100, -200, -1}));
    row("memory full", ";D;1000;250;00;", "MemoryFull", "1000");
    row("memory free", ";D;1000;250;00;", "MemoryFree", "250");
    row("clock", ";<;2024;03;05;14;07;09;00;", "min", "07");
    row("time-out", ";=;300;00;", "TimeOutOFF", 300);
    // Unreadable settings fall back to fixed values: 600 for the time-out, 1000 for the
    // registration period and 7 for the IPP resistance. The sentinel holds 31, 32 and 35 there, so
    // a parser that kept the old value would fail these rows.
    row("time-out not a number", ";=;soon;00;", "TimeOutOFF", 600);
    row("registration period", ";>;250;00;", "TimeRangeReg", 250);
    row("registration period not a number", ";>;;00;", "TimeRangeReg", 1000);
    // The three rows use one answer to pin its field order: LSE first, LSI second, then the letter
    // naming the source in use.
    row("clock source LSE", ";C;12;34;E;00;", "RTC_LSE", 12);
    row("clock source LSI", ";C;12;34;E;00;", "RTC_LSI", 34);
    row("clock source letter", ";C;12;34;E;00;", "RTC_HZ", "E");
    // The ten parameters are stored as text exactly as received, so "a" or "d" is accepted here.
    // They are turned into numbers only when getRecordParams() or getRecordParamsDateTime() reads
    // them.
    row("record params", ";E;1700000000;1000;1700003600;0;0;a;b;c;d;2;00;", "RecordParams",
        QStringList{"1700000000", "1000", "1700003600", "0", "0", "a", "b", "c", "d", "2"});
    // Only 1 and 4 name a known mode. Other numbers, such as 2, give UNKNOWNMODE.
    row("mode recorder", ";K;1;00;", "ModeWork", QVariant::fromValue(TModeWork::REGISTRATOR));
    row("mode IPP", ";K;4;00;", "ModeWork", QVariant::fromValue(TModeWork::IPP));
    row("mode other", ";K;2;00;", "ModeWork", QVariant::fromValue(TModeWork::UNKNOWNMODE));
    row("resistance", ";L;12;00;", "ResistanceIPP", 12);
    // The list always ends up with six entries: missing points are filled with 0 and a seventh is
    // dropped. The CRC 62 behind the four points must not be taken for a fifth one, so the parser
    // has to stop two fields before the end.
    row("resistance not a number", ";L;x;00;", "ResistanceIPP", 7);
    row("time points, four", ";M;100;200;300;400;62;", "TempDots",
        QVariant::fromValue(QList<int>{100, 200, 300, 400, 0, 0}));
    row("time points, seven", ";M;1;2;3;4;5;6;7;00;", "TempDots",
        QVariant::fromValue(QList<int>{1, 2, 3, 4, 5, 6}));
    row("time points, unreadable", ";M;50;x;00;", "TempDots",
        QVariant::fromValue(QList<int>{50, 0, 0, 0, 0, 0}));
    row("button limit on", ";p;1;00;", "ButtonRecDurationState", true);
    row("button limit off", ";p;0;00;", "ButtonRecDurationState", false);
    row("button limit garbage", ";p;on;00;", "ButtonRecDurationState", false);
    // 99999999999 does not fit in 32 bits, so the duration must stay a qint64 from the parser
    // through to the property.
    row("button duration 64-bit", ";q;99999999999;00;", "ButtonRecDurationSec",
        QVariant::fromValue(qint64(99999999999)));
    row("button duration garbage", ";q;x;00;", "ButtonRecDurationSec", QVariant::fromValue(qint64(-1)));
    // Fields are split strictly at ';': blanks belong to the field.
    row("blanks kept", ";9;A;D;E; 3.95 ;87;4.98;25;00;", "VoltAKB", " 3.95 ");
}

void TestDeviceIR::answersToProperties()
{
    QFETCH(QString, body);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);

    TDeviceIR ir;
    // Starting from the sentinel means that a parser which ignores the answer leaves a
    // recognisable old value behind instead of a default that might look right.
    ir.assign(sentinelState());
    dispatch(ir, fields(body));
    const QVariant actual = propertyOf(ir.snapshot(), property.toLatin1().constData());
    QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1: %2").arg(property, actual.toString())));
}

void TestDeviceIR::answerCommand_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("accepted");

    // Three single bytes matter here: the command at index 4, the sub-code at index 6 and the
    // status at index 8. Status 0x04 means accepted, while 0x06 in the next row does not.
    QTest::newRow("accepted") << QByteArray("\x02;\x7F;C;D;\x04;1A;\x03", 14) << int('C') << int('D') << true;
    QTest::newRow("refused") << QByteArray("\x02;\x7F;C;D;\x06;1A;\x03", 14) << int('C') << int('D') << false;
    // Both codes lie above 0x7F, so they must be read as unsigned bytes. Through a signed char
    // 0xF0 would come out as -16 instead of 240.
    QTest::newRow("high bytes") << QByteArray("\x02;\x7F;\xF0;\x81;\x04;1A;\x03", 14) << 0xF0 << 0x81 << true;
    // The visible text is seven bytes long, and the eighth is the literal's terminating zero.
    // Index 8 does not exist, so the answer counts as refused, but the command and sub-code are
    // still reported.
    QTest::newRow("no status") << QByteArray("\x02;\x7F;C;D", 8) << int('C') << int('D') << false;
    // Six bytes end before the sub-code at index 6. Both outputs are then -1, including the
    // command that could have been read.
    QTest::newRow("too short") << QByteArray("\x02;\x7F;C;", 6) << -1 << -1 << false;
    QTest::newRow("empty") << QByteArray() << -1 << -1 << false;
}

void TestDeviceIR::answerCommand()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, command);
    QFETCH(int, code);
    QFETCH(bool, accepted);

    // Both outputs start at 0, so the expected -1 proves that the parser writes them on failure
    // too.
    int commands = 0;
    int subCode = 0;
    QCOMPARE(TDeviceIR::ParseAnswerCommand(answer, commands, subCode), accepted);
    QCOMPARE(commands, command);
    QCOMPARE(subCode, code);
}

void TestDeviceIR::rangeLabels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("range");
    QTest::addColumn<double>("shunt");
    QTest::addColumn<QString>("label");

    // Without a usable shunt the label names the voltage range. A decimal comma in the range is
    // shown as a point.
    QTest::newRow("0.1 V") << 0 << "0.1" << 0.0 << "Диапазон 0.1 В";
    QTest::newRow("comma") << 1 << "0,1" << 0.0 << "Диапазон 0.1 В";
    QTest::newRow("10 V") << 1 << "10" << 0.0 << "Диапазон 10 В";
    QTest::newRow("off") << 0 << "0" << 0.0 << "Отключен";
    // A range of "0" means switched off and takes precedence over the shunt.
    QTest::newRow("off with shunt") << 2 << "0" << 0.075 << "Отключен";
    // The shunt replaces the range only for channel index 2 on the 0.1 V range. Its rated current
    // is given in amperes and shown in mA up to and including 1 A, so 0.075 gives "75.0" and 1.0
    // gives "1000.0". At 5 A the unit changes to amperes.
    QTest::newRow("shunt 75 mA") << 2 << "0.1" << 0.075 << "Шунт 75.0 мА";
    QTest::newRow("shunt 0.5 A") << 2 << "0.1" << 0.5 << "Шунт 500.0 мА";
    QTest::newRow("shunt 1 A") << 2 << "0.1" << 1.0 << "Шунт 1000.0 мА";
    QTest::newRow("shunt 5 A") << 2 << "0.1" << 5.0 << "Шунт 5.0 А";
    QTest::newRow("shunt on 1 V range") << 2 << "1" << 0.075 << "Диапазон 1 В";
    // 0.0005 A is half a milliampere. A shunt that small counts as none, and the label falls back
    // to the voltage range.
    QTest::newRow("shunt below 1 mA") << 2 << "0.1" << 0.0005 << "Диапазон 0.1 В";
    QTest::newRow("shunt ignored on channel 1") << 0 << "0.1" << 0.075 << "Диапазон 0.1 В";
    QTest::newRow("no such channel") << 3 << "0.1" << 0.0 << "";
}

void TestDeviceIR::rangeLabels()
{
    QFETCH(int, channel);
    QFETCH(QString, range);
    QFETCH(double, shunt);
    QFETCH(QString, label);

    TDeviceIR ir;
    // Channel 3 has no entry to write, so the getter is called on the untouched state and has to
    // return an empty string.
    if (channel < 3)
        setChannel(ir, channel, range, QStringLiteral("0"));
    QCOMPARE(ir.getModeMeasureStrFormat(channel, shunt), label);
}

void TestDeviceIR::valueLabels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("shunt");
    QTest::addColumn<QString>("label");

    // The 0.1 V range shows millivolts with two digits before and two after the point, so 0.0012 V
    // becomes "+01.20". The 1 V range uses three and one: 0.0075 V becomes "+007.5". The fixed
    // width keeps the number's length steady while the reading changes.
    QTest::newRow("0.1 V") << 0 << "0.1"
                           << "0.01234" << 0.0 << "+12.34 мВ";
    QTest::newRow("0.1 V, one trailing zero") << 0 << "0.1"
                                              << "0.0123" << 0.0 << "+12.30 мВ";
    QTest::newRow("0.1 V, zero padded") << 0 << "0.1"
                                        << "0.0012" << 0.0 << "+01.20 мВ";
    QTest::newRow("1 V, zero padded") << 0 << "1"
                                      << "0.0075" << 0.0 << "+007.5 мВ";
    QTest::newRow("1 V, negative") << 0 << "1"
                                   << "-0.0005" << 0.0 << "-000.5 мВ";
    // Volts are kept on the larger ranges: three decimals on 10 V, and two with a padded leading
    // digit on 100 V.
    QTest::newRow("10 V") << 1 << "10"
                          << "1.5" << 0.0 << "+1.500 В";
    QTest::newRow("10 V, negative") << 1 << "10"
                                    << "-1.500" << 0.0 << "-1.500 В";
    QTest::newRow("100 V, zero padded") << 1 << "100"
                                        << "1.5" << 0.0 << "+01.50 В";
    QTest::newRow("commas") << 0 << "0,1"
                            << "0,05" << 0.0 << "+50.00 мВ";
    // A reading counts as over range when it exceeds the range by more than a tenth. On 10 V the
    // limit is 11 V, and 11 itself is still shown as a number, as the two limit rows check.
    QTest::newRow("over +") << 1 << "10"
                            << "999" << 0.0 << "+Превышение";
    QTest::newRow("over -") << 1 << "10"
                            << "-11.5" << 0.0 << "-Превышение";
    // Text that is no number is reported as over range too, but without a sign because none is
    // known.
    QTest::newRow("not a number") << 1 << "10"
                                  << "err" << 0.0 << "Превышение";
    QTest::newRow("at +limit") << 1 << "10"
                               << "11" << 0.0 << "+11.000 В";
    QTest::newRow("at -limit") << 1 << "10"
                               << "-11" << 0.0 << "-11.000 В";
    // A switched-off channel is formatted like the 0.1 V range, whereas a range outside the known
    // set gives an empty text.
    QTest::newRow("switched off") << 0 << "0"
                                  << "0" << 0.0 << "+00.00 мВ";
    QTest::newRow("range not listed") << 0 << "5"
                                      << "1" << 0.0 << "";
    QTest::newRow("channel 3, no shunt") << 2 << "0.1"
                                         << "0.0375" << 0.0 << "+37.50 мВ";
    QTest::newRow("channel 3, shunt 75 mA") << 2 << "0.1"
                                            << "0.0375" << 0.075 << "+37.50 мА";
    QTest::newRow("channel 3, negative current") << 2 << "0.1"
                                                 << "-0.0375" << 0.075 << "-37.50 мА";
    // Zero current is written without a sign or padding, unlike a zero voltage.
    QTest::newRow("channel 3, no current") << 2 << "0.1"
                                           << "0" << 0.075 << "0.00 мА";
    // The rated current scales the result: 0.03 V * 0.5 A / 0.075 V = 0.2 A, shown as 200.0 mA. In
    // the next row 0.075 V is the full drop of a 5 A shunt, so the result is 5.0000 A.
    QTest::newRow("channel 3, shunt 0.5 A") << 2 << "0.1"
                                            << "0.03" << 0.5 << "+200.0 мА";
    QTest::newRow("channel 3, shunt 5 A") << 2 << "0.1"
                                          << "0.075" << 5.0 << "+5.0000 А";
    // The conversion to current belongs to the 0.1 V range alone. On 1 V the same channel is
    // formatted as a voltage.
    QTest::newRow("channel 3, shunt on 1 V") << 2 << "1"
                                             << "0.0075" << 0.075 << "+007.5 мВ";
    // The range limit applies to the measured voltage: 0.2 V is over the 0.1 V range, so no
    // current is worked out.
    QTest::newRow("channel 3, shunt over range") << 2 << "0.1"
                                                 << "0.2" << 0.075 << "+Превышение";
    QTest::newRow("channel 1 ignores the shunt") << 0 << "0.1"
                                                 << "0.0375" << 0.075 << "+37.50 мВ";
    QTest::newRow("no such channel") << 3 << "0.1"
                                     << "0.01" << 0.0 << "";
}

void TestDeviceIR::valueLabels()
{
    QFETCH(int, channel);
    QFETCH(QString, range);
    QFETCH(QString, value);
    QFETCH(double, shunt);
    QFETCH(QString, label);

    TDeviceIR ir;
    if (channel < 3)
        setChannel(ir, channel, range, value);
    QCOMPARE(ir.getValueMeasureStrFormat(channel, shunt), label);
}

void TestDeviceIR::modeMeasureIndex_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("index");

    // The result is a position in the channel's own list of ranges, not a number shared by the
    // channels. Channel 1's list is 1 V, 10 V, 100 V, off.
    QTest::newRow("ch1 1") << 0 << "1" << 0;
    QTest::newRow("ch1 10") << 0 << "10" << 1;
    QTest::newRow("ch1 100") << 0 << "100" << 2;
    QTest::newRow("ch1 off") << 0 << "0" << 3;
    // Channel 2's list is 1 V, 10 V, off: off is its third entry and it has no 100 V range.
    QTest::newRow("ch2 10") << 1 << "10" << 1;
    QTest::newRow("ch2 off") << 1 << "0" << 2;
    QTest::newRow("ch2 100") << 1 << "100" << -1;
    QTest::newRow("ch1 0.1") << 0 << "0.1" << -1;
    QTest::newRow("ch1 empty") << 0 << "" << -1;
    QTest::newRow("ch1 not listed") << 0 << "5" << -1;
    // Channel 3's list is 0.1 V, 1 V, off. A range of "0.1" is therefore valid here but gives -1
    // on channel 1.
    QTest::newRow("ch3 0.1") << 2 << "0.1" << 0;
    QTest::newRow("ch3 0,1") << 2 << "0,1" << 0;
    QTest::newRow("ch3 1") << 2 << "1" << 1;
    QTest::newRow("ch3 off") << 2 << "0" << 2;
}

void TestDeviceIR::modeMeasureIndex()
{
    QFETCH(int, channel);
    QFETCH(QString, range);
    QFETCH(int, index);

    TDeviceIR ir;
    setChannel(ir, channel, range, QString());
    QCOMPARE(ir.getModeMeasureIndex(channel), index);
    // A channel number outside 0 to 2 gives -1 as well, whatever the state holds.
    QCOMPARE(ir.getModeMeasureIndex(7), -1);
}

void TestDeviceIR::identityAndPowerTexts()
{
    TDeviceIR ir;
    ir.ParseDeviceInfo(fields(QStringLiteral(";0;123;3;24;01.02;54;")));
    // The flag chooses between the bare value (true) and the value behind its caption (false). The
    // month is padded to two digits in both forms.
    QCOMPARE(ir.GetNumberDevice(false), QStringLiteral("Серийный номер: 123"));
    QCOMPARE(ir.GetNumberDevice(true), QStringLiteral("123"));
    QCOMPARE(ir.GetMonthYearDevice(false), QStringLiteral("Дата производства: 03.2024"));
    QCOMPARE(ir.GetMonthYearDevice(true), QStringLiteral("03.2024"));
    QCOMPARE(ir.GetFirmwareDevice(false), QStringLiteral("Версия прошивки: 01.02"));
    QCOMPARE(ir.GetFirmwareDevice(true), QStringLiteral("01.02"));
    // A wild year field saturates instead of wrapping to a negative year.
    TDeviceIR wild;
    wild.ParseDeviceInfo(fields(QStringLiteral(";0;123;3;2147483647;01.02;54;")));
    // 2147483647 + 2000 does not fit in an int, so the parser has to limit the sum before storing
    // it.
    QCOMPARE(wild.snapshot().FYearDevice, std::numeric_limits<int>::max());
    QCOMPARE(wild.GetMonthYearDevice(true), QStringLiteral("03.2147483647"));

    ir.ParseAKBState(fields(PowerAnswer));
    // The overload taking a string returns text with a percent sign, the one without arguments
    // returns an int. Text that cannot be read as a number gives 0 there, as the "n/a" check below
    // shows.
    QCOMPARE(ir.GetPercentAKB(QString()), QStringLiteral("87%"));
    QCOMPARE(ir.GetPercentAKB(), 87);
    QCOMPARE(ir.getVoltAKB(), QStringLiteral("3.95 В"));
    QCOMPARE(ir.getVoltPowerAKB(), QStringLiteral("4.98 В"));
    QCOMPARE(ir.getTempAKB(), QStringLiteral("25 °C"));
    ir.update([](TDeviceIRState& s) { s.FPercentAKB = QStringLiteral("n/a"); });
    QCOMPARE(ir.GetPercentAKB(), 0);
}

void TestDeviceIR::memory_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("free");
    QTest::addColumn<int>("freePercent");
    QTest::addColumn<int>("usedPercent");
    QTest::addColumn<QString>("used");

    // The free share is free * 100 / full, cut to a whole number, and the used share is 100 minus
    // that: 250 of 1000 gives 25 and 75.
    QTest::newRow("quarter free") << "1000"
                                  << "250" << 25 << 75 << "750";
    // 8589934592 bytes are 8 GiB and 2147483648 are 2 GiB. Both exceed a signed 32-bit int, so the
    // arithmetic needs 64 bits.
    QTest::newRow("beyond 32 bits") << "8589934592"
                                    << "2147483648" << 25 << 75 << "6442450944";
    // A total of "0" gives 0 for both shares, while unknown sizes in the next row give 0 free and
    // 100 used. The two cases are handled differently and must stay apart.
    QTest::newRow("full is 0") << "0"
                               << "0" << 0 << 0 << "0";
    QTest::newRow("nothing known") << ""
                                   << "" << 0 << 100 << "0";
    // 2 of 3 is 66.67 percent, cut to 66. The used share is 34 and not 33, because it is derived
    // from the cut number and the two always add up to 100 here.
    QTest::newRow("truncated") << "3"
                               << "2" << 66 << 34 << "1";
}

void TestDeviceIR::memory()
{
    QFETCH(QString, full);
    QFETCH(QString, free);
    QFETCH(int, freePercent);
    QFETCH(int, usedPercent);
    QFETCH(QString, used);

    TDeviceIR ir;
    // The answer carries the total first and the free size second.
    ir.ParseMemoryState(fields(QStringLiteral(";D;%1;%2;00;").arg(full, free)));
    QCOMPARE(ir.getMemoryFree(), freePercent);
    QCOMPARE(ir.getMemoryAlloc(), usedPercent);
    // Passing false returns the size as text. The used size is the difference of the other two,
    // for example 1000 - 250 = 750.
    QCOMPARE(ir.getMemoryAlloc(false), used);
    QCOMPARE(ir.getMemoryFull(false), full);
    QCOMPARE(ir.getMemoryFree(false), free);
    if (full == QLatin1String("8589934592"))
        QCOMPARE(ir.getMemoryFull(true), QStringLiteral("8 ГБайт"));
}

void TestDeviceIR::recordingStatusLine_data()
{
    QTest::addColumn<QString>("logState");
    QTest::addColumn<QList<int>>("ahead"); // years, months, days, seconds; empty: no start known
    QTest::addColumn<QString>("line");

    const QString rec = QStringLiteral("Идёт запись...");
    const QString wait = QStringLiteral("Ожидание начала записи...");
    // 7384 seconds are 2 h, 3 min and 4 s. The upper-case state checks that the comparison ignores
    // case; log_aw selects the waiting text and log_on the recording text.
    QTest::newRow("countdown") << "LOG_AW" << QList<int>{0, 0, 1, 7384} << wait + "[1 день 02:03:04]";
    // Russian has three plural forms, chosen by the number: 1 and 21 take the first, 2 and 22 the
    // second, 5 and 11 the third. The number 11 is the trap, since its last digit alone would
    // select the first form. Parts that are zero are left out, including the time of day.
    QTest::newRow("2 days") << "log_on" << QList<int>{0, 0, 2, 0} << rec + "[2 дня]";
    QTest::newRow("5 days") << "log_on" << QList<int>{0, 0, 5, 0} << rec + "[5 дней]";
    QTest::newRow("11 days") << "log_on" << QList<int>{0, 0, 11, 0} << rec + "[11 дней]";
    QTest::newRow("21 days") << "log_on" << QList<int>{0, 0, 21, 0} << rec + "[21 день]";
    QTest::newRow("22 days") << "log_on" << QList<int>{0, 0, 22, 0} << rec + "[22 дня]";
    QTest::newRow("1 year") << "log_on" << QList<int>{1, 0, 0, 0} << rec + "[1 год]";
    QTest::newRow("2 years") << "log_on" << QList<int>{2, 0, 0, 0} << rec + "[2 года]";
    QTest::newRow("5 years") << "log_on" << QList<int>{5, 0, 0, 0} << rec + "[5 лет]";
    QTest::newRow("11 years") << "log_on" << QList<int>{11, 0, 0, 0} << rec + "[11 лет]";
    QTest::newRow("21 years") << "log_on" << QList<int>{21, 0, 0, 0} << rec + "[21 год]";
    QTest::newRow("22 years") << "log_on" << QList<int>{22, 0, 0, 0} << rec + "[22 года]";
    QTest::newRow("1 month") << "log_on" << QList<int>{0, 1, 0, 0} << rec + "[1 месяц]";
    QTest::newRow("2 months") << "log_on" << QList<int>{0, 2, 0, 0} << rec + "[2 месяца]";
    QTest::newRow("5 months") << "log_on" << QList<int>{0, 5, 0, 0} << rec + "[5 месяцев]";
    QTest::newRow("11 months") << "log_on" << QList<int>{0, 11, 0, 0} << rec + "[11 месяцев]";
    // 14706 seconds are 4 h, 5 min and 6 s. The difference must be split by calendar years and
    // months before days, the same order in which the test adds them.
    QTest::newRow("all parts") << "log_on" << QList<int>{1, 2, 3, 14706}
                               << rec + "[1 год 2 месяца 3 дня 04:05:06]";
    QTest::newRow("seconds only") << "log_aw" << QList<int>{0, 0, 0, 5} << wait + "[00:00:05]";
    // The bracket appears only for a start that lies ahead. A start equal to the clock, already
    // past or unknown leaves the bare status text.
    QTest::newRow("start now") << "log_on" << QList<int>{0, 0, 0, 0} << rec;
    QTest::newRow("start passed") << "log_on" << QList<int>{0, 0, -3, 0} << rec;
    QTest::newRow("start unknown") << "log_on" << QList<int>{} << rec;
    QTest::newRow("not recording") << "log_off" << QList<int>{0, 0, 1, 0} << "";
    QTest::newRow("no state") << "" << QList<int>{0, 0, 1, 0} << "";
}

void TestDeviceIR::recordingStatusLine()
{
    QFETCH(QString, logState);
    QFETCH(QList<int>, ahead);
    QFETCH(QString, line);

    TDeviceIR ir;
    // The remaining time is counted from the device clock held in the state, not from the PC
    // clock, so the expected texts do not depend on the day the test runs.
    setClock(ir, fixedClock());
    ir.update([&](TDeviceIRState& s) {
        s.FLogState = logState;
        // With an empty list the start keeps its default, an invalid date-time.
        if (!ahead.isEmpty())
            s.FTimeDurationRecord =
                fixedClock().addYears(ahead[0]).addMonths(ahead[1]).addDays(ahead[2]).addSecs(ahead[3]);
    });
    QCOMPARE(ir.getLogStateRecord(), line);
    // Waiting and recording both count as logging, so the flag is true exactly when there is a
    // status line.
    QCOMPARE(ir.getLogState(), !line.isEmpty());
}

void TestDeviceIR::recordParams_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    // Coordinates arrive as signed 32-bit integers scaled to full range: latitude is value * 90 /
    // 2^31, longitude the same with 180. For example, -1073741824 is half the negative range and
    // gives -45.
    QTest::newRow("latitude max") << 3 << "2147483647" << 90.0;
    QTest::newRow("latitude -45") << 3 << "-1073741824" << -45.0;
    QTest::newRow("longitude max") << 4 << "2147483647" << 180.0;
    QTest::newRow("latitude not a number") << 3 << "north" << 0.0;
    QTest::newRow("start seconds") << 0 << "1700000000" << 1700000000.0;
    // The period at index 1 is not offered as a number by this getter, which returns 0 for it. The
    // caption-to-milliseconds conversion is getPeriod()'s work.
    QTest::newRow("period") << 1 << "1000" << 0.0;
    QTest::newRow("index out of range") << 12 << "" << 0.0;
}

void TestDeviceIR::recordParams()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(double, value);

    TDeviceIR ir;
    // The list has ten entries, so index 12 is not written. The getter must cope with it by itself
    // and return 0.
    if (index < TDeviceIRState::RecordParamCount)
        ir.update([&](TDeviceIRState& s) { s.FRecordParams[index] = text; });
    // 2147483647 * 90 / 2^31 falls short of 90 by about 0.00000004, so the comparison needs a
    // tolerance.
    QVERIFY2(std::fabs(ir.getRecordParams(index) - value) < 1e-6,
             qPrintable(QString::number(ir.getRecordParams(index))));
}

void TestDeviceIR::period_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<qint64>("ms");

    const QList<QPair<QString, qint64>> captions = {
        {"0.25 секунд", 250}, {"0.5 секунд", 500},  {"1 секунда", 1000},  {"2 секунды", 2000},
        {"5 секунд", 5000},   {"10 секунд", 10000}, {"20 секунд", 20000}, {"30 секунд", 30000},
        {"1 минута", 60000},  {"2 минуты", 120000}, {"10 минут", 600000}, {"30 минут", 1800000},
        {"60 минут", 3600000}};
    for (const auto& [caption, ms] : captions)
        QTest::newRow(qPrintable(caption)) << caption << ms;
    // The number is scaled by the unit that follows it: 1.5 * 60000 = 90000 ms. Comma and point
    // are both accepted, letter case is ignored, and the Latin "sec" and "min" work like the
    // Russian words.
    QTest::newRow("comma") << "1,5 минуты" << qint64(90000);
    QTest::newRow("upper case") << "0.5 СЕКУНД" << qint64(500);
    QTest::newRow("Latin seconds") << "5 sec" << qint64(5000);
    QTest::newRow("Latin minutes") << "2 min" << qint64(120000);
    // A number without a recognised unit gives 0, so a caller cannot tell it from an unreadable
    // caption.
    QTest::newRow("no unit") << "10" << qint64(0);
    QTest::newRow("no number") << "abc" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestDeviceIR::period()
{
    QFETCH(QString, caption);
    QFETCH(qint64, ms);
    QCOMPARE(TDeviceIR::getPeriod(caption), ms);
}

void TestDeviceIR::clockSourceAndFirmware()
{
    TDeviceIR ir;
    // Before the first answer the type is 1, which is neither of the two codes checked below, and
    // the text is empty.
    QCOMPARE(ir.getRTCType(), 1);
    QCOMPARE(ir.getRTCValue(), 0);
    QVERIFY(ir.getRTCValueStr().isEmpty());

    ir.ParseTimeSource(fields(QStringLiteral(";C;12;34;E;00;")));
    QCOMPARE(ir.getRTCType(), int('>'));
    QCOMPARE(ir.getRTCValue(), 12);
    QCOMPARE(ir.getRTCValueStr(), QStringLiteral("Источник тактирования часов: внешний кварцевый резонатор"));
    ir.ParseTimeSource(fields(QStringLiteral(";C;12;34;I;00;")));
    QCOMPARE(ir.getRTCType(), int('?'));
    QCOMPARE(ir.getRTCValue(), 34);
    QCOMPARE(ir.getRTCValueStr(), QStringLiteral("Источник тактирования часов: внутренний RC – генератор"));

    // An empty or blank version counts as old firmware. Otherwise the text is compared without
    // trimming, so " 00.17" with a leading blank does not count as old.
    const QList<QPair<QString, bool>> versions = {
        {"00.17", true}, {"", true}, {"   ", true}, {"01.02", false}, {" 00.17", false}};
    for (const auto& [version, old] : versions) {
        ir.update([&](TDeviceIRState& s) { s.FFirmwareDevice = version; });
        QVERIFY2(ir.checkOldFirmwareDevice() == old, qPrintable(version));
    }
}

void TestDeviceIR::deviceClock()
{
    TDeviceIR ir;
    // Not a valid date-time: no text, not equal, and the PC clock stands in.
    ir.update([](TDeviceIRState& s) {
        s.FYear = QStringLiteral("2024");
        s.FMonth = QStringLiteral("13");
        s.FDay = QStringLiteral("01");
        s.FHour = s.FMin = s.FSec = QStringLiteral("00");
    });
    QVERIFY(ir.getDateTimeOnDevice().isEmpty());
    // Even a tolerance of 100000 seconds does not make an invalid clock equal.
    QVERIFY(!ir.getDateTimeOnDevice(100000));
    QVERIFY(std::abs(ir.getDateTimeOnDeviceDT().secsTo(QDateTime::currentDateTime())) < 5);
    ir.update([](TDeviceIRState& s) { s.FisTimeEqual = true; });
    ir.ParseCurrentTime(10);
    QVERIFY2(ir.snapshot().FisTimeEqual, "an invalid clock leaves isTimeEqual alone");

    const QDateTime fiveSecondsAgo = QDateTime::currentDateTime().addSecs(-5);
    setClock(ir, fiveSecondsAgo);
    // The argument is the permitted difference in seconds. The clock is five seconds behind plus
    // the milliseconds cut off by setClock(), so 10 accepts it and 2 does not.
    QVERIFY(ir.getDateTimeOnDevice(10));
    QVERIFY(!ir.getDateTimeOnDevice(2));
    // This overload takes no answer. It compares the clock already in the state with the PC and
    // stores the outcome in isTimeEqual.
    ir.ParseCurrentTime(2);
    QVERIFY(!ir.snapshot().FisTimeEqual);
    ir.ParseCurrentTime(10);
    QVERIFY(ir.snapshot().FisTimeEqual);

    // The answer form used by the production windows: only isTimeEqual changes.
    const QDateTime now = QDateTime::currentDateTime();
    // The format string yields a whole answer body: the separators, '<' and "00" are no format
    // letters and are copied as they stand.
    const QString body = now.toString(QStringLiteral(";<;yyyy;MM;dd;HH;mm;ss;00;"));
    const TDeviceIRState before = ir.snapshot();
    ir.update([](TDeviceIRState& s) { s.FisTimeEqual = false; });
    ir.ParseCurrentTime(fields(body), 10);
    QVERIFY(ir.snapshot().FisTimeEqual);
    QCOMPARE(ir.snapshot().FSec, before.FSec);
    // A valid but old clock clears the flag, and so does the answer without a clock below. That
    // differs from the overload without an answer, which leaves the flag alone when the stored
    // clock is invalid.
    ir.ParseCurrentTime(fields(QStringLiteral(";<;2020;01;01;00;00;00;00;")), 10);
    QVERIFY(!ir.snapshot().FisTimeEqual);
    ir.update([](TDeviceIRState& s) { s.FisTimeEqual = true; });
    ir.ParseCurrentTime(fields(QStringLiteral(";<;00;")), 10);
    QVERIFY(!ir.snapshot().FisTimeEqual);

    // The start of a recording: Unix seconds of the device's wall clock.
    ir.update([](TDeviceIRState& s) {
        s.FRecordParams[0] = QStringLiteral("1700000000");
        s.FRecordParams[2] = QStringLiteral("later");
        s.FRecordParams[3] = QStringLiteral("99999999999999");
    });
    // 1700000000 is 22:13:20 on 14 November 2023 in UTC. The same digits are expected as local
    // time, so no time zone shift may be applied.
    QCOMPARE(ir.getRecordParamsDateTime(0), QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::LocalTime));
    // Unreadable text counts as 0 seconds and gives the start of 1970, whereas a number that is
    // too large gives an invalid date-time.
    QCOMPARE(ir.getRecordParamsDateTime(2), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
    QVERIFY(!ir.getRecordParamsDateTime(3).isValid());
}

void TestDeviceIR::ippAnswers()
{
    TDeviceIR ir;
    // The second argument is the numeric code that tells the model which measurement the answer
    // belongs to. The value is later fetched under the same code, and the clock in the answer goes
    // into the ordinary device state.
    ir.ParseMeasuringIPP(fields(QStringLiteral(";P;16;-1.234;2024;03;05;14;07;09;5B;")), 1185);
    QCOMPARE(ir.getMeasuringIPP(1185, QStringLiteral(" В")), QStringLiteral("-1.234 В"));
    QCOMPARE(ir.getDateTimeOnDevice(), QStringLiteral("05.03.2024 14:07:09"));
    QCOMPARE(ir.getIPPModeState(), IPPModeState_Measuring);

    // Too short to carry the clock: the clock stays.
    ir.ParseMeasuringIPP(fields(QStringLiteral(";Q;16;-2;5B;")), 1186);
    QCOMPARE(ir.getDateTimeOnDevice(), QStringLiteral("05.03.2024 14:07:09"));
    // Codes the IPP model does not know do nothing.
    ir.ParseMeasuringIPP(fields(QStringLiteral(";P;16;-9;2025;01;01;00;00;00;5B;")), 1191);
    QCOMPARE(ir.getMeasuringIPP(1185, QString()), QStringLiteral("-1.234"));
    QCOMPARE(ir.getDateTimeOnDevice(), QStringLiteral("05.03.2024 14:07:09"));

    ir.ParseMeasuringIPP(fields(QStringLiteral(";S;16;[812];-0.5;2024;03;05;14;07;10;5B;")), 1189);
    ir.ParseMeasuringIPP(fields(QStringLiteral(";U;16;-0.8(B)[100];2024;03;05;14;07;11;5B;")), 1190);
    // The answer for 1189 adds the chart point -0.5. The one for 1190 adds no point: its bracketed
    // 100 becomes the name at index 0, and the mode changes to done.
    QCOMPARE(ir.getModeIPP()->getChartDataMeasuringIPP(), QStringList{QStringLiteral("-0.5")});
    QCOMPARE(ir.getModeIPP()->getUppNameByIndex(0), QStringLiteral("100"));
    QCOMPARE(ir.getIPPModeState(), IPPModeState_Done);
    QCOMPARE(ir.snapshot().FSec, QStringLiteral("11"));

    // The pointer is kept so that the following checks look at the very object that the parsers
    // change through ir.
    const std::shared_ptr<TModeIPP> model = ir.getModeIPP();
    // The chart number is at index 3 and the two coefficients at 4 and 5. A decimal comma is
    // accepted, so "-1,5" reads as -1.5.
    ir.ParserApproximationData(fields(QStringLiteral(";W;0;3;-1,5;0.25;5B;")));
    QCOMPARE(model->numberChart(), 3);
    QCOMPARE(model->coefficientA(), -1.5);
    QCOMPARE(model->coefficientB(), 0.25);
    // A chart number that is no integer skips the whole answer.
    ir.ParserApproximationData(fields(QStringLiteral(";W;0;x;1;2;5B;")));
    QCOMPARE(model->numberChart(), 3);
    QCOMPARE(model->coefficientA(), -1.5);
    // An unreadable coefficient reads 0; a missing one stays.
    ir.ParserApproximationData(fields(QStringLiteral(";W;0;7;abc;5B;")));
    QCOMPARE(model->numberChart(), 7);
    QCOMPARE(model->coefficientA(), 0.0);
    QCOMPARE(model->coefficientB(), 0.25);

    ir.setIPPModeState(IPPModeState_Recording);
    QVERIFY(model->checkRecordMode());
    ir.clearAllIPP();
    // Clearing resets the existing model instead of replacing it; the pointer fetched earlier sees
    // the change. A measurement that is not known reads "-" without its unit.
    QCOMPARE(model->IPPModeState(), IPPModeState_Unknown);
    QCOMPARE(ir.getMeasuringIPP(1187, QStringLiteral(" мА")), QStringLiteral("-"));
    QVERIFY(!ir.getMeasuringIPPDone(1185));
}

void TestDeviceIR::stateCopy()
{
    // The state's properties are exactly its fields, all read-write, in the order the state
    // declares them: the generic property copy reproduces the whole state.
    const TDeviceIRState sentinel = sentinelState();
    TDeviceIRState copied;
    // Without this check the comparison after the copy would prove nothing if both states were
    // equal to begin with.
    QVERIFY(!(copied == sentinel));
    CopyProperties(&sentinel, &copied);
    QVERIFY(copied == sentinel);
    const QMetaObject& meta = TDeviceIRState::staticMetaObject;
    QStringList names;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        QVERIFY(meta.property(i).isReadable() && meta.property(i).isWritable());
        names << QString::fromLatin1(meta.property(i).name());
    }
    // The comparison covers order as well as names. Adding, removing or moving a property in the
    // state means updating this list.
    QCOMPARE(names, (QStringList{"NumberDevice",
                                 "FirmwareDevice",
                                 "YearDevice",
                                 "MonthDevice",
                                 "PercentAKB",
                                 "SourcePower",
                                 "VoltPowerAKB",
                                 "VoltAKB",
                                 "TempAKB",
                                 "USBPower",
                                 "AKBState",
                                 "MemoryFree",
                                 "MemoryFull",
                                 "year",
                                 "day",
                                 "min",
                                 "month",
                                 "ShuntValue",
                                 "sec",
                                 "hour",
                                 "LogState",
                                 "ValueMeasure",
                                 "ModeMeasure",
                                 "isTimeEqual",
                                 "RecordParams",
                                 "ADCValue",
                                 "ADCStoredValue",
                                 "TimeOutOFF",
                                 "TimeRangeReg",
                                 "RTC_LSI",
                                 "RTC_LSE",
                                 "RTC_HZ",
                                 "ModeWork",
                                 "ResistanceIPP",
                                 "TempDots",
                                 "TimeDurationRecord",
                                 "ButtonRecDurationState",
                                 "ButtonRecDurationSec"}));

    // The frame's copy carries the state, not the IPP model nor U_I_DATA.
    TDeviceIR link;
    TDeviceIR shared;
    link.ParseMeasuring(fields(MeasurementAnswer));
    link.ParseMeasuringIPP(fields(QStringLiteral(";P;16;-1.234;2024;03;05;14;07;09;5B;")), 1185);
    shared.copyStateFrom(link);
    // The sources of the next three checks are filled on purpose: link has a channel 3 text and an
    // IPP value, so finding them empty in shared shows that they were not copied.
    QVERIFY(shared.snapshot() == link.snapshot());
    QVERIFY(shared.U_I_DATA().isEmpty());
    QVERIFY(shared.getModeIPP() != link.getModeIPP());
    QCOMPARE(shared.getMeasuringIPP(1185, QString()), QStringLiteral("-"));

    // A copy is independent of its source.
    link.ParseAKBState(fields(PowerAnswer));
    QVERIFY(shared.snapshot().FPercentAKB.isEmpty());
    // Copying an object onto itself has to return and leave the state as it was.
    shared.copyStateFrom(shared);
    QVERIFY(shared.snapshot().FPercentAKB.isEmpty());

    // The IPP model outlives the device state that handed it out.
    std::shared_ptr<TModeIPP> model;
    {
        TDeviceIR transient;
        transient.ParseMeasuringIPP(fields(QStringLiteral(";T;5;-0.9;2024;03;05;14;07;09;5B;")), 1188);
        model = transient.getModeIPP();
    }
    // The object that created the model is destroyed at the end of the block above. The shared
    // pointer keeps the model and its measured values alive.
    QCOMPARE(model->getMeasuringIPP(1188, QStringLiteral(" В")), QStringLiteral("-0.9 В"));
}

void TestDeviceIR::garbageLeavesUnreadFieldsUnchanged()
{
    struct Parser
    {
        // The name only labels failure messages; parse is called directly, without dispatch().
        // This is why "< check" can stand beside "<" as a separate entry for the other overload.
        const char* name;
        std::function<void(TDeviceIR&, const QStringList&)> parse;
        // Entry i belongs to answer index i + 2. An answer with two payload fields permits only
        // the first two entries, so a parser that writes a default for a field it never received
        // is caught.
        QList<QStringList> byPayload; // what payload field 2, 3, ... may change
        // For a result that does not depend on the number of payload fields: the clock check
        // clears isTimeEqual even when the answer is too short.
        QStringList always;           // what any answer may change
    };
    using S = QStringList;
    const QList<Parser> parsers = {
        {"0",
         [](TDeviceIR& ir, const S& f) { ir.ParseDeviceInfo(f); },
         {{"NumberDevice"}, {"MonthDevice"}, {"YearDevice"}, {"FirmwareDevice"}},
         {}},
        {"7",
         [](TDeviceIR& ir, const S& f) { ir.ParseMeasuring(f); },
         {{"ValueMeasure[0]", "ModeMeasure[0]"},
          {"ValueMeasure[1]", "ModeMeasure[1]"},
          {"ValueMeasure[2]", "ModeMeasure[2]"},
          {"ShuntValue"},
          {"year"},
          {"month"},
          {"day"},
          {"hour"},
          {"min"},
          {"sec"},
          {"LogState"}},
         {}},
        {"8",
         [](TDeviceIR& ir, const S& f) { ir.ParseMeasuringADC(f); },
         {{"ADCValue[0]"}, {"ADCValue[1]"}, {"ADCValue[2]"}},
         {}},
        {"1",
         [](TDeviceIR& ir, const S& f) { ir.ParseMeasuringStoredADC(f); },
         {{"ADCStoredValue[0]"}, {"ADCStoredValue[1]"}, {"ADCStoredValue[2]"}},
         {}},
        {"9",
         [](TDeviceIR& ir, const S& f) { ir.ParseAKBState(f); },
         {{"SourcePower"},
          {"AKBState"},
          {"USBPower"},
          {"VoltAKB"},
          {"PercentAKB"},
          {"VoltPowerAKB"},
          {"TempAKB"}},
         {}},
        {"D",
         [](TDeviceIR& ir, const S& f) { ir.ParseMemoryState(f); },
         {{"MemoryFull"}, {"MemoryFree"}},
         {}},
        {"<",
         [](TDeviceIR& ir, const S& f) { ir.ParseCurrentTime(f); },
         {{"year"}, {"month"}, {"day"}, {"hour"}, {"min"}, {"sec"}},
         {}},
        {"< check", [](TDeviceIR& ir, const S& f) { ir.ParseCurrentTime(f, 10); }, {}, {"isTimeEqual"}},
        {"=", [](TDeviceIR& ir, const S& f) { ir.ParseTimeOutOFF(f); }, {{"TimeOutOFF"}}, {}},
        {">", [](TDeviceIR& ir, const S& f) { ir.ParseTimeRangeReg(f); }, {{"TimeRangeReg"}}, {}},
        {"C",
         [](TDeviceIR& ir, const S& f) { ir.ParseTimeSource(f); },
         {{"RTC_LSE"}, {"RTC_LSI"}, {"RTC_HZ"}},
         {}},
        {"E",
         [](TDeviceIR& ir, const S& f) { ir.ParseRecordParams(f); },
         {{"RecordParams[0]"},
          {"RecordParams[1]"},
          {"RecordParams[2]"},
          {"RecordParams[3]"},
          {"RecordParams[4]"},
          {"RecordParams[5]"},
          {"RecordParams[6]"},
          {"RecordParams[7]"},
          {"RecordParams[8]"},
          {"RecordParams[9]"}},
         {}},
        {"K", [](TDeviceIR& ir, const S& f) { ir.ParseModeWork(f); }, {{"ModeWork"}}, {}},
        {"L", [](TDeviceIR& ir, const S& f) { ir.ParseResistanceIPP(f); }, {{"ResistanceIPP"}}, {}},
        {"M", [](TDeviceIR& ir, const S& f) { ir.ParseTempDots(f); }, {{"TempDots"}}, {}},
        {"p",
         [](TDeviceIR& ir, const S& f) { ir.ParseButtonRecDurationState(f); },
         {{"ButtonRecDurationState"}},
         {}},
        {"q",
         [](TDeviceIR& ir, const S& f) { ir.ParseButtonRecDurationSec(f); },
         {{"ButtonRecDurationSec"}},
         {}},
        {"W", [](TDeviceIR& ir, const S& f) { ir.ParserApproximationData(f); }, {}, {}},
    };
    const QStringList clockParts = {"year", "month", "day", "hour", "min", "sec"};

    // The fixed seed makes each run produce the same sequence, so a failure can be repeated.
    // Adding or removing a draw shifts everything after it.
    QRandomGenerator random(1130);
    // Mostly characters that occur in real answers, so that random fields often come close to
    // valid numbers, ranges and states. A ';' inside a field cannot come from splitAnswer(), but
    // the parsers must bear it.
    const QString alphabet = QStringLiteral("0123456789.,-+()[] ;EIBUACDlog_nwx\u2639");
    auto randomField = [&]() {
        QString field;
        // About one field in a hundred has 20000 characters, the rest have 0 to 11.
        const int length = random.bounded(100) == 0 ? 20000 : random.bounded(12);
        for (int i = 0; i < length; ++i) {
            // About one character in five is an arbitrary code unit. The upper limit stays below
            // the surrogate range that starts at 0xD800.
            field.append(random.bounded(5) == 0 ? QChar(char16_t(random.bounded(1, 0xD7FF)))
                                                : alphabet.at(random.bounded(alphabet.size())));
        }
        return field;
    };

    const TDeviceIRState sentinel = sentinelState();
    const QMap<QString, QVariant> before = flatten(sentinel);
    for (int iteration = 0; iteration < 1500; ++iteration) {
        QStringList answer;
        if (random.bounded(4) == 0) {
            // Raw bytes through the same decoding and splitting as the link.
            QByteArray bytes(random.bounded(64), Qt::Uninitialized);
            for (char& b : bytes)
                b = char(random.bounded(256));
            answer = TDeviceIR::splitAnswer(bytes);
        } else {
            // 0 to 17 fields, so the lists range from empty and too short to longer than a
            // complete measurement answer.
            const int count = random.bounded(18);
            for (int i = 0; i < count; ++i)
                answer << randomField();
        }
        // The start byte, code, CRC and end byte are not payload. Lists of four fields or fewer
        // count as having none.
        const qsizetype payloadCount = std::max<qsizetype>(0, answer.size() - 4);

        // The maps are compared key by key. A shortened list is noticed too: its missing element
        // reads as an invalid value, and its "Name#" entry differs.
        auto check = [&](TDeviceIR& ir, const QStringList& allowed, const char* name) {
            const QMap<QString, QVariant> after = flatten(ir.snapshot());
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (isAllowed(it.key(), allowed))
                    continue;
                // QVERIFY2 returns from this lambda only, so the callers test currentTestFailed()
                // afterwards to stop the whole test.
                QVERIFY2(after.value(it.key()) == it.value(),
                         qPrintable(QStringLiteral("parser %1 changed %2 with %3 payload fields")
                                        .arg(QLatin1String(name), it.key())
                                        .arg(payloadCount)));
            }
            // Reading the garbage never fails either.
            for (int ch = -1; ch <= 3; ++ch) {
                ir.getValueMeasureStrFormat(ch, ir.getShuntValue());
                ir.getModeMeasureStrFormat(ch, 0.075);
                ir.getModeMeasureIndex(ch);
            }
            ir.getLogStateRecord();
            ir.getMemoryAlloc(true);
            ir.getMemoryFree();
            ir.getRecordParamsDateTime(0);
            ir.getRecordParams(3);
        };

        for (const Parser& parser : parsers) {
            // A fresh object for each parser, so that one parser's permitted changes are not
            // blamed on the next.
            TDeviceIR ir;
            ir.assign(sentinel);
            parser.parse(ir, answer);
            QStringList allowed = parser.always;
            // Fields beyond the parser's last entry permit nothing further.
            for (qsizetype i = 0; i < std::min<qsizetype>(payloadCount, parser.byPayload.size()); ++i)
                allowed += parser.byPayload.at(i);
            check(ir, allowed, parser.name);
            if (QTest::currentTestFailed())
                return;
        }

        // IPP answers change the clock only when they carry all of it, and the IPP model only
        // takes a chart number that is an integer.
        TDeviceIR ir;
        ir.assign(sentinel);
        ir.ParseMeasuringIPP(answer, 1185 + random.bounded(6));
        // The clock may change from 11 fields on. The codes drawn are 1185 to 1190, the ones the
        // IPP model knows.
        check(ir, answer.size() - 1 >= 10 ? clockParts : QStringList(), "IPP");
        if (QTest::currentTestFailed())
            return;
        TDeviceIR approximation;
        approximation.ParserApproximationData(answer);
        const int chart = approximation.getModeIPP()->numberChart();
        // A new model holds UnknownChart. If the number has changed, the answer must have had at
        // least six fields and an integer at index 3; the size is tested first so that at(3) is
        // valid.
        if (chart != TModeIPPData::UnknownChart)
            QVERIFY(answer.size() > 5 && answer.at(3).trimmed().toInt() == chart);
    }
}

void TestDeviceIR::readersNeverSeeHalfAnAnswer()
{
    const QStringList answerA = fields(MeasurementAnswer);
    // Differs from the first answer in each channel's value, in the shunt, in each part of the
    // clock and in the logging state, so a mixture of the two matches neither complete state.
    const QStringList answerB =
        fields(QStringLiteral(";7;5.5(10);0.25(1);-0.01(0.1);5;2025;12;31;23;59;58;log_aw;11;"));
    TDeviceIR probeA;
    probeA.ParseMeasuring(answerA);
    TDeviceIR probeB;
    probeB.ParseMeasuring(answerB);
    const TDeviceIRState initial;
    const TDeviceIRState stateA = probeA.snapshot();
    const TDeviceIRState stateB = probeB.snapshot();
    // The initial state belongs to the permitted ones because a reader may run before the first
    // answer is parsed.
    auto whole = [&](const TDeviceIRState& s) {
        return s == initial || s == stateA || s == stateB;
    };

    TDeviceIR link;
    TDeviceIR shared;
    std::atomic<bool> stop = false;
    // The threads only count, and the counters are checked after they have ended. A failing check
    // in between would leave the test with running threads, and destroying a std::thread that is
    // still joinable ends the program.
    std::atomic<int> torn = 0;
    std::atomic<int> reads = 0;

    // A reader taking snapshots, the frame copying into the shared state, and a copy in the
    // opposite direction at the same time: no half answers, and no deadlock.
    std::thread reader([&] {
        while (!stop.load()) {
            if (!whole(link.snapshot()))
                ++torn;
            // Taken separately from the snapshot, so it may belong to a later answer. It only has
            // to be one of the two complete clock texts, or empty before the first answer.
            const QString clock = link.getDateTimeOnDevice();
            if (clock != QLatin1String("05.03.2024 14:07:09") &&
                clock != QLatin1String("31.12.2025 23:59:58") && !clock.isEmpty())
                ++torn;
            ++reads;
        }
    });
    // The local name hides the helper frame() from here on, so answers have to be built before
    // this point.
    std::thread frame([&] {
        while (!stop.load()) {
            shared.copyStateFrom(link);
            if (!whole(shared.snapshot()))
                ++torn;
        }
    });
    // This copy may put an older state back into link. That is permitted, since the test asks for
    // whole states and not for the newest one. Together with the thread above it exercises both
    // copy directions at once, where taking two locks in opposite order would block.
    std::thread back([&] {
        while (!stop.load())
            link.copyStateFrom(shared);
    });
    for (int i = 0; i < 20000; ++i)
        link.ParseMeasuring(i % 2 == 0 ? answerA : answerB);
    // Must come before the joins, since the three loops end only when they see this flag.
    stop = true;
    reader.join();
    frame.join();
    back.join();
    QCOMPARE(torn.load(), 0);
    // Zero torn reads would mean nothing if the reader had never completed a pass.
    QVERIFY(reads.load() > 0);
}

// Only a core application is created, so the test runs without a display. The moc output is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDeviceIR)
#include "tst_deviceir.moc"
