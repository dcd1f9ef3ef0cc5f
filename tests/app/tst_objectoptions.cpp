// The recording options: the period list, the time check, the size estimate, the remark rules and the
// record a confirmed dialog gives; then the dialog itself: typing, pasting, the checks on OK, the stored
// values, the last settings, the read-only view of a running recording, the wheel and the location button.

#include "FormObjectOptionsUnit.h"
#include "LocationLookup.h"
#include "Model_DeviceIR.h"
#include "MyDateTimePicker.h"
#include "Prompter.h"
#include "RecordingOptionsLogic.h"
#include "SettingsStorage.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <limits>
#include <memory>

using namespace RecordingOptionsLogic;

namespace {

// Written out here rather than fetched from limitText(), so refusalTexts() can compare the two and
// the balloon checks notice a changed wording. A test that took the text from the code under test
// would pass with any wording.
const QString kLimitText = QStringLiteral("Превышен лимит на максимальное количество символов");
// The one text that checkTimes() gives for a refused pair, whatever the reason: too short a span,
// a reversed order, an invalid time or a start at the zero date. The dialog shows the same text in
// its error box on OK.
const QString kTimesError = QStringLiteral("Исправьте значения параметров в полях «Дата регистрация»");

// Values for the dialog's pickers. A picker raises anything before today's midnight to that
// midnight, so tomorrow keeps every time of day above the minimum, whatever the hour at which the
// test runs.
QDateTime tomorrowAt(int h, int m, int s)
{
    return QDateTime(QDate::currentDate().addDays(1), QTime(h, m, s));
}

// Types the text key by key as a keyboard of its language would (QTest::keyClicks knows Latin-1 only).
void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes for ASCII letters are those of the capitals, so 'a' (0x61) is sent as
        // Key_A (0x41). A Cyrillic letter has no such code here and goes out as Key_unknown; the
        // edit then has to take it from the text of the event.
        const Qt::Key key = c.unicode() < 0x80 ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key_unknown;
        // The character travels as the event's text, apart from the key code. That keeps its case:
        // 'a' and 'A' share a key but arrive as different texts. Click sends both the press and
        // the release.
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

QByteArray fileBytes(const QString& path)
{
    // A missing or unreadable file gives the same empty array as an empty file. A caller that must
    // tell them apart checks for the file itself, as the tests do with QFile::exists().
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The tests up to the dialog section call the functions of RecordingOptionsLogic directly; the
// later ones drive a dialog from makeDialog(). The prompter and the notifier live for the whole
// run and stand in for message boxes and balloons, so init() has to empty them before each test
// function and each data row. The settings files lie in a directory that init() replaces just as
// often, so nothing stored by one test reaches the next.
class TestObjectOptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Answers the dialog's questions from a queue and records what was asked. An answer has to be
    // queued before the click that raises the question, because the box is answered inside
    // click().
    ScriptedPrompter m_prompter;
    // Keeps each balloon with its text, kind and duration instead of leaving it on the screen, so
    // a test can count refusals and check how long they would stay.
    RecordingNotifier m_notifier;
    // Declared after m_prompter on purpose of lifetime: members are destroyed in reverse order, so
    // the scope ends while the prompter it points to still exists. Swapping the two declarations
    // would turn that round.
    std::unique_ptr<PrompterScope> m_prompterScope;
    // What setInstance() returned when the recording notifier was put in. cleanupTestCase() hands
    // it back, so the global pointer does not go on naming a member of a test object that is about
    // to be destroyed.
    Notifier* m_previousNotifier = nullptr;

    // The path is built from m_dir at each call, so it belongs to the current test and may be
    // asked for only after init() has run. The file does not exist until a dialog stores its
    // values or a test writes it.
    QString iniFile() const { return m_dir->filePath(QStringLiteral("FormObjectOptions.ini")); }
    QString proxyFile() const { return m_dir->filePath(QStringLiteral("FormProxySettings.ini")); }

    // Builds the dialog on the temporary settings files, which keeps the user's own settings out
    // of the tests and the tests out of the settings. The dialog is returned hidden; a test calls
    // show() itself, since some checks come before that.
    std::unique_ptr<TFormObjectOptions> makeDialog()
    {
        auto dialog = std::make_unique<TFormObjectOptions>(nullptr, iniFile(), proxyFile());
        // 2^40 bytes, far more than the recordings in these tests take, so OK asks nothing about
        // memory unless a test lowers the figure.
        dialog->setFreeMemory(1LL << 40);
        // Three channels cost 21 bytes a sample, 7 for each. With the leading byte a sample takes
        // 22 bytes, or 27 once the battery voltage is recorded; the dialog tests below work out
        // their memory sizes from these two numbers.
        dialog->setActiveChannels(3);
        return dialog;
    }

    // Keeps the order and the repeats, so a comparison with QStringList(3, kLimitText) also proves
    // that there were exactly three balloons.
    QStringList balloonTexts() const
    {
        QStringList texts;
        for (const auto& b : m_notifier.balloons())
            texts << b.text;
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
        m_previousNotifier = Notifier::setInstance(&m_notifier);
    }

    void cleanupTestCase() { Notifier::setInstance(m_previousNotifier); }

    void init()
    {
        // QTest calls init() before each data row too, not just before each function. Assigning
        // the new directory destroys the previous one, which removes its files from the disk.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompter.clear();
        // Set after clear(), so it holds whatever clear() does to the default. It is the answer
        // for a box that no test queued an answer for, such as the plain error box in
        // timesCheckedOnOk().
        m_prompter.setDefaultAnswer(0);
        m_notifier.clear();
    }

    // Runs after a failed test as well. A box left open would take the input meant for the next
    // test's dialog, and the failure would then show up in the wrong place.
    void cleanup() { QVERIFY2(!QApplication::activeModalWidget(), "a modal box was left open"); }

    // ---- without widgets ----

    void periods_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("index"); // in the list, -1 when not a list entry

        // In the order of periodTexts(), because the position is used elsewhere as well: the combo
        // box and the stored PeriodIndex count the same way. Position 2 is 1000 ms, 9 is 120000 ms
        // and 12 is the last, 3600000 ms. A new period put in the middle shifts the meaning of the
        // stored indexes after it.
        const QList<qint64> listed = {250,   500,   1000,   2000,   5000,    10000,  20000,
                                      30000, 60000, 120000, 600000, 1800000, 3600000};
        const QStringList texts = periodTexts();
        // Stops before the loop if the list has changed its length. The loop runs over texts but
        // also indexes the 13 entries of listed, so a longer list would read past their end.
        QCOMPARE(texts.size(), 13);
        for (int i = 0; i < texts.size(); ++i)
            QTest::newRow(qPrintable(texts.at(i))) << texts.at(i) << listed.at(i) << i;
        // The comma is taken as a decimal point: 0.5 x 1000 = 500 ms. The index is -1 although 500
        // ms is in the list, because the column is about the text: this spelling is no list entry
        // and periods() must skip the lookup by position.
        QTest::newRow("comma decimal") << "0,5 секунд" << qint64(500) << -1;
        QTest::newRow("Latin s") << "3 s" << qint64(3000) << -1;
        // The unit may be Latin or Cyrillic and in either case, so "MIN" counts as minutes: 5 x
        // 60000 = 300000.
        QTest::newRow("Latin capital M") << "5 MIN" << qint64(300000) << -1;
        // Without a unit or without a number the result is 0, not an error and not a guess at
        // seconds. A caller has to be ready for it; the size estimate, for one, treats a period of
        // 0 as one second.
        QTest::newRow("no unit letter") << "15" << qint64(0) << -1;
        QTest::newRow("no number") << "секунда" << qint64(0) << -1;
        QTest::newRow("empty") << "" << qint64(0) << -1;
    }

