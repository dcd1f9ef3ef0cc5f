// Why a link ended, as the user reads it: each cause through the session with the in-memory port's
// error injection, one message per failure, and the session's state and indicator.
#include "DeviceSession.h"
#include "LinkFailure.h"
#include "support/DeviceAnswers.h"
#include "support/EventWait.h"
#include "support/PortTrap.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The expected messages below spell this name out, so changing it means changing those rows as
// well.
const QString kPort = QStringLiteral("ttyTEST");
// The errorMessage signal carries this heading, while the session's errorText() does not; the
// checks cut it off by its length before comparing the two.
const QString kPrefix = QStringLiteral("Произошла ошибка:\n");

// Picks the branch causesAndMessages() takes for a row. Silence has no branch of its own: the port
// opens and the test feeds nothing.
enum class How
{
    RefuseOpen, // the port's open() fails with code and text
    FailLater,  // the port opens, then fails with code and text
    Silence,    // the device never answers
    Checksums,  // every answer fails its checksum
    NoPort,     // no port name at all
};
} // namespace

// Lets How travel through a test data column. It stands outside the unnamed namespace because the
// macro specialises a Qt template and has to be used at global scope.
Q_DECLARE_METATYPE(How)

class TestLinkFailure : public QObject
{
    Q_OBJECT

    PortTrap trap;

private Q_SLOTS:
    // The trap is shared by all tests of the class, so a refusal set for one row would also refuse
    // the next row's open() if it were not reset here.
    void init()
    {
        trap.refuseCode = 0;
        trap.refuseText.clear();
        trap.install();
    }
    // QtTest calls this after each data row, including one that failed, so the override does not
    // stay behind when a check returns early.
    void cleanup() { DevicePortFactory::setOverride({}); }

    void causesAndMessages_data()
    {
        // Rows that inject no port error (NoPort, Silence, Checksums) leave the code at 0 and the
        // system text null.
        QTest::addColumn<How>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("systemText");
        QTest::addColumn<QString>("expected"); // the message after "Произошла ошибка:\n"

        QTest::newRow("no port chosen or detected")
            << How::NoPort << 0 << QString()
            << QStringLiteral("Com-порт не выбран: прибор не найден среди подключённых устройств. "
                              "Подключите прибор кабелем USB или выберите порт в списке.");
        QTest::newRow("port missing")
            << How::RefuseOpen << int(QSerialPort::DeviceNotFoundError)
            << QStringLiteral("No such file or directory")
            << QStringLiteral("Порт ttyTEST не найден: прибор отключён или указан неверный порт. "
                              "(No such file or directory)");
        QTest::newRow("port busy (exclusive)")
            << How::RefuseOpen << int(QSerialPort::PermissionError)
            << QStringLiteral("Device or resource busy")
            << QStringLiteral("Порт ttyTEST занят другой программой. Закройте её и подключитесь снова. "
                              "(Device or resource busy)");
        // ResourceError has two meanings here: while opening it reports a busy port, on a link
        // already open it reports an unplugged device, as in the row "unplugged during the link".
        QTest::newRow("port busy (lock)")
            << How::RefuseOpen << int(QSerialPort::ResourceError)
            << QStringLiteral("Resource temporarily unavailable")
            << QStringLiteral("Порт ttyTEST занят другой программой. Закройте её и подключитесь снова. "
                              "(Resource temporarily unavailable)");
        // UnknownError says nothing about the cause, so for this row and the next it is the system
        // text that has to lead to the message.
        QTest::newRow("a directory") << How::RefuseOpen << int(QSerialPort::UnknownError)
                                     << QStringLiteral("Is a directory")
                                     << QStringLiteral(
                                            "ttyTEST не является последовательным портом. (Is a directory)");
        QTest::newRow("not a tty") << How::RefuseOpen << int(QSerialPort::UnknownError)
                                   << QStringLiteral("Inappropriate ioctl for device")
                                   << QStringLiteral("ttyTEST не является последовательным портом. "
                                                     "(Inappropriate ioctl for device)");
        // A system text in another language offers no English words to match, so the message must
        // follow from the code alone. The text is still appended in brackets.
        QTest::newRow("translated system text: the code decides")
            << How::RefuseOpen << int(QSerialPort::DeviceNotFoundError)
            << QStringLiteral("Не удается найти указанный файл.")
            << QStringLiteral("Порт ttyTEST не найден: прибор отключён или указан неверный порт. "
                              "(Не удается найти указанный файл.)");
        QTest::newRow("unplugged during the link")
            << How::FailLater << int(QSerialPort::ResourceError)
            << QStringLiteral("The device was disconnected")
            << QStringLiteral("Связь с прибором через порт ttyTEST прервана: прибор отключён. "
                              "(The device was disconnected)");
        // The silence time-out of this row is 200 ms, which the message gives in whole seconds,
        // hence 0.
        QTest::newRow("no answer") << How::Silence << 0 << QString()
                                   << QStringLiteral("Прибор не отвечает: нет ответа в течение 0 с. "
                                                     "(Timeout during operation)");
        // The expected text is left empty because this row is checked by a fragment of the message
        // and by the error counter.
        QTest::newRow("every answer fails its checksum") << How::Checksums << 0 << QString() << QString();
#ifdef Q_OS_LINUX
        // The advice about the dialout group is expected on Linux only. The code is the same as in
        // "port busy (exclusive)", so the text has to tell the two apart.
        QTest::newRow("permission denied")
            << How::RefuseOpen << int(QSerialPort::PermissionError) << QStringLiteral("Permission denied")
            << QStringLiteral(
                   "Нет доступа к порту ttyTEST. Добавьте пользователя в группу dialout "
                   "(sudo usermod -aG dialout $USER) и войдите в систему заново. (Permission denied)");
#endif
    }

