// The channel settings and device parameter rules without widgets: the shunt list, the options the
// choice becomes, the value editor's formats, key filters and steps, the time-out, period and clock
// lists, the record-by-button duration, the serial number string, the memory rows, and the
// read-edit-verify flow driven by hand-made replies.

#include "ChannelSettingsLogic.h"
#include "ParameterDialogsLogic.h"
#include "RecordingOptionsLogic.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ParameterDialogsLogic;
using Kind = ParameterDialogsLogic::TParameterKind;

// Makes std::optional<QChar> a type that a QTest data table can store and QFETCH can read back;
// keyFilters uses it for its result column. The macro has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(std::optional<QChar>)

namespace {

// Joins the range codes of the options into one string, asking each option for the code at its own
// position, because the same list index means a different range on different channels. Indexes {3,
// 1, 0} give "024": off on the first channel, 10 V on the second, 0.1 V on the third.
QString codes(const QList<TChannelOption>& options)
{
    QString text;
    // getCodeRange returns the code as an int holding a character, so it has to go through QChar;
    // appending it as a number would give its decimal digits instead.
    for (int ch = 0; ch < options.size(); ++ch)
        text += QChar(options.at(ch).getCodeRange(ch));
    return text;
}

} // namespace

// QtTest runs the private slots as tests. A slot with a twin named with the suffix _data runs once
// for each row of that table, and the others run once. Except for the tables, the tests share no
// state: each builds the device states and flows it needs, so they can be reordered or run singly.
class TestParameterLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Channel settings

    void rangeLists()
    {
        const QString off = QStringLiteral("Отключить измерения на канале");
        QCOMPARE(ChannelSettingsLogic::rangeTexts(0),
                 QStringList({QStringLiteral("1 В"), QStringLiteral("10 В"), QStringLiteral("100 В"), off}));
        QCOMPARE(ChannelSettingsLogic::rangeTexts(1),
                 QStringList({QStringLiteral("1 В"), QStringLiteral("10 В"), off}));
        QCOMPARE(ChannelSettingsLogic::rangeTexts(2),
                 QStringList({QStringLiteral("0.1 В"), QStringLiteral("1 В"), off}));
        // Channel numbers count from 0, so 3 is the first one past the end and must give an empty
        // list rather than another channel's ranges.
        QVERIFY(ChannelSettingsLogic::rangeTexts(3).isEmpty());
        // Each list's last entry switches its channel off.
        for (int ch = 0; ch < 3; ++ch) {
            // The index is taken from the list's own length, 3 for the first channel and 2 for the
            // other two, so that an entry added before the last one moves the check along with it.
            const int last = int(ChannelSettingsLogic::rangeTexts(ch).size()) - 1;
            QCOMPARE(TChannelOption(last, 0).getCodeRange(ch), int('0'));
        }
    }

    void shuntTexts_data()
    {
        // Rows sample the list at both ends and on both sides of 1 A, where the text changes from
        // milliamperes to amperes: 0.0075 shows as 7.5 with the milli prefix, 5.0 shows as plain
        // 5. Index 0 is the entry for no shunt.
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("amperes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0.0 << QStringLiteral("0 A");
        QTest::newRow("7.5 mA") << 1 << 0.0075 << QStringLiteral("7.5 мA");
        QTest::newRow("75 mA") << 2 << 0.075 << QStringLiteral("75 мA");
        QTest::newRow("150 mA") << 3 << 0.15 << QStringLiteral("150 мA");
        QTest::newRow("5 A") << 4 << 5.0 << QStringLiteral("5 A");
        QTest::newRow("75 A") << 12 << 75.0 << QStringLiteral("75 A");
        QTest::newRow("2500 A") << 25 << 2500.0 << QStringLiteral("2500 A");
    }

    void shuntTexts()
    {
        QFETCH(int, index);
        QFETCH(double, amperes);
        QFETCH(QString, text);
        // The size comes first because a failing QCOMPARE leaves the function, so a shortened list
        // is reported here instead of being read past its end by at(25) below.
        QCOMPARE(ChannelSettingsLogic::shuntCurrents().size(), 26);
        // QCOMPARE on doubles allows a tiny relative difference, which is enough for values such
        // as 0.0075 that have no exact binary form.
        QCOMPARE(ChannelSettingsLogic::shuntCurrents().at(index), amperes);
        QCOMPARE(ChannelSettingsLogic::shuntText(amperes), text);
        QCOMPARE(ChannelSettingsLogic::shuntTexts().at(index), text);
        // The milli prefix is a Cyrillic м, every A a Latin one.
        QVERIFY(!text.contains(QChar(0x0410)));
        if (text.contains(QStringLiteral("м")))
            QVERIFY(text.contains(QChar(0x043C)));
    }

    void shuntSelection_data()
    {
        // The device's value is matched to a list entry with a tolerance of about 1 mA. 0.0084
        // lies 0.9 mA from 0.0075 and selects index 1; 0.0087 lies 1.2 mA away and selects
        // nothing. No match gives index 0, the "0 A" entry, and not -1 as in the time-out and
        // period lists.
        QTest::addColumn<double>("deviceShunt");
        QTest::addColumn<int>("index");
        QTest::newRow("7.5 mA") << 0.0075 << 1;
        QTest::newRow("none") << 0.0 << 0;
        QTest::newRow("within 1 mA") << 0.0084 << 1;
        QTest::newRow("just beyond 1 mA") << 0.0087 << 0;
        QTest::newRow("150 mA") << 0.15 << 3;
        QTest::newRow("2500 A") << 2500.0 << 25;
        QTest::newRow("not listed") << 7.0 << 0;
        QTest::newRow("negative") << -5.0 << 0;
    }

    void shuntSelection()
    {
        QFETCH(double, deviceShunt);
        QFETCH(int, index);
        QCOMPARE(ChannelSettingsLogic::shuntIndexFor(deviceShunt), index);
    }

    // The choice as the device receives it: the range codes of channels 1..3 and the shunt in 0.1 mA.
    void options_data()
    {
        // The three indexes point into the lists that rangeTexts returns for the three channels.
        // The last column is the shunt as text in units of 0.1 mA, so 0.15 A becomes 0.15 / 0.0001
        // = "1500".
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<double>("shunt");
        QTest::addColumn<QString>("rangeCodes");
        QTest::addColumn<QString>("shuntText");
        // A shunt of 75 A is passed in, yet the expected text is "0": index 1 on the third channel
        // is the 1 V range, and the shunt counts with the 0.1 V range at index 0.
        QTest::newRow("ch3 1 V drops the shunt") << QList<int>{0, 0, 1} << 75.0 << "111"
                                                 << "0";
        QTest::newRow("ch2 off") << QList<int>{1, 2, 2} << 0.0 << "200"
                                 << "0";
        QTest::newRow("ch1 off, ch3 shunt 150 mA") << QList<int>{3, 1, 0} << 0.15 << "024"
                                                   << "1500";
        QTest::newRow("100 V, 10 V, 0.1 V without shunt") << QList<int>{2, 1, 0} << 0.0 << "324"
                                                          << "0";
    }

    void options()
    {
        QFETCH(QList<int>, indexes);
        QFETCH(double, shunt);
        QFETCH(QString, rangeCodes);
        QFETCH(QString, shuntText);
        // shuntEnabledFor decides from the third index whether the shunt applies, and buildOptions
        // gets that decision together with the amperes as chosen. The two must be given the same
        // index, or a shunt could go out with a range that does not use it.
        const QList<TChannelOption> options = ChannelSettingsLogic::buildOptions(
            indexes[0], indexes[1], indexes[2], ChannelSettingsLogic::shuntEnabledFor(indexes[2]), shunt);
        QCOMPARE(options.size(), 3);
        QCOMPARE(codes(options), rangeCodes);
        for (int ch = 0; ch < 3; ++ch)
            QCOMPARE(options.at(ch).indexRange(), indexes[ch]);
        // The shunt belongs to the third channel, so the first two options must hold zero even
        // when a shunt was chosen. The fuzzy comparison of doubles does not soften this, since a
        // nonzero value never matches 0.0.
        QCOMPARE(options.at(0).valueShunt(), 0.0);
        QCOMPARE(options.at(1).valueShunt(), 0.0);
        QCOMPARE(options.at(2).getValueShuntStr(), shuntText);
    }

    // ---- Value editor

    void detectFormat_data()
    {
        // The rows fix the order of the checks: the FormatType flag first, then a d in either
        // case, then g, e or f, and text for the rest. "dg" holds letters of two groups and comes
        // out as d, so swapping the checks would break it. The letter may stand anywhere in the
        // string, which is why a date pattern also counts as d.
        QTest::addColumn<QString>("formats");
        QTest::addColumn<bool>("formatType");
        QTest::addColumn<TValue>("value");
        QTest::newRow("d") << "d" << false << TValue::d;
        QTest::newRow("D, any case") << "%D" << false << TValue::d;
        QTest::newRow("d before g") << "dg" << false << TValue::d;
        QTest::newRow("date text counts as d") << "dd.MM.yyyy" << false << TValue::d;
        QTest::newRow("g") << "%g" << false << TValue::n;
        QTest::newRow("E") << "0.0E+0" << false << TValue::n;
        QTest::newRow("f") << "%.2f" << false << TValue::n;
        QTest::newRow("free text") << "%s" << false << TValue::s;
        QTest::newRow("empty") << "" << false << TValue::s;
        QTest::newRow("FormatType wins") << "d" << true << TValue::data;
    }

    void detectFormat()
    {
        QFETCH(QString, formats);
        QFETCH(bool, formatType);
        QFETCH(TValue, value);
        QCOMPARE(DetectFormat(formats, formatType), value);
    }

    void keyFilters_data()
    {
        // One table serves both filters. The result is the character to insert, which may differ
        // from the key pressed, or an empty optional when the key is refused.
        QTest::addColumn<bool>("number"); // NKeyPress, else DKeyPress
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<std::optional<QChar>>("result");
        const std::optional<QChar> refused;
        QTest::newRow("d digit") << false << "" << QChar(u'7') << std::optional<QChar>(u'7');
        // Backspace arrives as a character like the digits, so the filter has to let it through or
        // the user could not delete.
        QTest::newRow("d backspace") << false << "12" << QChar(u'\b') << std::optional<QChar>(u'\b');
        QTest::newRow("d minus") << false << "" << QChar(u'-') << refused;
        QTest::newRow("d point") << false << "1" << QChar(u'.') << refused;
        QTest::newRow("d letter") << false << "" << QChar(u'a') << refused;
        QTest::newRow("n digit") << true << "1" << QChar(u'0') << std::optional<QChar>(u'0');
        QTest::newRow("n point becomes comma") << true << "1" << QChar(u'.') << std::optional<QChar>(u',');
        QTest::newRow("n comma stays") << true << "1" << QChar(u',') << std::optional<QChar>(u',');
        QTest::newRow("n second separator") << true << "1,5" << QChar(u'.') << refused;
        // A second separator is recognised by comparing with the current one, a comma in this
        // test. The point already in "1.5" does not count, so the comma is accepted.
        QTest::newRow("n other character than the separator")
            << true << "1.5" << QChar(u',') << std::optional<QChar>(u',');
        QTest::newRow("n minus") << true << "" << QChar(u'-') << refused;
        QTest::newRow("n exponent") << true << "1" << QChar(u'e') << refused;
    }

    void keyFilters()
    {
        QFETCH(bool, number);
        QFETCH(QString, text);
        QFETCH(QChar, key);
        QFETCH(std::optional<QChar>, result);
        // The decimal separator is a comma here, so a '.' must be replaced.
        QCOMPARE(number ? NKeyPress(text, key, u',') : DKeyPress(key), result);
    }

    void stepNumber_data()
    {
        // A step adds or subtracts 1, and a step down is taken from values above 1: "2" goes to
        // "1", "1" and "0.5" stay, while "1.25" still goes to "0.25". The comma or point found in
        // the text is kept in the result.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("stepped");
        QTest::newRow("up") << "5" << true << "6";
        QTest::newRow("down") << "5" << false << "4";
        QTest::newRow("down from 2") << "2" << false << "1";
        QTest::newRow("down stops at 1") << "1" << false << "1";
        QTest::newRow("down below 1 stays") << "0" << false << "0";
        // Empty text counts as zero on the way up and gives "1"; on the way down it stays empty
        // instead of turning into a number.
        QTest::newRow("empty up") << "" << true << "1";
        QTest::newRow("empty down") << "" << false << "";
        QTest::newRow("fraction keeps comma") << "2,5" << true << "3,5";
        QTest::newRow("fraction keeps point") << "1.25" << false << "0.25";
        QTest::newRow("fraction at 1 or less") << "0.5" << false << "0.5";
        // This is the largest signed 64-bit integer, so adding 1 would overflow. The text must
        // come back unchanged, as must the next row's number, which does not fit into 64 bits at
        // all.
        QTest::newRow("largest integer") << "9223372036854775807" << true << "9223372036854775807";
        QTest::newRow("too large to step") << "99999999999999999999" << true << "99999999999999999999";
    }

    void stepNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, up);
        QFETCH(QString, stepped);
        // The namespace has to be written out: inside the class the plain name finds the test slot
        // of the same name before the function brought in by the using directive. The same holds
        // for the other slots named after the function they test.
        QCOMPARE(ParameterDialogsLogic::stepNumber(text, up), stepped);
    }

    // ---- Time-out and registration period lists

    void timeOutList_data()
    {
        // The list runs from 10 to 30 minutes in steps of 5, so 900 s is 15 minutes at index 1.
        // Anything else gives -1, be it between two entries (700 s) or a whole multiple of 5
        // minutes outside the list (300 s and 2100 s).
        QTest::addColumn<int>("deviceSeconds");
        QTest::addColumn<int>("index");
        QTest::newRow("900 s") << 900 << 1;
        QTest::newRow("600 s") << 600 << 0;
        QTest::newRow("1800 s") << 1800 << 4;
        QTest::newRow("700 s") << 700 << -1;
        QTest::newRow("2100 s") << 2100 << -1;
        QTest::newRow("300 s") << 300 << -1;
        QTest::newRow("0") << 0 << -1;
    }

    void timeOutList()
    {
        QFETCH(int, deviceSeconds);
        QFETCH(int, index);
        const QStringList texts = timeOutTexts();
        QCOMPARE(texts,
                 QStringList({QStringLiteral("10 мин"), QStringLiteral("15 мин"), QStringLiteral("20 мин"),
                              QStringLiteral("25 мин"), QStringLiteral("30 мин")}));
        QCOMPARE(timeOutIndexFor(deviceSeconds), index);
        // The selected entry reads back as the device's time-out.
        if (index >= 0)
            QCOMPARE(timeOutSecondsOf(texts.at(index)), deviceSeconds);
    }

    void timeOutSeconds_data()
    {
        // Text without a usable number falls back to 600 s, the first entry of the list. Blanks
        // around the text are ignored.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::newRow("15 мин") << "15 мин" << 900;
        QTest::newRow("blanks") << " 25 мин " << 1500;
        QTest::newRow("nothing chosen") << "" << 600;
        QTest::newRow("no number") << "мин" << 600;
        // 99999999 minutes are 5999999940 seconds, beyond the range of a 32-bit int. The result
        // must be the fallback and not a wrapped number.
        QTest::newRow("overflowing minutes") << "99999999 мин" << 600;
    }

    void timeOutSeconds()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QCOMPARE(timeOutSecondsOf(text), seconds);
    }

    // The period list is the recording options' list; a difference in either copy shows here.
    void registrationPeriods()
    {
        const QList<TRegistrationPeriod>& periods = ParameterDialogsLogic::registrationPeriods();
        QCOMPARE(periods.size(), 13);
        QCOMPARE(registrationPeriodTexts(), RecordingOptionsLogic::periodTexts());
        // Each entry is followed in all directions: its text to milliseconds through both modules,
        // and its milliseconds back to its index. Two entries with equal milliseconds would fail
        // as well, because one value cannot lead back to two indexes.
        for (int i = 0; i < periods.size(); ++i) {
            QCOMPARE(periods.at(i).ms, RecordingOptionsLogic::getPeriod(periods.at(i).text));
            QCOMPARE(registrationPeriodIndexFor(periods.at(i).ms), i);
            QCOMPARE(registrationPeriodMs(periods.at(i).text), periods.at(i).ms);
        }
        QCOMPARE(periods.first().ms, 250);
        QCOMPARE(periods.last().ms, 3600000);
        // The two lookups report a miss differently: -1 for an unlisted duration, because 0 is a
        // valid index, and 0 ms for an unlisted text, because no entry lasts 0 ms.
        QCOMPARE(registrationPeriodIndexFor(123), -1);
        QCOMPARE(registrationPeriodMs(QString()), 0);
    }

    // ---- Clock

    void clockSource_data()
    {
        // The letter selects which of the two stored values is used, along with the caption and
        // type code. Any other letter, or none, gives value 0, an empty caption and type 1.
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("typeCode");
        QTest::newRow("external") << "E" << 11
                                  << QStringLiteral(
                                         "Источник тактирования часов: внешний кварцевый резонатор")
                                  << 62;
        QTest::newRow("internal") << "I" << -22
                                  << QStringLiteral("Источник тактирования часов: внутренний RC – генератор")
                                  << 63;
        QTest::newRow("unknown") << "X" << 0 << QString() << 1;
        QTest::newRow("none") << "" << 0 << QString() << 1;
    }

    void clockSource()
    {
        QFETCH(QString, letter);
        QFETCH(int, value);
        QFETCH(QString, caption);
        QFETCH(int, typeCode);
        TDeviceIRState state;
        state.FRTC_HZ = letter;
        // Both values are filled in every row and differ in size and sign, so reading the wrong
        // one cannot pass by chance.
        state.FRTC_LSE = 11;
        state.FRTC_LSI = -22;
        const TClockSource source = ParameterDialogsLogic::clockSource(state);
        QCOMPARE(source.value, value);
        QCOMPARE(source.caption, caption);
        QCOMPARE(source.typeCode, typeCode);
        // The device state's own readers agree.
        QCOMPARE(source.typeCode, state.getRTCType());
        QCOMPARE(source.value, state.getRTCValue());
        QCOMPARE(source.caption, state.getRTCValueStr());
        // The parameter flow reads the clock through deviceValue, so it has to select the same
        // source as clockSource, or the editor would open with one value and be labelled for the
        // other.
        QCOMPARE(deviceValue(Kind::Clock, state), qint64(value));
    }

    void clockValue()
    {
        // The limits are -255 and 255, both included. The tests step one past each end, where an
        // off-by-one would show.
        QCOMPARE(clampClockValue(-256), -255);
        QCOMPARE(clampClockValue(-255), -255);
        QCOMPARE(clampClockValue(255), 255);
        QCOMPARE(clampClockValue(256), 255);
        QCOMPARE(clampClockValue(17), 17);
        // The clock is written as text, the value and the type code joined by a semicolon, with
        // the sign kept.
        QCOMPARE(clockWriteText(-12, 63), QStringLiteral("-12;63"));
    }

    // ---- Record-by-button duration

    void splitDuration_data()
    {
        // 3725 s split into 1 * 3600 + 2 * 60 + 5. Hours have no upper limit at this stage: 200000
        // s give 55 hours, 33 minutes and 20 seconds, and cutting down to the editor's range is
        // left to clampDuration.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<bool>("split");
        QTest::addColumn<TDuration>("duration");
        QTest::newRow("1:02:05") << qint64(3725) << true << TDuration{1, 2, 5};
        QTest::newRow("zero") << qint64(0) << true << TDuration{0, 0, 0};
        QTest::newRow("59:59") << qint64(3599) << true << TDuration{0, 59, 59};
        QTest::newRow("55 hours, unlimited here") << qint64(200000) << true << TDuration{55, 33, 20};
        // A negative count has no split and gives an empty optional. The duration in this row is a
        // filler that the test does not compare.
        QTest::newRow("negative") << qint64(-1) << false << TDuration{};
    }

    void splitDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(bool, split);
        QFETCH(TDuration, duration);
        const std::optional<TDuration> result = ParameterDialogsLogic::splitDuration(seconds);
        QCOMPARE(result.has_value(), split);
        // An empty optional must not be dereferenced. When there is a result, adding it up again
        // has to return the seconds it came from, so nothing may be lost in the split.
        if (split) {
            QCOMPARE(*result, duration);
            QCOMPARE(durationSeconds(*result), seconds);
        }
    }

    void clampDuration_data()
    {
        // Each field is limited separately, with no carry into the next: 0:60:60 becomes 0:59:59
        // and not 1:01:00. Hours stop at 48 while minutes and seconds still reach 59, so the
        // longest duration is 48 * 3600 + 59 * 60 + 59 = 176399 s.
        QTest::addColumn<TDuration>("typed");
        QTest::addColumn<TDuration>("clamped");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("in range") << TDuration{48, 59, 59} << TDuration{48, 59, 59} << qint64(176399);
        QTest::newRow("negatives") << TDuration{-1, -5, -60} << TDuration{0, 0, 0} << qint64(0);
        QTest::newRow("49 hours") << TDuration{49, 0, 0} << TDuration{48, 0, 0} << qint64(172800);
        QTest::newRow("60 minutes and seconds")
            << TDuration{0, 60, 60} << TDuration{0, 59, 59} << qint64(3599);
        QTest::newRow("far beyond") << TDuration{1000, 1000, 1000} << TDuration{48, 59, 59} << qint64(176399);
    }

    void clampDuration()
    {
        QFETCH(TDuration, typed);
        QFETCH(TDuration, clamped);
        QFETCH(qint64, seconds);
        QCOMPARE(ParameterDialogsLogic::clampDuration(typed), clamped);
        QCOMPARE(durationSeconds(clamped), seconds);
    }

    // ---- Serial number

    void writeNumberString_data()
    {
        // The string is the number, the month and the year with two digits each, then the four
        // flags as 0 or 1, joined by semicolons. The day does not appear: 17 and 1 May 2024 both
        // give "05;24".
        QTest::addColumn<QString>("number");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QList<bool>>("flags"); // name, charge, clear, sync
        QTest::addColumn<QString>("text");
        QTest::newRow("all off") << "7" << QDate(2024, 5, 17) << QList<bool>{false, false, false, false}
                                 << "7;05;24;0;0;0;0";
        QTest::newRow("the usual shape")
            << "12345" << QDate(2024, 5, 1) << QList<bool>{true, true, false, true} << "12345;05;24;1;1;0;1";
        // In this row and the three after it a single flag is set, so two flags exchanged in the
        // string or in the argument list would show.
        QTest::newRow("name only") << "1" << QDate(2099, 12, 31) << QList<bool>{true, false, false, false}
                                   << "1;12;99;1;0;0;0";
        // January 2000 needs both zeros in "01;00"; without padding the fields would come out as 1
        // and 0.
        QTest::newRow("charge only") << "1" << QDate(2000, 1, 1) << QList<bool>{false, true, false, false}
                                     << "1;01;00;0;1;0;0";
        QTest::newRow("clear only") << "1" << QDate(2030, 10, 1) << QList<bool>{false, false, true, false}
                                    << "1;10;30;0;0;1;0";
        QTest::newRow("sync only") << "1" << QDate(2030, 10, 1) << QList<bool>{false, false, false, true}
                                   << "1;10;30;0;0;0;1";
    }

    void writeNumberString()
    {
        QFETCH(QString, number);
        QFETCH(QDate, date);
        QFETCH(QList<bool>, flags);
        QFETCH(QString, text);
        QCOMPARE(
            ParameterDialogsLogic::writeNumberString(number, date, flags[0], flags[1], flags[2], flags[3]),
            text);
    }

    void writeNumberDates()
    {
        // A fixed moment stands in for the present and is passed in as an argument, so the result
        // does not depend on the day the test runs.
        const QDateTime now(QDate(2024, 5, 17), QTime(10, 0));
        // A date in the future or an invalid one is replaced by the present moment, while a past
        // date is shown as it is.
        QCOMPARE(writeNumberShownDate(now.addDays(1), now), now);
        QCOMPARE(writeNumberShownDate(now.addYears(-3), now), now.addYears(-3));
        QCOMPARE(writeNumberShownDate(QDateTime(), now), now);
        QCOMPARE(writeNumberMaxDate(), QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
    }

    // ---- Information rows

    void memoryRows()
    {
        // The device state holds the full and free sizes as text; the used size is worked out.
        // 1048576 - 262144 = 786432 bytes, which is 768 when divided by 1024 and 75 percent of the
        // full size.
        TDeviceIRState state;
        state.FMemoryFull = QStringLiteral("1048576");
        state.FMemoryFree = QStringLiteral("262144");
        const std::array<QString, 3> rows = ParameterDialogsLogic::memoryRows(state);
        QCOMPARE(rows[0], QStringLiteral("1024 КБайт (1048576 байт)"));
        QCOMPARE(rows[1], QStringLiteral("256 КБайт (262144 байт)"));
        QCOMPARE(rows[2], QStringLiteral("768 КБайт (786432 байт)"));
        QCOMPARE(memoryUsedPercent(state), 75);
        // A device that reports no size gives an empty bar, not a full one.
        state.FMemoryFull = QStringLiteral("0");
        // The free size still holds 262144 here, so the used size would be negative and the
        // divisor zero. The result has to be 0 regardless.
        QCOMPARE(memoryUsedPercent(state), 0);
        QCOMPARE(productionDateText(5, 2024), QStringLiteral("05.2024"));
        QCOMPARE(productionDateText(12, 2099), QStringLiteral("12.2099"));
    }

    void modeWork()
    {
        // The result is the value to request for the change, not the number of the current mode: 1
        // leads to 4 and 2 leads to 1. Modes with no counterpart give 0.
        QCOMPARE(modeWorkRequestValue(1), 4); // recorder -> IPP
        QCOMPARE(modeWorkRequestValue(2), 1); // IPP -> recorder
        QCOMPARE(modeWorkRequestValue(0), 0);
        QCOMPARE(modeWorkRequestValue(3), 0);
    }

    // ---- Read-edit-verify flow

    void flowTexts_data()
    {
        // The codes stand in the order read request, reply, write request, and the test builds its
        // list in the same order. The texts are compared in full, so a changed wording has to be
        // changed here too.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QStringList>("texts"); // refusal, balloon, success, error
        QTest::newRow("time-out")
            << Kind::TimeOut << QList<int>{1170, 1045, 1171}
            << QStringList{
                   QStringLiteral("Выполняется запись, запуск настроек таймаута отключения запрещен!"),
                   QStringLiteral("Выполняется запуск настроек таймаута отключения..."),
                   QStringLiteral("Таймаут отключения установлен успешно!"),
                   QStringLiteral("Не удалось установить таймаут отключения!")};
        QTest::newRow("registration period")
            << Kind::RegistrationPeriod << QList<int>{1172, 1046, 1173}
            << QStringList{
                   QStringLiteral("Выполняется запись, запуск настроек периода регистрации при старте с "
                                  "кнопки запрещен!"),
                   QStringLiteral("Выполняется запуск настроек периода регистрации при старте с кнопки..."),
                   QStringLiteral("Период регистрации при старте с кнопки установлен успешно!"),
                   QStringLiteral("Не удалось установить период регистрации при старте с кнопки!")};
        QTest::newRow("clock")
            << Kind::Clock << QList<int>{1174, 1047, 1175}
            << QStringList{
                   QStringLiteral(
                       "Выполняется запись, запуск настроек источника тактирования часов запрещен!"),
                   QStringLiteral("Выполняется запуск настроек источника тактирования часов..."),
                   QStringLiteral("Значение для источника тактирования часов установлено успешно!"),
                   QStringLiteral("Не удалось установить значение для источника тактирования часов!")};
        QTest::newRow("IPP relay resistance")
            << Kind::ResistanceIPP << QList<int>{1183, 1051, 1184}
            << QStringList{
                   QStringLiteral("Выполняется запись, запуск настроек сопротивления реле ИПП запрещен!"),
                   QStringLiteral("Выполняется запуск настроек сопротивления реле ИПП..."),
                   QStringLiteral("Сопротивление реле ИПП установлен успешно!"),
                   QStringLiteral("Не удалось установить сопротивления реле ИПП!")};
    }

    void flowTexts()
    {
        QFETCH(Kind, kind);
        // This local name hides the helper codes() from the top of the file for the rest of the
        // function.
        QFETCH(QList<int>, codes);
        QFETCH(QStringList, texts);
        const TFlowCodes c = flowCodes(kind);
        // The extra parentheses are needed because the preprocessor would otherwise take the
        // commas inside the braces as separators between macro arguments.
        QCOMPARE((QList<int>{c.read, c.reply, c.write}), codes);
        // A reply carries no kind of its own, so its code has to lead back to the kind that waits
        // for it.
        QCOMPARE(kindOfReply(c.reply), std::optional<Kind>(kind));
        QCOMPARE(refusalText(kind), texts[0]);
        QCOMPARE(balloonText(kind), texts[1]);
        QCOMPARE(successText(kind), texts[2]);
        QCOMPARE(errorText(kind), texts[3]);
    }

    // Each flow from the button to the verdict: the device's echo equal to the written value succeeds, a
    // different one fails.
    void flowRuns_data()
    {
        // "written" is what the user submits, "lParam" what must leave in the write request,
        // "echo" what the device then reports, and "ok" the expected verdict.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<QVariant>("lParam");
        QTest::addColumn<qint64>("echo");
        QTest::addColumn<bool>("ok");
        QTest::newRow("time-out taken")
            << Kind::TimeOut << qint64(900) << QVariant(900) << qint64(900) << true;
        QTest::newRow("time-out not taken")
            << Kind::TimeOut << qint64(900) << QVariant(900) << qint64(600) << false;
        QTest::newRow("period taken") << Kind::RegistrationPeriod << qint64(120000)
                                      << QVariant(qlonglong(120000)) << qint64(120000) << true;
        QTest::newRow("period not taken") << Kind::RegistrationPeriod << qint64(120000)
                                          << QVariant(qlonglong(120000)) << qint64(1000) << false;
        QTest::newRow("clock taken") << Kind::Clock << qint64(-12) << QVariant(QStringLiteral("-12;63"))
                                     << qint64(-12) << true;
        QTest::newRow("clock not taken")
            << Kind::Clock << qint64(-12) << QVariant(QStringLiteral("-12;63")) << qint64(0) << false;
        // 300 is submitted but 255 is sent, and an echo of 255 counts as success. The verdict
        // therefore has to compare with the limited value; comparing with the submitted 300 would
        // report a failure.
        QTest::newRow("clock beyond the limit")
            << Kind::Clock << qint64(300) << QVariant(QStringLiteral("255;63")) << qint64(255) << true;
        QTest::newRow("resistance taken")
            << Kind::ResistanceIPP << qint64(12) << QVariant(12) << qint64(12) << true;
        QTest::newRow("resistance not taken")
            << Kind::ResistanceIPP << qint64(12) << QVariant(12) << qint64(7) << false;
        // The resistance is limited in the same way: 31 is sent as 30, and the echo is judged
        // against 30.
        QTest::newRow("resistance beyond the relay")
            << Kind::ResistanceIPP << qint64(31) << QVariant(30) << qint64(30) << true;
    }

    void flowRuns()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, written);
        QFETCH(QVariant, lParam);
        QFETCH(qint64, echo);
        QFETCH(bool, ok);
        const TFlowCodes c = flowCodes(kind);
        // Builds a reply whose value sits in the field that the given kind reads. The clock is the
        // last branch, and FRTC_LSE holds 99 as a decoy: a flow that read the wrong source would
        // show 99 instead of the value passed in.
        auto stateWith = [](Kind k, qint64 value) {
            TDeviceIRState s;
            s.FRTC_HZ = QStringLiteral("I"); // internal source: the value is LSI, the type 63
            s.FRTC_LSE = 99;
            if (k == Kind::TimeOut)
                s.FTimeOutOFF = int(value);
            else if (k == Kind::RegistrationPeriod)
                s.FTimeRangeReg = int(value);
            else if (k == Kind::ResistanceIPP)
                s.FResistanceIPP = int(value);
            else
                s.FRTC_LSI = int(value);
            return s;
        };

        TParameterFlow flow;
        // The spies must exist before start(), which emits its signals during the call. They
        // record synchronously, so the counts can be checked right after each call without an
        // event loop.
        QSignalSpy requests(&flow, &TParameterFlow::sendRequest);
        QSignalSpy balloons(&flow, &TParameterFlow::balloon);
        QSignalSpy edits(&flow, &TParameterFlow::editRequested);
        QSignalSpy verdicts(&flow, &TParameterFlow::verified);

        // An empty string from start() means the flow was not refused; the second argument tells
        // whether a recording is running.
        QCOMPARE(flow.start(kind, false), QString());
        QCOMPARE(balloons.size(), 1);
        QCOMPARE(balloons.at(0).at(0).toString(), balloonText(kind));
        QCOMPARE(balloons.at(0).at(1).toInt(), 1500);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).at(0).toInt(), c.read);
        // The read request carries no payload, so its parameter is an invalid QVariant; the later
        // write request is the one with a value.
        QVERIFY(!requests.at(0).at(1).value<QVariant>().isValid());
        QVERIFY(!flow.isResult(kind));

        // First reply: the edit, from the device's value.
        QVERIFY(flow.onReply(c.reply, stateWith(kind, 5)));
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edits.at(0).at(0).value<Kind>(), kind);
        QCOMPARE(deviceValue(kind, flow.editState(kind)), 5);
        QVERIFY(flow.isResult(kind));
        QCOMPARE(verdicts.size(), 0);

        // Another reading while the user edits changes nothing.
        QVERIFY(!flow.onReply(c.reply, stateWith(kind, 6)));
        QCOMPARE(edits.size(), 1);
        QVERIFY(flow.isResult(kind));
        // The state kept for the edit is the one from the first reply, 5, and the later 6 must not
        // replace it while the editor is open.
        QCOMPARE(deviceValue(kind, flow.editState(kind)), 5);

        QVERIFY(flow.submit(kind, written));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).at(0).toInt(), c.write);
        QCOMPARE(requests.at(1).at(1).value<QVariant>(), lParam);
        // The first submit closes the edit and leaves the flow waiting for the echo, so a second
        // one is refused and sends no further request.
        QVERIFY(!flow.submit(kind, written)); // one write per edit

        // Second reply: the verdict.
        QVERIFY(flow.onReply(c.reply, stateWith(kind, echo)));
        // The reply code is the same as for the first reading; what differs is the stage the flow
        // is in. After a write it leads to a verdict and must not open the editor again.
        QCOMPARE(edits.size(), 1);
        QCOMPARE(verdicts.size(), 1);
        QCOMPARE(verdicts.at(0).at(0).value<Kind>(), kind);
        QCOMPARE(verdicts.at(0).at(1).toBool(), ok);
        QCOMPARE(verdicts.at(0).at(2).toString(), ok ? successText(kind) : errorText(kind));
        // The verdict clears the result mark, unlike cancelEdit, which leaves it set.
        QVERIFY(!flow.isResult(kind));

        // The flow has ended: a stray reply opens nothing.
        QVERIFY(!flow.onReply(c.reply, stateWith(kind, echo)));
        QCOMPARE(edits.size(), 1);
        QCOMPARE(verdicts.size(), 1);
        QCOMPARE(requests.size(), 2);
    }

    void flowRefusedWhileRecording()
    {
        for (Kind kind : {Kind::TimeOut, Kind::RegistrationPeriod, Kind::Clock}) {
            TParameterFlow flow;
            QSignalSpy requests(&flow, &TParameterFlow::sendRequest);
            QSignalSpy balloons(&flow, &TParameterFlow::balloon);
            // The refusal comes back as the return value for the caller to show. No signal is
            // emitted, so neither a request nor a balloon may be counted.
            QCOMPARE(flow.start(kind, true), refusalText(kind));
            QCOMPARE(requests.size(), 0);
            QCOMPARE(balloons.size(), 0);
            // Nothing was started, so a reply asks for no edit.
            QSignalSpy edits(&flow, &TParameterFlow::editRequested);
            QVERIFY(!flow.onReply(flowCodes(kind).reply, TDeviceIRState()));
            QCOMPARE(edits.size(), 0);
        }
    }

    void flowCancelKeepsResultMark()
    {
        TParameterFlow flow;
        QSignalSpy requests(&flow, &TParameterFlow::sendRequest);
        QSignalSpy edits(&flow, &TParameterFlow::editRequested);
        QSignalSpy verdicts(&flow, &TParameterFlow::verified);
        flow.start(Kind::TimeOut, false);
        // 1045 is the reply code of the time-out flow, as listed in flowTexts_data.
        QVERIFY(flow.onReply(1045, TDeviceIRState()));
        QCOMPARE(edits.size(), 1);

        flow.cancelEdit(Kind::TimeOut);
        QVERIFY(flow.isResult(Kind::TimeOut));
        QVERIFY(!flow.submit(Kind::TimeOut, 900)); // nothing is written after a cancel
        QVERIFY(!flow.onReply(1045, TDeviceIRState()));
        QCOMPARE(verdicts.size(), 0);
        QVERIFY(flow.isResult(Kind::TimeOut));
        // The one request is the read sent by start(); the refused submit after the cancel added
        // no write.
        QCOMPARE(requests.size(), 1);

        // The button clears the mark and the next reply asks for the edit again.
        flow.start(Kind::TimeOut, false);
        QVERIFY(!flow.isResult(Kind::TimeOut));
        QVERIFY(flow.onReply(1045, TDeviceIRState()));
        QCOMPARE(edits.size(), 2);
    }

    // The flows keep apart: a reply of one touches no other, and unknown codes are not replies.
    void flowsKeepApart()
    {
        // Only the time-out flow is started here. 1046 and 1047 are the replies of the period and
        // clock flows, which are idle, and 1048 and 1027 belong to none of the four kinds tested
        // above.
        TParameterFlow flow;
        QSignalSpy edits(&flow, &TParameterFlow::editRequested);
        flow.start(Kind::TimeOut, false);
        QVERIFY(!flow.onReply(1046, TDeviceIRState()));
        QVERIFY(!flow.onReply(1047, TDeviceIRState()));
        QVERIFY(!flow.onReply(1048, TDeviceIRState()));
        QVERIFY(!flow.onReply(1027, TDeviceIRState()));
        QCOMPARE(edits.size(), 0);
        QVERIFY(!flow.isResult(Kind::RegistrationPeriod));
        // A submit needs an open edit of the same kind, so the waiting time-out flow does not let
        // a period through.
        QVERIFY(!flow.submit(Kind::RegistrationPeriod, 1000));
        // The foreign replies must not have used up the wait: the time-out's own reply still opens
        // its edit.
        QVERIFY(flow.onReply(1045, TDeviceIRState()));
        QCOMPARE(edits.size(), 1);
        QVERIFY(flow.isResult(Kind::TimeOut));
        QVERIFY(!flow.isResult(Kind::Clock));
    }

    // The clock's type code is the one of the source the edit started from, even when the device has
    // switched its source by the time of the write.
    void clockTypeFromTheEditedSource()
    {
        TParameterFlow flow;
        QSignalSpy requests(&flow, &TParameterFlow::sendRequest);
        flow.start(Kind::Clock, false);
        TDeviceIRState external;
        external.FRTC_HZ = QStringLiteral("E");
        external.FRTC_LSE = 7;
        QVERIFY(flow.onReply(1047, external));
        // The submitted value is 8 while the device reported 7. The type 62 is not part of the
        // submit call; it comes from the state saved with the first reply, whose letter was "E".
        QVERIFY(flow.submit(Kind::Clock, 8));
        QCOMPARE(requests.last().at(1).value<QVariant>().toString(), QStringLiteral("8;62"));
        // No source known: type 1.
        TParameterFlow unknown;
        // A default state names no clock source, yet the edit opens and the write goes out with
        // type 1. A flow of its own keeps the "E" state above out of this check.
        QSignalSpy unknownRequests(&unknown, &TParameterFlow::sendRequest);
        unknown.start(Kind::Clock, false);
        QVERIFY(unknown.onReply(1047, TDeviceIRState()));
        QVERIFY(unknown.submit(Kind::Clock, -3));
        QCOMPARE(unknownRequests.last().at(1).value<QVariant>().toString(), QStringLiteral("-3;1"));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed and the code under test must
// do without widgets. The moc file is included below because a class with Q_OBJECT defined in a
// .cpp file needs its generated code in the same translation unit.
QTEST_GUILESS_MAIN(TestParameterLogic)
#include "tst_parameterlogic.moc"
