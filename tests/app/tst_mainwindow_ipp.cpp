// The main window's IPP panel against the emulated device: a whole cycle on the four values and their
// waiting marks, repeating a measurement (both answers of the question), answers of an older cycle, the
// recording of a finished cycle with its blinking button and the device's acknowledgement, the time
// points and the chart. Questions go through the scripted prompter and every dialog opened is closed
// by the test.

#include "AnsiCodec.h"
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "DeviceLinkController.h"
#include "EmulatorPort.h"
#include "FormChartIPPUnit.h"
#include "FormObjectOptionsIPPUnit.h"
#include "FormTempDotsUnit.h"
#include "FrameComUnit.h"
#include "IppPanelLogic.h"
#include "MainWidgets.h"
#include "SettingsStorage.h"
#include "TrayBalloon.h"
#include "UnitMain.h"
#include "support/EventWait.h"

#include <QChartView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QXYSeries>
#include <QtTest>

#include <memory>

namespace {

const QString kEmulator = QStringLiteral("EMULATOR");

template <class Fn> void onEmulator(Fn fn)
{
    EmulatorHost::instance()->run([&fn](DadoEmulator& e) { fn(e); });
}

// What the panel shows at one moment.
struct PanelView
{
    QStringList values;
    QList<bool> waiting;
    bool recordEnabled = false;
    bool chartVisible = false;
};

EmulatorOptions ippTiming(int firstMs, int stepMs)
{
    EmulatorOptions options;
    options.timing.ippFirstStepMs = firstMs;
    options.timing.ippStepMs = stepMs;
    options.timing.ippSeriesGapMs = 5;
    return options;
}

} // namespace

