// The check tables: numbers and units read from a point's texts, the range index, the judging of the
// readings against the limits with its mark and colour, the result formats, the limit differences, the
// JSON form and its key matching, malformed files, the rows the check builds from a file, and the three
// shipped check files judged against the readings the emulated bench gives.
#include "CalibrationBench.h"
#include "DadoEmulator.h"
#include "Model_DADO.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Model_DADO;

namespace {

// The pass mark, U+2713, as GetResultCompare returns it; a failed point gives a plain "X" instead.
const QString checkMark = QString(QChar(0x2713));

// Builds a point from its captions the way a row of a check is put together, with the limits and
// results left at the constructor's values. An omitted range or channel stays an empty text.
TDotsClass dot(const QString& value, const QString& range = QString(), const QString& channel = QString())
{
    TDotsClass d;
    d.FValue = value;
    d.FChRange = range;
    d.FChName = channel;
    // The unit field comes from the range caption, not from the value: "100 мВ" gives "мВ" and
    // then "mU". GetMeasure, in contrast, reads the unit from the value text, so the two can
    // differ.
    d.SetMeasureUnit(TDotsClass::getMeasureStr(range));
    return d;
}

// What the emulated device reports for a row when the bench applies the row's value (scaled by
// `detune`), read as the check reads it: the channel's answer field as a number, times 1000 for a
// millivolt point.
double emulatedReading(const TDotsClass& row, double detune = 1.0)
{
    QByteArray field;
    if (!row.checkMeasureVolt()) {
        // The nominal value of a current point stays in milliamperes, so it is divided here: 10 мА
        // with a detune of 1.02 applies 0.0102 A. A point given in whole amperes would come out a
        // thousand times too small, which is why shippedCheckFiles first requires "mA".
        double amperes = row.GetDot() / 1000.0 * detune;
        if (row.isR())
            amperes *= CalibrationBench::SeriesFactor;
        field = DadoEmulator::currentField(amperes);
    } else {
        // GetDotVoltSupport has already turned millivolts into volts, so 500 мВ arrives here as
        // 0.5 and needs no further scaling.
        double volts = row.GetDotVoltSupport() * detune;
        // A mains suppression row is not answered with the applied voltage but with the part of it
        // that is left, so the nominal value is multiplied by the bench's residual factor before
        // it reaches the channel.
        if (row.isHZ())
            volts *= EmulatedChannel::MainsResidual;
        // An input resistance row is read with the bench's series factor applied, for voltage rows
        // here and for current rows above. Without it the reading would be the plain nominal value
        // and would say nothing about the lower limit.
        if (row.isR())
            volts *= CalibrationBench::SeriesFactor;
        // The range goes in as getPred gives it, in volts for a voltage range: "100 мВ" is passed
        // as 0.1.
        field = DadoEmulator::channelField(volts, row.getPred(), -1);
    }
    const double reading = field.left(field.indexOf('(')).toDouble();
    // The limits of a millivolt point are written in millivolts while the channel answers in
    // volts, so 0.05 becomes 50 here. Current readings are returned unscaled and compared with
    // limits in milliamperes.
    return row.GetMeasure() == QLatin1String("mV") ? reading * 1000.0 : reading;
}

// Builds a point with limits and results only. Value, range and table type stay at their defaults,
// so a test that depends on them has to set them afterwards, as resultFormats and deltaToLimits
// do.
TDotsClass judged(const QString& dotMin, const QString& dotMax, double resultMin, double resultMax)
{
    TDotsClass d;
    d.FDotMin = dotMin;
    d.FDotMax = dotMax;
    d.FResultMin = resultMin;
    d.FResultMax = resultMax;
    return d;
}

} // namespace