    void causesAndMessages()
    {
        QFETCH(How, how);
        QFETCH(int, code);
        QFETCH(QString, systemText);
        QFETCH(QString, expected);

        // Has to be set before connectDevice(), which leads to the open() that is refused. Other
        // rows keep the 0 from init().
        if (how == How::RefuseOpen) {
            trap.refuseCode = code;
            trap.refuseText = systemText;
        }
        DeviceSession session(nullptr);
        DeviceLinkController& c = *session.controller();
        c.setAutoDetect(how == How::NoPort);
        // An empty result means nothing was detected, whatever is plugged into the machine. The
        // NoPort row still sets kPort below, so it also shows that a failed detection does not
        // fall back to that name.
        c.setDetector([] { return QString(); });
        c.setComPort(kPort);
        // Checksum errors are judged over the silence time-out: keep it short, answers keep coming.
        c.DeviceUSB()->setIntervals({how == How::Checksums ? 600 : 200, 200, 60000});
        // Both spies exist before connecting, so a failure reported during connectDevice() itself
        // is counted too.
        QSignalSpy errors(&c, &DeviceLinkController::errorMessage);
        QSignalSpy failures(&c, &DeviceLinkController::requestFailed);

        session.connectDevice();
        if (how == How::NoPort) {
            // Refused before anything is opened.
            QCOMPARE(trap.get(), nullptr);
            QVERIFY(!c.DeviceUSB()->ComTask());
            QVERIFY(!c.isConnected());
        }
        // A good answer first brings the session to Connected, so the failure that follows hits an
        // established link and not one still being opened.
        if (how == How::FailLater) {
            WAIT_VERIFY(trap.isOpen(), 5000);
            QVERIFY2(trap.feed(testing_answers::measurement("1.000")), "the link has ended");
            WAIT_COMPARE(session.state(), DeviceSession::State::Connected, 5000);
            QVERIFY2(trap.fail(code, systemText), "the link has ended");
        }
        if (how == How::Checksums) {
            WAIT_VERIFY(trap.isOpen(), 5000);
            QElapsedTimer t;
            t.start();
            // The damaged run has to last the 600 ms time-out, about 12 answers at 50 ms each. The
            // 10 s limit ends the loop if no error comes, and the wait below then fails the test.
            while (errors.isEmpty() && t.elapsed() < 10000) {
                QByteArray damaged = testing_answers::measurement("1.000");
                // XOR with 1 changes the byte whatever its value, for example 0x34 to 0x35, while
                // the length and the last byte stay as they were.
                damaged[damaged.size() - 2] = char(damaged.at(damaged.size() - 2) ^ 0x01);
                if (!trap.feed(damaged))
                    break; // the link ended: the error is there to check
                QTest::qWait(50);
            }
        }
        WAIT_COMPARE(errors.size(), 1, 10000);
        const QString message = errors.first().first().toString();
        QVERIFY2(message.startsWith(kPrefix), qPrintable(message));
        if (how == How::Checksums) {
            QVERIFY2(message.contains(QStringLiteral("не проходят проверку контрольной суммы")),
                     qPrintable(message));
            // One damaged answer is not enough to end a link, so the failure must have counted at
            // least two.
            QVERIFY(c.lastFailure().checksumErrors >= 2);
        } else {
            QCOMPARE(message.mid(kPrefix.size()), expected);
        }
        QCOMPARE(session.state(), DeviceSession::State::Error);
        QCOMPARE(session.errorText(), message.mid(kPrefix.size()));
        QCOMPARE(session.indicatorText(), QStringLiteral("Ошибка (%1)").arg(session.errorText()));
        QVERIFY(!c.isConnected());
        // One message per failure: nothing else follows, no request failure on top of it (a watchdog
        // left running would have fired within its 200 ms).
        QTest::qWait(250);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(failures.size(), 0);
    }

