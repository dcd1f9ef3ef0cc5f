// The commands that change the device, end to end: the command line in process, zorivurid-emulator on
// a real pseudo-terminal. What the device received is read from the emulator's --log; what it holds
// afterwards is asked over the terminal by a plain serial client, apart from the program's own parsers.
#include "CliTestSupport.h"
#include "support/DeviceAnswers.h"

#include <QDate>
#include <QRegularExpression>
#include <QtTest>

using namespace cli_testing;

namespace {

// Holds the message without its line end: setTimeoutWritesTheExactPacket appends the newline
// itself, while settingsHoldWhatWasWritten trims the output before comparing.
const QString kTimeoutWritten = QStringLiteral("Таймаут отключения установлен успешно!");

// A query '3' S as the program frames it (the same shape as an answer with code '3' and field S).
QByteArray query(char sub)
{
    // Requests and answers share one frame, so the builder for answers serves here too. The field
    // list has a single entry of one character: query('=') asks for the field the time-out is read
    // from.
    return testing_answers::answer("3", {QByteArray(1, sub)});
}

// The channel settings packet for the three range codes and the shunt field.
QByteArray channelPacket(const QByteArray& codes)
{
    // Splitting at ';' turns "3;1;4;750" into four fields: the codes of channels 1, 2 and 3, then
    // the shunt. Framing is left to answer(), so callers can write just the part that differs
    // between steps.
    return testing_answers::answer("0", codes.split(';'));
}

// A start that lies a day ahead passes the check against starts before today, and it leaves the
// device waiting for its start while the test goes on. The text is in the form the --start and
// --end options take.
QString tomorrow()
{
    return QDate::currentDate().addDays(1).toString(QStringLiteral("dd.MM.yyyy"));
}

// The requests of the log from index `from` on whose bytes start with prefix.
int countRequests(const QList<QByteArray>& requests, const QByteArray& prefix, qsizetype from = 0)
{
    // Compares the raw bytes from the frame's first byte on. The prefixes used by the tests end
    // with ';', so a code matches as a whole field and not as the beginning of a longer one. A
    // `from` at or past the end of the list gives 0.
    int n = 0;
    for (qsizetype i = from; i < requests.size(); ++i)
        n += requests.at(i).startsWith(prefix) ? 1 : 0;
    return n;
}

// SkipEmptyParts drops the empty piece after the final newline, so the result can be compared with
// a plain list of lines. Blanks at the end of a line are kept, which matters for the channel names
// that are shown empty.
QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Test functions that need a device start their own EmulatorProcess, so a setting written in one
// cannot reach another, and data rows begin from the emulator's starting values too. Within a
// function the commands share one emulator, and there the order of the steps matters. Functions
// ending in _data supply the rows for the function of the same name; Qt Test finds both through
// the private slots.
class TestCliSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // set timeout 600 goes out as exactly the protocol's example packet, and is read back.
    void setTimeoutWritesTheExactPacket()
    {
        // The log has to be asked for at the start, since the checks below compare the bytes of
        // the requests and not just the outcome.
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log")}), "zorivurid-emulator did not start");
        // First away from the device's 600, so the second write changes something.
        CliRun r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("set"),
                        QStringLiteral("timeout"), QStringLiteral("1800")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Marks the end of the first run's requests. Without the mark, the write of 1800 would be
        // counted together with the write of 600, as both begin with 4;B.
        const qsizetype before = emulator.requests().size();

        r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("set"), QStringLiteral("timeout"),
                 QStringLiteral("600")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, kTimeoutWritten + QLatin1Char('\n'));
        // The log is read after the program's connection has closed, so the read-back that follows
        // the write is in it as well.
        QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 10000);

        const QList<QByteArray> requests = emulator.requests().mid(before);
        // The expected bytes are spelled out in full and not built with answer(), so a mistake in
        // the shared framing code cannot hide itself by appearing on both sides of the comparison.
        const QByteArray expected = QByteArray::fromHex("023B343B423B3630303B35343B03");
        // One write goes out, without a repeat. This count takes in a 4;B write with whatever
        // value, and the indexOf below then shows that it is the expected packet.
        QCOMPARE(countRequests(requests, QByteArray("\x02;4;B;")), 1);
        const qsizetype at = requests.indexOf(expected);
        QVERIFY2(at >= 0, emulator.log().constData());
        // Read back after the write.
        QVERIFY(requests.indexOf(query('='), at) > at);

        // A second opinion on the result: this client talks to the emulator directly, so a
        // read-back misread by the program would not make the test pass.
        PtyQuery device(emulator.path());
        QVERIFY(device.isOpen());
        QCOMPARE(device.ask(query('='), '='), QList<QByteArray>{"600"});
    }

    // Each setting, read back from the device afterwards by a plain serial client. `checks` holds
    // "S:i=regex": field i of the answer to query '3' S must match.
    void settingsHoldWhatWasWritten_data()
    {
        // The columns must be declared in the order in which row() streams its values, with the
        // types used there, and QFETCH looks them up by these names.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("checks");
        QTest::addColumn<QString>("output");
        // Splitting the command at blanks keeps the rows short, but it also cuts an argument that
        // holds a blank itself. The period given as text is such a case, and the test function
        // joins it again.
        const auto row = [](const char* name, const QString& args, const QStringList& checks,
                            const QString& out) {
            QTest::newRow(name) << args.split(QLatin1Char(' ')) << checks << out;
        };
        // The letters of reading and writing differ. The time-out is written with 4;B but read
        // with '='. The checks below use the reading letters, while the write prefixes elsewhere
        // in this class use the writing ones.
        row("time-out 1500", QStringLiteral("set timeout 1500"), {QStringLiteral("=:0=^1500$")},
            kTimeoutWritten);
        // The period is written with 4;C and read with '>'. The clock trims are the other way
        // about, written with 4;> and read with 'C', so a letter says nothing without the code in
        // front of it.
        row("period in ms", QStringLiteral("set period 250"), {QStringLiteral(">:0=^250$")},
            QStringLiteral("Период регистрации при старте с кнопки установлен успешно!"));
        // The text form has to reach the device as milliseconds: 2 minutes are 2 x 60 x 1000 =
        // 120000.
        row("period as text", QStringLiteral("set period 2 минуты"), {QStringLiteral(">:0=^120000$")},
            QStringLiteral("Период регистрации при старте с кнопки установлен успешно!"));
        // Both sources written, the active one (the external crystal) last: the clock keeps its source.
        row("clock trims", QStringLiteral("set clock-trim -5 7"),
            {QStringLiteral("C:0=^-5$"), QStringLiteral("C:1=^7$"), QStringLiteral("C:2=^E$")},
            QStringLiteral("LSI 7: Значение для источника тактирования часов установлено успешно!\n"
                           "LSE -5: Значение для источника тактирования часов установлено успешно!"));
        // The arguments are LSE first, then LSI, while the output reports LSI first. The answer to
        // 'C' holds LSE in field 0 and LSI in field 1. The opposite signs at both limits would
        // show two values that were swapped on the way.
        row("clock trims at the limits", QStringLiteral("set clock-trim 255 -255"),
            {QStringLiteral("C:0=^255$"), QStringLiteral("C:1=^-255$"), QStringLiteral("C:2=^E$")},
            QStringLiteral("LSI -255: Значение для источника тактирования часов установлено успешно!\n"
                           "LSE 255: Значение для источника тактирования часов установлено успешно!"));
        row("mode IPP", QStringLiteral("set mode ipp"), {QStringLiteral("K:0=^4$")},
            QStringLiteral("Режим работы переключен успешно!"));
        row("USB charging off", QStringLiteral("set charge-usb off"), {QStringLiteral("9:2=^D$")},
            QStringLiteral("Настройка зарядки прибора от USB сохранена успешно!"));
        // The duration goes to the device in seconds: 1:30:05 is 3600 + 1800 + 5 = 5405. The
        // switch and the duration are separate settings, read with 'p' and 'q', but the program
        // prints one message for both.
        row("button recording with a duration", QStringLiteral("set button-record on --duration 1:30:05"),
            {QStringLiteral("p:0=^1$"), QStringLiteral("q:0=^5405$")},
            QStringLiteral("Длительность записи с кнопки установлена успешно!"));
        // The largest duration accepted, given as plain seconds: 48 x 3600 + 59 x 60 + 59 =
        // 176399.
        row("button recording in seconds", QStringLiteral("set button-record on --duration 176399"),
            {QStringLiteral("p:0=^1$"), QStringLiteral("q:0=^176399$")},
            QStringLiteral("Длительность записи с кнопки установлена успешно!"));
        // Off leaves the duration alone.
        row("button recording off", QStringLiteral("set button-record off"),
            {QStringLiteral("p:0=^0$"), QStringLiteral("q:0=^3600$")},
            QStringLiteral("Длительность записи с кнопки установлена успешно!"));
        // The patterns for the ranges are tied to the end of the field alone, so they match the
        // value in brackets and leave open what the device puts before it. An off channel reads as
        // 0. With channel 3 on 1 V the shunt field is 0.
        row("channel ranges", QStringLiteral("channels --ch1 100 --ch2 off --ch3 1"),
            {QStringLiteral("7:0=\\(100\\)$"), QStringLiteral("7:1=\\(0\\)$"), QStringLiteral("7:2=\\(1\\)$"),
             QStringLiteral("7:3=^0$")},
            QStringLiteral(
                "Диапазоны каналов установлены успешно!\nКанал 1: Диапазон 100 В\nКанал 2: Отключен\n"
                "Канал 3: Диапазон 1 В"));
        // Just the shunt is named, so the ranges in the output are the ones the emulator starts
        // with. That works because channel 3 starts in its 0.1 V range; the output then shows the
        // shunt in place of a range for that channel.
        row("shunt", QStringLiteral("channels --shunt 1500"),
            {QStringLiteral("7:2=\\(0.1\\)$"), QStringLiteral("7:3=^1500$")},
            QStringLiteral(
                "Диапазоны каналов установлены успешно!\nКанал 1: Диапазон 10 В\nКанал 2: Диапазон 1 В\n"
                "Канал 3: Шунт 1500.0 А"));
    }

    // Runs the command against a new emulator, compares the whole output, and then puts the checks
    // of the row to the device one by one.
    void settingsHoldWhatWasWritten()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, checks);
        QFETCH(QString, output);
        // "2 минуты" is one argument.
        if (args.size() == 4 && args.at(1) == QLatin1String("period"))
            args = QStringList{args.at(0), args.at(1), args.at(2) + QLatin1Char(' ') + args.at(3)};
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(), "zorivurid-emulator did not start");
        // The port goes in front of the row's arguments, so the rows can hold the bare command.
        const CliRun r = cli(QStringList{QStringLiteral("--port"), emulator.path()} + args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), output);

        PtyQuery device(emulator.path());
        QVERIFY(device.isOpen());
        // "C:1=^7$" is taken apart by position: 'C' is the letter to ask for, the digit at index 2
        // is the field, and the text from index 4 on is the pattern. A field number must therefore
        // be a single digit.
        for (const QString& check : checks) {
            const char sub = check.at(0).toLatin1();
            const int index = check.mid(2, 1).toInt();
            const QRegularExpression pattern(check.mid(4));
            const auto fields = device.ask(query(sub), sub);
            // The result is tested before it is used, and the field count before the index. A
            // missing or short answer then fails with the text of the check instead of reading
            // outside the list.
            QVERIFY2(fields && fields->size() > index, qPrintable(check));
            QVERIFY2(pattern.match(QString::fromLatin1(fields->at(index))).hasMatch(),
                     qPrintable(check + QStringLiteral(" got ") + QString::fromLatin1(fields->at(index))));
        }
    }

    // Ranges not named keep what the device has, the shunt too; a channel switched off stays off
    // (its code is '0', not a range code) and the shunt goes out only in channel 3's 0.1 V range.
    void channelsKeepWhatIsNotNamed()
    {
        // One emulator serves all the steps, as the test is about what a command leaves as it was.
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log")}), "zorivurid-emulator did not start");
        struct Step
        {
            // Split at blanks before use, so an argument in this table cannot contain one.
            const char* args;
            // The exit code expected from the command: 0 when the ranges are set, 2 when the
            // combination of options is refused.
            int code;
            const char* packet; // expected fields of the channel packet; nullptr: none sent
        };
        // The device starts at 10 V, 1 V, 0.1 V with a 0.075 A shunt.
        const Step steps[] = {
            {"channels --ch1 100", 0, "3;1;4;750"},
            {"channels --ch2 off --ch3 1", 0, "3;0;1;0"},
            {"channels --ch1 1", 0, "1;0;1;0"},
            // Channel 3 is on 1 V: a shunt needs --ch3 0.1.
            {"channels --shunt 5", 2, nullptr},
            // Back to 0.1 V: the device has no shunt now, the first entry (0 A) is kept.
            {"channels --ch3 0.1", 0, "1;0;4;0"},
            {"channels --ch3 0.1 --shunt 0.15", 0, "1;0;4;1500"},
            {"channels --ch1 10", 0, "2;0;4;1500"},
            {"channels --shunt 0.0075", 0, "2;0;4;75"},
        };
        // The steps build on each other, so their order is part of the expected values. The first
        // turns the starting 2;1;4;750 into 3;1;4;750, as 100 V has code 3. The second changes
        // channels 2 and 3 to 0;1, and the shunt becomes 0 because channel 3 left its 0.1 V range.
        // In the packet the shunt counts tenths of a milliampere: 0.15 A is 1500, 0.0075 A is 75.
        for (const Step& step : steps) {
            const qsizetype before = emulator.requests().size();
            const CliRun r = cli(QStringList{QStringLiteral("--port"), emulator.path()} +
                                 QString::fromLatin1(step.args).split(QLatin1Char(' ')));
            QVERIFY2(r.code == step.code,
                     qPrintable(QString::fromLatin1(step.args) + QLatin1Char('\n') + r.err));
            // The refused step also has to add a request here. Whether --shunt alone is allowed
            // depends on channel 3's present range, so the program must ask the device before it
            // can say no.
            QTRY_VERIFY_WITH_TIMEOUT(emulator.requests().size() > before, 10000);
            // Time for further requests to reach the log, which matters most for the step that
            // expects no write: a late channel packet should still be caught.
            QTest::qWait(100);
            const QList<QByteArray> sent = emulator.requests().mid(before);
            if (!step.packet) {
                // The range was asked for but nothing was written, so the following steps start
                // from the unchanged 1;0;1;0.
                QCOMPARE(countRequests(sent, QByteArray("\x02;0;")), 0);
                QVERIFY2(r.err.contains(QStringLiteral("--ch3 0.1")), qPrintable(r.err));
                continue;
            }
            QVERIFY2(sent.contains(channelPacket(step.packet)), step.args);
            // Together with the line above, this shows that the expected packet is the one channel
            // packet sent, with no other before or after it.
            QCOMPARE(countRequests(sent, QByteArray("\x02;0;")), 1);
        }
        // Without options the ranges are printed and nothing is written.
        const qsizetype before = emulator.requests().size();
        // Shows the state left by the last step, 2;0;4;75. The shunt of 0.0075 A is printed as 7.5
        // мА, while the 1500 A of the other test is printed in amperes.
        const CliRun r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("channels")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Канал 1: Диапазон 10 В\nКанал 2: Отключен\nКанал 3: Шунт 7.5 мА\n"));
        QCOMPARE(countRequests(emulator.requests(), QByteArray("\x02;0;"), before), 0);
    }

    // The start packet byte for byte (names in the device's code page, fixed widths, whole minutes,
    // wall-clock seconds, scaled position, battery flag), then the recording as the device reports it.
    void recordStartPacket_data()
    {
        // Column `packet` holds the complete frame. The fixed dates in the rows make this
        // possible: start and end appear in it as numbers that can be written down beforehand.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QStringList>("shown");
        // The start at 10:00:30 goes out as 1906538400, which is 10:00:00 with the wall-clock time
        // counted as if it were UTC, so the computer's time zone does not change the packet.
        // Latitude is scaled by 2147483647 / 90 and longitude by 2147483647 / 180, with the
        // fraction dropped: 55.75 gives 1330246814.67 and is sent as 1330246814. The names are
        // Windows-1251 bytes filled up with blanks, the object to 48 and the channels to 22.
        QTest::newRow("Cyrillic names, battery, position")
            << QStringList{QStringLiteral("--object"),  QStringLiteral("Газопровод КП-7"),
                           QStringLiteral("--names"),   QStringLiteral("Потенциал,Поляризация,Ток"),
                           QStringLiteral("--start"),   QStringLiteral("01.06.2030 10:00:30"),
                           QStringLiteral("--end"),     QStringLiteral("01.06.2030 12:00"),
                           QStringLiteral("--period"),  QStringLiteral("1 секунда"),
                           QStringLiteral("--battery"), QStringLiteral("--lat"),
                           QStringLiteral("55.75"),     QStringLiteral("--lon"),
                           QStringLiteral("37.62")}
            << QByteArray(
                   "\x02;8;1906538400;1906545600;1000;1330246814;448824082;"
                   "\xC3\xE0\xE7\xEE\xEF\xF0\xEE\xE2\xEE"
                   "\xE4 \xCA\xCF-7                                 ;\xCF\xEE\xF2\xE5\xED\xF6\xE8\xE0\xEB    "
                   "   "
                   "      ;\xCF\xEE\xEB\xFF\xF0\xE8\xE7\xE0\xF6\xE8\xFF           ;\xD2\xEE\xEA              "
                   "     ;2;79;\x03")
            << QStringList{QStringLiteral("Название объекта: Газопровод КП-7"),
                           QStringLiteral("Название Канал 1: Потенциал"),
                           QStringLiteral("Название Канал 2: Поляризация"),
                           QStringLiteral("Название Канал 3: Ток"),
                           QStringLiteral("Начало регистрации: 01.06.2030 10:00:00"),
                           QStringLiteral("Окончание регистрации: 01.06.2030 12:00:00"),
                           QStringLiteral("Период регистрации: 1 секунда"),
                           QStringLiteral("Записывать напряжение АКБ: да"),
                           QStringLiteral("Широта: 55.750000"),
                           QStringLiteral("Долгота: 37.620000")};
        // What is left out still takes its place in the packet: three names of 22 blanks and two
        // zeros for the position. The flag near the end is 1 here and 2 in the rows with
        // --battery. The shown names end right after "Канал 1: ", so the filling blanks are gone
        // when the device is read back.
        QTest::newRow("no names, no battery, no position, period in ms")
            << QStringList{QStringLiteral("--object"), QStringLiteral("Pipe 12"),
                           QStringLiteral("--start"),  QStringLiteral("02.06.2030 08:15"),
                           QStringLiteral("--end"),    QStringLiteral("02.06.2030 08:45"),
                           QStringLiteral("--period"), QStringLiteral("250")}
            << QByteArray(
                   "\x02;8;1906618500;1906620300;250;0;0;Pipe 12                                         ;  "
                   "                    ;                      ;                      ;1;16;\x03")
            << QStringList{QStringLiteral("Название объекта: Pipe 12"),
                           QStringLiteral("Название Канал 1: "),
                           QStringLiteral("Название Канал 2: "),
                           QStringLiteral("Название Канал 3: "),
                           QStringLiteral("Начало регистрации: 02.06.2030 08:15:00"),
                           QStringLiteral("Окончание регистрации: 02.06.2030 08:45:00"),
                           QStringLiteral("Период регистрации: 0.25 секунд"),
                           QStringLiteral("Записывать напряжение АКБ: нет"),
                           QStringLiteral("Широта: 0.000000"),
                           QStringLiteral("Долгота: 0.000000")};
        // Every remark exactly at its byte limit; a span over midnight; negative coordinates.
        QTest::newRow("names at their limits, negative position")
            << QStringList{QStringLiteral("--object"),
                           QString(48, QChar(u'Ж')),
                           QStringLiteral("--names"),
                           QString(22, QChar(u'Ю')) + QLatin1Char(',') + QString(22, QLatin1Char('K')) +
                               QLatin1Char(',') + QString(22, QChar(u'№')),
                           QStringLiteral("--start"),
                           QStringLiteral("03.06.2030 23:30"),
                           QStringLiteral("--end"),
                           QStringLiteral("04.06.2030 00:30"),
                           QStringLiteral("--period"),
                           QStringLiteral("1 минута"),
                           QStringLiteral("--battery"),
                           QStringLiteral("--lat"),
                           QStringLiteral("-45"),
                           QStringLiteral("--lon"),
                           QStringLiteral("-90")}
            << QByteArray("\x02;8;1906759800;1906763400;60000;-1073741823;-1073741823;") +
                   QByteArray(48, '\xC6') + ';' + QByteArray(22, '\xDE') + ';' + QByteArray(22, 'K') + ';' +
                   QByteArray(22, '\xB9') + QByteArray(";2;5B;\x03")
            << QStringList{QStringLiteral("Название объекта: ") + QString(48, QChar(u'Ж')),
                           QStringLiteral("Название Канал 1: ") + QString(22, QChar(u'Ю')),
                           QStringLiteral("Название Канал 2: ") + QString(22, QLatin1Char('K')),
                           QStringLiteral("Название Канал 3: ") + QString(22, QChar(u'№')),
                           QStringLiteral("Начало регистрации: 03.06.2030 23:30:00"),
                           QStringLiteral("Окончание регистрации: 04.06.2030 00:30:00"),
                           QStringLiteral("Период регистрации: 1 минута"),
                           QStringLiteral("Записывать напряжение АКБ: да"),
                           QStringLiteral("Широта: -45.000000"),
                           QStringLiteral("Долгота: -90.000000")};
    }

    // Checks the same recording from two sides: the bytes sent by record start, and the text that
    // a second run, record show, makes of what the device then reports.
    void recordStartPacket()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, packet);
        QFETCH(QStringList, shown);
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log")}), "zorivurid-emulator did not start");
        CliRun r = cli(QStringList{QStringLiteral("--port"), emulator.path(), QStringLiteral("record"),
                                   QStringLiteral("start")} +
                       args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Запись запущена успешно!\n"));
        // The run's requests must be complete in the log before the counts below mean anything,
        // above all the one that expects no clock packet.
        QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 10000);
        const QList<QByteArray> requests = emulator.requests();
        // Makes sure the loop below compares something. With no start packet in the log it would
        // run through without a single comparison.
        QCOMPARE(countRequests(requests, QByteArray("\x02;8;")), 1);
        for (const QByteArray& request : requests) {
            if (request.startsWith("\x02;8;"))
                QCOMPARE(request, packet);
        }
        // A clock in step is not set.
        QCOMPARE(countRequests(requests, QByteArray("\x02;4;A;")), 0);

        // A new run without any knowledge of the first one, so the lines come from the device. The
        // trip loses the seconds given in --start, and -45 degrees, sent as -1073741823, has to
        // come back as -45.000000.
        r = cli(
            {QStringLiteral("--port"), emulator.path(), QStringLiteral("record"), QStringLiteral("show")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Compares the whole list, so a missing line, an extra one or a changed order fails as
        // well.
        QCOMPARE(lines(r.out), shown);
    }

    // While the device records (waiting for its start counts), every change the windows refuse is
    // refused with the window's text, and nothing of it is written. Stopping ends the refusals.
    void refusalsWhileRecording()
    {
        // The recording started below stays active for the whole refusal table, so this one
        // emulator is used to the end of the function.
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log")}), "zorivurid-emulator did not start");
        const QString port = emulator.path();
        CliRun r =
            cli({QStringLiteral("--port"), port, QStringLiteral("record"), QStringLiteral("start"),
                 QStringLiteral("--object"), QStringLiteral("Труба"), QStringLiteral("--start"),
                 tomorrow() + QStringLiteral(" 10:00"), QStringLiteral("--end"),
                 tomorrow() + QStringLiteral(" 11:00"), QStringLiteral("--period"), QStringLiteral("1000")});
        QVERIFY2(r.code == 0, qPrintable(r.err));

        struct Refusal
        {
            // The command without its --port, which the loop puts in front.
            QStringList args;
            QString text;
            QByteArray request; // the write that must not go out
        };
        // The arguments of the refused commands are valid in themselves, so the recording is the
        // one reason left to refuse them. Each request prefix carries the code of the write that
        // would follow, and the queries the program needs to find out about the recording do not
        // match it.
        const QList<Refusal> refusals = {
            {{QStringLiteral("time-sync")},
             QStringLiteral("Выполняется запись, синхронизация запрещена!"),
             "\x02;4;A;"},
            {{QStringLiteral("channels"), QStringLiteral("--ch1"), QStringLiteral("1")},
             QStringLiteral("Выполняется запись, доступ к настройкам запрещен!"),
             "\x02;0;"},
            {{QStringLiteral("set"), QStringLiteral("timeout"), QStringLiteral("900")},
             QStringLiteral("Выполняется запись, запуск настроек таймаута отключения запрещен!"),
             "\x02;4;B;"},
            {{QStringLiteral("set"), QStringLiteral("period"), QStringLiteral("500")},
             QStringLiteral(
                 "Выполняется запись, запуск настроек периода регистрации при старте с кнопки запрещен!"),
             "\x02;4;C;"},
            {{QStringLiteral("set"), QStringLiteral("clock-trim"), QStringLiteral("1"), QStringLiteral("2")},
             QStringLiteral("Выполняется запись, запуск настроек источника тактирования часов запрещен!"),
             "\x02;4;>;"},
            {{QStringLiteral("set"), QStringLiteral("mode"), QStringLiteral("ipp")},
             QStringLiteral("Выполняется запись, операция запрещена!"),
             "\x02;4;K;"},
            {{QStringLiteral("set"), QStringLiteral("button-record"), QStringLiteral("off")},
             QStringLiteral("Выполняется запись, запуск настроек длительности записи с кнопки запрещен!"),
             "\x02;4;p;"},
            {{QStringLiteral("clear-memory"), QStringLiteral("--yes")},
             QStringLiteral("Выполняется запись, очистка памяти запрещена!"),
             "\x02;5;"},
            {{QStringLiteral("record"), QStringLiteral("start"), QStringLiteral("--object"),
              QStringLiteral("x"), QStringLiteral("--start"), tomorrow() + QStringLiteral(" 12:00"),
              QStringLiteral("--end"), tomorrow() + QStringLiteral(" 13:00"), QStringLiteral("--period"),
              QStringLiteral("1000")},
             QStringLiteral(
                 "Выполняется запись: новую запись можно запустить после её остановки (record stop)."),
             "\x02;8;"},
        };
        // Exit code 1 marks a refusal that depends on the state of the device, in contrast to 2
        // for wrong arguments. The error output must be the refusal text and nothing else.
        for (const Refusal& refusal : refusals) {
            const qsizetype before = emulator.requests().size();
            r = cli(QStringList{QStringLiteral("--port"), port} + refusal.args);
            QVERIFY2(r.code == 1, qPrintable(refusal.args.join(QLatin1Char(' '))));
            QCOMPARE(r.err, refusal.text + QLatin1Char('\n'));
            QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 10000);
            // A short wait after the connection has closed, so that a write logged late would
            // still be counted.
            QTest::qWait(50);
            QCOMPARE(countRequests(emulator.requests(), refusal.request, before), 0);
        }
        // Charging from USB is not a recording setting.
        r = cli({QStringLiteral("--port"), port, QStringLiteral("set"), QStringLiteral("charge-usb"),
                 QStringLiteral("off")});
        QVERIFY2(r.code == 0, qPrintable(r.err));

        // Stopping works on a recording that is still waiting for its start time, the same state
        // that caused the refusals above.
        r = cli({QStringLiteral("--port"), port, QStringLiteral("record"), QStringLiteral("stop")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Запись остановлена успешно!\n"));
        // The same command that the table saw refused now succeeds, so the refusals follow the
        // device's present state.
        r = cli({QStringLiteral("--port"), port, QStringLiteral("set"), QStringLiteral("timeout"),
                 QStringLiteral("900")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Nothing to stop now.
        const qsizetype before = emulator.requests().size();
        // Stopping twice is harmless: the second run says that nothing is recording, exits with 0
        // and sends no stop packet (code 7).
        r = cli({QStringLiteral("--port"), port, QStringLiteral("record"), QStringLiteral("stop")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Запись не выполняется.\n"));
        QCOMPARE(countRequests(emulator.requests(), QByteArray("\x02;7;"), before), 0);
    }

    // A write the device does not take ends with the window's error text and exit code 1; a read-back
    // the device refuses ends with the request's error box text.
    void writesTheDeviceDoesNotTake_data()
    {
        // `error` is the beginning of the expected error output, not all of it, because some
        // messages go on with details.
        QTest::addColumn<QStringList>("emulatorArgs");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        // Builds the emulator's arguments for one fault. The text names the request by its code,
        // followed by its letter if it has one, and after the colon what happens to it:
        // "4B:refuse" is aimed at the write of the time-out, "0:ignore-value" at the channel
        // packet.
        const auto fault = [](const char* f) {
            return QStringList{QStringLiteral("--fault"), QString::fromLatin1(f)};
        };
        QTest::newRow("time-out refused")
            << fault("4B:refuse")
            << QStringList{QStringLiteral("set"), QStringLiteral("timeout"), QStringLiteral("900")}
            << QStringLiteral("Не удалось установить таймаут отключения!");
        QTest::newRow("period not stored")
            << fault("4C:ignore-value")
            << QStringList{QStringLiteral("set"), QStringLiteral("period"), QStringLiteral("500")}
            << QStringLiteral("Не удалось установить период регистрации при старте с кнопки!");
        // The fault hits the write of the internal clock's trim, '?', which goes out before the
        // external one. The command has to end there: an attempt at LSE 3 that also failed would
        // add a second error, and the test allows one.
        QTest::newRow("internal clock trim refused")
            << fault("4?:refuse")
            << QStringList{QStringLiteral("set"), QStringLiteral("clock-trim"), QStringLiteral("3"),
                           QStringLiteral("4")}
            << QStringLiteral("LSI 4: Не удалось установить значение для источника тактирования часов!");
        QTest::newRow("mode not switched")
            << fault("4K:ignore-value")
            << QStringList{QStringLiteral("set"), QStringLiteral("mode"), QStringLiteral("ipp")}
            << QStringLiteral("Не удалось переключить режим работы!");
        QTest::newRow("button duration refused")
            << fault("4q:refuse")
            << QStringList{QStringLiteral("set"), QStringLiteral("button-record"), QStringLiteral("on"),
                           QStringLiteral("--duration"), QStringLiteral("60")}
            << QStringLiteral("Не удалось установить длительность записи с кнопки!");
        // With ignore-value the error can come to light by comparing what the device holds
        // afterwards with what was sent, so this row depends on the program reading the ranges
        // back.
        QTest::newRow("channels not changed")
            << fault("0:ignore-value")
            << QStringList{QStringLiteral("channels"), QStringLiteral("--ch1"), QStringLiteral("1")}
            << QStringLiteral("Не удалось установить диапазоны каналов!");
        QTest::newRow("memory not cleared")
            << fault("5:ignore-value") << QStringList{QStringLiteral("clear-memory"), QStringLiteral("--yes")}
            << QStringLiteral("Не удалось очистить память!");
        QTest::newRow("recording not started")
            << fault("8:ignore-value")
            << QStringList{QStringLiteral("record"),   QStringLiteral("start"),
                           QStringLiteral("--object"), QStringLiteral("x"),
                           QStringLiteral("--start"),  tomorrow() + QStringLiteral(" 10:00"),
                           QStringLiteral("--end"),    tomorrow() + QStringLiteral(" 10:30"),
                           QStringLiteral("--period"), QStringLiteral("1000")}
            << QStringLiteral("Не удалось запустить запись!");
        // The brackets matter: they add the clock offset to the emulator's arguments. Without them
        // the text would go to the row as its next column. The offset of 600 s leaves the clock
        // visibly wrong when the new time is not taken.
        QTest::newRow("clock not set")
            << (fault("4A:ignore-value") << QStringLiteral("--clock-offset=600"))
            << QStringList{QStringLiteral("time-sync")}
            << QStringLiteral("Произошла ошибка при выполнении синхронизации, попробуйте еще раз!");
        // The write itself is left alone here and the query after it fails. The expected text
        // stops at the line break, as the details that follow are not part of this check.
        QTest::newRow("read-back refused")
            << fault("3=:refuse")
            << QStringList{QStringLiteral("set"), QStringLiteral("timeout"), QStringLiteral("900")}
            << QStringLiteral("Произошла ошибка:\n");
    }

    // The commands are the ordinary ones and the faults sit in the emulator, so the errors arise
    // from what comes over the terminal.
    void writesTheDeviceDoesNotTake()
    {
        QFETCH(QStringList, emulatorArgs);
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(emulatorArgs), "zorivurid-emulator did not start");
        const CliRun r = cli(QStringList{QStringLiteral("--port"), emulator.path()} + args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(error), qPrintable(r.err));
        // Counts both kinds of error text together. The sum of 1 means that a failed step is
        // reported once and that no later step adds a message of its own.
        QCOMPARE(r.err.count(QStringLiteral("Не удалось")) + r.err.count(QStringLiteral("Произошла ошибка")),
                 1);
    }

    // The device clock off the PC's: time-sync shows the offset before and after; record start
    // synchronises a clock more than 10 s off first, or refuses with --no-sync.
    void clockOffTheDevice()
    {
        // The device runs one hour ahead of the computer, which the program must show as a
        // positive offset.
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log"), QStringLiteral("--clock-offset=3600")}),
                 "zorivurid-emulator did not start");
        CliRun r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("time-sync")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Matches the whole output from start to end, so the three lines must come in this order.
        // The two groups take the offsets before and after. The first demands a plus sign; the
        // second allows either sign, as the rest may fall on both sides of zero.
        const QRegularExpression shape(
            QStringLiteral("^Расхождение часов до синхронизации: \\+(\\d+\\.\\d{3}) с\n"
                           "Синхронизация времени выполнена успешно!\n"
                           "Расхождение часов после синхронизации: ([-+]\\d+\\.\\d{3}) с\n$"));
        const QRegularExpressionMatch m = shape.match(r.out);
        QVERIFY2(m.hasMatch(), qPrintable(r.out));
        // Whole seconds on the device, a moment on the way.
        QVERIFY2(m.captured(1).toDouble() > 3597 && m.captured(1).toDouble() <= 3601, qPrintable(r.out));
        // Not zero but close to it, for the same reason as above. The hour must be gone, and a
        // clock moved by an hour in the wrong direction would show about 7200 here.
        QVERIFY2(std::fabs(m.captured(2).toDouble()) < 3, qPrintable(r.out));
        QCOMPARE(countRequests(emulator.requests(), QByteArray("\x02;4;A;")), 1);
    }

    void recordStartChecksTheClock_data()
    {
        // A positive offset puts the device ahead of the computer, a negative one behind it.
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("noSync");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("synchronised");
        // With --no-sync an offset above the limit would end the command, so exit code 0 shows
        // that 8 s count as in step. The row with 12 s takes the other side of the 10 s limit, and
        // the signs of the two cover both directions.
        QTest::newRow("8 s behind: in step") << -8 << true << 0 << false;
        QTest::newRow("12 s ahead, --no-sync") << 12 << true << 1 << false;
        QTest::newRow("an hour behind, --no-sync") << -3600 << true << 1 << false;
        QTest::newRow("an hour behind: synchronised") << -3600 << false << 0 << true;
    }

    // Reads the outcome from the log: whether the clock was set, whether the recording was
    // started, and in which order.
    void recordStartChecksTheClock()
    {
        QFETCH(int, offset);
        QFETCH(bool, noSync);
        QFETCH(int, code);
        QFETCH(bool, synchronised);
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log"), QStringLiteral("--clock-offset=%1").arg(offset)}),
                 "zorivurid-emulator did not start");
        QStringList args{QStringLiteral("--port"),   emulator.path(),
                         QStringLiteral("record"),   QStringLiteral("start"),
                         QStringLiteral("--object"), QStringLiteral("x"),
                         QStringLiteral("--start"),  tomorrow() + QStringLiteral(" 10:00"),
                         QStringLiteral("--end"),    tomorrow() + QStringLiteral(" 10:30"),
                         QStringLiteral("--period"), QStringLiteral("1000")};
        if (noSync)
            args << QStringLiteral("--no-sync");
        // The recording lies a day ahead, so an hour of clock error does not bring its start into
        // the past and the clock check alone decides the result.
        const CliRun r = cli(args);
        QVERIFY2(r.code == code, qPrintable(r.err));
        QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 10000);
        const QList<QByteArray> requests = emulator.requests();
        QCOMPARE(countRequests(requests, QByteArray("\x02;4;A;")), synchronised ? 1 : 0);
        // A refused start must not leave a recording behind, so the start packet is tied to the
        // exit code.
        QCOMPARE(countRequests(requests, QByteArray("\x02;8;")), code == 0 ? 1 : 0);
        if (code != 0) {
            // The question of the window is printed as an error, and the command does not wait for
            // a reply to it.
            QVERIFY2(r.err.startsWith(QStringLiteral("Время на приборе и компьютере не синхронизировано.\n"
                                                     "Выполнить синхронизацию?")),
                     qPrintable(r.err));
        }
        if (synchronised) {
            // The clock is set before the recording starts.
            qsizetype clockAt = -1, startAt = -1;
            // Keeps the first index of each packet. A start that went out before the clock was set
            // would therefore be noticed even if another one followed.
            for (qsizetype i = 0; i < requests.size(); ++i) {
                if (clockAt < 0 && requests.at(i).startsWith("\x02;4;A;"))
                    clockAt = i;
                if (startAt < 0 && requests.at(i).startsWith("\x02;8;"))
                    startAt = i;
            }
            // The first half guards the second: with no clock packet in the list, clockAt would
            // stay at -1 and be smaller than startAt.
            QVERIFY(clockAt >= 0 && clockAt < startAt);
        }
    }

    // The size estimate counts the channels the device has switched on: three days at 0.25 s do not fit
    // the free memory with three channels and the battery, and fit with every channel off.
    void recordStartChecksTheFreeMemory()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log")}), "zorivurid-emulator did not start");
        // Taken once and used for both ends, so the span is exactly three days.
        const QDate first = QDate::currentDate().addDays(1);
        // The same arguments are used twice, before and after the channels are switched off, so
        // the channels are the one difference between the two runs. In the date format the
        // characters "10:00" stand for themselves, as QDate fills in day, month and year.
        const QStringList start{
            QStringLiteral("--port"),   emulator.path(),
            QStringLiteral("record"),   QStringLiteral("start"),
            QStringLiteral("--object"), QStringLiteral("x"),
            QStringLiteral("--start"),  first.toString(QStringLiteral("dd.MM.yyyy 10:00")),
            QStringLiteral("--end"),    first.addDays(3).toString(QStringLiteral("dd.MM.yyyy 10:00")),
            QStringLiteral("--period"), QStringLiteral("250"),
            QStringLiteral("--battery")};
        // Three days at 250 ms are 3 x 86400 x 4 = 1036800 rows. With 27 bytes to a row this comes
        // to 27994098 bytes, about twice the free space.
        CliRun r = cli(start);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("Недостаточно места во внутренней энергонезависимой памяти "
                                                 "прибора!\nВы желаете продолжить?\n")),
                 qPrintable(r.err));
        // 497 + 1 + 1036800 rows x (1 + 7 x 3 + 5) against 16777216 - 3211979 bytes of files.
        QVERIFY2(r.err.contains(QStringLiteral("27994098")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("13565237")), qPrintable(r.err));
        QCOMPARE(countRequests(emulator.requests(), QByteArray("\x02;8;")), 0);

        // With no channel left, the 7 bytes for each of them fall away: 498 + 1036800 x 6 =
        // 6221298 bytes, well within the 13565237 that are free.
        r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("channels"),
                 QStringLiteral("--ch1"), QStringLiteral("off"), QStringLiteral("--ch2"),
                 QStringLiteral("off"), QStringLiteral("--ch3"), QStringLiteral("off")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = cli(start);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The count covers the whole log, so it also confirms that the first, refused run sent no
        // start packet.
        QCOMPARE(countRequests(emulator.requests(), QByteArray("\x02;8;")), 1);
    }

    // The same three days at 250 ms without the battery. Even with 5 bytes less to a row, three
    // channels need 498 + 1036800 x 22 = 22810098 bytes, which is too much, so it is --yes that
    // lets this start through.
    void recordStartYesGoesOnWithoutRoom()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log")}), "zorivurid-emulator did not start");
        const QDate first = QDate::currentDate().addDays(1);
        const CliRun r =
            cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("record"), QStringLiteral("start"),
                 QStringLiteral("--object"), QStringLiteral("x"), QStringLiteral("--start"),
                 first.toString(QStringLiteral("dd.MM.yyyy 10:00")), QStringLiteral("--end"),
                 first.addDays(3).toString(QStringLiteral("dd.MM.yyyy 10:00")), QStringLiteral("--period"),
                 QStringLiteral("250"), QStringLiteral("--yes")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(countRequests(emulator.requests(), QByteArray("\x02;8;")), 1);
    }

    // Clear memory: the question without --yes; with it the files are gone.
    void clearMemory()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start({QStringLiteral("--log")}), "zorivurid-emulator did not start");
        // Exit code 2 puts the missing --yes on a level with wrong arguments: the question is
        // printed and the run ends without waiting for a reply.
        CliRun r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("clear-memory")});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.startsWith(QStringLiteral("Будут удалены все данные с устройства, стереть память?\n")),
                 qPrintable(r.err));
        QVERIFY(emulator.requests().isEmpty()); // the port was not even opened

        r = cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("clear-memory"),
                 QStringLiteral("--yes")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Память прибора очищена успешно!\n"));
        PtyQuery device(emulator.path());
        QVERIFY(device.isOpen());
        // The two sizes in the answer are equal once nothing is stored. The brackets around the
        // list are needed because the preprocessor would otherwise take the comma inside the
        // braces as the start of another macro argument.
        QCOMPARE(device.ask(query('D'), 'D'), (QList<QByteArray>{"16777216", "16777216"}));
        // An answer without fields means that no file is left. The device still has to answer.
        QCOMPARE(device.ask(query('?'), '?'), QList<QByteArray>{});
    }

    // Options are checked before any port opens: a bad one exits with 2 and names what is wrong; one at
    // its limit is accepted and the command goes on to the (missing) port, exit code 1.
    void options_data()
    {
        // `code` tells the two outcomes apart: 2 for arguments that are refused, 1 for arguments
        // that are accepted and then meet the port that does not exist.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const QStringList& args, int code, const QString& message) {
            QTest::newRow(name) << args << code << message;
        };
        // Gives a complete and valid record start in which `extra` changes single options, so a
        // refusal can be put down to the option named in the row. `extra` is a flat list of names
        // and values: {"--period", "1234"} replaces the 1000, {"--lat", "90.5"} is added at the
        // end.
        const auto start = [](const QStringList& extra) {
            QStringList args{QStringLiteral("record"),   QStringLiteral("start"),
                             QStringLiteral("--start"),  tomorrow() + QStringLiteral(" 10:00"),
                             QStringLiteral("--end"),    tomorrow() + QStringLiteral(" 11:00"),
                             QStringLiteral("--period"), QStringLiteral("1000")};
            // The object is added just when the row has none of its own, as it must be there for
            // the command to be valid.
            if (!extra.contains(QStringLiteral("--object")))
                args << QStringLiteral("--object") << QStringLiteral("x");
            // Walks over pairs, so an option without a value cannot be given this way: a single
            // name at the end of the list is passed over.
            for (int i = 0; i + 1 < extra.size(); i += 2) {
                const qsizetype at = args.indexOf(extra.at(i));
                if (at >= 0)
                    args[at + 1] = extra.at(i + 1);
                else
                    args << extra.at(i) << extra.at(i + 1);
            }
            // The result holds the command without a port, like the lists the other rows write
            // out.
            return args;
        };
        // Part of the message about the port that cannot be found. Rows at a limit expect it as
        // proof that the option check let them pass.
        const QString missing = QStringLiteral("не найден");
        const QString s = QStringLiteral("set");

        row("channel 1 range", {QStringLiteral("channels"), QStringLiteral("--ch1"), QStringLiteral("5")}, 2,
            QStringLiteral("--ch1 is one of: 1, 10, 100, off"));
        row("channel 2 has no 100 V",
            {QStringLiteral("channels"), QStringLiteral("--ch2"), QStringLiteral("100")}, 2,
            QStringLiteral("--ch2 is one of: 1, 10, off"));
        row("channel 3 has no 10 V",
            {QStringLiteral("channels"), QStringLiteral("--ch3"), QStringLiteral("10")}, 2,
            QStringLiteral("--ch3 is one of: 0.1, 1, off"));
        row("shunt not listed", {QStringLiteral("channels"), QStringLiteral("--shunt"), QStringLiteral("7")},
            2,
            QStringLiteral(
                "0, 0.0075, 0.075, 0.15, 5, 10, 20, 25, 30, 40, 50, 60, 75, 100, 150, 200, 250, 300, 400, "
                "500, 600, 750, 1000, 1500, 2000, 2500"));
        // Both options are on the command line, so the conflict is found without the device. With
        // --shunt alone the program has to ask for channel 3's range first, as
        // channelsKeepWhatIsNotNamed shows.
        row("shunt on channel 3 at 1 V",
            {QStringLiteral("channels"), QStringLiteral("--ch3"), QStringLiteral("1"),
             QStringLiteral("--shunt"), QStringLiteral("5")},
            2, QStringLiteral("0.1 V range only"));
        // The decimal comma is accepted as well: "0,1" means the same as 0.1.
        row("largest shunt",
            {QStringLiteral("channels"), QStringLiteral("--ch3"), QStringLiteral("0,1"),
             QStringLiteral("--shunt"), QStringLiteral("2500")},
            1, missing);

        row("record without an action", {QStringLiteral("record")}, 2, QStringLiteral("start, stop or show"));
        row("record begin", {QStringLiteral("record"), QStringLiteral("begin")}, 2,
            QStringLiteral("start, stop or show"));
        // --yes is known to the program, but not to this action. It is refused and not silently
        // ignored.
        row("record stop with a start option",
            {QStringLiteral("record"), QStringLiteral("stop"), QStringLiteral("--yes")}, 2,
            QStringLiteral("--yes belongs to record start"));
        row("record start without --period",
            {QStringLiteral("record"), QStringLiteral("start"), QStringLiteral("--object"),
             QStringLiteral("x"), QStringLiteral("--start"), tomorrow() + QStringLiteral(" 10:00"),
             QStringLiteral("--end"), tomorrow() + QStringLiteral(" 11:00")},
            2, QStringLiteral("--period"));
        row("separator in the object", start({QStringLiteral("--object"), QStringLiteral("a;b")}), 2,
            QStringLiteral("--object: Ввод символа «;» запрещен!"));
        row("STX in a channel name", start({QStringLiteral("--names"), QStringLiteral("a,b\x02,c")}), 2,
            QStringLiteral("--names (channel 2): Ввод символа"));
        // The two control characters frame a packet and ';' parts its fields, so none of the three
        // may appear inside a name.
        row("ETX in the object", start({QStringLiteral("--object"), QStringLiteral("a\x03")}), 2,
            QStringLiteral("--object: Ввод символа"));
        // The limit counts bytes in the device's code page, where Ж takes one. In UTF-8 the same
        // text would be 98 bytes long, so the 49 in the message shows which encoding was measured.
        row("object of 49 bytes", start({QStringLiteral("--object"), QString(49, QChar(u'Ж'))}), 2,
            QStringLiteral(
                "--object: Превышен лимит на максимальное количество символов (49 bytes, at most 48)"));
        row("object of 48 bytes", start({QStringLiteral("--object"), QString(48, QChar(u'Ж'))}), 1, missing);
        // The empty text before the comma is channel 1's name, so the long one belongs to channel
        // 2, as the message says. An empty name still takes up its position.
        row("channel name of 23 bytes",
            start({QStringLiteral("--names"), QStringLiteral(",") + QString(23, QChar(u'ы'))}), 2,
            QStringLiteral("--names (channel 2): Превышен лимит"));
        row("four names", start({QStringLiteral("--names"), QStringLiteral("a,b,c,d")}), 2,
            QStringLiteral("at most three names"));
        row("character outside the code page", start({QStringLiteral("--object"), QStringLiteral("труба ✓")}),
            2, QStringLiteral("«✓» has no byte in the device's code page"));
        row("start not a time", start({QStringLiteral("--start"), QStringLiteral("tomorrow")}), 2,
            QStringLiteral("--start: expected a local time"));
        // From 10:00:40 to 10:01:20 are 40 s. The times are compared before their seconds are
        // dropped: cut to 10:00 and 10:01 they would seem to be a whole minute apart and pass.
        row("less than a whole minute",
            start({QStringLiteral("--start"), tomorrow() + QStringLiteral(" 10:00:40"),
                   QStringLiteral("--end"), tomorrow() + QStringLiteral(" 10:01:20")}),
            2, QStringLiteral("Исправьте значения параметров в полях «Дата регистрация»"));
        // Exactly 60 s apart, the shortest span that is accepted.
        row("one whole minute",
            start({QStringLiteral("--start"), tomorrow() + QStringLiteral(" 10:00:40"),
                   QStringLiteral("--end"), tomorrow() + QStringLiteral(" 10:01:40")}),
            1, missing);
        row("end before start",
            start({QStringLiteral("--start"), tomorrow() + QStringLiteral(" 11:00"), QStringLiteral("--end"),
                   tomorrow() + QStringLiteral(" 10:00")}),
            2, QStringLiteral("Исправьте значения параметров в полях «Дата регистрация»"));
        row("start before today",
            start({QStringLiteral("--start"),
                   QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy 10:00"))}),
            2, QStringLiteral("before today"));
        // The list of allowed periods in the message follows the form of the input: names for a
        // text, milliseconds for a number, as the next row shows.
        row("period not listed", start({QStringLiteral("--period"), QStringLiteral("3 секунды")}), 2,
            QStringLiteral("0.25 секунд, 0.5 секунд, 1 секунда"));
        row("period in ms not listed", start({QStringLiteral("--period"), QStringLiteral("1234")}), 2,
            QStringLiteral(
                "250, 500, 1000, 2000, 5000, 10000, 20000, 30000, 60000, 120000, 600000, 1800000, 3600000"));
        row("latitude past the pole", start({QStringLiteral("--lat"), QStringLiteral("90.5")}), 2,
            QStringLiteral("--lat: expected degrees from -90 to 90"));
        row("longitude past -180", start({QStringLiteral("--lon"), QStringLiteral("-181")}), 2,
            QStringLiteral("--lon: expected degrees from -180 to 180"));
        row("position at the limits",
            start({QStringLiteral("--lat"), QStringLiteral("-90"), QStringLiteral("--lon"),
                   QStringLiteral("180")}),
            1, missing);

        row("time-out not offered", {s, QStringLiteral("timeout"), QStringLiteral("700")}, 2,
            QStringLiteral("600, 900, 1200, 1500, 1800"));
        // Text that is no number gets the same list of allowed values as a number that is not
        // offered.
        row("time-out not a number", {s, QStringLiteral("timeout"), QStringLiteral("ten")}, 2,
            QStringLiteral("600, 900, 1200, 1500, 1800"));
        row("period not offered", {s, QStringLiteral("period"), QStringLiteral("300")}, 2,
            QStringLiteral("250, 500"));
        row("clock trim past 255",
            {s, QStringLiteral("clock-trim"), QStringLiteral("256"), QStringLiteral("0")}, 2,
            QStringLiteral("from -255 to 255"));
        row("clock trim past -255",
            {s, QStringLiteral("clock-trim"), QStringLiteral("0"), QStringLiteral("-256")}, 2,
            QStringLiteral("from -255 to 255"));
        row("clock trim needs two values", {s, QStringLiteral("clock-trim"), QStringLiteral("1")}, 2,
            QStringLiteral("usage: set clock-trim LSE LSI"));
        // A value that begins with a minus sign must be read as a number here and not as an
        // unknown option.
        row("clock trims at the limits",
            {s, QStringLiteral("clock-trim"), QStringLiteral("-255"), QStringLiteral("255")}, 1, missing);
        row("mode unknown", {s, QStringLiteral("mode"), QStringLiteral("auto")}, 2,
            QStringLiteral("recorder or ipp"));
        row("charging yes", {s, QStringLiteral("charge-usb"), QStringLiteral("yes")}, 2,
            QStringLiteral("on or off"));
        // 49:00:00 is 176400 s, one more than the largest duration accepted. The next row gives
        // the same value in seconds, so both forms meet the same limit.
        row("duration of 49 hours",
            {s, QStringLiteral("button-record"), QStringLiteral("on"), QStringLiteral("--duration"),
             QStringLiteral("49:00:00")},
            2, QStringLiteral("--duration: seconds from 0 to 176399"));
        row("duration past 48:59:59 in seconds",
            {s, QStringLiteral("button-record"), QStringLiteral("on"), QStringLiteral("--duration"),
             QStringLiteral("176400")},
            2, QStringLiteral("--duration"));
        // A part of 60 after the colon is refused and not carried over, although as a total it
        // would be far below the limit.
        row("duration of 60 minutes",
            {s, QStringLiteral("button-record"), QStringLiteral("on"), QStringLiteral("--duration"),
             QStringLiteral("1:60")},
            2, QStringLiteral("--duration"));
        row("duration 48:59:59",
            {s, QStringLiteral("button-record"), QStringLiteral("on"), QStringLiteral("--duration"),
             QStringLiteral("48:59:59")},
            1, missing);
        // A duration has no meaning when the button recording is switched off, so the pair is
        // refused before anything is sent.
        row("duration with off",
            {s, QStringLiteral("button-record"), QStringLiteral("off"), QStringLiteral("--duration"),
             QStringLiteral("10")},
            2, QStringLiteral("--duration goes with set button-record on"));
        row("duration with another setting",
            {s, QStringLiteral("timeout"), QStringLiteral("600"), QStringLiteral("--duration"),
             QStringLiteral("10")},
            2, QStringLiteral("--duration belongs to set button-record"));
        row("unknown setting", {s, QStringLiteral("brightness"), QStringLiteral("5")}, 2,
            QStringLiteral("timeout, period"));
        row("time-sync with an argument", {QStringLiteral("time-sync"), QStringLiteral("now")}, 2,
            QStringLiteral("time-sync takes no arguments"));
        row("unknown option", {QStringLiteral("channels"), QStringLiteral("--ch4"), QStringLiteral("1")}, 2,
            QStringLiteral("ch4"));
        // Help ends with 0 although a port is named that does not exist, so it is answered before
        // the port is opened.
        row("help", {s, QStringLiteral("--help")}, 0, QString());
    }

    // Needs no emulator. The port is a path without a device, so even the accepted commands stop
    // before they can change anything.
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const CliRun r =
            cli(QStringList{QStringLiteral("--port"), QStringLiteral("/dev/zorivurid-missing")} + args);
        QVERIFY2(r.code == code, qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The help text is expected on the normal output, not among the errors, and it must
        // describe the order of the two clock trims.
        if (code == 0)
            QVERIFY(r.out.contains(QStringLiteral("clock-trim LSE LSI")));
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCliSettings)
#include "tst_cli_settings.moc"
