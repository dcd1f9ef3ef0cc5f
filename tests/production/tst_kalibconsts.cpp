// The calibration record: its texts, its range index and ADC code, its rounding.
#include "CopyProperties.h"
#include "Table_dado_kalib_consts.h"

#include <QMetaProperty>
#include <QTest>

#include <limits>

namespace {

// Builds the short records the tests below start from. Four fields are set and the rest keep what
// the default constructor gave them. The key matters as well as channel and range: for channel 2
// at 10 V, key 2 gives the code '4' but key 30 gives 'V'.
TTable_dado_kalib_consts record(int channel, double pred, int key = 1,
                                const QString& unit = QStringLiteral("V"))
{
    TTable_dado_kalib_consts r;
    r.Fch_number = channel;
    r.Fpred = pred;
    r.Fid_dado_kalib_consts = key;
    r.FMeasureUnit = unit;
    return r;
}

} // namespace

// Tests the record as a plain value, with no database or device. The slots ending in _data fill a
// table of inputs and expected results, and the slot of the same name without the ending runs once
// per row.
class TestKalibConsts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void created()
    {
        const TTable_dado_kalib_consts r;
        QCOMPARE(r.FMeasureUnit, QStringLiteral("V"));
        QCOMPARE(r.Fpred, 0.0);
        QCOMPARE(r.FNumber, 0);
        QVERIFY(!r.FignoreCH && !r.FignoreDC);
        QCOMPARE(r.getUorI(), 'U');
    }

    // The properties carry the record's names, so copies and JSON go by them.
    void propertiesCopy()
    {
        // The order counts too, since the two lists are compared element by element. A property
        // that is added, renamed or moved in the record has to be changed here as well.
        const QStringList expected{"pred",        "id_dado_kalib_consts",
                                   "ch_number",   "Zero_Old",
                                   "Minus_New",   "Minus_Old",
                                   "ACP",         "Dot",
                                   "Plus_New",    "Zero_New",
                                   "Plus_Old",    "ignoreCH",
                                   "ignoreDC",    "Number",
                                   "MeasureUnit", "NumberIndex"};
        const QMetaObject& mo = TTable_dado_kalib_consts::staticMetaObject;
        QStringList names;
        // Starting at propertyOffset() leaves out properties inherited from a base, so the list
        // holds just those the record declares itself.
        for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
            names << QString::fromLatin1(mo.property(i).name());
        QCOMPARE(names, expected);

        TTable_dado_kalib_consts a = record(3, 30, 5, QStringLiteral("mA"));
        // The six calibration values are 1, 2, 3, 6, 7 and 8, so a copy that crosses two of them
        // makes b differ from a.
        a.FZero_Old = 1;
        a.FMinus_New = 2;
        a.FMinus_Old = 3;
        a.FACP = 4.5;
        a.FDot = -3;
        a.FPlus_New = 6;
        a.FZero_New = 7;
        a.FPlus_Old = 8;
        a.FignoreCH = true;
        a.FNumber = 44;
        a.FNumberIndex = 43;
        TTable_dado_kalib_consts b;
        CopyProperties(&a, &b);
        QCOMPARE(b, a);
        QVERIFY(QMetaType::fromType<TTable_dado_kalib_consts>().isValid());
    }

    void unitRules_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<char>("uOrI");
        QTest::addColumn<QString>("correct");
        // The point is fixed at 2, so the rows differ only in how the unit changes the text.
        QTest::addColumn<QString>("dotName"); // Dot = 2
        QTest::newRow("V") << "V" << 'U' << "V" << QString::fromUtf8("+2 В");
        QTest::newRow("v") << "v" << 'U' << "V" << QString::fromUtf8("+2 В");
        QTest::newRow("mA") << "mA" << 'I' << "mA" << QString::fromUtf8("+2 мА");
        // Case is ignored when reading the unit: "MA", "ma" and "mA" all give a current, the
        // corrected text "mA" and the name "мА".
        QTest::newRow("MA") << "MA" << 'I' << "mA" << QString::fromUtf8("+2 мА");
        QTest::newRow("ma") << "ma" << 'I' << "mA" << QString::fromUtf8("+2 мА");
        // The corrected text keeps the prefix and raises the volt letter, "mv" to "mV". The
        // point's name neither scales the value nor shows the prefix: 2 becomes "+2 В".
        QTest::newRow("mv") << "mv" << 'U' << "mV" << QString::fromUtf8("+2 В");
        // An "a" anywhere makes a current unit, but only "mA" is named in milliamperes.
        QTest::newRow("A") << "A" << 'I' << "A" << QString::fromUtf8("+2 В");
        // An empty unit contains no "a", so it counts as a voltage. The corrected text stays
        // empty, yet the point is still named in volts.
        QTest::newRow("empty") << "" << 'U' << "" << QString::fromUtf8("+2 В");
    }
    void unitRules()
    {
        QFETCH(QString, unit);
        QFETCH(char, uOrI);
        QFETCH(QString, correct);
        QFETCH(QString, dotName);
        TTable_dado_kalib_consts r = record(1, 10, 1, unit);
        r.FDot = 2;
        QCOMPARE(r.getUorI(), uOrI);
        // The two ways of asking for the kind of unit must agree: checkMeasureVolt() is true
        // exactly where getUorI() gives 'U'.
        QCOMPARE(r.checkMeasureVolt(), uOrI == 'U');
        QCOMPARE(r.getMeasureUnitCorrect(), correct);
        QCOMPARE(r.getDotName(), dotName);
    }

    void texts_data()
    {
        QTest::addColumn<double>("pred");
        QTest::addColumn<double>("dot");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("rangeName");
        QTest::addColumn<QString>("dotName");
        QTest::newRow("1.5 V") << 10.0 << 1.5 << "V" << QString::fromUtf8("10 В")
                               << QString::fromUtf8("+1.5 В");
        QTest::newRow("-1 mA") << 30.0 << -1.0 << "mA" << QString::fromUtf8("30 мА")
                               << QString::fromUtf8("-1 мА");
        // Zero carries no sign, whereas a positive point gets an explicit "+" and a negative one
        // its minus.
        QTest::newRow("zero") << 1.0 << 0.0 << "V" << QString::fromUtf8("1 В") << QString::fromUtf8("0 В");
        // In doubles 0.1 * 0.1 is 0.010000000000000002. Fifteen significant digits drop that tail
        // and leave "+0.01"; printing 17 digits would show it.
        QTest::newRow("tenth of 0.1 V")
            << 0.1 << 0.1 * 0.1 << "V" << QString::fromUtf8("0.1 В") << QString::fromUtf8("+0.01 В");
        QTest::newRow("minus tenth of 0.1 V")
            << 0.1 << -0.1 * 0.1 << "V" << QString::fromUtf8("0.1 В") << QString::fromUtf8("-0.01 В");
        QTest::newRow("minus tenth of 30 mA")
            << 30.0 << -0.1 * 30 << "mA" << QString::fromUtf8("30 мА") << QString::fromUtf8("-3 мА");
        QTest::newRow("100 V") << 100.0 << -100.0 << "V" << QString::fromUtf8("100 В")
                               << QString::fromUtf8("-100 В");
        // Up to 15 significant digits, the shortest form.
        QTest::newRow("long") << 1.0 / 3 << 2.0 / 3 << "V" << QString::fromUtf8("0.333333333333333 В")
                              << QString::fromUtf8("+0.666666666666667 В");
        // Below 0.0001 the general number format switches to an exponent, so 0.00001 reads
        // "1e-05".
        QTest::newRow("tiny") << 0.00001 << 0.0 << "V" << QString::fromUtf8("1e-05 В")
                              << QString::fromUtf8("0 В");
    }
    void texts()
    {
        QFETCH(double, pred);
        QFETCH(double, dot);
        QFETCH(QString, unit);
        QFETCH(QString, rangeName);
        QFETCH(QString, dotName);
        TTable_dado_kalib_consts r = record(2, pred, 1, unit);
        r.FDot = dot;
        QCOMPARE(r.getRangeName(), rangeName);
        QCOMPARE(r.getDotName(), dotName);
        QCOMPARE(r.getChannelName(), QStringLiteral("2 DC"));
        // On a row with both flags set, the range and channel texts turn empty although the
        // numbers behind them are unchanged.
        r.FignoreCH = true;
        r.FignoreDC = true;
        QCOMPARE(r.getRangeName(), QString());
        QCOMPARE(r.getChannelName(), QString());
        // The point's name is shown on every row.
        QCOMPARE(r.getDotName(), dotName);
    }

    void coefficients()
    {
        TTable_dado_kalib_consts r = record(1, 1);
        // Each text is "old / new", rounded to whole numbers. Here 10001.5 goes up to 10002 and
        // 10002.5 goes down to 10002, so both halves meet at the same even number.
        r.FMinus_Old = 10001.5; // halves go to the even neighbour
        r.FMinus_New = 10002.5;
        r.FZero_Old = 32768.4;
        // The rule holds below zero too: -32767.5 lies between -32767 and -32768 and goes to the
        // even -32768.
        r.FZero_New = -32767.5;
        r.FPlus_Old = 9999.6;
        r.FPlus_New = 0;
        r.FACP = 6442.5;
        QCOMPARE(r.getMinus(), QStringLiteral("10002 / 10002"));
        QCOMPARE(r.getZero(), QStringLiteral("32768 / -32768"));
        QCOMPARE(r.getPlus(), QStringLiteral("10000 / 0"));
        QCOMPARE(r.getACPName(), QStringLiteral("6442"));
        // getPredValue() picks the coefficient text by position: 0 minus, 1 zero, 2 plus. A
        // position outside that range gives an empty text, not an error.
        QCOMPARE(r.getPredValue(0), r.getMinus());
        QCOMPARE(r.getPredValue(1), r.getZero());
        QCOMPARE(r.getPredValue(2), r.getPlus());
        QCOMPARE(r.getPredValue(3), QString());
        QCOMPARE(r.getPredValue(-1), QString());
        r.FignoreCH = true;
        QCOMPARE(r.getPredValue(1), QString());
        // The reading is shown even on a row without coefficients.
        QCOMPARE(r.getACPName(), QStringLiteral("6442"));
    }

    void rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("rounded");
        QTest::newRow("0.5") << 0.5 << qint64(0);
        QTest::newRow("1.5") << 1.5 << qint64(2);
        QTest::newRow("2.5") << 2.5 << qint64(2);
        // Ties go to the even neighbour on both sides of zero: -0.5 gives 0, -1.5 gives -2 and
        // -2.5 gives -2.
        QTest::newRow("-0.5") << -0.5 << qint64(0);
        QTest::newRow("-1.5") << -1.5 << qint64(-2);
        QTest::newRow("-2.5") << -2.5 << qint64(-2);
        QTest::newRow("2.4999") << 2.4999 << qint64(2);
        QTest::newRow("2.5001") << 2.5001 << qint64(3);
        QTest::newRow("-2.6") << -2.6 << qint64(-3);
        // NaN has no integer value, so it is given the fixed result 0.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
        // Large values are held at plus or minus 2^62, which fits a qint64. Converting an
        // out-of-range double directly would be undefined behaviour in C++.
        QTest::newRow("huge") << 1e300 << qint64(4611686018427387904LL);
        QTest::newRow("-huge") << -1e300 << qint64(-4611686018427387904LL);
    }
    void rounding()
    {
        QFETCH(double, value);
        QFETCH(qint64, rounded);
        QCOMPARE(TTable_dado_kalib_consts::roundHalfEven(value), rounded);
    }

    void indexAndCode_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("pred");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("code");
        // The code is a character's number, and 0 means the combination has none. Index 2 is also
        // the fallback for a range the channel does not know: 100 V on channel 1 gives 2 with 'J',
        // while 0.1 V gives 2 with no code.
        QTest::newRow("1 DC 1 V") << 1 << 1.0 << 1 << 0 << int('1');
        QTest::newRow("1 DC 10 V") << 1 << 10.0 << 2 << 1 << int('2');
        QTest::newRow("1 DC 100 V") << 1 << 100.0 << 3 << 2 << int('J');
        QTest::newRow("1 DC 0.1 V") << 1 << 0.1 << 4 << 2 << 0;
        QTest::newRow("2 DC 1 V") << 2 << 1.0 << 1 << 0 << int('3');
        QTest::newRow("2 DC 10 V") << 2 << 10.0 << 2 << 1 << int('4');
        QTest::newRow("2 DC 10 V key 30") << 2 << 10.0 << 30 << 1 << int('V');
        QTest::newRow("2 DC 100 V") << 2 << 100.0 << 3 << 2 << 0;
        QTest::newRow("3 DC 0.1 V") << 3 << 0.1 << 4 << 0 << int('5');
        QTest::newRow("3 DC 1 V") << 3 << 1.0 << 1 << 1 << int('6');
        QTest::newRow("3 DC 30 mA") << 3 << 30.0 << 5 << 3 << int('H');
        QTest::newRow("3 DC 10 V") << 3 << 10.0 << 2 << 2 << 0;
        // pred x 10 is truncated toward zero.
        QTest::newRow("1 DC 1.05 V") << 1 << 1.05 << 1 << 0 << int('1');
        // 0.99 x 10 is 9.9, cut to 9, which matches no range. 1.05 above becomes 10 and still
        // counts as 1 V, so the tolerance lies only on the upper side.
        QTest::newRow("1 DC 0.99 V") << 1 << 0.99 << 1 << 2 << 0;
        QTest::newRow("3 DC 30.09 mA") << 3 << 30.09 << 5 << 3 << int('H');
        // Channels outside 1 to 3 give index 3 whatever the range. Channel 3 at 30 mA has the same
        // index, so only the code tells them apart.
        QTest::newRow("channel 0") << 0 << 5.0 << 1 << 3 << 0;
        QTest::newRow("channel 0, 1 V") << 0 << 1.0 << 1 << 3 << 0;
        QTest::newRow("channel 4") << 4 << 1.0 << 1 << 3 << 0;
        // NaN and huge ranges must end in the fallback, index 2 without a code, instead of
        // matching a range by accident of conversion.
        QTest::newRow("NaN") << 1 << std::numeric_limits<double>::quiet_NaN() << 1 << 2 << 0;
        QTest::newRow("huge") << 3 << 1e300 << 1 << 2 << 0;
    }
    void indexAndCode()
    {
        QFETCH(int, channel);
        QFETCH(double, pred);
        QFETCH(int, key);
        QFETCH(int, index);
        QFETCH(int, code);
        const TTable_dado_kalib_consts r = record(channel, pred, key);
        QCOMPARE(r.getIndex(), index);
        QCOMPARE(r.getCode(), code);
    }
};

// The guiless main makes a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestKalibConsts)
#include "tst_kalibconsts.moc"
