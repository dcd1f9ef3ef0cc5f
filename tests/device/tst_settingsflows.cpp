// The windows' write requests against the emulated device on a real pseudo-terminal: each write is
// read back and reported once as taken or not, with the message the windows show.
#include "DeviceLinkCodes.h"
#include "DeviceSession.h"
#include "Model_ChannelOption.h"
#include "Model_ModeIPP.h"
#include "Model_ObjectOptions.h"
#include "support/EmulatorProcess.h"
#include "support/EventWait.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using testing_emulator::EmulatorProcess;

namespace {

// One report as the tests compare it. open() fills these from requestVerified, and run() also
// builds one itself, with ok false, when no verdict came.
struct Verified
{
    int code = 0;
    bool ok = false;
    QString text;
};

} // namespace

// Every test, and every data row, opens its own emulator and session through open(), so a value
// written in one row cannot satisfy the read-back of the next. Reports arrive by signal and gather
// in verified and failures, which run() and the WAIT_ macros watch while events are processed.
class TestSettingsFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<EmulatorProcess> emulator;
    // Declared after emulator because members are destroyed in reverse order: the session lets go
    // of the pseudo-terminal before the process behind it ends. open() and cleanup() keep the same
    // order by hand.
    std::unique_ptr<DeviceSession> session;
    QList<Verified> verified;
    // Transport failures as "code: text". The list is emptied only by open(), so after one failure
    // any later run() in the same session stops waiting at once.
    QStringList failures;

    // Dereferences session, so it may be used only once open() has built one; after a failed
    // emulator start session is still null.
    DeviceLinkController& controller() { return *session->controller(); }

    // A session on a fresh emulator started with args, connected and answering.
    bool open(const QStringList& args = {})
    {
        // A test may call open() a second time. The old session has to go before the assignment
        // below destroys the emulator it talks to.
        session.reset();
        emulator = std::make_unique<EmulatorProcess>();
        if (!emulator->start(args))
            return false;
        // A new session has a new controller, so the settings and both connections below are made
        // again on each open().
        session = std::make_unique<DeviceSession>(nullptr);
        verified.clear();
        failures.clear();
        DeviceLinkController& c = controller();
        // The port is named explicitly, so detection must not choose another one. All settings and
        // connections come before connectDevice(), so that nothing reported while connecting is
        // missed.
        c.setAutoDetect(false);
        c.setComPort(emulator->path());
        c.setPauseScale(0.05);
        connect(&c, &DeviceLinkController::requestVerified, this,
                [this](int code, bool ok, const QString& text) {
                    verified.append({code, ok, text});
                });
        connect(&c, &DeviceLinkController::requestFailed, this, [this](int code, const QString& text) {
            failures << QStringLiteral("%1: %2").arg(code).arg(text);
        });
        session->connectDevice();
        // A live link alone is not enough: the label of the first channel is filled only once
        // measured state has reached the controller. Tests may therefore read the state right
        // after open() returns true.
        return waitFor([this] { return session->isLive() && !controller().rangeLabel(0).isEmpty(); }, 15000);
    }

    // Sends a request and waits for its one verdict.
    Verified run(int code, const QVariant& lParam = QVariant())
    {
        // Counted before the request is sent, so a verdict reported from inside request() is not
        // overlooked. With one verdict already in the list, before is 1, the wait ends at size 2,
        // and at(1) is the one returned.
        const qsizetype before = verified.size();
        controller().request(code, lParam);
        // A failure ends the wait as well as a verdict does, so a broken transport costs no 15
        // seconds. Total silence comes back as "no verdict" with the requested code.
        if (!waitFor([&] { return verified.size() > before || !failures.isEmpty(); }, 15000))
            return {code, false, QStringLiteral("no verdict")};
        (void)waitFor([this] { return !controller().isBusy(); }, 5000);
        // The wait above lets the controller become idle, so that the next request does not meet a
        // busy one; its outcome does not change the verdict. A transport failure also returns ok
        // false, which is why tests expecting a refusal compare the text too.
        return verified.size() > before ? verified.at(before) : Verified{code, false, failures.join(u'\n')};
    }

    // Builds a recording that lies startInSec ahead and lasts the given minutes. For (120, 5) it
    // starts at now + 120 s and ends at now + 420 s.
    static TObjectOptions recordingFromNow(int startInSec, int minutes)
    {
        // Read once for both ends, so the length is exactly minutes * 60 seconds.
        const QDateTime now = QDateTime::currentDateTime();
        TObjectOptions o;
        o.setTimeStart(now.addSecs(startInSec));
        o.setTimeEnd(now.addSecs(startInSec + minutes * 60));
        o.setPeriod(1000);
        o.setRemark0(QStringLiteral("Объект"));
        o.setWriteAKB(2);
        o.setLatitude(55.75);
        o.setLongitude(37.62);
        return o;
    }

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also when a check has ended
    // the test early.
    void cleanup()
    {
        session.reset();
        emulator.reset();
    }

    // Each parameter write is confirmed by its own read-back, and the value is what the device then holds.
    void parameterWritesAreReadBack_data()
    {
        QTest::addColumn<int>("code");
        // A QVariant because each request takes its own type: a number, a "value;source" string, a
        // list, or nothing for the clock sync.
        QTest::addColumn<QVariant>("lParam");
        QTest::addColumn<QString>("okText");
        QTest::newRow("time-out") << kLinkTimeOutWrite << QVariant(900)
                                  << QStringLiteral("Таймаут отключения установлен успешно!");
        QTest::newRow("registration period")
            << kLinkTimeRangeWrite << QVariant(5000)
            << QStringLiteral("Период регистрации при старте с кнопки установлен успешно!");
        // The part after the semicolon selects the source and the part before it is the trim:
        // "-17;62" is expected in FRTC_LSE as -17, "23;63" in FRTC_LSI as 23.
        QTest::newRow("clock trim, external") << kLinkTimeSourceWrite << QVariant(QStringLiteral("-17;62"))
                                              << QStringLiteral("Значение для источника тактирования часов "
                                                                "установлено успешно!");
        QTest::newRow("clock trim, internal") << kLinkTimeSourceWrite << QVariant(QStringLiteral("23;63"))
                                              << QStringLiteral("Значение для источника тактирования часов "
                                                                "установлено успешно!");
        // Rows that take their text from verifyText() check that the signal carries the
        // controller's own message; the rows with a literal also pin the wording.
        QTest::newRow("charge from USB off")
            << kLinkSetChargeUSB << QVariant(0) << DeviceLinkController::verifyText(kLinkSetChargeUSB, true);
        QTest::newRow("record by button on")
            << kLinkButtonRecStateWrite << QVariant(1)
            << DeviceLinkController::verifyText(kLinkButtonRecStateWrite, true);
        // 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
        QTest::newRow("record by button 1:02:03")
            << kLinkButtonRecSecWrite << QVariant(qint64(3723))
            << DeviceLinkController::verifyText(kLinkButtonRecSecWrite, true);
        QTest::newRow("mode IPP") << kLinkSetModeWork << QVariant(4)
                                  << DeviceLinkController::verifyText(kLinkSetModeWork, true);
        QTest::newRow("clock sync") << kLinkTimeSync << QVariant()
                                    << DeviceLinkController::verifyText(kLinkTimeSync, true);
        QTest::newRow("IPP time points")
            << kLinkTempDotsWrite << QVariant::fromValue(QList<int>{0, 150, 400, 2000, 30000, 60000})
            << QStringLiteral("Временные точки установлены успешно!");
    }
    void parameterWritesAreReadBack()
    {
        QFETCH(int, code);
        QFETCH(QVariant, lParam);
        QFETCH(QString, okText);
        QVERIFY2(open(), "the emulated device did not answer");
        const Verified v = run(code, lParam);
        QVERIFY2(v.ok, qPrintable(v.text));
        QCOMPARE(v.code, code);
        QCOMPARE(v.text, okText);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        // The state the windows read holds the value.
        const TDeviceIRState s = session->SharedDeviceIR()->snapshot();
        // A new row needs its own case here. A code without one, such as kLinkTimeSync, reaches
        // default and has only its verdict and text checked.
        switch (code) {
        case kLinkTimeOutWrite:
            QCOMPARE(s.FTimeOutOFF, 900);
            break;
        case kLinkTimeRangeWrite:
            QCOMPARE(s.FTimeRangeReg, 5000);
            break;
        case kLinkTimeSourceWrite:
            // "-17;62" ends with 62, so FRTC_LSE is compared with section 0, which is -17; any
            // other ending is looked up in FRTC_LSI.
            QCOMPARE(lParam.toString().endsWith(QLatin1String("62")) ? s.FRTC_LSE : s.FRTC_LSI,
                     lParam.toString().section(u';', 0, 0).toInt());
            break;
        case kLinkSetChargeUSB:
            QCOMPARE(s.FUSBPower, TUSBPower::USB_D);
            break;
        case kLinkButtonRecStateWrite:
            QVERIFY(s.FButtonRecDurationState);
            break;
        case kLinkButtonRecSecWrite:
            QCOMPARE(s.FButtonRecDurationSec, qint64(3723));
            break;
        case kLinkSetModeWork:
            QCOMPARE(s.FModeWork, TModeWork::IPP);
            break;
        case kLinkTempDotsWrite:
            QCOMPARE(s.FTempDots, lParam.value<QList<int>>());
            break;
        default:
            break;
        }
    }

    // A write the device refuses (0x06) or acknowledges without keeping ends in the error message,
    // not in a transport error.
    void writesNotTakenEndInTheVerifyError_data()
    {
        // Handed to the emulator's --fault option: the command, a colon, and how that command
        // misbehaves. With "ignore" the command gets no answer at all.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QVariant>("lParam");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("time-out refused") << "4B:refuse" << kLinkTimeOutWrite << QVariant(1200)
                                          << QStringLiteral("Не удалось установить таймаут отключения!");
        // A value that was not kept shows only if it differs from what the device already holds,
        // so the values in these rows must not equal the emulator's initial state.
        QTest::newRow("time-out not kept") << "4B:ignore-value" << kLinkTimeOutWrite << QVariant(1200)
                                           << QStringLiteral("Не удалось установить таймаут отключения!");
        QTest::newRow("period refused")
            << "4C:refuse" << kLinkTimeRangeWrite << QVariant(2000)
            << QStringLiteral("Не удалось установить период регистрации при старте с кнопки!");
        QTest::newRow("clock trim refused")
            << "4>:refuse" << kLinkTimeSourceWrite << QVariant(QStringLiteral("5;62"))
            << QStringLiteral("Не удалось установить значение для источника тактирования часов!");
        QTest::newRow("mode not kept") << "4K:ignore-value" << kLinkSetModeWork << QVariant(4)
                                       << QStringLiteral("Не удалось переключить режим работы!");
        // Even without an answer to the write, the outcome is a verdict from the read-back and not
        // an entry in failures.
        QTest::newRow("channels ignored")
            << "0:ignore" << kLinkSetChannels
            << QVariant::fromValue(QList<TChannelOption>{{3, 0}, {2, 0}, {2, 0}})
            << QStringLiteral("Не удалось установить диапазоны каналов!");
        QTest::newRow("time points not kept") << "4M:ignore-value" << kLinkTempDotsWrite
                                              << QVariant::fromValue(QList<int>{50, 100, 150, 200, 250, 300})
                                              << QStringLiteral("Не удалось установить временные точки!");
        QTest::newRow("charge ignored")
            << "6:ignore" << kLinkSetChargeUSB << QVariant(0)
            << QStringLiteral("Не удалось изменить настройку зарядки прибора от USB!");
    }
    void writesNotTakenEndInTheVerifyError()
    {
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(QVariant, lParam);
        QFETCH(QString, errorText);
        QVERIFY2(open({QStringLiteral("--fault"), fault}), "the emulated device did not answer");
        const Verified v = run(code, lParam);
        QVERIFY(!v.ok);
        // This tells a real verdict from run()'s own "no verdict" or a joined failure text, which
        // would pass the check above.
        QCOMPARE(v.text, errorText);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    // The IPP recording ends with the device's acknowledgement: taken, refused or never answered, the
    // cycle is finished again afterwards and its record button usable, so nothing measured is lost.
    void ippRecordingEndsWithTheAcknowledgement_data()
    {
        // Empty means that no --fault argument is passed.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("verdict"); // the requestVerified text, or "failed"
        QTest::newRow("taken") << QString() << QStringLiteral("Измерения ИПП записаны успешно!");
        QTest::newRow("refused") << "C:refuse" << QStringLiteral("Не удалось записать измерения ИПП!");
        QTest::newRow("no answer") << "C:ignore" << QStringLiteral("failed");
    }
    void ippRecordingEndsWithTheAcknowledgement()
    {
        QFETCH(QString, fault);
        QFETCH(QString, verdict);
        // Mode 4 is the value the parameter test sends to select IPP, so the emulator is already
        // in that mode when the session connects.
        QStringList args{QStringLiteral("--mode"), QStringLiteral("4"), QStringLiteral("--ipp-step"),
                         QStringLiteral("20")};
        if (!fault.isEmpty())
            args << QStringLiteral("--fault") << fault;
        QVERIFY2(open(args), "the emulated device did not answer");
        // Read, changed and written back, so the other intervals keep their values. It must happen
        // before the recording request, whose wait it shortens.
        TDeviceLinkIntervals in = controller().DeviceUSB()->intervals();
        in.ippRecordTimeoutMs = 1500; // the device acknowledges at once; silence need not be awaited long
        controller().DeviceUSB()->setIntervals(in);
        const std::shared_ptr<TModeIPP> model = controller().DeviceUSB()->DeviceIR()->getModeIPP();
        // Sent without run(), because the end of a cycle is seen in the model's state and not in a
        // verdict.
        controller().request(kLinkStartIPP);
        // A cycle is complete with its time points and approximation.
        WAIT_VERIFY(model->IPPModeState() == IPPModeState_Done && !model->snapshot().listValues.isEmpty() &&
                        model->numberChart() != TModeIPPData::UnknownChart,
                    20000);
        QVERIFY(controller().ippRecordEnabled());

        // Attached while the button is already enabled, so the first signal it catches is the one
        // that disables it.
        QSignalSpy enabled(&controller(), &DeviceLinkController::ippRecordEnabledChanged);
        TObjectOptions options;
        options.setRemark0(QStringLiteral("Опора 12"));
        options.setRemark1(QStringLiteral("КИП 3"));
        options.setLatitude(55.75);
        options.setLongitude(37.62);
        const qsizetype before = verified.size();
        controller().request(kLinkStartIPPRecording, QVariant::fromValue(options));
        // While the device stores the cycle it cannot be recorded again.
        QVERIFY(!enabled.isEmpty() && !enabled.first().first().toBool());
        // Checked with no wait in between: the model must have changed state by the time request()
        // returns.
        QCOMPARE(model->IPPModeState(), IPPModeState_Recording);
        WAIT_VERIFY(verified.size() > before || !failures.isEmpty(), 20000);
        if (verdict == QLatin1String("failed")) {
            // An unanswered recording gives no verdict at all, just one failure, prefixed with its
            // code by the handler in open().
            QCOMPARE(verified.size(), before);
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.first().startsWith(QStringLiteral("%1: ").arg(kLinkStartIPPRecording)),
                     qPrintable(failures.first()));
        } else {
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
            QCOMPARE(verified.at(before).code, kLinkStartIPPRecording);
            // Only the row without a fault expects success.
            QCOMPARE(verified.at(before).ok, fault.isEmpty());
            QCOMPARE(verified.at(before).text, verdict);
        }
        // The report may come before the controller is idle, so the final state is examined after
        // this wait.
        WAIT_VERIFY(!controller().isBusy(), 5000);
        QCOMPARE(model->IPPModeState(), IPPModeState_Done);
        QVERIFY(controller().ippRecordEnabled());
        QVERIFY(enabled.last().first().toBool());
        // The measured values are still there.
        QVERIFY(model->getMeasuringIPPDone(kNotifyIPP_T));
    }

    // Ranges and the shunt reach the live values; a read-back that never comes is a request failure.
    void channelsShowInTheLiveValues()
    {
        QVERIFY2(open(), "the emulated device did not answer");
        // Channel 1 at 100 V, channel 2 off, channel 3 at 0.1 V with a 75 A shunt.
        const QList<TChannelOption> options{{2, 0}, {2, 0}, {0, 75}};
        const Verified v = run(kLinkSetChannels, QVariant::fromValue(options));
        QVERIFY2(v.ok, qPrintable(v.text));
        QCOMPARE(v.text, QStringLiteral("Диапазоны каналов установлены успешно!"));
        const TDeviceIRState s = session->SharedDeviceIR()->snapshot();
        QCOMPARE(s.getModeMeasureIndex(0), 2);
        QCOMPARE(s.getModeMeasureIndex(1), 2);
        QCOMPARE(s.getModeMeasureIndex(2), 0);
        QCOMPARE(s.getShuntValue(), 75.0);
        // Labels follow the live values, which may arrive after the verdict, hence the waits.
        // rangeLabel() counts from 0, so 1 is channel 2.
        WAIT_COMPARE(controller().rangeLabel(1), QStringLiteral("Отключен"), 5000);
        WAIT_COMPARE(controller().rangeLabel(2), QStringLiteral("Шунт 75.0 А"), 5000);
        // Back to channel 3 at 1 V: the shunt no longer counts.
        const Verified back =
            run(kLinkSetChannels, QVariant::fromValue(QList<TChannelOption>{{0, 0}, {0, 0}, {1, 0}}));
        QVERIFY2(back.ok, qPrintable(back.text));
        QCOMPARE(session->SharedDeviceIR()->snapshot().getModeMeasureIndex(2), 1);
    }

    // A recording starts as described, shows on the strip, refuses a memory clear, and stops.
    void recordingStartsIsShownAndStops()
    {
        QVERIFY2(open(), "the emulated device did not answer");
        // Two minutes ahead, so the recording is still only programmed while the test runs.
        const TObjectOptions options = recordingFromNow(120, 5);
        const Verified started = run(kLinkStartRecording, QVariant::fromValue(options));
        QVERIFY2(started.ok, qPrintable(started.text));
        QCOMPARE(started.text, QStringLiteral("Запись запущена успешно!"));
        const TDeviceIRState s = session->SharedDeviceIR()->snapshot();
        // The device state holds the parameters as text, so the times are compared in the form
        // getTimesStr() gives, and the period as "1000".
        QCOMPARE(s.FRecordParams.at(0), options.getTimesStr(0));
        QCOMPARE(s.FRecordParams.at(2), options.getTimesStr(2));
        QCOMPARE(s.FRecordParams.at(1), QStringLiteral("1000"));
        WAIT_VERIFY(controller().recording(), 5000);
        QVERIFY(!controller().recordStatusLine().isEmpty());

        // The device keeps a programmed recording's memory.
        const Verified cleared = run(kLinkMemoryClear);
        QVERIFY(!cleared.ok);
        QCOMPARE(cleared.text, QStringLiteral("Не удалось очистить память!"));

        // The refused clear came as a verdict and left failures empty, so run() can wait normally
        // here.
        const Verified stopped = run(kLinkStopRecording);
        QVERIFY2(stopped.ok, qPrintable(stopped.text));
        QCOMPARE(stopped.text, QStringLiteral("Запись остановлена успешно!"));
        WAIT_VERIFY(!controller().recording(), 5000);

        // The same request as before the stop; its success now shows that the programmed recording
        // was what blocked it.
        const Verified clearedNow = run(kLinkMemoryClear);
        QVERIFY2(clearedNow.ok, qPrintable(clearedNow.text));
        QCOMPARE(session->SharedDeviceIR()->snapshot().getMemoryAlloc(), 0);
    }

    // A start the device does not take (refused) is reported as not started.
    void refusedStartIsNotStarted()
    {
        QVERIFY2(open({QStringLiteral("--fault"), QStringLiteral("8:ignore")}),
                 "the emulated device did not answer");
        // The unanswered start must still end in a verdict with its own message, not in a request
        // failure.
        const Verified v = run(kLinkStartRecording, QVariant::fromValue(recordingFromNow(120, 5)));
        QVERIFY(!v.ok);
        QCOMPARE(v.text, QStringLiteral("Не удалось запустить запись!"));
        QVERIFY(!controller().recording());
    }

    // The clock is read, not taken from the last answer; a device that does not answer leaves it unknown.
    void clockCheckReadsTheClock()
    {
        QVERIFY2(open(), "the emulated device did not answer");
        // Starts false so that only the callback can make the check pass. The initial offset of -1
        // would itself satisfy the 3000 ms limit, so known is checked first.
        bool known = false;
        qint64 offset = -1;
        bool done = false;
        controller().checkClock([&](bool k, qint64 ms) {
            known = k;
            offset = ms;
            done = true;
        });
        WAIT_VERIFY(done, 10000);
        QVERIFY(known);
        QVERIFY2(std::abs(offset) < 3000, qPrintable(QString::number(offset)));

        // Replaces both the emulator and the session, so the intervals are set again on the new
        // controller.
        QVERIFY2(open({QStringLiteral("--fault"), QStringLiteral("3<:ignore")}),
                 "the emulated device did not answer");
        TDeviceLinkIntervals in = controller().DeviceUSB()->intervals();
        in.answerTimeoutMs = 300; // the clock is never answered: each attempt waits this long
        controller().DeviceUSB()->setIntervals(in);
        done = false;
        // Set to the opposite of the expected result, so a value left from the first half cannot
        // pass as an answer.
        known = true;
        controller().checkClock([&](bool k, qint64) {
            known = k;
            done = true;
        });
        WAIT_VERIFY(done, 15000);
        QVERIFY(!known);
    }
};

// Runs the tests under a QCoreApplication: signals and timers work, and no display is needed.
QTEST_GUILESS_MAIN(TestSettingsFlows)
#include "tst_settingsflows.moc"