    // Only a run of damaged answers as long as the silence time-out ends the link: a damaged answer
    // after a quiet spell, however long since the last good one, is not such a run.
    void aLoneDamagedAnswerKeepsTheLink()
    {
        DeviceSession session(nullptr);
        DeviceLinkController& c = *session.controller();
        c.setAutoDetect(false);
        c.setComPort(kPort);
        // The second damaged answer comes 800 ms after the good one, beyond the 700 ms limit, so
        // counting from the last good answer would end the link. The run of 400 ms and the pauses
        // of 400 ms stay below it.
        c.DeviceUSB()->setIntervals({700, 700, 60000});
        QSignalSpy errors(&c, &DeviceLinkController::errorMessage);
        session.connectDevice();
        WAIT_VERIFY(trap.isOpen(), 5000);
        QByteArray damaged = testing_answers::measurement("1.000");
        damaged[damaged.size() - 2] = char(damaged.at(damaged.size() - 2) ^ 0x01);
        QVERIFY2(trap.feed(testing_answers::measurement("1.000")), "the link has ended");
        // The pauses are timed from here, so the good answer must have been handled first.
        WAIT_VERIFY(session.isLive(), 5000);
        // Good, then damaged ones 400 ms apart: 800 ms after the good answer, but the damaged run
        // itself lasts 400 ms.
        for (int i = 0; i < 2; ++i) {
            QTest::qWait(400);
            QVERIFY2(trap.feed(damaged), "the link has ended");
        }
        QVERIFY2(trap.feed(testing_answers::measurement("1.000")), "the link has ended");
        QTest::qWait(100);
        // first() needs a non-empty list, so the failure text is picked by the same condition.
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));
        QCOMPARE(session.state(), DeviceSession::State::Connected);
        session.disconnectDevice();
    }

    // The indicator follows the session; a link ended on request is no error.
    void indicatorFollowsTheSession()
    {
        DeviceSession session(nullptr);
        DeviceLinkController& c = *session.controller();
        c.setAutoDetect(false);
        c.setComPort(kPort);
        QCOMPARE(session.indicatorText(), QStringLiteral("Нет связи"));
        QVERIFY(!session.lastAnswerAt().isValid());
        session.connectDevice();
        // Checked without waiting: the session must show that it is connecting as soon as
        // connectDevice() returns.
        QCOMPARE(session.indicatorText(), QStringLiteral("Подключение…"));
        QVERIFY(!session.isLive());
        WAIT_VERIFY(trap.isOpen(), 5000);
        QVERIFY2(trap.feed(testing_answers::measurement("1.000")), "the link has ended");
        WAIT_VERIFY(session.isLive(), 5000);
        QCOMPARE(session.indicatorText(), QStringLiteral("На связи (ttyTEST)"));
        QVERIFY(session.lastAnswerAt().isValid());
        // The identity answer names the device.
        QVERIFY2(trap.feed(testing_answers::answer("0", {"2417", "05", "2024", "02.10"})),
                 "the link has ended");
        WAIT_COMPARE(session.indicatorText(), QStringLiteral("На связи (ttyTEST, № 2417)"), 5000);
        QVERIFY(session.lend(QStringLiteral("Список файлов"), {}));
        QCOMPARE(session.indicatorText(), QStringLiteral("Порт передан окну «Список файлов»"));
        QVERIFY(!session.isLive());
        // Giving the port back is enough to start the link again: the state is Connecting with no
        // new call to connectDevice().
        session.giveBack(QStringLiteral("Список файлов"));
        QCOMPARE(session.state(), DeviceSession::State::Connecting);
        session.disconnectDevice();
        QCOMPARE(session.state(), DeviceSession::State::Disconnected);
        QCOMPARE(session.indicatorText(), QStringLiteral("Нет связи"));
        QVERIFY(!c.lastFailure().isError());
        // The time of the last answer outlives the link.
        QVERIFY(session.lastAnswerAt().isValid());
    }

    // A new link starts from empty panels: nothing of the previous link is shown until its own answers.
    void newLinkStartsEmpty()
    {
        DeviceSession session(nullptr);
        DeviceLinkController& c = *session.controller();
        c.setAutoDetect(false);
        c.setComPort(kPort);
        session.connectDevice();
        WAIT_VERIFY(trap.isOpen(), 5000);
        QVERIFY2(trap.feed(testing_answers::measurement("1.234") +
                           testing_answers::answer("9", {"A", "D", "E", "3.95", "87", "4.98", "25"})),
                 "the link has ended");
        // Waits until a value and a panel are filled; otherwise the check for empty ones after
        // reconnecting would prove nothing.
        WAIT_VERIFY(!c.valueLabel(0).isEmpty() && !c.statusPanel(0).isEmpty(), 5000);
        session.disconnectDevice();
        // Created after the disconnect, so the counts below hold only the signals sent when the
        // new link starts.
        QSignalSpy panels(&c, &DeviceLinkController::statusPanelChanged);
        QSignalSpy channels(&c, &DeviceLinkController::channelLabelsChanged);
        session.connectDevice();
        // Nothing has been fed to the new link yet, so any text found here would be left over from
        // the previous one.
        for (int i = 0; i < DeviceLinkController::StatusPanelCount; ++i)
            QVERIFY2(c.statusPanel(i).isEmpty(), qPrintable(c.statusPanel(i)));
        for (int ch = 0; ch < 3; ++ch)
            QVERIFY(c.valueLabel(ch).isEmpty() && c.rangeLabel(ch).isEmpty());
        // One signal per panel and per channel: a missing one would leave old text on display, and
        // an extra one would mean a panel was announced twice.
        QCOMPARE(panels.size(), DeviceLinkController::StatusPanelCount);
        QCOMPARE(channels.size(), 3);
        session.disconnectDevice();
    }
};

// Runs the tests with a QCoreApplication, whose event loop the waits rely on, and needs no
// display.
QTEST_GUILESS_MAIN(TestLinkFailure)
#include "tst_linkfailure.moc"