class TestMainWindowIpp : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_prompterScope;
    std::unique_ptr<TMainForm> form;
    QList<QByteArray> m_requests; // request frames the emulator took, in order (command byte first)
    QMetaObject::Connection m_requestTap;

    QStringList promptTexts() const
    {
        QStringList texts;
        for (const auto& q : m_prompter.asked())
            texts << q.text;
        return texts;
    }

    DeviceLinkController* controller() const { return form->activeFrame()->controller(); }
    std::shared_ptr<TModeIPP> model() const { return controller()->DeviceUSB()->DeviceIR()->getModeIPP(); }

    PanelView panel() const
    {
        PanelView v;
        for (int i = 0; i < 4; ++i) {
            v.values << form->LabelIPPValue.at(size_t(i))->text();
            v.waiting << form->LabelIPPTime.at(size_t(i))->isVisibleTo(form->GPIPP);
        }
        v.recordEnabled = form->ButtonRecordIPP->isEnabled();
        v.chartVisible = form->ButtonChartIPP->isVisibleTo(form->GPIPP);
        return v;
    }

    // The command bytes of the requests taken since the last clear ("B" start, "D" cancel, ...).
    QByteArray commands() const
    {
        QByteArray c;
        for (const QByteArray& r : m_requests)
            c += r.size() > 2 ? r.at(2) : '?';
        return c;
    }

    // A shown main window connected to the emulated device, switched to the IPP mode with the mode
    // button as a user does (which starts the first cycle).
    bool openForm(const EmulatorOptions& options)
    {
        onEmulator([&](DadoEmulator& e) { e.setOptions(options); });
        form = std::make_unique<TMainForm>();
        form->show();
        TFrameCom* frame = form->activeFrame();
        if (!frame)
            return false;
        frame->setPortLister([] { return QStringList{kEmulator}; });
        frame->controller()->setDetector([] { return kEmulator; });
        frame->controller()->setPauseScale(0.05);
        frame->ButtonDeviceConnect->click();
        // Connecting sets the voltage measurement once (the U/I timer's first tick) before anything else.
        if (!waitFor([this] { return form->ButtonModeWork->isEnabled() && form->TimerAmperTag == 0; }, 10000))
            return false;
        form->ButtonModeWork->click();
        return waitFor([this] { return form->GPIPP->isVisible(); }, 10000);
    }

    // Starts a cycle from the panel and waits until it is complete (time points and approximation in).
    bool runCycle()
    {
        form->ButtonIPPRepeatMeasures->click();
        return waitFor(
            [this] {
                const TModeIPPData d = model()->snapshot();
                return d.ippModeState == IPPModeState_Done && !d.listValues.isEmpty() &&
                       d.numberChart != TModeIPPData::UnknownChart && form->ButtonRecordIPP->isEnabled();
            },
            20000);
    }

    template <class Dialog> Dialog* waitDialog()
    {
        Dialog* dialog = nullptr;
        const bool shown = waitFor(
            [&] {
                dialog = form->findChild<Dialog*>();
                return dialog && dialog->isVisible();
            },
            10000);
        return shown ? dialog : nullptr;
    }

    static QStringList balloonTexts(const QSignalSpy& spy)
    {
        QStringList texts;
        for (const QList<QVariant>& args : spy)
            texts << args.at(1).toString();
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
        DadoEmulator::installPort(EmulatorOptions{});
        m_requestTap = connect(EmulatorHost::instance()->emulator(), &DadoEmulator::requestReceived, this,
                               [this](const QByteArray& request, bool crcOk) {
                                   if (crcOk)
                                       m_requests << request;
                               });
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path();
        folders.userConfigFolder = m_dir->path() + QStringLiteral("/user");
        TSettingsPaths::setFolders(folders);
        m_prompter.clear();
        m_requests.clear();
        onEmulator([](DadoEmulator& e) { e.state() = DadoDeviceState(); });
    }

    void cleanup()
    {
        form.reset();
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
        onEmulator([](DadoEmulator& e) { e.setOptions(EmulatorOptions{}); });
    }

    // The blend level steps 25, 50, 0 while the device records and rests at 0 otherwise; repeat asks
    // only while a measurement runs and refuses while the cycle is recorded.
    void panelRules()
    {
        using IppPanelLogic::nextBlendLevel;
        QList<int> levels;
        int level = 0;
        for (int i = 0; i < 5; ++i)
            levels << (level = nextBlendLevel(level, true));
        QCOMPARE(levels, (QList<int>{25, 50, 0, 25, 50}));
        QCOMPARE(nextBlendLevel(50, false), 0);
        QCOMPARE(nextBlendLevel(25, false), 0);

        using IppPanelLogic::RepeatAction;
        QCOMPARE(IppPanelLogic::repeatAction(false, IPPModeState_Recording), RepeatAction::Start);
        QCOMPARE(IppPanelLogic::repeatAction(true, IPPModeState_Recording), RepeatAction::RefuseRecording);
        QCOMPARE(IppPanelLogic::repeatAction(true, IPPModeState_Measuring), RepeatAction::AskRestart);
        for (TIPPModeState s : {IPPModeState_Canceled, IPPModeState_Done, IPPModeState_Unknown})
            QCOMPARE(IppPanelLogic::repeatAction(true, s), RepeatAction::Start);
        QCOMPARE(IppPanelLogic::restartQuestion(),
                 QStringLiteral("Продолжить текущее измерение или начать новое измерение?\r\n"
                                "(Да - начать новое измерение, Нет - продолжить)"));
    }

    // A whole cycle: each value appears with its unit, the marks go as the stages arrive (the first with
    // the second value, the others with the polarisation potential), then the record and chart buttons.
    void wholeCycleOnThePanel()
    {
        QVERIFY(openForm(ippTiming(200, 150)));
        // Switching to the IPP mode starts a cycle: wait until it is over, then watch a fresh one.
        WAIT_VERIFY(form->ButtonRecordIPP->isEnabled(), 20000);
        QList<PanelView> views;
        connect(controller(), &DeviceLinkController::ippStagesChanged, this, [&] {
            QMetaObject::invokeMethod(
                this, [&] { views << panel(); }, Qt::QueuedConnection);
        });
        form->ButtonIPPRepeatMeasures->click();
        WAIT_VERIFY(views.size() >= 4, 20000);

        const QString dash = QStringLiteral("-");
        QCOMPARE(views.at(0).values, (QStringList{QStringLiteral("-1.523 В"), dash, dash, dash}));
        QCOMPARE(views.at(0).waiting, (QList<bool>{true, true, true, true}));
        QVERIFY(!views.at(0).recordEnabled);
        QVERIFY(!views.at(0).chartVisible);
        QCOMPARE(views.at(1).values.mid(0, 2),
                 (QStringList{QStringLiteral("-1.523 В"), QStringLiteral("-1.498 В")}));
        QCOMPARE(views.at(1).waiting, (QList<bool>{false, true, true, true}));
        QCOMPARE(views.at(2).values.at(2), QStringLiteral("12.50 мА"));
        QCOMPARE(views.at(2).waiting, (QList<bool>{false, true, true, true}));
        QVERIFY(views.at(3).values.at(3).endsWith(QStringLiteral(" В")));
        QCOMPARE(views.at(3).waiting, (QList<bool>{false, false, false, false}));
        QVERIFY(views.at(3).recordEnabled);
        QVERIFY(views.at(3).chartVisible);
        // The repeat of a finished cycle starts afresh without cancelling.
        QVERIFY(commands().contains('B'));
        QVERIFY(!commands().contains('D'));
    }

    // A relay error of the switch-off is shown once in an error box, however many answers carry the
    // series.
    void relayErrorIsShownOnce()
    {
        EmulatorOptions options = ippTiming(100, 100);
        options.timing.ippSamplesPerPacket = 100; // the series in some thirty answers
        QVERIFY(openForm(options));
        onEmulator([](DadoEmulator& e) { e.state().ippSwitchOffField = QStringLiteral("[150]"); });
        m_prompter.clear();
        QVERIFY(runCycle());
        const QString error = QStringLiteral("Ошибка измерения поляризационного потенциала (ошибка реле).\r\n"
                                             "Обратитесь к производителю");
        WAIT_VERIFY(promptTexts().contains(error), 5000);
        QTest::qWait(300);
        QCOMPARE(promptTexts().count(error), 1);
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);

        // The next cycle reports its own error again.
        QVERIFY(runCycle());
        WAIT_COMPARE(promptTexts().count(error), 2, 5000);
    }

    // Repeat while a measurement runs: No keeps every value and sends nothing; Yes cancels, starts
    // afresh, and an answer of the cancelled cycle that still comes shows the stale marker.
    void repeatDuringAMeasurement()
    {
        QVERIFY(openForm(ippTiming(200, 700)));
        WAIT_VERIFY(!form->LabelIPPValue[0]->text().isEmpty() &&
                        form->LabelIPPValue[0]->text() != QStringLiteral("-"),
                    20000);
        QCOMPARE(model()->IPPModeState(), IPPModeState_Measuring);
        const int oldPacket = model()->numberReceivedPacket();
        const PanelView before = panel();

        m_requests.clear();
        m_prompter.queueAnswer(TMessageKinds::mrNo);
        form->ButtonIPPRepeatMeasures->click();
        QCOMPARE(promptTexts(), QStringList{IppPanelLogic::restartQuestion()});
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONQUESTION);
        QCOMPARE(panel().values, before.values);
        QCOMPARE(model()->IPPModeState(), IPPModeState_Measuring);
        QCOMPARE(model()->numberReceivedPacket(), oldPacket);
        QTest::qWait(200);
        QVERIFY2(!commands().contains('B') && !commands().contains('D'), commands().constData());

        m_prompter.queueAnswer(TMessageKinds::mrYes);
        form->ButtonIPPRepeatMeasures->click();
        WAIT_VERIFY(commands().contains('B'), 5000);
        QVERIFY2(commands().indexOf('D') >= 0 && commands().indexOf('D') < commands().indexOf('B'),
                 commands().constData());
        // The new cycle's first value arrives under a new packet number.
        WAIT_VERIFY(model()->numberReceivedPacket() != TModeIPPData::UnknownPacket &&
                        model()->numberReceivedPacket() != oldPacket,
                    20000);
        // A late answer of the cancelled cycle: its value is marked, never shown as a number.
        onEmulator([&](DadoEmulator& e) {
            Q_EMIT e.output(DadoEmulator::buildAnswer(
                'R', {QByteArray::number(oldPacket), "99.99", "2026", "12", "15", "10", "20", "30"}));
        });
        WAIT_COMPARE(form->LabelIPPValue[2]->text(), TModeIPP::staleMarker() + QStringLiteral(" мА"), 5000);
        QVERIFY(!form->LabelIPPValue[2]->text().contains(QStringLiteral("99.99")));
    }

    // A finished cycle is recorded: the clock is in step, the description dialog, then the button is
    // disabled and blinks until the device acknowledges, and the device holds a new IPP record.
    void recordingACycle()
    {
        EmulatorOptions options = ippTiming(100, 100);
        RequestFault slow;
        slow.request = "C";
        slow.kind = RequestFault::Kind::Delay;
        slow.delayMs = 1500;
        options.faults.requestFaults << slow;
        QVERIFY(openForm(options));
        QVERIFY(runCycle());
        int filesBefore = 0;
        onEmulator([&](DadoEmulator& e) { filesBefore = int(e.files().size()); });
        QSignalSpy balloons(form->trayNotifier(), &TTrayNotifier::balloonShown);

        form->ButtonRecordIPP->click();
        auto* dialog = waitDialog<TFormObjectOptionsIPP>();
        QVERIFY(dialog);
        QVERIFY(promptTexts().isEmpty()); // the clock was in step: no question
        QVERIFY(dialog->lenMeasures > 0);
        dialog->Memo1->setPlainText(QStringLiteral("Опора 12"));
        dialog->Memo2->setPlainText(QStringLiteral("КИП 3"));
        dialog->ButtonOK->click();

        WAIT_VERIFY(!form->ButtonRecordIPP->isEnabled(), 5000);
        QSet<int> levels;
        WAIT_VERIFY((levels << form->ButtonRecordIPP->property("blendLevel").toInt(),
                     levels.contains(25) && levels.contains(50)),
                    5000);
        WAIT_VERIFY(form->ButtonRecordIPP->isEnabled(), 15000);
        QCOMPARE(model()->IPPModeState(), IPPModeState_Done);
        WAIT_COMPARE(form->ButtonRecordIPP->property("blendLevel").toInt(), 0, 2000);
        WAIT_VERIFY(balloonTexts(balloons).contains(QStringLiteral("Измерения ИПП записаны успешно!")), 5000);
        int filesAfter = 0;
        onEmulator([&](DadoEmulator& e) { filesAfter = int(e.files().size()); });
        QCOMPARE(filesAfter, filesBefore + 1);
        // The request carried the two remarks.
        QByteArray record;
        for (const QByteArray& r : m_requests)
            if (r.size() > 2 && r.at(2) == 'C')
                record = r;
        QVERIFY(record.contains(AnsiCodec::fromUnicode(QStringLiteral("Опора 12"))));
        QVERIFY(record.contains(AnsiCodec::fromUnicode(QStringLiteral("КИП 3"))));
    }

    // Repeat and the time points are refused while the device records the cycle.
    void refusalsWhileRecording()
    {
        EmulatorOptions options = ippTiming(100, 100);
        RequestFault slow;
        slow.request = "C";
        slow.kind = RequestFault::Kind::Delay;
        slow.delayMs = 500; // the clicks below come at once: the state is Recording from the request on
        options.faults.requestFaults << slow;
        QVERIFY(openForm(options));
        QVERIFY(runCycle());
        form->ButtonRecordIPP->click();
        auto* dialog = waitDialog<TFormObjectOptionsIPP>();
        QVERIFY(dialog);
        dialog->Memo1->setPlainText(QStringLiteral("Опора"));
        dialog->ButtonOK->click();
        WAIT_VERIFY(model()->IPPModeState() == IPPModeState_Recording, 5000);
        m_requests.clear();
        m_prompter.clear();
        form->ButtonIPPRepeatMeasures->click();
        form->ButtonTempDots->click();
        QCOMPARE(promptTexts(),
                 (QStringList{IppPanelLogic::recordingRefusal(), IppPanelLogic::recordingRefusal()}));
        QVERIFY(!form->findChild<TFormTempDots*>());
        WAIT_VERIFY(form->ButtonRecordIPP->isEnabled(), 15000);
        QVERIFY2(!commands().contains('B') && !commands().contains('3'), commands().constData());
    }

    // The time points: read from the device into the dialog, a value not a multiple of 50 refused, the
    // new points written and read back.
    void timePointsAreReadEditedAndWritten()
    {
        QVERIFY(openForm(ippTiming(100, 100)));
        QSignalSpy balloons(form->trayNotifier(), &TTrayNotifier::balloonShown);
        form->ButtonTempDots->click();
        auto* dialog = waitDialog<TFormTempDots>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), form->ButtonTempDots->text());
        const QList<qint32> deviceDots = DadoDeviceState().tempDots;
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(dialog->upp_value.at(size_t(i))->value(), deviceDots.at(i));
            QCOMPARE(dialog->upp_name.at(size_t(i))->text(), QStringLiteral("Uпп[%1]").arg(deviceDots.at(i)));
        }
        QVERIFY(balloonTexts(balloons).contains(IppPanelLogic::tempDotsBalloon()));

        dialog->upp_value.at(2)->setValue(125);
        dialog->accept();
        QCOMPARE(promptTexts(), QStringList{QStringLiteral("Значение должно быть кратно 50!")});
        QVERIFY(dialog->isVisible());
        const QList<int> wanted{50, 100, 250, 300, 800, 1000};
        for (int i = 0; i < 6; ++i)
            dialog->upp_value.at(size_t(i))->setValue(wanted.at(i));
        dialog->accept();
        WAIT_VERIFY(balloonTexts(balloons).contains(QStringLiteral("Временные точки установлены успешно!")),
                    10000);
        QList<qint32> held;
        onEmulator([&](DadoEmulator& e) { held = e.state().tempDots; });
        QCOMPARE(held, wanted);
        QCOMPARE(form->SharedDeviceIR()->snapshot().FTempDots, wanted);
    }

    // The chart window opens on the cycle the panel shows, with both series.
    void chartShowsTheCycle()
    {
        QVERIFY(openForm(ippTiming(100, 100)));
        QVERIFY(runCycle());
        QVERIFY(form->ButtonChartIPP->isVisible());
        form->ButtonChartIPP->click();
        auto* chart = waitDialog<TFormChartIPP>();
        QVERIFY(chart);
        QCOMPARE(chart->windowTitle(), QStringLiteral("График ИПП"));
        QCOMPARE(chart->ModeIPP, form->LastModeIPP);
        const QList<QAbstractSeries*> series = chart->Chart1->chart()->series();
        QCOMPARE(series.size(), 2);
        for (QAbstractSeries* s : series)
            QVERIFY(qobject_cast<QXYSeries*>(s) && qobject_cast<QXYSeries*>(s)->count() > 0);
        chart->reject();
        WAIT_VERIFY(!form->findChild<TFormChartIPP*>(), 5000);
    }
};

QTEST_MAIN(TestMainWindowIpp)
#include "tst_mainwindow_ipp.moc"