    void periods()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        QFETCH(int, index);
        QCOMPARE(getPeriod(text), ms);
        // For a list entry the whole circle is closed: text to milliseconds, milliseconds to
        // position, position back to the text. "2 минуты" gives 120000, and "120000" gives
        // position 9.
        if (index >= 0) {
            QCOMPARE(periodTexts().at(index), text);
            QCOMPARE(getPeriodIndex(QString::number(ms)), index);
        }
        // Ties the constant to the text it must point at. Inserting a shorter period ahead of it
        // would otherwise move the default without anything failing here.
        QCOMPARE(periodTexts().at(kDefaultPeriodIndex), QStringLiteral("1 секунда"));
    }

    void periodIndexOfOddTexts_data()
    {
        QTest::addColumn<QString>("msText");
        QTest::addColumn<int>("index");
        // The lookup wants an exact match and does not settle for the nearest entry: 1500 lies
        // between 1000 and 2000 and still gives -1. In the combo box -1 means that no entry is
        // selected, which is how an unlisted period of a running recording is shown.
        QTest::newRow("not listed") << "1500" << -1;
        QTest::newRow("zero") << "0" << -1;
        QTest::newRow("not a number counts as 0") << "abc" << -1;
        QTest::newRow("empty") << "" << -1;
        // Surrounding blanks are ignored before the number is read, so the text still finds 120000
        // at position 9.
        QTest::newRow("blanks around") << " 120000 " << 9;
    }

    void periodIndexOfOddTexts()
    {
        QFETCH(QString, msText);
        QFETCH(int, index);
        QCOMPARE(getPeriodIndex(msText), index);
    }

    void times_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<bool>("accepted");
        // A fixed day keeps the rows independent of the clock. That works because checkTimes()
        // gets plain values; through the dialog's pickers a date has to respect today's minimum,
        // which is why those tests use tomorrowAt().
        const QDate day(2030, 5, 17);
        auto at = [day](int h, int m, int s) {
            return QDateTime(day, QTime(h, m, s));
        };
        // With the seconds hidden these two times would read 10:00 and 10:01, a minute apart, yet
        // the pair is refused: the check counts the real 40 seconds.
        QTest::newRow("40 s apart across a minute") << at(10, 0, 40) << at(10, 1, 20) << false;
        // Sixty seconds is the smallest span that passes, so the bound is inclusive; 59 seconds in
        // the next row fails.
        QTest::newRow("exactly one minute with seconds") << at(10, 0, 40) << at(10, 1, 40) << true;
        QTest::newRow("59 s apart") << at(10, 0, 0) << at(10, 0, 59) << false;
        QTest::newRow("equal") << at(10, 0, 0) << at(10, 0, 0) << false;
        QTest::newRow("end before start") << at(11, 0, 0) << at(10, 0, 0) << false;
        QTest::newRow("days apart") << at(10, 0, 0) << at(10, 0, 0).addDays(3) << true;
        // The zero date is itself refused as a start, like the day before it, so a start has to
        // lie strictly after it.
        QTest::newRow("start at the zero date") << TObjectOptions::zeroDateTime() << at(10, 0, 0) << false;
        QTest::newRow("start before the zero date")
            << TObjectOptions::zeroDateTime().addDays(-1) << at(10, 0, 0) << false;
        // An invalid QDateTime is what an unset or unparsable time turns into. It is refused on
        // either side rather than being compared with the other time.
        QTest::newRow("invalid start") << QDateTime() << at(10, 0, 0) << false;
        QTest::newRow("invalid end") << at(10, 0, 0) << QDateTime() << false;
    }

    void times()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(bool, accepted);
        // An empty string means accepted. Callers test for that, so a reason for refusal must
        // never be an empty text.
        QCOMPARE(checkTimes(start, end), accepted ? QString() : kTimesError);
    }

    void optionsRecord()
    {
        const QDate day(2030, 5, 17);
        // The times are exactly 60 seconds apart with their seconds, which is what checkTimes()
        // needs. The remarks go in a fixed order: the object's name first, then the names of the
        // three channels.
        const TObjectOptions o = buildOptions(
            QDateTime(day, QTime(10, 0, 40)), QDateTime(day, QTime(10, 1, 40)), QStringLiteral("2 минуты"),
            {QStringLiteral("Объект"), QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3")},
            true, 90.0, -45.0);
        // Sent as 10:00 and 10:01.
        QCOMPARE(o.timeStart(), QDateTime(day, QTime(10, 0)));
        QCOMPARE(o.timeEnd(), QDateTime(day, QTime(10, 1)));
        QCOMPARE(o.period(), qint64(120000));
        // Not passed in but worked out from the period: "2 минуты" is 120000 ms, which stands at
        // position 9 of the list.
        QCOMPARE(o.indexPeriod(), 9);
        QCOMPARE(o.remark0(), QStringLiteral("Объект"));
        QCOMPARE(o.remark3(), QStringLiteral("K3"));
        // The battery flag is 2 for on and 1 for off, not 1 and 0. The dialog's getWriteAKB() and
        // the parameters of a running recording use the same two values.
        QCOMPARE(o.writeAKB(), 2);
        // Angles are scaled to 32-bit integers, with 90 degrees of latitude giving 2^31 - 1 =
        // 2147483647. Longitude takes 180 degrees for the same range: -45 / 180 x 2147483647 =
        // -536870911.75, and cutting the fraction towards zero gives -536870911. Rounding would
        // give ...912.
        QCOMPARE(o.Latitude(), qint64(2147483647));
        QCOMPARE(o.Longitude(), qint64(-536870911));
        // The name is padded with blanks to its full field: 2 bytes of "K1" and 20 blanks make 22,
        // the limit for a channel name.
        QCOMPARE(o.getRemarksFill(1), QByteArray("K1") + QByteArray(20, ' '));

        // Only one remark is given here. The three absent ones must come out as empty strings, so
        // the list may be shorter than four without being read past its end.
        const TObjectOptions plain =
            buildOptions(QDateTime(day, QTime(10, 0)), QDateTime(day, QTime(11, 0)),
                         QStringLiteral("1 секунда"), {QStringLiteral("только объект")}, false, 0.0, 0.0);
        QCOMPARE(plain.writeAKB(), 1);
        QCOMPARE(plain.remark1(), QString());
        QCOMPARE(plain.remark3(), QString());
        QCOMPARE(plain.Latitude(), qint64(0));
    }

    void sizeEstimate_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<QStringList>("remarks");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("akb");
        QTest::addColumn<qint64>("size");
        const QDate day(2030, 5, 17);
        auto at = [day](int h, int m, int s) {
            return QDateTime(day, QTime(h, m, s));
        };
        // With empty remarks a size is the 497 bytes of the header plus the samples. A sample is 1
        // byte, 7 more for each channel and 5 more for the battery voltage, which gives 27 with
        // three channels and the battery, 8 with one channel and 1 with none.
        const QStringList none = {QString(), QString(), QString(), QString()};
        // 10 minutes at 1 s, 3 channels and the battery: 600 x (1 + 21 + 5).
        QTest::newRow("three channels and battery")
            << at(10, 0, 0) << at(10, 10, 0) << qint64(1000) << none << 3 << true << qint64(497 + 600 * 27);
        QTest::newRow("one channel, no battery")
            << at(10, 0, 0) << at(10, 10, 0) << qint64(1000) << none << 1 << false << qint64(497 + 600 * 8);
        // Seconds are dropped before the span is taken: 10:00:59 .. 10:01:00 is a whole minute.
        QTest::newRow("seconds dropped")
            << at(10, 0, 59) << at(10, 1, 0) << qint64(1000) << none << 0 << false << qint64(497 + 60);
        QTest::newRow("period 0 counts as 1 s")
            << at(10, 0, 0) << at(10, 1, 0) << qint64(0) << none << 0 << false << qint64(497 + 60);
        // Only whole samples count: 180000 ms at 120000 ms each is 1.5, so one sample of one byte
        // is added.
        QTest::newRow("span truncated by the period")
            << at(10, 0, 0) << at(10, 3, 0) << qint64(120000) << none << 0 << false << qint64(497 + 1);
        // Trimmed character counts (not bytes) of the remarks.
        QTest::newRow("remarks") << at(10, 0, 0) << at(10, 1, 0) << qint64(60000)
                                 << QStringList{QStringLiteral("  Объект  "), QStringLiteral("K1"),
                                                QStringLiteral(" "), QStringLiteral("abc")}
                                 << 0 << false << qint64(497 + 6 + 2 + 0 + 3 + 1);
        // A negative span must not shrink the estimate below the header. The size alone therefore
        // does not tell that the times are wrong; checkTimes() has to do that.
        QTest::newRow("end before start")
            << at(10, 5, 0) << at(10, 0, 0) << qint64(1000) << none << 3 << true << qint64(497);
    }

    void sizeEstimate()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(qint64, period);
        QFETCH(QStringList, remarks);
        QFETCH(int, channels);
        QFETCH(bool, akb);
        QFETCH(qint64, size);
        QCOMPARE(estimateSize(start, end, period, remarks, channels, akb), size);
    }

    void memoryQuestion()
    {
        // Filling the memory to the last byte already counts as too much, so a recording fits when
        // its size is strictly below the free memory. The planner uses the same bound; moving one
        // without the other would let it promise an end that OK then questions.
        QVERIFY(needsMemoryQuestion(1000, 1000)); // not below the free memory
        QVERIFY(needsMemoryQuestion(1001, 1000));
        QVERIFY(!needsMemoryQuestion(999, 1000));
        QCOMPARE(memoryQuestionText(),
                 QStringLiteral("Недостаточно места во внутренней энергонезависимой памяти "
                                "прибора!\r\nВы желаете продолжить?"));
    }

    // ---- the recording planner, without widgets ----

    void plan_data()
    {
        QTest::addColumn<qint64>("period");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("akb");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("memory");       // PlanMemory
        QTest::addColumn<qint64>("samples");   // samplesThatFit
        QTest::addColumn<qint64>("untilFull"); // msUntilFull
        QTest::addColumn<bool>("beyond");      // fills only after the latest end a picker takes
        const qint64 max = std::numeric_limits<qint64>::max();
        // The enum values travel through the table as int, so the enum needs no registration as a
        // column type. plan() converts the result in the same way before comparing.
        const int room = int(PlanMemory::Room);
        const int noRoom = int(PlanMemory::NoRoom);
        const int unknown = int(PlanMemory::Unknown);
        // 3600 samples of 27 bytes reach the free memory exactly: 3599 fit, the 3600th comes after 1 h.
        QTest::newRow("1 s, 3 channels, battery") << qint64(1000) << 3 << true << qint64(497 + 27 * 3600)
                                                  << room << qint64(3599) << qint64(3600000) << false;
        // Now 497 + 27 x 3600 = 97697 lies one byte below the free 97698, so the 3600th sample
        // fits too and the memory fills with the 3601st, one second later.
        QTest::newRow("one byte more") << qint64(1000) << 3 << true << qint64(497 + 27 * 3600 + 1) << room
                                       << qint64(3600) << qint64(3601000) << false;
        // (1000000 - 498) / 8 = 124937 samples; the next one at 124938 x 0.25 s.
        QTest::newRow("0.25 s, 1 channel") << qint64(250) << 1 << false << qint64(1000000) << room
                                           << qint64(124937) << qint64(124938 * 250) << false;
        // Two channels make 15 bytes a sample. Sixty samples would reach the free memory exactly,
        // so 59 fit, and the 60th is due after 60 seconds because the period of 0 is taken as 1000
        // ms.
        QTest::newRow("period 0 counts as 1 s") << qint64(0) << 2 << false << qint64(497 + 15 * 60) << room
                                                << qint64(59) << qint64(60000) << false;
        // The header's 497 bytes lie below 498, so there is room although no sample fits. The
        // first one, due after an hour, would bring the size to 498 and so fill the memory.
        QTest::newRow("60 min, no channel, room for the header only")
            << qint64(3600000) << 0 << false << qint64(498) << room << qint64(0) << qint64(3600000) << false;
        QTest::newRow("60 min, no channel, one sample")
            << qint64(3600000) << 0 << false << qint64(499) << room << qint64(1) << qint64(7200000) << false;
        // At 497 free bytes the header alone is no longer below the free memory. That is the
        // border between no room at all and room for no sample, one byte apart.
        QTest::newRow("header reaches the free memory")
            << qint64(1000) << 3 << true << qint64(497) << noRoom << qint64(0) << qint64(0) << false;
        // Zero is a known amount and means no room. It must not be mixed up with the unknown
        // amount in the rows below, for which the planner makes no statement.
        QTest::newRow("no free memory")
            << qint64(1000) << 0 << false << qint64(0) << noRoom << qint64(0) << qint64(0) << false;
        QTest::newRow("unknown") << qint64(1000) << 3 << true << kUnknownFreeMemory << unknown << qint64(0)
                                 << qint64(0) << false;
        QTest::newRow("negative counts as unknown")
            << qint64(1000) << 3 << true << qint64(-12345) << unknown << qint64(0) << qint64(0) << false;
        // 1 TB at one byte an hour lasts past the year 9999 without reaching the 64-bit limit.
        const qint64 tb = qint64(1) << 40;
        QTest::newRow("1 TB at 60 min") << qint64(3600000) << 0 << false << tb << room << qint64(tb - 498)
                                        << qint64((tb - 497) * 3600000) << true;
        // About 3.4 x 10^17 samples at 250 ms each would be some 8.5 x 10^19 ms, beyond what 64
        // bits hold. The time is held at the largest value instead of wrapping round to a negative
        // one.
        QTest::newRow("largest memory, 0.25 s")
            << qint64(250) << 3 << true << max << room << qint64((max - 498) / 27) << max << true;
        QTest::newRow("largest memory, 60 min")
            << qint64(3600000) << 0 << false << max << room << qint64(max - 498) << max << true;
        // Unlike 0, a negative period is not replaced by one second. The samples are still
        // counted, (100000 - 498) / 27 = 3685, but the time to fill becomes the largest value, so
        // the plan says the memory never fills.
        QTest::newRow("negative period never fills") << qint64(-1000) << 3 << true << qint64(100000) << room
                                                     << qint64((100000 - 498) / 27) << max << true;
    }

    void plan()
    {
        QFETCH(qint64, period);
        QFETCH(int, channels);
        QFETCH(bool, akb);
        QFETCH(qint64, free);
        QFETCH(int, memory);
        QFETCH(qint64, samples);
        QFETCH(qint64, untilFull);
        QFETCH(bool, beyond);
        RecordingPlanInput input;
        input.start = QDateTime(QDate(2030, 5, 17), QTime(10, 0, 0));
        // This end feeds chosenSize alone. The expected samples and the time until full follow
        // from the free memory, the period and the size of a sample, whatever end is chosen.
        input.end = QDateTime(QDate(2030, 5, 17), QTime(10, 30, 0));
        input.periodMs = period;
        input.remarks = QStringList{QString(), QString(), QString(), QString()};
        input.activeChannels = channels;
        input.writeAKB = akb;
        input.freeBytes = free;
        const RecordingPlan p = planRecording(input);
        QCOMPARE(int(p.memory), memory);
        QCOMPARE(p.chosenSize, estimateSize(input.start, input.end, period, input.remarks, channels, akb));
        // Without room, or without knowing the room, the plan holds no dates and offers no change
        // of the end. The test returns here, so the zeros in the samples and untilFull columns of
        // those rows are placeholders that nothing compares.
        if (p.memory != PlanMemory::Room) {
            QVERIFY(!p.fullAt.isValid());
            QVERIFY(!p.latestEnd.isValid());
            QVERIFY(!p.canAdjustEnd);
            if (p.memory == PlanMemory::Unknown) {
                QCOMPARE(p.end, PlanEnd::Unknown);
                // A negative share marks it as unknown; 0 would read as a recording that takes
                // next to nothing.
                QCOMPARE(p.shareOfFree, -1.0);
            }
            return;
        }
        QCOMPARE(p.samplesThatFit, samples);
        QCOMPARE(p.msUntilFull, untilFull);
        QCOMPARE(p.beyondRange, beyond);
        if (beyond) {
            // Every end a picker can take fits.
            QVERIFY(!p.fullAt.isValid());
            QVERIFY(!p.latestEnd.isValid());
            input.end = latestPlannableEnd();
            const RecordingPlan last = planRecording(input);
            QCOMPARE(last.end, PlanEnd::Fits);
            QVERIFY(!needsMemoryQuestion(last.chosenSize, free));
            return;
        }
        // The moment counts from the chosen start: in the first row 10:00 plus 3600000 ms is
        // 11:00.
        QCOMPARE(p.fullAt, input.start.addMSecs(untilFull));
        // The latest end is a whole minute that fits, and the minute after it does not: the same test
        // as the question on OK.
        QCOMPARE(p.latestEnd.time().second(), 0);
        QCOMPARE(p.latestEnd.time().msec(), 0);
        const auto sizeUntil = [&](const QDateTime& end) {
            return estimateSize(input.start, end, period, input.remarks, channels, akb);
        };
        // In the first row the latest end is 10:59 with 497 + 27 x 3540 = 96077 bytes, below the
        // free 97697. At 11:00 the size is 97697, which equals the free memory and raises the
        // question. Both checks are needed: the first alone would accept an end that is much too
        // early.
        QVERIFY(!needsMemoryQuestion(sizeUntil(p.latestEnd), free));
        QVERIFY(needsMemoryQuestion(sizeUntil(p.latestEnd.addSecs(60)), free));
    }

    // The chosen end against the free memory at the boundary, with the start's seconds dropped as the
    // record drops them.
    void planEndAtTheBoundary_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<qint64>("period");
        QTest::addColumn<int>("verdict"); // PlanEnd
        QTest::addColumn<bool>("canAdjust");
        QTest::addColumn<QDateTime>("latestEnd");
        const auto at = [](int h, int m, int s) {
            return QDateTime(QDate(2030, 5, 17), QTime(h, m, s));
        };
        const int fits = int(PlanEnd::Fits);
        const int doesNot = int(PlanEnd::DoesNotFit);
        const int badTimes = int(PlanEnd::BadTimes);
        // The start counts as 10:00, so 10:59 means 3540 samples of 27 bytes, or 96077 bytes with
        // the header, against 97697 free. The end is already the latest one, so there is nothing
        // to adjust.
        QTest::newRow("last fitting minute")
            << at(10, 0, 40) << at(10, 59, 0) << qint64(1000) << fits << false << at(10, 59, 0);
        QTest::newRow("its seconds are dropped")
            << at(10, 0, 40) << at(10, 59, 59) << qint64(1000) << fits << false << at(10, 59, 0);
        // Here the dropped seconds decide. From 10:00:40 the span would be 3560 seconds and 96617
        // bytes, which fits; from 10:00 it is 3600 samples and exactly the free 97697, which does
        // not.
        QTest::newRow("one minute more")
            << at(10, 0, 40) << at(11, 0, 0) << qint64(1000) << doesNot << true << at(10, 59, 0);
        QTest::newRow("far beyond") << at(10, 0, 0) << at(23, 0, 0) << qint64(1000) << doesNot << true
                                    << at(10, 59, 0);
        // 2 s: the memory lasts 2 h.
        QTest::newRow("longer period")
            << at(10, 0, 0) << at(11, 59, 0) << qint64(2000) << fits << false << at(11, 59, 0);
        // Wrong times take precedence over the memory: the verdict is BadTimes and no adjustment
        // is offered. The latest end is still worked out, since it depends on the start and not on
        // the end that was chosen.
        QTest::newRow("less than a minute")
            << at(10, 0, 40) << at(10, 1, 20) << qint64(1000) << badTimes << false << at(10, 59, 0);
        QTest::newRow("end before start")
            << at(11, 0, 0) << at(10, 0, 0) << qint64(1000) << badTimes << false << at(11, 59, 0);
    }

    void planEndAtTheBoundary()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(qint64, period);
        QFETCH(int, verdict);
        QFETCH(bool, canAdjust);
        QFETCH(QDateTime, latestEnd);
        RecordingPlanInput input;
        input.start = start;
        input.end = end;
        input.periodMs = period;
        input.activeChannels = 3;
        input.writeAKB = true;
        input.freeBytes = 497 + 27 * 3600;
        const RecordingPlan p = planRecording(input);
        QCOMPARE(int(p.end), verdict);
        QCOMPARE(p.canAdjustEnd, canAdjust);
        QCOMPARE(p.latestEnd, latestEnd);
        // Bad times are left out because their size says nothing about fitting: an end before the
        // start is estimated at the bare header of 497 bytes and would pass as small enough. For
        // the other rows the verdict has to agree with the question asked on OK.
        if (p.end != PlanEnd::BadTimes)
            QCOMPARE(p.end == PlanEnd::DoesNotFit, needsMemoryQuestion(p.chosenSize, input.freeBytes));
    }

    void planCannotAdjustWithinAMinute()
    {
        // Room for 59 samples of a second: no end a minute after the start fits.
        RecordingPlanInput input;
        input.start = QDateTime(QDate(2030, 5, 17), QTime(10, 0, 0));
        input.end = input.start.addSecs(300);
        input.periodMs = 1000;
        input.activeChannels = 2;
        // Sixty samples of 15 bytes reach the free memory exactly. An end at 10:01 therefore does
        // not fit, and the last whole minute that does is 10:00, the start itself. Moving the end
        // there would break the rule of at least one minute, so canAdjustEnd has to be false.
        input.freeBytes = 497 + 15 * 60;
        const RecordingPlan p = planRecording(input);
        QCOMPARE(p.end, PlanEnd::DoesNotFit);
        QCOMPARE(p.latestEnd, input.start);
        QVERIFY(!p.canAdjustEnd);
        // The text gives the time until the memory is full, 60000 ms, and not the span up to the
        // latest end, which is zero here.
        QCOMPARE(planDurationText(p), QStringLiteral("Памяти хватит на: 1 мин"));
    }

    void planTexts()
    {
        RecordingPlanInput input;
        input.start = QDateTime(QDate(2030, 5, 17), QTime(10, 0, 0));
        input.end = QDateTime(QDate(2030, 5, 17), QTime(11, 0, 0));
        input.periodMs = 1000;
        input.activeChannels = 3;
        input.writeAKB = true;
        input.freeBytes = 497 + 27 * 3600;
        RecordingPlan p = planRecording(input);
        // 97697 / 1024 = 95.41. The share is a full 100 percent because the chosen size equals the
        // free memory, and for the same reason the end at 11:00 does not fit although the memory
        // fills at just that time.
        QCOMPARE(planSizeText(p), QStringLiteral("Размер записи: 95.41 КБайт (100% свободной памяти)"));
        QCOMPARE(planDurationText(p), QStringLiteral("Памяти хватит на: 1 ч"));
        QCOMPARE(planFullAtText(p), QStringLiteral("Заполнится: 17.05.2030 11:00"));
        QCOMPARE(planEndText(p), QStringLiteral("Выбранное окончание: не помещается — запись остановится при "
                                                "заполнении памяти"));
        // Half the time leaves 497 + 27 x 1800 = 49097 bytes, or 47.95 when divided by 1024. The
        // share is 50.25 percent and is shown as 50.
        input.end = input.end.addSecs(-1800);
        p = planRecording(input);
        QCOMPARE(planSizeText(p), QStringLiteral("Размер записи: 47.95 КБайт (50% свободной памяти)"));
        QCOMPARE(planEndText(p), QStringLiteral("Выбранное окончание: помещается"));

        // A tiny share is worded as less than 1 percent, since a rounded 0 would look as if the
        // recording took no memory.
        input.freeBytes = qint64(1) << 40;
        p = planRecording(input);
        QCOMPARE(planSizeText(p), QStringLiteral("Размер записи: 47.95 КБайт (менее 1% свободной памяти)"));

        // Half an hour at one sample an hour holds no whole sample, so from here on the chosen
        // size is the header's 497 bytes.
        input.periodMs = 3600000;
        input.activeChannels = 0;
        input.writeAKB = false;
        p = planRecording(input);
        QVERIFY(p.beyondRange);
        QCOMPARE(planDurationText(p), QStringLiteral("Памяти хватит на: более 100 лет"));
        QCOMPARE(planFullAtText(p), QStringLiteral("Заполнится: позже любого возможного окончания"));

        // The times are still valid, so the plan reports that the end does not fit. The share of a
        // free memory of 0 cannot be calculated and gets its own words instead of a division by
        // zero.
        input.freeBytes = 0;
        p = planRecording(input);
        QCOMPARE(planSizeText(p), QStringLiteral("Размер записи: 497 Байт (свободной памяти нет)"));
        QCOMPARE(planDurationText(p),
                 QStringLiteral("Памяти хватит на: свободной памяти не хватит даже на начало записи"));
        QCOMPARE(planFullAtText(p), QStringLiteral("Заполнится: сразу"));
        QCOMPARE(planEndText(p), QStringLiteral("Выбранное окончание: не помещается — запись остановится при "
                                                "заполнении памяти"));

        input.freeBytes = kUnknownFreeMemory;
        p = planRecording(input);
        QCOMPARE(planSizeText(p),
                 QStringLiteral("Размер записи: 497 Байт (свободная память прибора неизвестна)"));
        QCOMPARE(planDurationText(p),
                 QStringLiteral("Памяти хватит на: неизвестно (прибор не сообщил свободную память)"));
        QCOMPARE(planFullAtText(p), QStringLiteral("Заполнится: неизвестно"));
        QCOMPARE(planEndText(p), QStringLiteral("Выбранное окончание: неизвестно, поместится ли запись"));
        // The free memory is still unknown at this point, yet the text asks for the times to be
        // corrected: the check of the times comes before the question whether the memory is known.
        input.end = input.start;
        QCOMPARE(planEndText(planRecording(input)),
                 QStringLiteral("Выбранное окончание: сначала исправьте время начала и окончания"));
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // Held in 64 bits because the larger rows need it: 36500 days are about 3.15 x 10^12 ms,
        // far above the range of a 32-bit int.
        const qint64 minute = 60000;
        const qint64 hour = 60 * minute;
        const qint64 day = 24 * hour;
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("менее 1 мин");
        QTest::newRow("just under a minute") << minute - 1 << QStringLiteral("менее 1 мин");
        QTest::newRow("a minute") << minute << QStringLiteral("1 мин");
        QTest::newRow("an hour") << hour << QStringLiteral("1 ч");
        // The rest below a minute is cut and never rounded up: 2 h 59 min 59.999 s stays at 2 h 59
        // min, so the text does not promise more time than there is.
        QTest::newRow("seconds truncated") << 2 * hour + 59 * minute + 59999 << QStringLiteral("2 ч 59 мин");
        QTest::newRow("all parts") << 3 * day + 4 * hour + 12 * minute << QStringLiteral("3 сут 4 ч 12 мин");
        // Parts that are zero are left out, also between two others.
        QTest::newRow("no hours") << day + 5 * minute << QStringLiteral("1 сут 5 мин");
        // A hundred years are counted as 100 x 365 days. Exactly that many is still written in
        // days; one day more changes to the general wording, which also covers the held 64-bit
        // limit of a memory that never fills.
        QTest::newRow("100 years") << 36500 * day << QStringLiteral("36500 сут");
        QTest::newRow("beyond 100 years") << 36501 * day << QStringLiteral("более 100 лет");
        QTest::newRow("64-bit limit")
            << std::numeric_limits<qint64>::max() << QStringLiteral("более 100 лет");
    }

    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(durationText(ms), text);
    }

    void freeMemoryOfTheDeviceState_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("bytes") << "7340032" << qint64(7340032);
        // A zero with blanks round it is a real answer from the device. It leads to the plan
        // without room, whereas the texts that cannot be read lead to the plan of unknown memory.
        QTest::newRow("spaces") << " 0 " << qint64(0);
        QTest::newRow("64-bit limit") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("not told yet") << "" << kUnknownFreeMemory;
        // The whole text has to be a number. Taking the leading 12 would plan the recording with
        // twelve bytes.
        QTest::newRow("no number") << "12 МБайт" << kUnknownFreeMemory;
        QTest::newRow("negative") << "-5" << kUnknownFreeMemory;
        // One above the largest 64-bit value. The conversion has to fail as a whole, since a
        // wrapped or clipped figure would pass as a known amount.
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << kUnknownFreeMemory;
    }

    void freeMemoryOfTheDeviceState()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        QCOMPARE(freeMemoryOf(text), bytes);
    }

    void batteryLine()
    {
        TDeviceIRState state;
        // An untouched state holds no percentage, so the line says that there is no data and the
        // percent is -1, which cannot be mistaken for an empty battery at 0.
        QCOMPARE(batteryText(state), QStringLiteral("АКБ: нет данных"));
        QCOMPARE(batteryPercent(state), -1);
        state.FPercentAKB = QStringLiteral("85");
        state.FVoltAKB = QStringLiteral("4.05");
        state.FAKBState = TAKBState::C;
        state.FSourcePower = TSourcePower::B;
        QCOMPARE(batteryText(state), QStringLiteral("АКБ: 85% (4.05 В) · Зарядка АКБ · Блок питания"));
        QCOMPARE(batteryPercent(state), 85);
        state.FPercentAKB = QStringLiteral("9");
        // Without a voltage the bracket is dropped together with its unit, and the other parts of
        // the line close up.
        state.FVoltAKB.clear();
        state.FAKBState = TAKBState::D;
        state.FSourcePower = TSourcePower::A;
        QCOMPARE(batteryText(state), QStringLiteral("АКБ: 9% · Разрядка АКБ · Аккумулятор"));
        QCOMPARE(batteryPercent(state), 9);
    }

    void keyRule_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("backspace");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("verdict");
        const int accept = int(KeyVerdict::Accept);
        const int full = int(KeyVerdict::RefuseLimit);
        const int refused = int(KeyVerdict::RefuseCharacter);
        // Lengths on both sides of the object name's limit of 48. The limit counts bytes in
        // windows-1251, not in UTF-8, where the Cyrillic rows would reach 96 and be refused at
        // half the length.
        const QString a47(47, u'a');
        const QString a48(48, u'a');
        const QString cyr48(48, QChar(0x0416)); // Ж: one byte in windows-1251
        QTest::newRow("47 bytes take one more") << a47 << ""
                                                << "b" << false << 48 << accept;
        QTest::newRow("48 bytes take no more") << a48 << ""
                                               << "b" << false << 48 << full;
        QTest::newRow("48 Cyrillic letters take no more") << cyr48 << ""
                                                          << "ж" << false << 48 << full;
        QTest::newRow("47 Cyrillic letters take one more") << QString(47, QChar(0x0416)) << ""
                                                           << "ж" << false << 48 << accept;
        // Backspace arrives as a typed character but has to pass at the limit; otherwise a full
        // field could never be shortened with it.
        QTest::newRow("Backspace at the limit") << a48 << ""
                                                << "\b" << true << 48 << accept;
        // Typing over a selection would free two places, yet the key is refused: checkKey() looks
        // at the length held and not at what would be left. Pasting differs, since fitInsertion()
        // does count the selection as room.
        QTest::newRow("full even with a selection") << a48 << "aa"
                                                    << "b" << false << 48 << full;
        QTest::newRow("semicolon") << "abc"
                                   << ""
                                   << ";" << false << 48 << refused;
        // The forbidden character is checked before the length. In a full field the user is told
        // about the ';' and not about the limit, which would suggest that it is allowed in a
        // shorter name.
        QTest::newRow("semicolon at the limit") << a48 << ""
                                                << ";" << false << 48 << refused;
        QTest::newRow("STX") << "abc"
                             << "" << QString(QChar(0x02)) << false << 48 << refused;
        QTest::newRow("ETX") << "abc"
                             << "" << QString(QChar(0x03)) << false << 48 << refused;
        QTest::newRow("channel name 22") << QString(22, u'x') << ""
                                         << "y" << false << 22 << full;
        QTest::newRow("channel name 21") << QString(21, u'x') << ""
                                         << "y" << false << 22 << accept;
        // The code page has no such character, but the row still counts it as one byte, so 47 plus
        // 1 just reaches 48.
        QTest::newRow("a character the code page lacks is one byte")
            << QString(47, u'a') << "" << QString(QChar(0x6F22)) << false << 48 << accept;
    }

    void keyRule()
    {
        QFETCH(QString, current);
        QFETCH(QString, selected);
        QFETCH(QString, typed);
        QFETCH(bool, backspace);
        QFETCH(int, limit);
        QFETCH(int, verdict);
        QCOMPARE(int(checkKey(current, selected, typed, backspace, limit)), verdict);
    }

    void refusalTexts()
    {
        QCOMPARE(refusedCharacterText(u';'), QStringLiteral("Ввод символа «;» запрещен!"));
        // A control character has nothing to show on the screen, so its code is printed in place
        // of the character itself.
        QCOMPARE(refusedCharacterText(QChar(0x02)), QStringLiteral("Ввод символа «0x02» запрещен!"));
        QCOMPARE(limitText(), kLimitText);
        // Number 0 is the object's name with 48 bytes; the channel names after it have 22. The
        // comma, unlike the semicolon, is an ordinary character in a remark.
        QCOMPARE(remarkLimit(0), 48);
        QCOMPARE(remarkLimit(1), 22);
        QCOMPARE(remarkLimit(3), 22);
        QVERIFY(!isForbiddenRemarkChar(u','));
    }

    void fitting_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("removed");
        QTest::newRow("fits") << "abc"
                              << ""
                              << "def"
                              << "def" << false << false;
        // Of the 22 places 20 are taken, so the first two characters go in and the rest is
        // dropped. A paste is shortened, not refused.
        QTest::newRow("cut at the room left") << QString(20, u'a') << ""
                                              << "Канал 1"
                                              << "Ка" << true << false;
        // The field is full, but the four selected characters will be replaced, which leaves room
        // for exactly four of the five inserted.
        QTest::newRow("a selection makes room") << QString(22, u'a') << "aaaa"
                                                << "Канал"
                                                << "Кана" << true << false;
        // The literal is split after \x02 because a hexadecimal escape takes every hex digit that
        // follows: joined, \x02c would be the single character 0x2C, a comma. Removing characters
        // does not count as cutting, so just one of the two flags is set.
        QTest::newRow("forbidden characters removed") << ""
                                                      << ""
                                                      << QStringLiteral("a;b\x02"
                                                                        "c\x03")
                                                      << "abc" << false << true;
        QTest::newRow("no room at all") << QString(22, u'a') << ""
                                        << "x"
                                        << "" << true << false;
        // A character outside the code page is one byte ('?'); a surrogate pair is one character.
        QTest::newRow("surrogate pair kept whole")
            << QString(20, u'a') << "" << QStringLiteral("x\U0001F600y") << QStringLiteral("x\U0001F600")
            << true << false;
    }

    void fitting()
    {
        QFETCH(QString, current);
        QFETCH(QString, selected);
        QFETCH(QString, inserted);
        QFETCH(QString, result);
        QFETCH(bool, cut);
        QFETCH(bool, removed);
        // All rows use the limit of a channel name. The two flags are independent, which lets the
        // caller choose its message: cut for the limit, removedForbidden for a character that may
        // not be entered.
        const FittedText fitted = fitInsertion(current, selected, inserted, 22);
        QCOMPARE(fitted.text, result);
        QCOMPARE(fitted.cut, cut);
        QCOMPARE(fitted.removedForbidden, removed);
    }

    // ---- the dialog ----

    void createdAndShown()
    {
        auto dialog = makeDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Настройка записи"));
        QCOMPARE(dialog->LabelLocation->text(), QStringLiteral("Местоположение не определено"));
        QCOMPARE(dialog->ButtonLocation->text(),
                 QStringLiteral("Определить местоположение\n(требуется доступ в Интернет)"));
        QCOMPARE(dialog->GP1->title(), QStringLiteral("Дата регистрации"));
        QCOMPARE(dialog->GP2->title(), QStringLiteral("Описание объекта"));
        QCOMPARE(dialog->ButtonNowStart->property("tag").toInt(), 0);
        QCOMPARE(dialog->ButtonNowEnd->property("tag").toInt(), 1);
        QCOMPARE(dialog->ComboBoxPeriod->count(), 13);
        QCOMPARE(dialog->ComboBoxPeriod->currentIndex(), 2);
        QCOMPARE(dialog->CBWriteAKB->text(), QStringLiteral("Записывать напряжение АКБ"));
        QCOMPARE(dialog->ButtonLastSettings->text(), QStringLiteral("Загрузить последние настройки"));
        QCOMPARE(dialog->ButtonOK->text(), QStringLiteral("OK"));
        QCOMPARE(dialog->ButtonCancel->text(), QStringLiteral("Отмена"));
        QCOMPARE(dialog->Latitude, 0.0);
        for (TMyDateTimePicker* picker : {dialog->DateTimePickerStart, dialog->DateTimePickerEnd}) {
            // The minimum is today's midnight and not the present moment, so a time earlier today
            // can still be chosen.
            QCOMPARE(picker->minimumDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
            QCOMPARE(picker->displayFormat(), QStringLiteral("dd.MM.yyyy HH:mm"));
        }

        // The second of slack covers a value cut to whole seconds, which could otherwise lie a
        // fraction before the moment taken here.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        dialog->show();
        const QDateTime start = dialog->DateTimePickerStart->value();
        QVERIFY(start >= before && start <= QDateTime::currentDateTime());
        // The end starts one minute after the start, the shortest span that OK accepts, so an
        // untouched dialog passes the check of the times.
        QCOMPARE(start.secsTo(dialog->DateTimePickerEnd->value()), qint64(60));
        QCOMPARE(dialog->getWriteAKB(), 1);
        dialog->CBWriteAKB->setChecked(true);
        QCOMPARE(dialog->getWriteAKB(), 2);

        // Laid out within 1024x768 with every button caption whole.
        dialog->adjustSize();
        QVERIFY2(dialog->width() <= 1024 && dialog->height() <= 768,
                 qPrintable(QStringLiteral("%1x%2").arg(dialog->width()).arg(dialog->height())));
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // A caption may hold a line break, as the location button's does. The widest single
            // line is what the button needs; measuring the caption as one line would ask for far
            // too much.
            int needed = 0;
            for (const QString& line : b->text().split(u'\n'))
                needed = qMax(needed, b->fontMetrics().horizontalAdvance(line));
            QVERIFY2(b->width() >= needed, qPrintable(b->objectName()));
        }
        dialog->reject();
    }

    void pickerKeepsHiddenSecondsAndTheMinimum()
    {
        TMyDateTimePicker picker;
        picker.setValue(tomorrowAt(10, 0, 40));
        QCOMPARE(picker.value(), tomorrowAt(10, 0, 40)); // the format shows no seconds, the value keeps them
        QCOMPARE(picker.text(), tomorrowAt(10, 0, 0).toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        // A value below the minimum is raised to it without any message. That is why a recording
        // begun days ago could not be shown truthfully by a picker that still has its minimum.
        picker.setValue(QDateTime(QDate::currentDate().addDays(-3), QTime(9, 0)));
        QCOMPARE(picker.value(), QDateTime(QDate::currentDate(), QTime(0, 0)));
        // Has to come before the value is set: the earlier time was replaced when it was raised,
        // and lifting the minimum would not bring it back.
        picker.liftMinimum();
        picker.setValue(QDateTime(QDate::currentDate().addDays(-3), QTime(9, 0)));
        QCOMPARE(picker.value(), QDateTime(QDate::currentDate().addDays(-3), QTime(9, 0)));
    }

    void timesCheckedOnOk()
    {
        auto dialog = makeDialog();
        dialog->show();
        dialog->DateTimePickerStart->setValue(tomorrowAt(10, 0, 40));
        // On screen the two pickers read 10:00 and 10:01. The 40 seconds between them are seen
        // only because the pickers keep the seconds they do not show.
        dialog->DateTimePickerEnd->setValue(tomorrowAt(10, 1, 20));
        dialog->ButtonOK->click();
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.last().text, kTimesError);
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        QVERIFY(dialog->isVisible());
        // Rejected is also the result a QDialog has before it is closed, so this shows that
        // accept() was not reached; the dialog is still open.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(iniFile()));

        dialog->DateTimePickerEnd->setValue(tomorrowAt(10, 1, 40));
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        dialog->ButtonOK->click();
        QCOMPARE(accepted.count(), 1);
        // The count is still the one from the first click: with 2^40 bytes free there was no
        // second box about the memory.
        QCOMPARE(m_prompter.asked().size(), 1);
        const TObjectOptions o = dialog->options();
        // Checked with their seconds, the times go into the record without them: 10:00:40 and
        // 10:01:40 become 10:00 and 10:01.
        QCOMPARE(o.timeStart(), tomorrowAt(10, 0, 0));
        QCOMPARE(o.timeEnd(), tomorrowAt(10, 1, 0));
        QCOMPARE(o.period(), qint64(1000));
    }

    void memoryQuestionOnOk()
    {
        auto dialog = makeDialog();
        dialog->show();
        dialog->DateTimePickerStart->setValue(tomorrowAt(10, 0, 0));
        dialog->DateTimePickerEnd->setValue(tomorrowAt(11, 0, 0));
        // 3600 samples of 22 bytes.
        QCOMPARE(dialog->estimatedSize(), qint64(497 + 3600 * 22));
        // Taken from the dialog's own estimate, so the free memory equals the size exactly. That
        // is the tightest case in which the question must come.
        dialog->setFreeMemory(dialog->estimatedSize()); // not below: asked

        // Cancel has to leave the dialog open and the settings unwritten, so the user can change
        // the times and press OK again.
        m_prompter.queueAnswer(TMessageKinds::mrCancel);
        dialog->ButtonOK->click();
        QCOMPARE(m_prompter.last().text, memoryQuestionText());
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONWARNING);
        QCOMPARE(m_prompter.last().buttons, TMessageKinds::OKCANCEL);
        QVERIFY(dialog->isVisible());
        QVERIFY(!QFile::exists(iniFile()));

        m_prompter.queueAnswer(TMessageKinds::mrOk);
        dialog->ButtonOK->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // One question for each click. Asking again after the user has agreed would make it three.
        QCOMPARE(m_prompter.asked().size(), 2);

        // With room to spare nothing is asked.
        m_prompter.clear();
        auto roomy = makeDialog();
        roomy->show();
        roomy->DateTimePickerStart->setValue(tomorrowAt(10, 0, 0));
        roomy->DateTimePickerEnd->setValue(tomorrowAt(11, 0, 0));
        // One byte above the estimate is enough for the question to stay away, the other side of
        // the bound tested above.
        roomy->setFreeMemory(roomy->estimatedSize() + 1);
        roomy->ButtonOK->click();
        QCOMPARE(roomy->result(), int(QDialog::Accepted));
        QVERIFY(m_prompter.asked().isEmpty());
    }

    // The planner below the times follows the period, the times, the battery check box and the names;
    // "Подогнать окончание" moves the end to the last minute that fits, after which OK asks nothing.
    void plannerFollowsTheDialog()
    {
        auto dialog = makeDialog();
        QVBoxLayout* layout = qobject_cast<QVBoxLayout*>(dialog->layout());
        QVERIFY(layout);
        QCOMPARE(layout->indexOf(dialog->GPPlan), layout->indexOf(dialog->GP1) + 1);
        QCOMPARE(dialog->GPPlan->title(), QStringLiteral("Планировщик записи"));
        QCOMPARE(dialog->ButtonFitEnd->text(), QStringLiteral("Подогнать окончание"));
        QCOMPARE(dialog->LabelBattery->text(), QStringLiteral("АКБ: нет данных"));
        dialog->show();
        QVERIFY(dialog->GPPlan->isVisible());
        // The battery voltage brings a sample to 27 bytes, the figure on which the memory sizes
        // below are built.
        dialog->CBWriteAKB->setChecked(true);
        dialog->DateTimePickerStart->setValue(tomorrowAt(10, 0, 0));
        dialog->DateTimePickerEnd->setValue(tomorrowAt(10, 30, 0));
        const QString day = QDate::currentDate().addDays(1).toString(QStringLiteral("dd.MM.yyyy"));
        const QString fits = QStringLiteral("Выбранное окончание: помещается");
        const QString doesNotFit =
            QStringLiteral("Выбранное окончание: не помещается — запись остановится при заполнении памяти");

        // One byte above 3600 samples of 27 bytes.
        dialog->setFreeMemory(497 + 27 * 3600 + 1);
        // All 3600 samples up to 11:00 fit, and the one after them fills the memory at 11:00:01.
        // Both texts stop at minutes, so they read 1 h and 11:00.
        QCOMPARE(dialog->LabelPlanDuration->text(), QStringLiteral("Памяти хватит на: 1 ч"));
        QCOMPARE(dialog->LabelPlanFullAt->text(), QStringLiteral("Заполнится: %1 11:00").arg(day));
        QCOMPARE(dialog->LabelPlanEnd->text(), fits);
        QVERIFY(dialog->LabelPlanEnd->styleSheet().contains(QStringLiteral("#2e7d32")));
        QVERIFY(!dialog->ButtonFitEnd->isEnabled());

        dialog->DateTimePickerEnd->setValue(tomorrowAt(12, 0, 0));
        QCOMPARE(dialog->LabelPlanEnd->text(), doesNotFit);
        QVERIFY(dialog->LabelPlanEnd->styleSheet().contains(QStringLiteral("#8b0000")));
        QVERIFY(dialog->ButtonFitEnd->isEnabled());

        // Two seconds a sample: twice as long.
        dialog->ComboBoxPeriod->setCurrentIndex(3);
        // The 3601st sample now comes after 7202 seconds, which is 2 h and 2 s. The end at 12:00
        // needs 3600 samples and fits again without having been moved.
        QCOMPARE(dialog->LabelPlanDuration->text(), QStringLiteral("Памяти хватит на: 2 ч"));
        QCOMPARE(dialog->LabelPlanFullAt->text(), QStringLiteral("Заполнится: %1 12:00").arg(day));
        QCOMPARE(dialog->LabelPlanEnd->text(), fits);
        // Without the battery voltage a sample takes 22 bytes.
        dialog->CBWriteAKB->setChecked(false);
        // (97698 - 498) / 22 leaves 4418 whole samples. The next one comes after 4419 x 2 = 8838
        // seconds, which is 2 h 27 min 18 s.
        QCOMPARE(dialog->LabelPlanDuration->text(), QStringLiteral("Памяти хватит на: 2 ч 27 мин"));
        dialog->CBWriteAKB->setChecked(true);
        dialog->ComboBoxPeriod->setCurrentIndex(2);

        // An end at 11:00 just fits; two characters of a name take the room of the last sample.
        dialog->DateTimePickerEnd->setValue(tomorrowAt(11, 0, 0));
        QCOMPARE(dialog->LabelPlanEnd->text(), fits);
        dialog->Memo1->setFocus();
        // The two bytes lift the size from 97697 to 97699, above the free 97698. The planner must
        // follow each change of a name, not just the times and the period.
        type(dialog->Memo1, QStringLiteral("ab"));
        QCOMPARE(dialog->Memo1->remark(), QStringLiteral("ab"));
        QCOMPARE(dialog->LabelPlanEnd->text(), doesNotFit);

        dialog->ButtonFitEnd->click();
        QCOMPARE(dialog->DateTimePickerEnd->value(), tomorrowAt(10, 59, 0));
        QCOMPARE(dialog->LabelPlanEnd->text(), fits);
        QVERIFY(!dialog->ButtonFitEnd->isEnabled());
        // The same comparison as the one made on OK, which is why the click below raises no
        // question.
        QVERIFY(dialog->estimatedSize() < dialog->freeMemory());
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        dialog->ButtonOK->click();
        QCOMPARE(accepted.count(), 1);
        QVERIFY(m_prompter.asked().isEmpty());
        QCOMPARE(dialog->options().timeEnd(), tomorrowAt(10, 59, 0));
    }

    // A free memory the device has not told is said to be unknown, nothing is guessed, and OK asks as
    // before; the battery line shows the state handed over; the read-only view has no planner.
    void plannerUnknownMemoryBatteryAndReadOnly()
    {
        auto dialog = makeDialog();
        dialog->setFreeMemory(kUnknownFreeMemory);
        dialog->show();
        dialog->DateTimePickerStart->setValue(tomorrowAt(10, 0, 0));
        dialog->DateTimePickerEnd->setValue(tomorrowAt(23, 0, 0));
        QCOMPARE(dialog->LabelPlanDuration->text(),
                 QStringLiteral("Памяти хватит на: неизвестно (прибор не сообщил свободную память)"));
        QCOMPARE(dialog->LabelPlanFullAt->text(), QStringLiteral("Заполнится: неизвестно"));
        QCOMPARE(dialog->LabelPlanEnd->text(),
                 QStringLiteral("Выбранное окончание: неизвестно, поместится ли запись"));
        // No colour at all: neither the green of an end that fits nor the red of one that does not
        // may appear while the answer is unknown.
        QCOMPARE(dialog->LabelPlanEnd->styleSheet(), QString());
        QVERIFY(!dialog->ButtonFitEnd->isEnabled());

        TDeviceIRState state;
        state.FPercentAKB = QStringLiteral("15");
        state.FVoltAKB = QStringLiteral("3.61");
        state.FAKBState = TAKBState::D;
        state.FSourcePower = TSourcePower::A;
        dialog->setPowerState(state);
        QCOMPARE(dialog->LabelBattery->text(),
                 QStringLiteral("АКБ: 15% (3.61 В) · Разрядка АКБ · Аккумулятор"));
        QVERIFY(dialog->LabelBattery->styleSheet().contains(QStringLiteral("#f57f17")));
        QVERIFY(dialog->LabelBattery->toolTip().contains(QStringLiteral("Напряжение АКБ: 3.61 В")));

        m_prompter.queueAnswer(TMessageKinds::mrCancel);
        dialog->ButtonOK->click();
        QCOMPARE(m_prompter.last().text, memoryQuestionText());
        QVERIFY(dialog->isVisible());
        dialog->reject();

        TDeviceIRState running;
        // The ten parameters in the order the device gives them: start in seconds, period in
        // milliseconds, end in seconds, latitude, longitude, the four remarks and the battery
        // flag. showRunning() reads them by position.
        running.FRecordParams = {QStringLiteral("1900000000"),
                                 QStringLiteral("1000"),
                                 QStringLiteral("1900003600"),
                                 QStringLiteral("0"),
                                 QStringLiteral("0"),
                                 QString(),
                                 QString(),
                                 QString(),
                                 QString(),
                                 QStringLiteral("1")};
        auto view = makeDialog();
        view->showRunning(running);
        view->show();
        QVERIFY(!view->GPPlan->isVisible());
        view->reject();
    }

    void typingIntoTheNames()
    {
        auto dialog = makeDialog();
        dialog->show();
        TRemarkEdit* memo = dialog->Memo1;

        // Forty-eight letters of one byte each fill the object's name to the brim. Reaching the
        // limit is no refusal, so no balloon may have appeared yet.
        type(memo, QString(48, QChar(0x0416)));
        QCOMPARE(memo->remark(), QString(48, QChar(0x0416)));
        QVERIFY(m_notifier.balloons().isEmpty());

        type(memo, QStringLiteral("ab"));
        // Return would add a line break, which takes room like any other character. It is
        // therefore refused too and accounts for the third balloon after 'a' and 'b'.
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(memo->remark(), QString(48, QChar(0x0416)));
        QCOMPARE(balloonTexts(), QStringList(3, kLimitText));
        QCOMPARE(m_notifier.balloons().at(0).kind, Notifier::Kind::Error);
        QCOMPARE(m_notifier.balloons().at(0).durationMs, 2000);

        QTest::keyClick(memo, Qt::Key_Backspace);
        QCOMPARE(memo->remark(), QString(47, QChar(0x0416)));
        type(memo, QStringLiteral("z"));
        QCOMPARE(memo->remark(), QString(47, QChar(0x0416)) + u'z');

        // Moving about and copying still work at the limit.
        QTest::keyClick(memo, Qt::Key_Home);
        QTest::keyClick(memo, Qt::Key_Delete);
        QCOMPARE(memo->remark(), QString(46, QChar(0x0416)) + u'z');

        // ';' is refused whatever the length.
        m_notifier.clear();
        type(dialog->Memo2, QStringLiteral("K;1"));
        QCOMPARE(dialog->Memo2->remark(), QStringLiteral("K1"));
        QCOMPARE(balloonTexts(), QStringList{QStringLiteral("Ввод символа «;» запрещен!")});
        QCOMPARE(m_notifier.balloons().at(0).durationMs, 1500);

        // A channel name ends at 22.
        type(dialog->Memo4, QString(25, u'c'));
        QCOMPARE(dialog->Memo4->remark(), QString(22, u'c'));
        dialog->reject();
    }

    void pastingIntoTheNames()
    {
        auto dialog = makeDialog();
        dialog->show();
        TRemarkEdit* memo = dialog->Memo2;
        type(memo, QStringLiteral("Канал "));
        QApplication::clipboard()->setText(QStringLiteral("напряжения батареи номер один"));
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        // "Канал " takes 6 of the 22 bytes: 16 characters of the paste fit.
        QCOMPARE(memo->remark(), QStringLiteral("Канал напряжения батар"));
        QCOMPARE(balloonTexts(), QStringList{kLimitText});

        m_notifier.clear();
        dialog->Memo1->setFocus();
        QApplication::clipboard()->setText(QStringLiteral("Объект\x02;\x03 7"));
        QTest::keyClick(dialog->Memo1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(dialog->Memo1->remark(), QStringLiteral("Объект 7"));
        // All three forbidden characters are gone, but there is a single balloon, and it names the
        // first of them. A long paste would otherwise bring up a row of messages.
        QCOMPARE(balloonTexts(), QStringList{QStringLiteral("Ввод символа «0x02» запрещен!")});

        // The record carries what the memos hold.
        QCOMPARE(dialog->options().remark0(), QStringLiteral("Объект 7"));
        QCOMPARE(dialog->options().remark1(), memo->remark());
        dialog->reject();
    }

    void storedOnlyAfterOk()
    {
        {
            auto dialog = makeDialog();
            dialog->show();
            // Something has to be changed before Cancel, so that a dialog which stored its values
            // on closing would be caught.
            type(dialog->Memo1, QStringLiteral("Отменённый"));
            dialog->ButtonCancel->click();
            QVERIFY(!QFile::exists(iniFile()));
        }
        {
            auto dialog = makeDialog();
            dialog->show();
            // The seconds are set on purpose. The record drops them, but the stored settings keep
            // them, as the comparison with 8:30:15 below shows.
            dialog->DateTimePickerStart->setValue(tomorrowAt(8, 30, 15));
            dialog->DateTimePickerEnd->setValue(tomorrowAt(9, 45, 0));
            dialog->ComboBoxPeriod->setCurrentIndex(10);
            type(dialog->Memo1, QStringLiteral("Подстанция №5"));
            type(dialog->Memo3, QStringLiteral("Ввод 2"));
            // A line break: a settings line cannot hold one, so it is kept as ';', which no remark holds.
            type(dialog->Memo4, QStringLiteral("Л1"));
            // The name is well below its 22 places, so the line break is taken here, unlike in a
            // full field.
            QTest::keyClick(dialog->Memo4, Qt::Key_Return);
            type(dialog->Memo4, QStringLiteral("Л2"));
            dialog->CBWriteAKB->setChecked(true);
            dialog->ButtonOK->click();
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
        }
        TIniSettings ini(iniFile(), TFormObjectOptions::formName());
        QCOMPARE(QDateTime::fromString(ini.readString(QStringLiteral("LastDateStart")), Qt::ISODate),
                 tomorrowAt(8, 30, 15));
        QCOMPARE(QDateTime::fromString(ini.readString(QStringLiteral("LastDateEnd")), Qt::ISODate),
                 tomorrowAt(9, 45, 0));
        QCOMPARE(ini.readInteger(QStringLiteral("PeriodIndex"), -1), 10);
        QCOMPARE(ini.readString(QStringLiteral("Remark0")), QStringLiteral("Подстанция №5"));
        QCOMPARE(ini.readString(QStringLiteral("Remark1")), QString());
        QCOMPARE(ini.readString(QStringLiteral("Remark2")), QStringLiteral("Ввод 2"));
        QCOMPARE(ini.readString(QStringLiteral("Remark3")), QStringLiteral("Л1;Л2"));
        QCOMPARE(ini.readBool(QStringLiteral("AKB"), false), true);
        // The file is kept byte by byte, so any later write that changes it is noticed, not just a
        // changed value.
        const QByteArray saved = fileBytes(iniFile());

        // A later cancelled dialog leaves the file as it was.
        auto cancelled = makeDialog();
        cancelled->show();
        cancelled->ComboBoxPeriod->setCurrentIndex(0);
        cancelled->reject();
        QCOMPARE(fileBytes(iniFile()), saved);
    }

    void lastSettings()
    {
        {
            // The block ends the life of the settings object, and flush() has put its values on
            // the disk, before the dialog opens the same file.
            TIniSettings ini(iniFile(), TFormObjectOptions::formName());
            ini.writeString(QStringLiteral("LastDateStart"), tomorrowAt(7, 5, 9).toString(Qt::ISODate));
            // Before today: replaced by now.
            ini.writeString(QStringLiteral("LastDateEnd"),
                            QDateTime(QDate::currentDate().addDays(-2), QTime(12, 0)).toString(Qt::ISODate));
            ini.writeInteger(QStringLiteral("PeriodIndex"), 12);
            // Longer than the object's name may be, as a file edited by hand could hold it.
            // Loading has to apply the same limit as typing.
            ini.writeString(QStringLiteral("Remark0"), QString(60, u'o'));
            ini.writeString(QStringLiteral("Remark1"), QStringLiteral("K1;x"));
            ini.writeBool(QStringLiteral("AKB"), true);
            QVERIFY(ini.flush());
        }
        auto dialog = makeDialog();
        dialog->show();
        const QDateTime shownStart = dialog->DateTimePickerStart->value();

        // The answer No must leave the whole dialog untouched, so the start shown before is kept
        // for the comparison.
        m_prompter.queueAnswer(TMessageKinds::mrNo);
        dialog->ButtonLastSettings->click();
        QCOMPARE(m_prompter.last().text, QStringLiteral("Восстановить последние настройки?"));
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONWARNING);
        QCOMPARE(m_prompter.last().buttons, TMessageKinds::YESNO);
        QCOMPARE(dialog->DateTimePickerStart->value(), shownStart);
        QCOMPARE(dialog->ComboBoxPeriod->currentIndex(), 2);
        QCOMPARE(dialog->Memo1->remark(), QString());

        m_prompter.queueAnswer(TMessageKinds::mrYes);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        dialog->ButtonLastSettings->click();
        QCOMPARE(dialog->DateTimePickerStart->value(), tomorrowAt(7, 5, 9));
        QVERIFY(dialog->DateTimePickerEnd->value() >= before);
        QVERIFY(dialog->DateTimePickerEnd->value() <= QDateTime::currentDateTime());
        QCOMPARE(dialog->ComboBoxPeriod->currentIndex(), 12);
        QCOMPARE(dialog->Memo1->remark(), QString(48, u'o'));       // never more than the limit
        QCOMPARE(dialog->Memo2->remark(), QStringLiteral("K1\nx")); // a stored ';' is a line break
        QCOMPARE(dialog->Memo3->remark(), QString());
        QVERIFY(dialog->CBWriteAKB->isChecked());
        dialog->reject();

        // Missing or odd stored values fall back to the defaults.
        {
            TIniSettings ini(iniFile(), TFormObjectOptions::formName());
            ini.writeString(QStringLiteral("LastDateStart"), QStringLiteral("не дата"));
            ini.writeInteger(QStringLiteral("PeriodIndex"), 99);
            ini.remove(QStringLiteral("AKB"));
            QVERIFY(ini.flush());
        }
        auto again = makeDialog();
        again->show();
        // Moves the period away from its default first. A new dialog already stands at 2, and the
        // check below could not tell a fallback from a value that was never set.
        again->ComboBoxPeriod->setCurrentIndex(5);
        m_prompter.queueAnswer(TMessageKinds::mrYes);
        again->ButtonLastSettings->click();
        QVERIFY(again->DateTimePickerStart->value() >= before);
        QCOMPARE(again->ComboBoxPeriod->currentIndex(), 2);
        QVERIFY(!again->CBWriteAKB->isChecked());
        again->reject();
    }

    void setNowButtons()
    {
        auto dialog = makeDialog();
        dialog->show();
        dialog->DateTimePickerStart->setValue(tomorrowAt(10, 0, 0));
        dialog->DateTimePickerEnd->setValue(tomorrowAt(12, 0, 0));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // The end jumps to now while the start stays tomorrow. The button moves its own picker and
        // does not pull the other along; that the pair is now reversed is a matter for the check
        // on OK.
        dialog->ButtonNowEnd->click();
        QVERIFY(dialog->DateTimePickerEnd->value() >= before);
        QVERIFY(dialog->DateTimePickerEnd->value() <= QDateTime::currentDateTime());
        QCOMPARE(dialog->DateTimePickerStart->value(), tomorrowAt(10, 0, 0));
        dialog->ButtonNowStart->click();
        QVERIFY(dialog->DateTimePickerStart->value() >= before);
        dialog->reject();
    }

    void readOnlyViewOfARunningRecording()
    {
        TDeviceIRState state;
        // Before today and with seconds: the first proves that the minimum of the pickers was
        // lifted, the second that the view shows the seconds.
        const QDateTime start(QDate::currentDate().addDays(-3), QTime(6, 7, 8));
        const QDateTime end(QDate::currentDate().addDays(4), QTime(18, 0, 30));
        // The device counts the clock time as if it were UTC. The date and time are therefore
        // relabelled and not converted: 06:07:08 on the wall goes out as 06:07:08 UTC. A real
        // conversion would shift the times by the local offset.
        auto unix = [](const QDateTime& t) {
            return QString::number(QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch());
        };
        state.FRecordParams = {unix(start),
                               QStringLiteral("120000"),
                               unix(end),
                               QStringLiteral("1073741823"),
                               QStringLiteral("-536870912"),
                               QStringLiteral("Подстанция"),
                               QStringLiteral("K1"),
                               QStringLiteral("K2"),
                               QStringLiteral("K3"),
                               QStringLiteral("2")};

        auto dialog = makeDialog();
        // Called before show(), which in an ordinary dialog presents the present moment; the
        // recording's own times have to survive the showing.
        dialog->showRunning(state, QStringLiteral("Параметры записи"));
        dialog->show();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Параметры записи"));
        QVERIFY(!dialog->GP1->isEnabled());
        QVERIFY(!dialog->GP2->isEnabled());
        QVERIFY(!dialog->ButtonLocation->isEnabled());
        QVERIFY(!dialog->CBWriteAKB->isEnabled());
        QVERIFY(!dialog->ButtonLastSettings->isEnabled());
        QVERIFY(!dialog->ButtonOK->isVisible());
        QVERIFY(dialog->ButtonCancel->isVisible());
        // Three days before today, with its seconds, not raised to today.
        QCOMPARE(dialog->DateTimePickerStart->value(), start);
        QCOMPARE(dialog->DateTimePickerStart->text(), start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        QCOMPARE(dialog->DateTimePickerEnd->value(), end);
        QCOMPARE(dialog->ComboBoxPeriod->currentText(), QStringLiteral("2 минуты"));
        QCOMPARE(dialog->Memo1->remark(), QStringLiteral("Подстанция"));
        QCOMPARE(dialog->Memo4->remark(), QStringLiteral("K3"));
        QVERIFY(dialog->CBWriteAKB->isChecked());
        // The scaling read backwards: 1073741823 / 2147483647 x 90 is 45 to six decimals, and
        // -536870912 over the same divisor x 180 is -45.
        QCOMPARE(dialog->LabelLocation->text(), QStringLiteral("Широта: 45.000000\nДолгота: -45.000000"));
        // The longer format has the room it needs.
        dialog->layout()->activate();
        for (TMyDateTimePicker* picker : {dialog->DateTimePickerStart, dialog->DateTimePickerEnd})
            QVERIFY2(
                picker->width() >= picker->sizeHint().width(),
                qPrintable(QStringLiteral("%1 < %2").arg(picker->width()).arg(picker->sizeHint().width())));
        // Showing it does not move the times to now, and Enter writes nothing.
        QTest::keyClick(dialog.get(), Qt::Key_Return);
        QVERIFY(!QFile::exists(iniFile()));
        dialog->reject();

        // The flag 1 means that the battery voltage is not recorded. The period of 1234 ms matches
        // no list entry, so the box shows no choice rather than a wrong one.
        state.FRecordParams[9] = QStringLiteral("1");
        state.FRecordParams[1] = QStringLiteral("1234");
        auto other = makeDialog();
        other->showRunning(state);
        QCOMPARE(other->windowTitle(), QStringLiteral("Настройка записи"));
        QVERIFY(!other->CBWriteAKB->isChecked());
        QCOMPARE(other->ComboBoxPeriod->currentIndex(), -1);
    }

    void wheelStepsTheFocusedPicker()
    {
        auto dialog = makeDialog();
        dialog->show();
        // A widget gets the keyboard focus only in an active window, and the wheel goes to the
        // focused picker. Without the two waits the first turn could come too early.
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        TMyDateTimePicker* picker = dialog->DateTimePickerStart;
        picker->setValue(tomorrowAt(10, 20, 0));
        picker->setFocus();
        WAIT_VERIFY(picker->hasFocus(), 5000);
        picker->setCurrentSection(QDateTimeEdit::MinuteSection);

        // Turned over another control, the wheel still steps the focused picker's field.
        auto wheel = [](QWidget* target, int delta) {
            const QPointF pos(target->width() / 2.0, target->height() / 2.0);
            // An angle of 120 is one notch of an ordinary wheel and makes one step, so the minutes
            // go from 20 to 21 and then, with two notches back, to 19.
            QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        wheel(dialog->Memo1, 120);
        QCOMPARE(picker->value(), tomorrowAt(10, 21, 0));
        wheel(dialog->ComboBoxPeriod, -120);
        wheel(dialog->ComboBoxPeriod, -120);
        QCOMPARE(picker->value(), tomorrowAt(10, 19, 0));
        // The combo box under the pointer must not turn as well, or the period would change
        // unnoticed while the user sets a time.
        QCOMPARE(dialog->ComboBoxPeriod->currentIndex(), 2);

        // Closed, the hook is gone.
        dialog->reject();
        // Attached after the dialog is closed, so it counts nothing but the turn that follows.
        QSignalSpy changed(picker, &QDateTimeEdit::dateTimeChanged);
        wheel(dialog->Memo1, 120);
        QCOMPARE(changed.count(), 0);
    }

    void locationButton()
    {
        // A local map service: /found answers with a centre, /silent never answers.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int closedByClient = 0;
        // Each connection taken is kept here, so the number of entries tells how many requests
        // have reached the server.
        QList<QTcpSocket*> held;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            held << socket;
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray head = socket->readAll();
                // Any other path gets no answer and its connection stays open, which keeps a
                // lookup waiting for as long as the test needs.
                if (!head.startsWith("GET /found"))
                    return;
                // The centre gives latitude and then longitude, with the comma between them
                // written as %2C, so the lookup has to decode it before it can split the pair.
                const QByteArray body = "<a href=\"/maps?center=59.938630%2C30.314130&z=9\">Петербург</a>";
                // The length is taken from the byte array. The Cyrillic name takes two bytes a
                // letter in UTF-8, and a count of characters would cut the answer short.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, [&closedByClient, socket] {
                // Counts a connection that ended without a single byte having been sent to it. The
                // "answered" mark, set once bytes have gone out, keeps the normal end of /found
                // out of the count.
                if (socket->bytesToWrite() == 0 && !socket->property("answered").toBool())
                    ++closedByClient;
            });
            connect(socket, &QTcpSocket::bytesWritten, socket,
                    [socket] { socket->setProperty("answered", true); });
        });
        auto prepare = [&](TFormObjectOptions& dialog, const QString& path) {
            LocationLookup* lookup = dialog.locationLookup();
            // Leaves the network request as the sole source, with no pause before it and no proxy
            // between, so the result comes from the local server and not from the machine's
            // sensors or its surroundings.
            lookup->setPlatformSourceEnabled(false);
            lookup->setNoSensorsPauseMs(0);
            TProxySettings direct;
            direct.useProxy = false;
            lookup->setProxySettings(direct);
            lookup->setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path)));
        };

        auto dialog = makeDialog();
        dialog->show();
        prepare(*dialog, QStringLiteral("/found"));
        dialog->ButtonLocation->click();
        // The button is locked while a lookup runs, and its return to use is the sign that the
        // lookup has ended.
        QVERIFY(!dialog->ButtonLocation->isEnabled());
        WAIT_VERIFY(dialog->ButtonLocation->isEnabled(), 30000);
        QCOMPARE(dialog->LabelLocation->text(),
                 QStringLiteral("Местоположение определено\nШирота: 59.938630\nДолгота: 30.314130"));
        QCOMPARE(dialog->ButtonLocation->text(),
                 QStringLiteral("Определить местоположение\n(требуется доступ в Интернет)"));
        QCOMPARE(dialog->Latitude, 59.93863);
        QCOMPARE(dialog->Longitude, 30.31413);
        // The expected numbers go through the record's own scaling, so this checks that the found
        // position reaches the record; the scaling itself is checked in optionsRecord().
        TObjectOptions expected;
        expected.setLatitude(59.93863);
        expected.setLongitude(30.31413);
        QCOMPARE(dialog->options().Latitude(), expected.Latitude());
        QCOMPARE(dialog->options().Longitude(), expected.Longitude());
        dialog->reject();

        // Closing the dialog while the request runs ends the request.
        auto waiting = makeDialog();
        waiting->show();
        prepare(*waiting, QStringLiteral("/silent"));
        waiting->ButtonLocation->click();
        // The first connection came from /found, so the second shows that the silent request has
        // arrived. Cancelling before that would test nothing but an unsent request.
        WAIT_COMPARE(held.size(), 2, 10000);
        QVERIFY(waiting->locationLookup()->isRunning());
        QCOMPARE(waiting->LabelLocation->text(),
                 QStringLiteral("Пытаюсь определить\nместоположение на основе сети..."));
        waiting->ButtonCancel->click();
        QVERIFY(!waiting->locationLookup()->isRunning());
        // The lookup stops at once on the client's side, but the server learns of the closed
        // connection through the event loop, hence the wait.
        WAIT_COMPARE(closedByClient, 1, 10000);
    }
};

// Supplies main() with the application object that the widgets need. The include after it brings
// in the generated meta-object code, which a Q_OBJECT class defined in a .cpp file needs in that
// same file.
QTEST_MAIN(TestObjectOptions)
#include "tst_objectoptions.moc"
