/*
 * Checks the two option records, TChannelOption and TObjectOptions: their defaults, the codes and
 * texts they produce, and their copying through Qt properties. Most groups pair a data slot, which
 * fills a table of inputs and expected results, with a slot of the same base name that builds a
 * fresh record per row and compares. Two pieces of process-wide state matter: the time zone, set
 * once before the tests, and the AnsiCodec code page, which one test changes and puts back.
 */
#include "AnsiCodec.h"
#include "CopyProperties.h"
#include "Model_ChannelOption.h"
#include "Model_ObjectOptions.h"

#include <QMetaProperty>
#include <QTest>

#include <ctime>

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test
// itself: it runs before its partner, which is then called once per row.
class TestOptionRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A zone far from UTC with daylight saving history: the time fields must not move with it.
        qputenv("TZ", "Europe/Moscow");
        // The C library has to reread TZ here, before the first local QDateTime is converted, or a
        // zone cached earlier could stay in force.
        tzset();
    }

    void channelOptionConstruction()
    {
        const TChannelOption empty;
        QCOMPARE(empty.indexRange(), 0);
        QCOMPARE(empty.valueShunt(), 0.0);
        const TChannelOption chosen(3, 0.15);
        QCOMPARE(chosen.indexRange(), 3);
        QCOMPARE(chosen.valueShunt(), 0.15);
    }

    void codeRange_data()
    {
        QTest::addColumn<int>("numberCh");
        QTest::addColumn<int>("indexRange");
        QTest::addColumn<int>("code");

        const char* const table[3] = {"1230", "1204", "4105"}; // indexRange 0..3 per channel
        for (int ch = 0; ch < 3; ++ch) {
            for (int index = 0; index < 4; ++index) {
                // The row label counts channels from 1, but the value passed on counts from 0. For
                // channel 2, index 3 the row carries ch 1 and expects the character code of '4'.
                QTest::addRow("channel %d index %d", ch + 1, index) << ch << index << int(table[ch][index]);
            }
        }
        // Outside 0..3 a channel has one fallback code: '5', '6' and '1' for the three channels.
        // For channel 3 this is also the code of index 1, so the code alone cannot tell the two
        // apart.
        QTest::newRow("channel 1 other") << 0 << 4 << int('5');
        QTest::newRow("channel 2 other") << 1 << 5 << int('6');
        QTest::newRow("channel 3 other") << 2 << 7 << int('1');
        QTest::newRow("channel 3 negative") << 2 << -1 << int('1');
    }

    void codeRange()
    {
        QFETCH(int, numberCh);
        QFETCH(int, indexRange);
        QFETCH(int, code);
        QCOMPARE(TChannelOption(indexRange, 0).getCodeRange(numberCh), code);
    }

    void valueShuntStr_data()
    {
        QTest::addColumn<double>("valueShunt");
        QTest::addColumn<QString>("text");
        // The text is the shunt value times 10000, rounded to a whole number: 0.15 gives 1500 and
        // 0.0075 gives 75.
        QTest::newRow("none") << 0.0 << "0";
        QTest::newRow("0.1 A") << 0.1 << "1000";
        QTest::newRow("0.15 A") << 0.15 << "1500";
        QTest::newRow("7.5 mA") << 0.0075 << "75";
        QTest::newRow("30 mA") << 0.03 << "300";
        // Exact halves go to the even neighbour: 2.5 becomes 2 while 3.5 becomes 4. Rounding
        // halves away from zero would give 3 here and fail.
        QTest::newRow("tie to even down") << 0.00025 << "2";
        QTest::newRow("tie to even up") << 0.00035 << "4";
        QTest::newRow("tie to zero") << 0.00005 << "0";
        QTest::newRow("tie 12.5") << 0.00125 << "12";
        QTest::newRow("negative tie") << -0.00025 << "-2";
        QTest::newRow("below half") << 0.00004 << "0";
        QTest::newRow("not a number") << qQNaN() << "0";
    }

    void valueShuntStr()
    {
        QFETCH(double, valueShunt);
        QFETCH(QString, text);
        QCOMPARE(TChannelOption(0, valueShunt).getValueShuntStr(), text);
    }

    void objectOptionsDefaults()
    {
        const TObjectOptions o;
        QCOMPARE(o.indexPeriod(), 2);
        QCOMPARE(o.writeAKB(), 1);
        QCOMPARE(o.period(), 0);
        QCOMPARE(o.Latitude(), 0);
        QCOMPARE(o.Longitude(), 0);
        QVERIFY(o.remark0().isEmpty() && o.remark1().isEmpty() && o.remark2().isEmpty() &&
                o.remark3().isEmpty());
        // An unset time is midnight of 1899-12-30, not an invalid QDateTime. That day lies 25569
        // days before 1970, and 25569 * 86400 gives the 2209161600 expected below with a minus
        // sign.
        QCOMPARE(o.timeStart(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QCOMPARE(o.timeEnd(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QCOMPARE(o.getTimesStr(1), QStringLiteral("-2209161600"));
    }

    void position_data()
    {
        QTest::addColumn<bool>("latitude");
        QTest::addColumn<double>("degrees");
        // The column is qint64, and QFETCH demands exactly the declared type, so the rows wrap
        // their numbers in qint64().
        QTest::addColumn<qint64>("stored");
        QTest::newRow("latitude 90") << true << 90.0 << qint64(2147483647);
        // Degrees are scaled so that the full range, 90 for latitude and 180 for longitude, maps
        // to 2147483647, and the fraction is cut toward zero. Here half the range is
        // -1073741823.5, stored as -1073741823; rounding to nearest would give ...824.
        QTest::newRow("latitude -45") << true << -45.0 << qint64(-1073741823);
        QTest::newRow("latitude 55.75") << true << 55.75 << qint64(1330246814);
        QTest::newRow("latitude 0") << true << 0.0 << qint64(0);
        QTest::newRow("longitude 180") << false << 180.0 << qint64(2147483647);
        QTest::newRow("longitude -90") << false << -90.0 << qint64(-1073741823);
        QTest::newRow("longitude 37.62") << false << 37.62 << qint64(448824082);
        // Converting NaN to an integer is undefined in C++, so this input needs a defined result
        // of its own, zero.
        QTest::newRow("latitude NaN") << true << qQNaN() << qint64(0);
    }

    void position()
    {
        QFETCH(bool, latitude);
        QFETCH(double, degrees);
        QFETCH(qint64, stored);
        TObjectOptions o;
        if (latitude) {
            o.setLatitude(degrees);
            QCOMPARE(o.Latitude(), stored);
            QCOMPARE(o.getTimesStr(5), QString::number(stored));
        } else {
            o.setLongitude(degrees);
            QCOMPARE(o.Longitude(), stored);
            QCOMPARE(o.getTimesStr(6), QString::number(stored));
        }
    }

    void timesDropSeconds()
    {
        TObjectOptions o;
        o.setTimeStart(QDateTime(QDate(2024, 3, 5), QTime(10, 15, 42, 250)));
        o.setTimeEnd(QDateTime(QDate(2024, 3, 6), QTime(23, 59, 59, 999)));
        // The setters clear the seconds but keep the milliseconds: 10:15:42.250 becomes
        // 10:15:00.250. The kept part shows up again in the negative epoch times of timesStr.
        QCOMPARE(o.timeStart(), QDateTime(QDate(2024, 3, 5), QTime(10, 15, 0, 250)));
        QCOMPARE(o.timeEnd(), QDateTime(QDate(2024, 3, 6), QTime(23, 59, 0, 999)));
        QCOMPARE(o.timeStart().timeSpec(), Qt::LocalTime);
    }

    void timesStr_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0)) << "0";
        QTest::newRow("epoch with ms") << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 999)) << "0";
        // The clock reading is counted as if it were UTC: 14:07:30 loses its seconds, and 14:07
        // UTC on that day is 1709647620. A real conversion from Moscow time would come out three
        // hours smaller.
        QTest::newRow("local wall clock as UTC")
            << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)) << "1709647620";
        QTest::newRow("summer time is not shifted")
            << QDateTime(QDate(2010, 7, 1), QTime(12, 0)) << "1277985600";
        QTest::newRow("before 1970") << QDateTime(QDate(1969, 12, 31), QTime(23, 59)) << "-60";
        // The 250 ms survive the setter, so the time is -59.75 s, and cutting toward zero gives
        // -59. Rounding down would give -60.
        QTest::newRow("before 1970 truncated toward zero")
            << QDateTime(QDate(1969, 12, 31), QTime(23, 59, 0, 250)) << "-59";
        QTest::newRow("invalid counts as zero date") << QDateTime() << "-2209161600";
    }

    void timesStr()
    {
        QFETCH(QDateTime, start);
        QFETCH(QString, text);
        TObjectOptions o;
        o.setTimeStart(start);
        o.setTimeEnd(start);
        QCOMPARE(o.getTimesStr(1), text);
        QCOMPARE(o.getTimesStr(2), text);
        QCOMPARE(o.getTimesStr(0), text); // any other index gives the start
        QCOMPARE(o.getTimesStr(7), text);
    }

    void timesStrByIndex()
    {
        // Each field gets a different value, so an index that returned the wrong field would fail.
        TObjectOptions o;
        o.setTimeStart(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
        o.setTimeEnd(QDateTime(QDate(2024, 3, 6), QTime(9, 30)));
        // Forty days in milliseconds is 3456000000, beyond a signed 32-bit integer; the LL suffix
        // keeps the multiplication in 64 bits. The longitude below exceeds even the unsigned
        // 32-bit range.
        o.setPeriod(86400000LL * 40);
        o.setWriteAKB(2);
        // The Scaled setters take the stored number as it is, without the conversion from degrees,
        // so -5 comes back as -5.
        o.setLatitudeScaled(-5);
        o.setLongitudeScaled(6000000000LL);
        QCOMPARE(o.getTimesStr(1), QStringLiteral("1709647620"));
        QCOMPARE(o.getTimesStr(2), QStringLiteral("1709717400"));
        QCOMPARE(o.getTimesStr(3), QStringLiteral("3456000000"));
        QCOMPARE(o.getTimesStr(4), QStringLiteral("2"));
        QCOMPARE(o.getTimesStr(5), QStringLiteral("-5"));
        QCOMPARE(o.getTimesStr(6), QStringLiteral("6000000000"));
        QCOMPARE(o.getTimesStr(-1), QStringLiteral("1709647620"));
    }

    void remarksFill_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QByteArray>("field");

        // Remark 0 fills a field of 48 bytes and remarks 1 to 3 fields of 22, padded with spaces
        // on the right or cut at the end. Any other index gives an empty array.
        QTest::newRow("object padded") << 0 << "Obj" << QByteArray("Obj").leftJustified(48, ' ');
        QTest::newRow("object empty") << 0 << "" << QByteArray(48, ' ');
        QTest::newRow("object exactly 48") << 0 << QString(48, u'x') << QByteArray(48, 'x');
        QTest::newRow("object cut") << 0 << QString(60, u'x') << QByteArray(48, 'x');
        QTest::newRow("channel padded") << 1 << "U1" << QByteArray("U1").leftJustified(22, ' ');
        QTest::newRow("channel cut") << 2 << QString(23, u'y') << QByteArray(22, 'y');
        QTest::newRow("Cyrillic in windows-1251")
            << 3 << QStringLiteral("Ток") << QByteArray("\xD2\xEE\xEA").leftJustified(22, ' ');
        // The limit counts encoded bytes, not UTF-8 ones: in windows-1251 each letter is one byte,
        // so 48 of the 50 letters remain.
        QTest::newRow("Cyrillic cut by bytes") << 0 << QString(50, u'Ж') << QByteArray(48, '\xC6');
        // Framing characters are not altered here; refusing them is the dialogs' job.
        QTest::newRow("separator kept") << 1 << "a;b" << QByteArray("a;b").leftJustified(22, ' ');
        QTest::newRow("index 4") << 4 << "ignored" << QByteArray();
        QTest::newRow("index -1") << -1 << "ignored" << QByteArray();
    }

    void remarksFill()
    {
        QFETCH(int, index);
        QFETCH(QString, remark);
        QFETCH(QByteArray, field);
        TObjectOptions o;
        // The remarks not under test hold other texts, so a mix-up between indexes cannot pass
        // unnoticed.
        o.setRemark0(index == 0 ? remark : QStringLiteral("zero"));
        o.setRemark1(index == 1 ? remark : QStringLiteral("one"));
        o.setRemark2(index == 2 ? remark : QStringLiteral("two"));
        o.setRemark3(index == 3 ? remark : QStringLiteral("three"));
        QCOMPARE(o.getRemarksFill(index), field);
    }

    void remarksFollowCodePage()
    {
        TObjectOptions o;
        o.setRemark0(QStringLiteral("Канал"));
        QVERIFY(AnsiCodec::setCodePage("KOI8-R"));
        // The remark is encoded when it is read, not when it is set: the same record gives
        // different bytes after the code page changes.
        const QByteArray koi8 = o.getRemarksFill(0);
        // windows-1251 is restored before the comparisons, because a failing QCOMPARE leaves the
        // function at once and would leave KOI8-R active for later tests.
        QVERIFY(AnsiCodec::setCodePage("windows-1251"));
        QCOMPARE(koi8.left(5), QByteArray::fromHex("EBC1CEC1CC"));
        QCOMPARE(o.getRemarksFill(0).left(5), QByteArray::fromHex("CAE0EDE0EB"));
    }

    // The generic property copy and the JSON mapper walk these lists by name and order.
    void propertyNames_data()
    {
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("actual");
        // The call with an argument picks the private static overload below, not the test slot of
        // the same name.
        QTest::newRow("TChannelOption")
            << QStringList{"valueShunt", "indexRange"} << propertyNames(TChannelOption::staticMetaObject);
        QTest::newRow("TObjectOptions")
            << QStringList{"indexPeriod", "remark2",   "remark3",  "Latitude", "remark0", "remark1",
                           "timeStart",   "Longitude", "writeAKB", "period",   "timeEnd"}
            << propertyNames(TObjectOptions::staticMetaObject);
    }

    void propertyNames()
    {
        QFETCH(QStringList, expected);
        QFETCH(QStringList, actual);
        QCOMPARE(actual, expected);
    }

    void copyByProperties()
    {
        TObjectOptions source;
        // All eleven properties get values that differ from the defaults, such as 5 against 2 for
        // indexPeriod; a property skipped by the copy would otherwise match by chance.
        source.setIndexPeriod(5);
        source.setRemark0(QStringLiteral("Объект"));
        source.setRemark1(QStringLiteral("U1"));
        source.setRemark2(QStringLiteral("U2"));
        source.setRemark3(QStringLiteral("I3"));
        source.setLatitude(55.75);
        source.setLongitude(37.62);
        source.setTimeStart(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 0, 120)));
        source.setTimeEnd(QDateTime(QDate(2024, 3, 6), QTime(9, 30)));
        source.setWriteAKB(2);
        source.setPeriod(1000);
        TObjectOptions target;
        CopyProperties(&source, &target);
        QCOMPARE(target, source);

        const TChannelOption channel(2, 0.1);
        TChannelOption channelCopy;
        CopyProperties(&channel, &channelCopy);
        QCOMPARE(channelCopy, channel);
    }

private:
    static QStringList propertyNames(const QMetaObject& meta)
    {
        QStringList names;
        // Starting at propertyOffset leaves out inherited properties, and the index order is the
        // order of declaration, which the expected lists depend on.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
            names << QString::fromLatin1(meta.property(i).name());
        return names;
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOptionRecords)
#include "tst_optionrecords.moc"