// Qt Test runs each private slot as a test; a slot with a partner ending in _data runs once per
// row of that table. A failed QCOMPARE or QVERIFY leaves the slot at once, so the later checks of
// that row are not reached. The class is declared in a source file and has Q_OBJECT, so the
// generated .moc must be included after it or the program does not link.
class TestModelDado : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The state that JSON reading starts from: keyMatching expects the same values for keys that a
    // file leaves out, so a changed default also changes how short files are read.
    void created()
    {
        const TDotsClass d;
        // The default "V" differs from what SetMeasureUnit stores, which is "U" for volts. A unit
        // of "V" therefore shows that no range caption has been applied to the point yet.
        QCOMPARE(d.FMeasureUnit, QStringLiteral("V"));
        QCOMPARE(d.FRangeColor, 0);
        QVERIFY(!d.FRangeColorBool);
        QVERIFY(d.FTableTypeTE.isEmpty());
        // Both results start as the marker for "not measured", not as 0, because 0 can be a real
        // reading.
        QCOMPARE(d.FResultMin, kNoResult);
        QCOMPARE(d.FResultMax, kNoResult);
        QVERIFY(d.ListMinMax.isEmpty());
        QVERIFY(!d.hasResult());
    }

    // A text is read by dropping the characters outside the permitted set, taking a comma as a
    // decimal point and converting what is left as a whole. If that is no number the result is 0,
    // so a caller cannot tell an unreadable text from a real zero.
    void numbersInTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("asValue"); // kept "+,-." and digits
        QTest::addColumn<double>("asRange"); // kept ",." and digits: no sign

        QTest::newRow("comma") << QStringLiteral("1,5 В") << 1.5 << 1.5;
        QTest::newRow("point") << QStringLiteral("0.25 мВ") << 0.25 << 0.25;
        // The permitted set decides the sign: "-10 В" keeps its minus as a value and gives -10,
        // but as a range the minus is dropped and 10 remains.
        QTest::newRow("minus") << QStringLiteral("-10 В") << -10.0 << 10.0;
        QTest::newRow("plus") << QStringLiteral("+4,8785") << 4.8785 << 4.8785;
        QTest::newRow("blanks and letters") << QStringLiteral("  1 0 0  V ") << 100.0 << 100.0;
        QTest::newRow("no number") << QStringLiteral("абв") << 0.0 << 0.0;
        QTest::newRow("empty") << QString() << 0.0 << 0.0;
        // Both separators survive the filter, and "1.000.5" is no number. A thousands separator
        // therefore turns the whole text into 0 instead of 1000.5.
        QTest::newRow("two separators") << QStringLiteral("1,000.5") << 0.0 << 0.0;
        QTest::newRow("sign alone") << QStringLiteral("- В") << 0.0 << 0.0;
        // With signs permitted, "1-2" stays as it is and fails to convert, giving 0. Without them
        // the minus vanishes, the digits close up, and the result is 12.
        QTest::newRow("signs inside") << QStringLiteral("1-2") << 0.0 << 12.0;
        // A one followed by 400 zeros is beyond the range of a double, which ends near 1.8e308.
        // The expected result is 0, as for other unreadable texts, and not infinity.
        QTest::newRow("too large") << (QStringLiteral("1") + QString(400, QLatin1Char('0'))) << 0.0 << 0.0;
    }
    void numbersInTexts()
    {
        QFETCH(QString, text);
        QFETCH(double, asValue);
        QFETCH(double, asRange);
        const TDotsClass d = dot(text, text);
        QCOMPARE(d.GetDot(), asValue);
        QCOMPARE(TDotsClass::numberIn(text, QStringLiteral(",.0123456789")), asRange);
        TDotsClass limits;
        limits.FDotMin = text;
        // Index 1 returns the lower limit as a number. It has to read a text exactly as GetDot
        // does, or a point and its limits would follow different rules.
        QCOMPARE(limits.GetDeltaMinMax(1), asValue);
    }

    // The unit from the value text, the nominal value, the calibrator's value in volts, the range.
    void unitsAndDerivedNumbers_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("measure");
        QTest::addColumn<double>("dot");
        QTest::addColumn<double>("voltSupport");
        QTest::addColumn<double>("pred");
        QTest::addColumn<QString>("uOrI");

        // Millivolts are divided by 1000 for the calibrator and the range: 500 мВ gives 0.5 and
        // 1000 мВ gives 1.0, while GetDot keeps the 500.
        QTest::newRow("500 мВ") << QStringLiteral("500 мВ") << QStringLiteral("1000 мВ")
                                << QStringLiteral("mV") << 500.0 << 0.5 << 1.0 << QStringLiteral("U");
        // Milliamperes are not scaled: value and range stay 10 and 30. Code that needs amperes has
        // to divide by itself, as emulatedReading does.
        QTest::newRow("10 мА") << QStringLiteral("10 мА") << QStringLiteral("30 мА") << QStringLiteral("mA")
                               << 10.0 << 10.0 << 30.0 << QStringLiteral("I");
        QTest::newRow("volts") << QStringLiteral("-5 В") << QStringLiteral("10 В") << QStringLiteral("V")
                               << -5.0 << -5.0 << 10.0 << QStringLiteral("U");
        QTest::newRow("latin mv") << QStringLiteral("50 mv") << QStringLiteral("100 мВ")
                                  << QStringLiteral("mV") << 50.0 << 0.05 << 0.1 << QStringLiteral("U");
        // The Latin capital B looks the same as the Cyrillic letter for volts, so a file typed
        // with the wrong keyboard layout still gives "V".
        QTest::newRow("latin b") << QStringLiteral("2 B") << QStringLiteral("10 В") << QStringLiteral("V")
                                 << 2.0 << 2.0 << 10.0 << QStringLiteral("U");
        QTest::newRow("amperes") << QStringLiteral("0,5 А") << QStringLiteral("1 А") << QStringLiteral("A")
                                 << 0.5 << 0.5 << 1.0 << QStringLiteral("I");
        // The text holds both the volt and the ampere letter. The volt rule is applied first, so
        // the point counts as a voltage; with the rules the other way round it would become a
        // current.
        QTest::newRow("volt rule first") << QStringLiteral("1 ВА") << QStringLiteral("10 В")
                                         << QStringLiteral("V") << 1.0 << 1.0 << 10.0 << QStringLiteral("U");
        // Without a unit in the value GetMeasure is empty, yet the point still counts as a
        // voltage, because a range caption without a unit is stored as "U".
        QTest::newRow("no unit") << QStringLiteral("7") << QStringLiteral("10") << QString() << 7.0 << 7.0
                                 << 10.0 << QStringLiteral("U");
    }
    void unitsAndDerivedNumbers()
    {
        QFETCH(QString, value);
        QFETCH(QString, range);
        QFETCH(QString, measure);
        QFETCH(double, dot);
        QFETCH(double, voltSupport);
        QFETCH(double, pred);
        QFETCH(QString, uOrI);
        // The fetched double named dot hides the helper function of the same name inside this
        // slot; the leading :: reaches the function in the unnamed namespace.
        const TDotsClass d = ::dot(value, range);
        QCOMPARE(d.GetMeasure(), measure);
        QCOMPARE(d.GetDot(), dot);
        QCOMPARE(d.GetDotVoltSupport(), voltSupport);
        QCOMPARE(d.getPred(), pred);
        QCOMPARE(d.getUorI(), uOrI);
        // The two ways of asking for the kind of point must agree: checkMeasureVolt is true
        // exactly when getUorI gives "U".
        QCOMPARE(d.checkMeasureVolt(), uOrI == QLatin1String("U"));
    }

    // The unit passes through two steps. getMeasureStr strips digits, signs, separators and blanks
    // from the caption but keeps the letters as typed; SetMeasureUnit then turns Cyrillic or Latin
    // spellings into "U", "A", "mU" or "mA". getMeasureUnitCorrect gives the same unit in
    // capitals.
    void measureUnitOfARangeCaption_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("unitText"); // getMeasureStr
        QTest::addColumn<QString>("unit");     // after SetMeasureUnit
        QTest::addColumn<QString>("corrected");

        QTest::newRow("мВ") << QStringLiteral("100 мВ") << QStringLiteral("мВ") << QStringLiteral("mU")
                            << QStringLiteral("MU");
        QTest::newRow("мА") << QStringLiteral("30 мА") << QStringLiteral("мА") << QStringLiteral("mA")
                            << QStringLiteral("MA");
        // The plus, the comma and the closing semicolon go together with the digits; any one of
        // them left in the text would stop the unit from being recognised.
        QTest::newRow("В") << QStringLiteral("+1,5 В;") << QStringLiteral("В") << QStringLiteral("U")
                           << QStringLiteral("U");
        QTest::newRow("А") << QStringLiteral("-1.0:А") << QStringLiteral("А") << QStringLiteral("A")
                           << QStringLiteral("A");
        // A capital М still means milli here: "МВ" becomes "mU", so a range written that way is
        // not taken for megavolts.
        QTest::newRow("upper М") << QStringLiteral("100 МВ") << QStringLiteral("МВ") << QStringLiteral("mU")
                                 << QStringLiteral("MU");
        QTest::newRow("latin mA") << QStringLiteral("30 mA") << QStringLiteral("mA") << QStringLiteral("mA")
                                  << QStringLiteral("MA");
        // No letters are left, so the unit text is empty, and an empty text is stored as volts.
        QTest::newRow("nothing") << QStringLiteral("10") << QString() << QStringLiteral("U")
                                 << QStringLiteral("U");
    }
    void measureUnitOfARangeCaption()
    {
        QFETCH(QString, caption);
        QFETCH(QString, unitText);
        QFETCH(QString, unit);
        QFETCH(QString, corrected);
        QCOMPARE(TDotsClass::getMeasureStr(caption), unitText);
        TDotsClass d;
        d.SetMeasureUnit(unitText);
        QCOMPARE(d.FMeasureUnit, unit);
        QCOMPARE(d.getMeasureUnitCorrect(), corrected);
        // The kind follows from the last letter of the stored unit: "mA" and "A" give "I", while
        // "U" and "mU" give "U".
        QCOMPARE(d.getUorI(), unit.endsWith(QLatin1Char('A')) ? QStringLiteral("I") : QStringLiteral("U"));
    }

    // The device range index set on the point's channel.
    void rangeIndex_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("chNumber");
        QTest::addColumn<int>("index");

        // The same caption can mean different indexes: 1 В is index 0 on channels 1 and 2 but
        // index 1 on channel 3, where 100 мВ comes first.
        QTest::newRow("1: 1 В") << QStringLiteral("Канал 1") << QStringLiteral("1 В")
                                << QStringLiteral("0,5 В") << 1 << 0;
        QTest::newRow("1: 10 В") << QStringLiteral("Канал 1") << QStringLiteral("10 В")
                                 << QStringLiteral("5 В") << 1 << 1;
        QTest::newRow("1: 100 В") << QStringLiteral("Канал 1") << QStringLiteral("100 В")
                                  << QStringLiteral("50 В") << 1 << 2;
        // On channel 1 the 30 В range shares index 2 with 100 В, so the index does not lead back
        // to the caption.
        QTest::newRow("1: 30 В") << QStringLiteral("Канал 1") << QStringLiteral("30 В")
                                 << QStringLiteral("5 В") << 1 << 2;
        QTest::newRow("2: 1 В") << QStringLiteral("Канал 2") << QStringLiteral("1 В")
                                << QStringLiteral("-1 В") << 2 << 0;
        QTest::newRow("2: 10 В") << QStringLiteral("Канал 2") << QStringLiteral("10 В")
                                 << QStringLiteral("5 В") << 2 << 1;
        QTest::newRow("2: 100 мВ") << QStringLiteral("Канал 2") << QStringLiteral("100 мВ")
                                   << QStringLiteral("50 мВ") << 2 << 2;
        QTest::newRow("3: 100 мВ") << QStringLiteral("Канал 3") << QStringLiteral("100 мВ")
                                   << QStringLiteral("50 мВ") << 3 << 0;
        // "0,1 В" and "100 мВ" give the same index, because the range is compared as a number in
        // volts and not as text.
        QTest::newRow("3: 0,1 В") << QStringLiteral("Канал 3") << QStringLiteral("0,1 В")
                                  << QStringLiteral("0,05 В") << 3 << 0;
        QTest::newRow("3: 1 В") << QStringLiteral("Канал 3") << QStringLiteral("1 В") << QStringLiteral("1 В")
                                << 3 << 1;
        QTest::newRow("3: 30 мА") << QStringLiteral("Канал 3") << QStringLiteral("30 мА")
                                  << QStringLiteral("10 мА") << 3 << 2;
        // Index 2 on channel 3 belongs to the 30 мА range, yet 10 В gives 2 as well. The index
        // alone does not show that a point is a current; checkMeasureVolt is needed for that.
        QTest::newRow("3: 10 В") << QStringLiteral("Канал 3") << QStringLiteral("10 В")
                                 << QStringLiteral("1 В") << 3 << 2;
        // A caption without digits gives channel number 0. Here 5 В yields index 3, while 10 В in
        // the next row still yields 1.
        QTest::newRow("no channel number")
            << QStringLiteral("Канал") << QStringLiteral("5 В") << QStringLiteral("1 В") << 0 << 3;
        QTest::newRow("no channel, 10 В")
            << QStringLiteral("Вход") << QStringLiteral("10 В") << QStringLiteral("1 В") << 0 << 1;
        QTest::newRow("digits only") << QStringLiteral("К1 (Rвх)") << QStringLiteral("10 В")
                                     << QStringLiteral("1 В") << 1 << 1;
        // Both digits are read together, so this is channel 12 and not channel 1. The digits of a
        // channel caption should hold the channel number and nothing else.
        QTest::newRow("two digits") << QStringLiteral("Канал 12") << QStringLiteral("1 В")
                                    << QStringLiteral("1 В") << 12 << 0;
    }
    void rangeIndex()
    {
        QFETCH(QString, channel);
        QFETCH(QString, range);
        QFETCH(QString, value);
        QFETCH(int, chNumber);
        QFETCH(int, index);
        const TDotsClass d = dot(value, range, channel);
        QCOMPARE(d.GetCHNumber(), chNumber);
        QCOMPARE(d.getIndex(), index);
    }

    void valueTextAndCaptions()
    {
        TDotsClass d = dot(QStringLiteral("1 В"), QStringLiteral("10 В"), QStringLiteral("Канал 1"));
        QCOMPARE(d.GetValue(), QStringLiteral("1 В"));
        // A frequency other than 0 is appended to the value text, so "1 В" becomes "1 В; 50 Гц".
        d.FHZ = 50;
        QCOMPARE(d.GetValue(), QStringLiteral("1 В; 50 Гц"));
        QCOMPARE(d.getChannelName(), QStringLiteral("Канал 1"));
        QCOMPARE(d.getRangeName(), QStringLiteral("10 В"));
        // The two flags work crosswise to what their endings suggest: FignoreDC blanks the channel
        // caption and FignoreCH the range caption. checkRows relies on the same pairing.
        d.FignoreDC = true;
        QCOMPARE(d.getChannelName(), QString());
        QCOMPARE(d.getRangeName(), QStringLiteral("10 В"));
        d.FignoreCH = true;
        QCOMPARE(d.getRangeName(), QString());
    }

    // Pass or fail against the sorted limits, the mark and its colour.
    void judging_data()
    {
        QTest::addColumn<QString>("dotMin");
        QTest::addColumn<QString>("dotMax");
        QTest::addColumn<double>("resultMin");
        QTest::addColumn<double>("resultMax");
        QTest::addColumn<bool>("isInputR");
        QTest::addColumn<bool>("pass");
        QTest::addColumn<int>("colour");
        QTest::addColumn<bool>("colourBool");

        const QString lo = QStringLiteral("0,995");
        const QString hi = QStringLiteral("1,005");
        QTest::newRow("inside") << lo << hi << 0.998 << 1.002 << false << true << kColorPass << true;
        // The limits are sorted as numbers before judging, so a file may give them in either order
        // without changing the outcome.
        QTest::newRow("limits swapped") << hi << lo << 0.998 << 1.002 << false << true << kColorPass << true;
        QTest::newRow("1.000 to 1.010: hi exceeded")
            << lo << hi << 1.000 << 1.010 << false << false << kColorFail << false;
        QTest::newRow("below lo") << lo << hi << 0.990 << 1.000 << false << false << kColorFail << false;
        // The smallest reading sits on 0.995 and sets the on-limit colour, while the largest,
        // 1.010, is above 1.005 and fails the point. The mark is "X" although the colour flag is
        // true, so the colour must not be used as the verdict.
        QTest::newRow("min on lo, max above hi")
            << lo << hi << 0.995 << 1.010 << false << false << kColorOnLimit << true;
        QTest::newRow("max on hi") << lo << hi << 1.000 << 1.005 << false << true << kColorOnLimit << true;
        // The reading is 0.0000000004 away from the limit, well inside the tolerance of a
        // millionth, so it is coloured as on the limit.
        QTest::newRow("on lo within a millionth")
            << lo << hi << 0.9950000004 << 1.0 << false << true << kColorOnLimit << true;
        // Here the distance is 0.00001, ten times the tolerance. The reading is plainly below the
        // limit, so both mark and colour show a failure.
        QTest::newRow("near lo but off it")
            << lo << hi << 0.99499 << 1.0 << false << false << kColorFail << false;
        // For negative points the sorted order matters most: -1.005 is the lower limit although it
        // has the larger magnitude, and -1.003 and -0.996 lie between it and -0.995.
        QTest::newRow("negative limits swapped") << QStringLiteral("-0,995") << QStringLiteral("-1,005")
                                                 << -1.003 << -0.996 << false << true << kColorPass << true;
        // An input resistance point: only the smallest reading counts, strictly above the lower limit.
        QTest::newRow("R: max above hi") << QStringLiteral("+4.8785") << QStringLiteral("+5.0000") << 4.95
                                         << 5.2 << true << true << kColorPass << true;
        // The same numbers as the row before, judged without the resistance rule: 5.2 exceeds
        // 5.0000, so the point fails. The caller's flag alone makes the difference.
        QTest::newRow("R judged as ordinary") << QStringLiteral("+4.8785") << QStringLiteral("+5.0000")
                                              << 4.95 << 5.2 << false << false << kColorFail << false;
        // A reading equal to the lower limit fails a resistance point, since it must lie strictly
        // above; an ordinary point passes in that position. The colour is the on-limit one in both
        // cases.
        QTest::newRow("R: min on lo") << QStringLiteral("+4.8785") << QStringLiteral("+5.0000") << 4.8785
                                      << 4.9 << true << false << kColorOnLimit << true;
        QTest::newRow("R: min below lo") << QStringLiteral("+4.8785") << QStringLiteral("+5.0000") << 4.5
                                         << 4.9 << true << false << kColorFail << false;
        // With one result present the point is judged and not left blank. The missing one takes
        // part as the large number that marks it, lies above the upper limit and fails the point.
        QTest::newRow("only one result")
            << lo << hi << 1.0 << kNoResult << false << false << kColorFail << false;
    }
    void judging()
    {
        QFETCH(QString, dotMin);
        QFETCH(QString, dotMax);
        QFETCH(double, resultMin);
        QFETCH(double, resultMax);
        QFETCH(bool, isInputR);
        QFETCH(bool, pass);
        QFETCH(int, colour);
        QFETCH(bool, colourBool);
        TDotsClass d = judged(dotMin, dotMax, resultMin, resultMax);
        // The flag starts with the opposite of the expected verdict, so the check below fails if
        // judging does not write it.
        d.FResultCompare = !pass;
        QCOMPARE(d.GetResultCompare(isInputR), pass ? checkMark : QStringLiteral("X"));
        QCOMPARE(d.FResultCompare, pass);
        QCOMPARE(d.GetRangeColor(), colour);
        QCOMPARE(d.GetRangeColorBool(), colourBool);
        QCOMPARE(d.ListMinMax.size(), 2);
        QVERIFY(d.ListMinMax.at(0) <= d.ListMinMax.at(1));
        // Judged again, the limits are read afresh, not appended.
        d.GetResultCompare(isInputR);
        QCOMPARE(d.ListMinMax.size(), 2);
    }

    // A point without a result: empty mark, nothing else changes, "-" in every result column.
    void noResultYet()
    {
        // The first result is 0.0005 away from the marker and still counts as missing, so the
        // comparison with kNoResult has a tolerance and is not exact.
        TDotsClass d =
            judged(QStringLiteral("0,995"), QStringLiteral("1,005"), kNoResult + 0.0005, kNoResult);
        // Colour and flags are set to values that judging could change; they must survive, because
        // a point without results returns before anything is written.
        d.FRangeColor = kColorFail;
        d.FRangeColorBool = true;
        d.FResultCompare = true;
        QCOMPARE(d.GetResultCompare(false), QString());
        QCOMPARE(d.GetResultCompare(true), QString());
        QCOMPARE(d.FRangeColor, kColorFail);
        QVERIFY(d.FRangeColorBool && d.FResultCompare);
        QVERIFY(!d.hasResult());
        QCOMPARE(d.GetResultMin(), QStringLiteral("-"));
        QCOMPARE(d.GetResultMax(), QStringLiteral("-"));
        QCOMPARE(d.GetResultMaxMin(), QStringLiteral("- / -"));
        // The mean, dispersion and deviation have no marker of their own. They show "-" because
        // both results are missing; as soon as one result is there they are shown as numbers.
        QCOMPARE(d.GetMID(), QStringLiteral("-"));
        QCOMPARE(d.GetDispersion(), QStringLiteral("-"));
        QCOMPARE(d.GetDeviation(), QStringLiteral("-"));
    }

    // The digits of the results: from the lower limit's text, or |c - 4| for an input resistance point.
    void resultFormats_data()
    {
        QTest::addColumn<QString>("dotMin");
        QTest::addColumn<QString>("dotMax");
        QTest::addColumn<QString>("tableType");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("mid");

        // min 2.36, max 2.949, mean 2.6544 in every row
        QTest::newRow("lo 2: its one character")
            << QStringLiteral("2") << QStringLiteral("3") << QString() << QStringLiteral("2 В")
            << QStringLiteral("2.4") << QStringLiteral("2.9") << QStringLiteral("2.7");
        QTest::newRow("lo 0,25") << QStringLiteral("0,25") << QStringLiteral("3") << QString()
                                 << QStringLiteral("2 В") << QStringLiteral("2.36") << QStringLiteral("2.95")
                                 << QStringLiteral("2.65");
        // The smaller limit is picked by number, not by field: 0,250 stands in the upper field but
        // decides the format, and as 0.25 it gives two decimals.
        QTest::newRow("lo in dotMax")
            << QStringLiteral("3") << QStringLiteral("0,250") << QString() << QStringLiteral("2 В")
            << QStringLiteral("2.36") << QStringLiteral("2.95") << QStringLiteral("2.65");
        QTest::newRow("lo -10: the sign counts")
            << QStringLiteral("-10") << QStringLiteral("10") << QString() << QStringLiteral("2 В")
            << QStringLiteral("2.360") << QStringLiteral("2.949") << QStringLiteral("2.654");
        // The limit goes through a number, so "1,5000" becomes "1.5" and gives one decimal, not
        // the four that were typed.
        QTest::newRow("trailing zeros go")
            << QStringLiteral("1,5000") << QStringLiteral("3") << QString() << QStringLiteral("2 В")
            << QStringLiteral("2.4") << QStringLiteral("2.9") << QStringLiteral("2.7");
        // So small a limit becomes text with an exponent. The expected result has four decimals,
        // not the five that "0,00001" shows.
        QTest::newRow("exponent text")
            << QStringLiteral("0,00001") << QStringLiteral("3") << QString() << QStringLiteral("2 В")
            << QStringLiteral("2.3600") << QStringLiteral("2.9490") << QStringLiteral("2.6544");
        // For a resistance point the limits' texts do not matter: 0,25 would give two decimals,
        // but four are expected. In |c - 4| the c is the power of ten of the nominal value, 0 for
        // 5, 1 for 10 and 2 for 100.
        QTest::newRow("R, 5 В: 4") << QStringLiteral("0,25") << QStringLiteral("3") << QStringLiteral("R")
                                   << QStringLiteral("5 В") << QStringLiteral("2.3600")
                                   << QStringLiteral("2.9490") << QStringLiteral("2.6544");
        QTest::newRow("R, 10 В: 3") << QStringLiteral("0,25") << QStringLiteral("3") << QStringLiteral("R")
                                    << QStringLiteral("10 В") << QStringLiteral("2.360")
                                    << QStringLiteral("2.949") << QStringLiteral("2.654");
        QTest::newRow("R, 100 В: 2") << QStringLiteral("0,25") << QStringLiteral("3") << QStringLiteral("R")
                                     << QStringLiteral("100 В") << QStringLiteral("2.36")
                                     << QStringLiteral("2.95") << QStringLiteral("2.65");
        // For 100000 the power of ten is 5, and |5 - 4| gives 1. Without the absolute value the
        // number of decimals would be negative.
        QTest::newRow("R, 100000 В: 1")
            << QStringLiteral("0,25") << QStringLiteral("3") << QStringLiteral("R")
            << QStringLiteral("100000 В") << QStringLiteral("2.4") << QStringLiteral("2.9")
            << QStringLiteral("2.7");
        // The type "HZ" brings no format of its own: the smaller limit, -0.005, has three
        // characters after the point. The sign is not counted here, unlike in "-10", which has no
        // point.
        QTest::newRow("HZ like ordinary")
            << QStringLiteral("-0,005") << QStringLiteral("0,005") << QStringLiteral("HZ")
            << QStringLiteral("1 В") << QStringLiteral("2.360") << QStringLiteral("2.949")
            << QStringLiteral("2.654");
    }
    void resultFormats()
    {
        QFETCH(QString, dotMin);
        QFETCH(QString, dotMax);
        QFETCH(QString, tableType);
        QFETCH(QString, value);
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, mid);
        // The point is formatted without having been judged, so the formats cannot rely on a list
        // of limits that GetResultCompare filled earlier.
        TDotsClass d = judged(dotMin, dotMax, 2.36, 2.949);
        d.FTableTypeTE = tableType;
        d.FValue = value;
        // The three derived values get the same number because they share one format; one expected
        // text then serves for all three.
        d.FMID = 2.6544;
        d.FDispersion = 2.6544;
        d.FDeviation = 2.6544;
        QCOMPARE(d.GetResultMin(), min);
        QCOMPARE(d.GetResultMax(), max);
        QCOMPARE(d.GetResultMaxMin(), min + QStringLiteral(" / ") + max);
        QCOMPARE(d.GetMID(), mid);
        QCOMPARE(d.GetDispersion(), mid);
        QCOMPARE(d.GetDeviation(), mid);
        // One result still missing: that one shows "-" on its own.
        d.FResultMax = kNoResult;
        QCOMPARE(d.GetResultMin(), min);
        QCOMPARE(d.GetResultMax(), QStringLiteral("-"));
        QCOMPARE(d.GetMID(), mid);
    }

    void deltaToLimits_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("dotMin");
        QTest::addColumn<QString>("dotMax");
        QTest::addColumn<double>("delta");

        QTest::newRow("positive") << QStringLiteral("1 В") << QStringLiteral("0,995")
                                  << QStringLiteral("1,005") << 0.005;
        QTest::newRow("negative") << QStringLiteral("-1 В") << QStringLiteral("-1,004")
                                  << QStringLiteral("-0,996") << 0.004;
        // The difference is taken between magnitudes: |-2| less 0.5 gives 1.5, whereas a signed
        // difference would be 2.5.
        QTest::newRow("signs differ")
            << QStringLiteral("-2 В") << QStringLiteral("0,5") << QStringLiteral("3") << 1.5;
    }
    void deltaToLimits()
    {
        QFETCH(QString, value);
        QFETCH(QString, dotMin);
        QFETCH(QString, dotMax);
        QFETCH(double, delta);
        TDotsClass d = judged(dotMin, dotMax, kNoResult, kNoResult);
        d.FValue = value;
        // Decimal fractions such as 0.995 have no exact binary form, so 1 - 0.995 is not exactly
        // 0.005 and the comparison allows a small error.
        QVERIFY(std::abs(d.GetDeltaMinMax(0) - delta) < 1e-12);
        QCOMPARE(d.GetDeltaMinMax(1), TDotsClass::numberIn(dotMin, QStringLiteral("+,-.0123456789")));
        QCOMPARE(d.GetDeltaMinMax(2), TDotsClass::numberIn(dotMax, QStringLiteral("+,-.0123456789")));
        // Indexes outside 0 to 2 give 0 and no error, so a wrong index looks like a limit of zero.
        QCOMPARE(d.GetDeltaMinMax(3), 0.0);
        QCOMPARE(d.GetDeltaMinMax(-1), 0.0);
    }

    // The limits of an input resistance point: the factor by range and channel, the digits, the sign.
    void inputResistanceLimits_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("constLow");
        QTest::addColumn<QString>("constHigh");
        QTest::addColumn<QString>("resultLow");  // factor × 9.9
        QTest::addColumn<QString>("resultHigh"); // 9.95

        // Factor 0.5: half of the nominal 10 is 5.000, and half of the smallest result 9.9 is
        // 4.950. The three decimals follow the rule for the nominal value 10.
        QTest::newRow("channel 1, 100 В: 0.5")
            << QStringLiteral("Канал 1") << QStringLiteral("100 В") << QStringLiteral("10 В")
            << QStringLiteral("+5.000") << QStringLiteral("+10.000") << QStringLiteral("+4.950")
            << QStringLiteral("+9.950");
        // A range 0.0005 short of 100 still gets the 100 В factor, so the range is compared with a
        // tolerance.
        QTest::newRow("channel 1, 99,9995 В: 0.5")
            << QStringLiteral("Канал 1") << QStringLiteral("99,9995 В") << QStringLiteral("10 В")
            << QStringLiteral("+5.000") << QStringLiteral("+10.000") << QStringLiteral("+4.950")
            << QStringLiteral("+9.950");
        // The same 100 В range on channel 2 keeps the common factor, so 0.5 needs both channel 1
        // and the range. Here 0.9757 × 9.9 = 9.65943 is shown as 9.659.
        QTest::newRow("channel 2, 100 В: 0.9757")
            << QStringLiteral("Канал 2") << QStringLiteral("100 В") << QStringLiteral("10 В")
            << QStringLiteral("+9.757") << QStringLiteral("+10.000") << QStringLiteral("+9.659")
            << QStringLiteral("+9.950");
        // The factor 0.4 also needs both channel and range: on channel 1, in the next row, the 30
        // мА range gets 0.9757.
        QTest::newRow("channel 3, 30 мА: 0.4")
            << QStringLiteral("Канал 3") << QStringLiteral("30 мА") << QStringLiteral("10 мА")
            << QStringLiteral("+4.000") << QStringLiteral("+10.000") << QStringLiteral("+3.960")
            << QStringLiteral("+9.950");
        QTest::newRow("channel 1, 30 мА: 0.9757")
            << QStringLiteral("Канал 1") << QStringLiteral("30 мА") << QStringLiteral("10 мА")
            << QStringLiteral("+9.757") << QStringLiteral("+10.000") << QStringLiteral("+9.659")
            << QStringLiteral("+9.950");
        QTest::newRow("channel 2, 10 В, 5 В: four digits")
            << QStringLiteral("Канал 2") << QStringLiteral("10 В") << QStringLiteral("5 В")
            << QStringLiteral("+4.8785") << QStringLiteral("+5.0000") << QStringLiteral("+9.6594")
            << QStringLiteral("+9.9500");
        // The limits stay in the unit of the value: 0.9757 × 50 gives 48.785 millivolts, not
        // volts.
        QTest::newRow("millivolts") << QStringLiteral("Канал 3") << QStringLiteral("100 мВ")
                                    << QStringLiteral("50 мВ") << QStringLiteral("+48.785")
                                    << QStringLiteral("+50.000") << QStringLiteral("+9.659")
                                    << QStringLiteral("+9.950");
        // A plus is put before positive limits only. The negative low limit, -4.8785, is
        // numerically the larger of the pair, which judging later puts right by sorting.
        QTest::newRow("negative: no sign added")
            << QStringLiteral("Канал 2") << QStringLiteral("10 В") << QStringLiteral("-5 В")
            << QStringLiteral("-4.8785") << QStringLiteral("-5.0000") << QStringLiteral("+9.6594")
            << QStringLiteral("+9.9500");
    }
    void inputResistanceLimits()
    {
        QFETCH(QString, channel);
        QFETCH(QString, range);
        QFETCH(QString, value);
        QFETCH(QString, constLow);
        QFETCH(QString, constHigh);
        QFETCH(QString, resultLow);
        QFETCH(QString, resultHigh);
        TDotsClass d = dot(value, range, channel);
        // These two results serve the calls with false as second argument. They differ from the
        // nominal values in the table, so mixing up the two sources would show.
        d.FResultMin = 9.9;
        d.FResultMax = 9.95;
        QCOMPARE(d.GetDeltaRMinMax(0, true), constLow);
        QCOMPARE(d.GetDeltaRMinMax(1, true), constHigh);
        // Index 0 gives the low limit; 1 and 2 both give the high one.
        QCOMPARE(d.GetDeltaRMinMax(2, true), constHigh);
        QCOMPARE(d.GetDeltaRMinMax(0, false), resultLow);
        QCOMPARE(d.GetDeltaRMinMax(1, false), resultHigh);
    }

    void colours()
    {
        QCOMPARE(toQColor(kColorFail), QColor(255, 0, 0));
        QCOMPARE(toQColor(kColorOnLimit), QColor(255, 140, 0));
        QCOMPARE(toQColor(kColorPass), QColor(0, 128, 0));
        // An uneven number shows the byte order: the lowest byte is red and the highest blue, so
        // 0x123456 is red 0x56, green 0x34 and blue 0x12. Read as the usual RGB order, red and
        // blue would be swapped.
        QCOMPARE(toQColor(0x123456), QColor(0x56, 0x34, 0x12));
    }

    // The names are part of the contract with the installed files: shippedCheckFiles builds its
    // paths from them, so a renamed file needs both changed.
    void fileNames()
    {
        QCOMPARE(checkFileName(TCheckKind::Device), QStringLiteral("DADO_check.json"));
        QCOMPARE(checkFileName(TCheckKind::Board), QStringLiteral("DADO_board_check.json"));
        QCOMPARE(checkFileName(TCheckKind::InputBoard), QStringLiteral("DADO_input_board_check.json"));
    }

    // Every field written under its key and read back the same; the working list stays out.
    void jsonRoundTrip()
    {
        // The fields get values of their own, so a field that is not written or not read falls
        // back to its default and the comparison at the end fails.
        TDotsClass d;
        d.FDotMax = QStringLiteral("1,005");
        d.FDotMin = QStringLiteral("0,995");
        d.FHZ = 100;
        d.FResultCompare = true;
        d.FResultMax = 1.25;
        d.FResultMin = -0.5;
        d.FResultValue = 3.5;
        d.FValue = QStringLiteral("1 В");
        d.FChRange = QStringLiteral("10 В");
        d.FChName = QStringLiteral("Канал 2");
        d.FDispersion = 0.125;
        d.FDeviation = 0.25;
        d.FNumber = 7;
        d.FCHNumber = 2;
        d.FTableNumber = 3;
        d.FignoreCH = true;
        d.FignoreDC = true;
        d.FRangeColor = kColorOnLimit;
        d.FTableTypeTE = QStringLiteral("HZ");
        d.FRangeColorBool = true;
        d.FMID = 0.75;
        d.FMeasureUnit = QStringLiteral("mU");

        // The text is parsed with Qt's own classes first. Reading it back with FromJsonString
        // alone would miss a wrong key that writer and reader have in common.
        const QJsonObject object = QJsonDocument::fromJson(d.ToJsonString().toUtf8()).object();
        // A key is the field name without its leading F and with the next letter in lower case:
        // FCHNumber becomes "cHNumber" and FMID becomes "mID".
        const QStringList keys{"dotMax",     "dotMin",      "hZ",         "resultCompare", "resultMax",
                               "resultMin",  "resultValue", "value",      "chRange",       "chName",
                               "dispersion", "deviation",   "number",     "cHNumber",      "tableNumber",
                               "ignoreCH",   "ignoreDC",    "rangeColor", "tableTypeTE",   "rangeColorBool",
                               "mID",        "measureUnit"};
        // Equal counts together with the loop below prove that the keys match exactly. ListMinMax
        // is refilled when a point is judged, and writing it would add a key here.
        QCOMPARE(object.keys().size(), keys.size());
        for (const QString& key : keys)
            QVERIFY2(object.contains(key), qPrintable(key));
        QCOMPARE(object.value(QStringLiteral("hZ")).toInt(), 100);
        QCOMPARE(object.value(QStringLiteral("chName")).toString(), QStringLiteral("Канал 2"));

        TChannelRangesClass range;
        range.FChannelRange = QStringLiteral("10 В");
        // A default point and, below, an empty range go along, so elements without content must
        // also survive and keep their places in the lists.
        range.FDots = {d, TDotsClass()};
        TTablesClass table;
        table.FChannelName = QStringLiteral("Канал 2");
        table.FChannelRanges = {range, TChannelRangesClass()};
        table.FTable = 4;
        table.FTableType = QStringLiteral("HZ");
        TORNAClass file;
        file.FHeaders = {QStringLiteral("Канал"), QStringLiteral("Диапазон")};
        file.FHeadersWidth = {80, 120};
        file.FTables = {table};

        const QString text = file.ToJsonString();
        const QJsonObject top = QJsonDocument::fromJson(text.toUtf8()).object();
        // QJsonObject returns its keys sorted, so the lists here are alphabetical; the order in
        // the written text is not tested.
        QCOMPARE(top.keys(), (QStringList{"headers", "headersWidth", "tables"}));
        const QJsonObject tableObject = top.value(QStringLiteral("tables")).toArray().at(0).toObject();
        QCOMPARE(tableObject.keys(), (QStringList{"channelName", "channelRanges", "table", "tableType"}));
        QCOMPARE(tableObject.value(QStringLiteral("channelRanges")).toArray().at(0).toObject().keys(),
                 (QStringList{"channelRange", "dots"}));

        QString error;
        const auto back = TORNAClass::FromJsonString(text, &error);
        QVERIFY2(back, qPrintable(error));
        QCOMPARE(*back, file);
        // The expected value is wrapped in an optional, so a failed parse compares as unequal
        // instead of being dereferenced.
        QCOMPARE(TORNAClass::FromJsonBytes(text.toUtf8(), &error), std::optional(file));
        QCOMPARE(TTablesClass::FromJsonString(table.ToJsonString(), &error), std::optional(table));
        QCOMPARE(TChannelRangesClass::FromJsonString(range.ToJsonString(), &error), std::optional(range));
        QCOMPARE(TDotsClass::FromJsonString(d.ToJsonString(), &error), std::optional(d));
        QCOMPARE(table.GetCountDC(), 2);
    }

    // Keys found without regard to letter case, with or without "F"; unknown keys ignored; missing keys
    // keep the constructor's values.
    void keyMatching()
    {
        // The keys mix capitals, small letters and both forms of the prefix, and the nested
        // unknown value shows that a whole subtree is skipped without an error. The results are
        // written as whole numbers although their fields are doubles.
        const QString text = QStringLiteral(
            R"({"DOTMIN": "0,995", "FDotMax": "1,005", "fhz": 50, "Value": "1 В", "CHNUMBER": 3,
                "fMid": 1.5, "unknown": [1, {"x": 2}], "ResultMin": 2147483647, "resultmax": 2147483647})");
        QString error;
        const auto d = TDotsClass::FromJsonString(text, &error);
        QVERIFY2(d, qPrintable(error));
        QCOMPARE(d->FDotMin, QStringLiteral("0,995"));
        QCOMPARE(d->FDotMax, QStringLiteral("1,005"));
        QCOMPARE(d->FHZ, 50);
        QCOMPARE(d->FValue, QStringLiteral("1 В"));
        QCOMPARE(d->FCHNumber, 3);
        QCOMPARE(d->FMID, 1.5);
        QCOMPARE(d->FResultMin, kNoResult);
        QCOMPARE(d->FResultMax, kNoResult);
        // Reading a point does not work out the unit: without the key it stays at the default.
        // buildCheckRows sets it later from the range caption.
        QCOMPARE(d->FMeasureUnit, QStringLiteral("V"));
        QCOMPARE(d->FRangeColor, 0);
        QVERIFY(!d->hasResult());
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message"); // the message, or its start

        // Whatever is not an object at the top gives the same message, blank input included.
        const QString notObject = QStringLiteral("The input value is not a valid Object");
        QTest::newRow("array") << QByteArray("[1, 2]") << notObject;
        QTest::newRow("string") << QByteArray("\"tables\"") << notObject;
        QTest::newRow("number") << QByteArray("12") << notObject;
        QTest::newRow("empty") << QByteArray("  ") << notObject;
        // Types are not converted: the text "50" is refused where a whole number belongs. The
        // message carries the path from the top with indexes counted from 0, which leads to the
        // point in a long file.
        QTest::newRow("wrong type deep")
            << QByteArray(R"({"tables": [{"channelRanges": [{"dots": [{"hZ": "50"}]}]}]})")
            << QStringLiteral("\"tables[0].channelRanges[0].dots[0].hZ\": a whole number expected");
        // The first point is an empty object and is accepted, since missing keys are allowed. The
        // error therefore names index 1.
        QTest::newRow("text expected")
            << QByteArray(R"({"tables": [{"channelRanges": [{"dots": [{}, {"value": 1}]}]}]})")
            << QStringLiteral("\"tables[0].channelRanges[0].dots[1].value\": a text expected");
        QTest::newRow("headers not an array")
            << QByteArray(R"({"headers": 5})") << QStringLiteral("\"headers\": an array expected");
        QTest::newRow("table not an object")
            << QByteArray(R"({"tables": [1]})") << QStringLiteral("\"tables[0]\": an object expected");
        QTest::newRow("width not whole") << QByteArray(R"({"headersWidth": [80, 1.5]})")
                                         << QStringLiteral("\"headersWidth[1]\": a whole number expected");
        // The expected start is empty and matches any message, because the wording for broken JSON
        // is left to the parser. The test still requires that there is a message.
        QTest::newRow("cut off") << QByteArray(R"({"tables": [)") << QStringLiteral("");
    }
    void malformed()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        QString error;
        QVERIFY(!TORNAClass::FromJsonBytes(json, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.startsWith(message), qPrintable(error));

        // The file reader names the file and gives the same reason.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DADO_check.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(json);
        // Closing flushes the buffered bytes to disk; before that the reader could find an empty
        // or shortened file.
        file.close();
        QString fileError;
        QVERIFY(!readCheckFile(path, &fileError));
        // Both texts are put in with one call of arg, so a percent sign with a digit in the path
        // is not taken for a placeholder.
        QCOMPARE(fileError, QStringLiteral("The check file %1 is not valid: %2").arg(path, error));
    }

    void fileReader()
    {
        QTemporaryDir dir;
        QString error;
        const QString missing = dir.filePath(QStringLiteral("none.json"));
        QVERIFY(!readCheckFile(missing, &error));
        QCOMPARE(error, QStringLiteral("The check file %1 does not exist").arg(missing));
        // A directory exists but cannot be read as a file, so it has a message of its own instead
        // of "does not exist".
        QVERIFY(!readCheckFile(dir.path(), &error));
        QCOMPARE(error, QStringLiteral("The check file %1 is not a file").arg(dir.path()));

        // UTF-8 bytes as an editor saves them, with a byte order mark and CRLF line ends.
        const QByteArray bytes =
            "\xEF\xBB\xBF{\r\n \"headers\": [\"\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB\"],\r\n"
            " \"tables\": [{\"channelName\": \"\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB 1\","
            " \"channelRanges\": [{\"channelRange\": \"100 \xD0\xBC\xD0\x92\", \"dots\": "
            "[{\"value\": \"50 \xD0\xBC\xD0\x92\", \"dotMin\": \"49,9\", \"dotMax\": \"50,1\","
            " \"hZ\": 0, \"resultMin\": 2147483647, \"resultMax\": 2147483647}]}],"
            " \"table\": 3, \"tableType\": \"\"}]\r\n}\r\n";
        const QString path = dir.filePath(QStringLiteral("DADO_check.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
        // The byte order mark is no part of JSON, so the reader has to cope with it; the header
        // checked below shows that the UTF-8 text behind it is decoded correctly.
        const auto checks = readCheckFile(path, &error);
        QVERIFY2(checks, qPrintable(error));
        QCOMPARE(checks->FHeaders, QStringList{QStringLiteral("Канал")});
        const TCheckRows rows = buildCheckRows(*checks);
        QCOMPARE(rows.rows.size(), 1);
        const TDotsClass& row = rows.rows.at(0);
        QCOMPARE(row.FChName, QStringLiteral("Канал 1"));
        QCOMPARE(row.FValue, QStringLiteral("50 мВ"));
        // The file gives no unit. It comes from the range "100 мВ" while the rows are built.
        QCOMPARE(row.FMeasureUnit, QStringLiteral("mU"));
        QCOMPARE(row.GetDotVoltSupport(), 0.05);
        // The table's own "table" number is copied into the row, although this is the first table
        // in the file.
        QCOMPARE(row.FTableNumber, 3);
    }

    // The rows of a check: numbers, channels, copies of the table's fields, the keys and their tags, the
    // group boundaries and the captions shown once per group.
    void checkRows()
    {
        // The flags are set to true on purpose: a builder that kept the file's flags would hide
        // each caption, and the checks further down would fail.
        const auto point = [](const QString& value) {
            TDotsClass d;
            d.FValue = value;
            d.FDotMin = QStringLiteral("0");
            d.FDotMax = QStringLiteral("1");
            d.FignoreDC = true; // the file's own flags are replaced
            d.FignoreCH = true;
            return d;
        };
        // Makes points with the values "1 В", "2 В" and so on, whatever the caption says. Rows of
        // a millivolt range thus carry volt values, which shows where the unit field comes from.
        const auto range = [&](const QString& caption, int points) {
            TChannelRangesClass r;
            r.FChannelRange = caption;
            for (int i = 0; i < points; ++i)
                r.FDots.append(point(QString::number(i + 1) + QStringLiteral(" В")));
            return r;
        };
        const auto table = [](const QString& name, int number, const QString& type,
                              const QList<TChannelRangesClass>& ranges) {
            TTablesClass t;
            t.FChannelName = name;
            t.FTable = number;
            t.FTableType = type;
            t.FChannelRanges = ranges;
            return t;
        };
        TORNAClass file;
        // The tables cover the awkward cases: two ranges in one table, an empty range, a table
        // with no ranges, a caption repeated with another type, and two tables in a row with the
        // same name.
        file.FTables = {
            table(QStringLiteral("Канал 1"), 2, QString(),
                  {range(QStringLiteral("1 В"), 3), range(QStringLiteral("100 мВ"), 2)}),
            table(QStringLiteral("Канал 3"), 3, QString(), {range(QStringLiteral("30 мА"), 4)}),
            table(QStringLiteral("Канал 1 (подавление)"), 4, QStringLiteral("HZ"),
                  {range(QStringLiteral("1 В"), 1), TChannelRangesClass()}),
            table(QStringLiteral("Канал 1"), 5, QStringLiteral("R"), {range(QStringLiteral("1 В"), 2)}),
            table(QStringLiteral("Канал 2 (Rвх)"), 5, QStringLiteral("R"), {}),
            table(QStringLiteral("Канал 2 (Rвх)"), 5, QStringLiteral("R"),
                  {range(QStringLiteral("10 В"), 6)}),
        };
        const TCheckRows rows = buildCheckRows(file);
        // The points add up to 3 + 2 + 4 + 1 + 2 + 6 = 18; the empty range and the empty table add
        // none.
        QCOMPARE(rows.rows.size(), 18);
        // rowCH holds the running number of rows after each range, so it gives the end of the
        // range, exclusive. The empty range repeats the 10, and the table without ranges adds no
        // entry.
        QCOMPARE(rows.rowCH, (QList<int>{3, 5, 9, 10, 10, 12, 18}));
        // rowDC does the same after each table. The table without ranges repeats the 12, so the
        // list has one entry per table.
        QCOMPARE(rows.rowDC, (QList<int>{5, 9, 10, 12, 12, 18}));
        // A key is the channel caption, a blank and the range caption, listed once in order of
        // first appearance. Ranges without points leave no key.
        QCOMPARE(rows.keys,
                 (QStringList{QStringLiteral("Канал 1 1 В"), QStringLiteral("Канал 1 100 мВ"),
                              QStringLiteral("Канал 3 30 мА"), QStringLiteral("Канал 1 (подавление) 1 В"),
                              QStringLiteral("Канал 2 (Rвх) 10 В")}));
        // The R table's "Канал 1 1 В" is the key of the first table already: it keeps that tag.
        QCOMPARE(rows.keyTags, (QList<int>{0, 0, 0, 1, 2}));

        // FCHNumber is the position of the table in the file, counted from 1, and not the number
        // of the channel. The table without ranges takes position 5, so the numbers jump from 4 to
        // 6.
        const QList<int> chNumber{1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 4, 6, 6, 6, 6, 6, 6};
        const QList<int> tableNumber{2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5};
        const QStringList units{"U", "U", "U", "mU", "mU", "mA", "mA", "mA", "mA",
                                "U", "U", "U", "U",  "U",  "U",  "U",  "U",  "U"};
        // Channel captions in the middle of the groups [0,5) [5,9) [9,10) [10,12) [12,18); range captions
        // in the middle of [0,3) [3,5) [5,9) [9,10) [10,12) [12,18).
        const QList<int> channelCaptions{2, 6, 9, 10, 14};
        const QList<int> rangeCaptions{1, 3, 6, 9, 10, 14};
        for (int i = 0; i < rows.rows.size(); ++i) {
            const TDotsClass& row = rows.rows.at(i);
            QCOMPARE(row.FNumber, i + 1);
            QCOMPARE(row.FCHNumber, chNumber.at(i));
            QCOMPARE(row.FTableNumber, tableNumber.at(i));
            QCOMPARE(row.FMeasureUnit, units.at(i));
            // A caption is shown where its flag is false. FignoreDC belongs to the channel caption
            // and FignoreCH to the range caption, as valueTextAndCaptions shows.
            QCOMPARE(row.FignoreDC, !channelCaptions.contains(i));
            QCOMPARE(row.FignoreCH, !rangeCaptions.contains(i));
            QCOMPARE(row.FDotMax, QStringLiteral("1"));
            QCOMPARE(rows.keys.contains(TCheckRows::keyOf(row)), true);
        }
        // The fifth row is the second point of the second range. Its value says volts while its
        // unit field is "mU", so the range decides the unit field.
        QCOMPARE(rows.rows.at(4).FValue, QStringLiteral("2 В"));
        QCOMPARE(rows.rows.at(4).FChRange, QStringLiteral("100 мВ"));
        QCOMPARE(rows.rows.at(9).FTableTypeTE, QStringLiteral("HZ"));
        QCOMPARE(rows.rows.at(9).FChName, QStringLiteral("Канал 1 (подавление)"));
        // The channel number is read from the digit in the caption and is 1, although FCHNumber of
        // the same row is 3.
        QCOMPARE(rows.rows.at(9).GetCHNumber(), 1);
        QCOMPARE(rows.rows.at(11).FTableTypeTE, QStringLiteral("R"));
        QVERIFY(rows.rows.at(3).FTableTypeTE.isEmpty());
        QCOMPARE(TCheckRows::keyOf(rows.rows.at(17)), QStringLiteral("Канал 2 (Rвх) 10 В"));

        QVERIFY(buildCheckRows(TORNAClass()).rows.isEmpty());
    }

    void shippedCheckFiles_data()
    {
        QTest::addColumn<int>("kind");
        // The numbers count from 1, like FNumber, and the loop below subtracts 1 to index the
        // list.
        QTest::addColumn<QList<int>>("ippRows"); // rows (by number) that get setVoltIPPWork

        QTest::newRow("device") << int(TCheckKind::Device) << QList<int>{36, 37, 38, 39, 40, 41, 42};
        QTest::newRow("measuring board") << int(TCheckKind::Board) << QList<int>{16, 17, 18};
        QTest::newRow("input board") << int(TCheckKind::InputBoard) << QList<int>{};
    }
    // The check files as shipped: the file form, ranges the emulated device has, and every point passed
    // by the reading the emulated bench gives for it and failed by a channel 2 % off.
    void shippedCheckFiles()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, ippRows);
        // The macro must expand to a string literal, because it is joined with "/" while
        // compiling.
        const QString path = QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/") + checkFileName(TCheckKind(kind));
        QString error;
        const auto checks = readCheckFile(path, &error);
        QVERIFY2(checks, qPrintable(error));
        QCOMPARE(checks->FHeaders.size(), 9);
        QCOMPARE(checks->FHeadersWidth.size(), 9);

        // Every point in the file carries the two "no result yet" values.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw JSON is read again because the parsed points cannot show a missing key: a result
        // left out of the file would be filled with the same marker by the constructor.
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        int points = 0;
        for (const QJsonValue table : document.object().value(QStringLiteral("tables")).toArray()) {
            for (const QJsonValue range : table.toObject().value(QStringLiteral("channelRanges")).toArray()) {
                for (const QJsonValue point : range.toObject().value(QStringLiteral("dots")).toArray()) {
                    const QJsonObject o = point.toObject();
                    // A missing key would give 0 here and fail, so this checks that the value is
                    // present as well as correct.
                    QCOMPARE(o.value(QStringLiteral("resultMin")).toDouble(), kNoResult);
                    QCOMPARE(o.value(QStringLiteral("resultMax")).toDouble(), kNoResult);
                    for (const char* key : {"value", "dotMin", "dotMax", "hZ"})
                        QVERIFY2(o.contains(QLatin1String(key)), key);
                    ++points;
                }
            }
        }

        const TCheckRows rows = buildCheckRows(*checks);
        // Together with the count from the raw file this shows that no point is lost or doubled
        // while the rows are built.
        QCOMPARE(rows.rows.size(), points);
        QVERIFY(rows.rows.size() <= 80);
        QSet<int> tables;
        // Each row is taken as a copy, because the loop writes results into it and the list is
        // used again further down.
        for (TDotsClass row : rows.rows) {
            const QString where =
                QStringLiteral("row %1 (%2 %3)").arg(row.FNumber).arg(row.FChName, row.FValue);
            tables.insert(row.FTableNumber);
            const int channel = row.GetCHNumber();
            QVERIFY2(channel >= 1 && channel <= 3, qPrintable(where));
            // A key belongs to one kind of table, so its channel box is enabled with that kind.
            QCOMPARE(rows.keyTags.at(rows.keys.indexOf(TCheckRows::keyOf(row))), row.isHZ()  ? 1
                                                                                 : row.isR() ? 2
                                                                                             : 0);
            // Ranges the device has: channel 1 on 1, 10, 100 V; channel 2 on 1, 10 V; channel 3 on 0.1,
            // 1 V and its 30 mA current range.
            if (row.checkMeasureVolt()) {
                const int index = row.getIndex();
                // For channels 2 and 3 an index of 2 is refused, since a voltage point with that
                // index has a range the channel does not offer, such as 10 В on channel 3.
                QVERIFY2(index >= 0 && index <= (channel == 1 ? 2 : 1), qPrintable(where));
                QVERIFY2(row.GetMeasure().endsWith(QLatin1Char('V')), qPrintable(where));
            } else {
                QCOMPARE(channel, 3);
                QCOMPARE(row.FChRange, QStringLiteral("30 мА"));
                // emulatedReading divides current values by 1000, so any other current unit would
                // give a wrong reading.
                QCOMPARE(row.GetMeasure(), QStringLiteral("mA"));
            }
            if (row.isHZ())
                QVERIFY2(row.FHZ == 50 || row.FHZ == 100, qPrintable(where));
            else
                QCOMPARE(row.FHZ, 0);

            if (row.isR()) {
                // The run sets the limits from the nominal value after the first readings.
                QVERIFY2(row.GetDot() > 0, qPrintable(where));
                // The limits in the file are compared as text, so sign and number of decimals must
                // match what the run computes, for example "+4.8785" and not "4.8785".
                QCOMPARE(row.FDotMin, row.GetDeltaRMinMax(0, true));
                QCOMPARE(row.FDotMax, row.GetDeltaRMinMax(1, true));
            }
            const double reading = emulatedReading(row);
            // One steady reading serves as both smallest and largest result, so the point is
            // judged without any scatter.
            row.FResultMin = reading;
            row.FResultMax = reading;
            QVERIFY2(row.GetResultCompare(row.isR()) == checkMark,
                     qPrintable(where + QStringLiteral(" read %1").arg(reading)));
            QVERIFY2(row.GetRangeColor() == kColorPass, qPrintable(where));
            // A reading 2 % too high cannot fail a resistance point, where only the lower limit
            // counts, and on a mains row the detuning would scale just the small residual. Both
            // kinds are therefore left out.
            if (!row.isHZ() && !row.isR()) {
                // A point of 1 В is read as about 1.02 here; limits wide enough to accept that
                // would make the point useless for finding such a channel.
                const double off = emulatedReading(row, 1.02);
                row.FResultMin = row.FResultMax = off;
                QVERIFY2(row.GetResultCompare(false) == QLatin1String("X"),
                         qPrintable(where + QStringLiteral(" read %1").arg(off)));
            }
        }
        for (const int number : ippRows) {
            const TDotsClass& row = rows.rows.at(number - 1);
            QCOMPARE(row.GetCHNumber(), 2);
            QCOMPARE(row.FChRange, QStringLiteral("10 В"));
            QVERIFY(row.FTableTypeTE.isEmpty());
        }
        if (TCheckKind(kind) == TCheckKind::Device) {
            QCOMPARE(tables, (QSet<int>{2, 3, 4, 5}));
            // Row 64 switches the device back to the recorder: a voltage point after the current ones.
            QVERIFY(rows.rows.size() > 64);
            // Row 64 has index 63, and index 62 is the last row before the switch. Points added or
            // removed earlier in the file shift this place and the row numbers listed in the data
            // table.
            QVERIFY(rows.rows.at(63).checkMeasureVolt());
            QVERIFY(!rows.rows.at(62).checkMeasureVolt());
            QVERIFY(rows.keyTags.contains(1) && rows.keyTags.contains(2));
        } else {
            // The two board files hold neither mains nor resistance tables, so their keys all
            // carry the tag 0.
            QVERIFY(!rows.keyTags.contains(1) && !rows.keyTags.contains(2));
        }
    }
};

// Starts the tests with a QCoreApplication and no window system; QColor is a plain value type and
// works without a GUI application.
QTEST_GUILESS_MAIN(TestModelDado)
#include "tst_model_dado.moc"
