// The main window against the emulated device: connection, live values, recording, the stop-then-open
// flow, status bar clicks and colours, the debug log and the enabling rules.

#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "EmulatorPort.h"
#include "FormBackupUnit.h"
#include "FormCAUSBUnit.h"
#include "FormFileListUnit.h"
#include "FormFirmwareUpdateUnit.h"
#include "FormTEUSBUnit.h"
#include "FrameComUnit.h"
#include "LinkErrorBox.h"
#include "MainWidgets.h"
#include "MemoLog.h"
#include "SettingsStorage.h"
#include "StatusBarPanels.h"
#include "TrayBalloon.h"
#include "UnitAbout.h"
#include "UnitDataModule.h"
#include "UnitMain.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The port name that both the port list and the detector hand out. It also appears in the link
// state texts that the tests compare.
const QString kEmulator = QStringLiteral("EMULATOR");

// Puts the emulated device back into its default state with the given working mode; mode 1 is the
// one the window captions as "Регистратор". Only the state is replaced here, so a test that sets
// faults or unplugs the device has to undo that itself.
void resetEmulator(int modeWork = 1)
{
    EmulatorHost::instance()->run([modeWork](DadoEmulator& e) {
        // The whole state is assigned first, since doing it after the mode would overwrite the
        // mode again.
        e.state() = DadoDeviceState();
        e.state().modeWork = modeWork;
    });
}

// Reduces the recorded prompts to their texts, in the order they were asked, so a test can look
// for one message or compare the whole sequence.
QStringList promptTexts(const ScriptedPrompter& prompter)
{
    QStringList texts;
    for (const auto& q : prompter.asked())
        texts << q.text;
    return texts;
}

} // namespace

// Each test builds its own window, while the emulated port and the prompter serve the whole run.
// The usual path is makeForm, then connectForm, then waits on widgets or session state, because
// the device answers while the event loop runs. init and cleanup run around every data row as
// well, so rows do not see each other's settings, prompts or device state.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before the scope that points to it. Members are destroyed in reverse order, so the
    // prompter outlives its scope.
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_prompterScope;

    // A shown main window whose frame reaches the emulated device.
    std::unique_ptr<TMainForm> makeForm()
    {
        auto form = std::make_unique<TMainForm>();
        form->show();
        // A window without a frame is returned as it is, and callers that need the frame check for
        // it themselves.
        TFrameCom* frame = form->activeFrame();
        if (frame) {
            // The list and the detector are both replaced, so the emulator is found whether the
            // port is picked from the list or by detection.
            frame->setPortLister([] { return QStringList{kEmulator}; });
            frame->controller()->setDetector([] { return kEmulator; });
        }
        return form;
    }

    // Connects through the frame's button and waits for the first values.
    static bool connectForm(TMainForm& form)
    {
        // The Qt Test check macros return without a value and cannot be used in a function
        // returning bool. The helper therefore reports the outcome and the caller wraps it in
        // QVERIFY.
        TFrameCom* frame = form.activeFrame();
        if (!frame)
            return false;
        frame->ButtonDeviceConnect->click();
        // The first channel's label is empty until a value arrives, so its text is the sign that
        // measuring has begun. The status bar may still be filling at that point, which is why
        // many tests wait for panel 5 as well.
        return waitFor([&] { return !form.LabelValueCH[0]->text().isEmpty(); }, 10000);
    }

private Q_SLOTS:
    // Runs once before all tests. The prompter has to be in place before any window can ask
    // something, or a real dialog would block the run.
    void initTestCase()
    {
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
        EmulatorOptions options;
        // With steps of 150 ms the stages of the IPP measurement stay far enough apart to be
        // observed, and the whole cycle still fits into the 10 second waits.
        options.timing.ippFirstStepMs = 150;
        options.timing.ippStepMs = 150;
        DadoEmulator::installPort(options);
    }

    // Runs before every test and data row, ahead of any window, so that the window reads its
    // settings from an empty folder.
    void init()
    {
        // The new folder is created before the assignment deletes the previous one, so two
        // consecutive tests never share a path.
        m_dir = std::make_unique<QTemporaryDir>();
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path();
        folders.userConfigFolder = m_dir->path() + QStringLiteral("/user");
        TSettingsPaths::setFolders(folders);
        // Several tests assert that a certain message was not shown or count the boxes, so prompts
        // from an earlier test must not be left in the record.
        m_prompter.clear();
        resetEmulator();
    }

    // Qt Test calls this after a failed test too, so the folder settings never keep pointing at a
    // test's temporary folder.
    void cleanup() { TSettingsPaths::setFolders(TRDX::ConfigFolders()); }

    void startsOnTheUsbPageDisconnected()
    {
        auto form = makeForm();
        QVERIFY(form->windowTitle().startsWith(QStringLiteral("ROZU «Zorivurid» (64-bit)")));
        QVERIFY(form->minimumSize() == QSize(1024, 768));
        QCOMPARE(form->PageControl2->currentWidget(), form->TabSheetUSB);
        QVERIFY(form->activeFrame());
        QVERIFY(!form->ButtonBluetooth->isVisible());
        // The USB button is checked but disabled: it marks the current connection type and cannot
        // be clicked again.
        QVERIFY(!form->ButtonUSB->isEnabled());
        QVERIFY(form->ButtonUSB->isChecked());

        QStringList tabs;
        // Hidden tabs keep their place in the page control, so the visible ones have to be
        // filtered out before the captions are compared.
        for (int i = 0; i < form->PageControl1->count(); ++i) {
            if (form->PageControl1->isTabVisible(i))
                tabs << form->PageControl1->tabText(i);
        }
        QCOMPARE(tabs, (QStringList{QStringLiteral("Главная"), QStringLiteral("Инструменты"),
                                    QStringLiteral("Сеть"), QStringLiteral("Вид"),
                                    QStringLiteral("Разработчик"), QStringLiteral("Справка")}));

        // Sweeps the tool buttons instead of naming each, so a newly added one is held to the rule
        // too: without a device it must be disabled unless it is in the list below. Buttons of the
        // IPP group and the two named ones are left out of the sweep.
        for (auto* button : form->findChildren<QToolButton*>()) {
            if (!button->objectName().startsWith(QStringLiteral("Button")) ||
                button->parentWidget() == form->GPIPP || button == form->ButtonChartIPP ||
                button == form->ButtonRecordOption)
                continue;
            const bool alwaysOn =
                QStringList{QStringLiteral("ButtonProxy"),           QStringLiteral("ButtonAbout"),
                            QStringLiteral("ButtonExeUpdate"),       QStringLiteral("ButtonBluetooth"),
                            QStringLiteral("ButtonValuesCsvFolder"), QStringLiteral("ButtonTrafficCapture"),
                            QStringLiteral("ButtonTrafficReplay")}
                    .contains(button->objectName());
            // The USB button passes whatever its state, as it has been checked on its own above.
            QVERIFY2(button->isEnabled() == alwaysOn || button == form->ButtonUSB,
                     qPrintable(button->objectName()));
        }
        QVERIFY(!form->PanelValue->isVisible());
        QVERIFY(!form->PanelModeWork->isVisible());
        // Asked relative to its page, because the tools page is not the current one and isVisible
        // would be false for everything on it.
        QVERIFY(!form->PanelTempDots->isVisibleTo(form->TabSheetTools));
        // No page ends in a separator line left over from a hidden group.
        for (QWidget* page : {form->TabSheetMain, form->TabSheetTools, form->TabSheetDeveloper}) {
            // Follows the layout order and remembers the last widget that would show. Layout items
            // without a widget, such as stretches, are skipped.
            QWidget* last = nullptr;
            for (int i = 0; i < page->layout()->count(); ++i) {
                QWidget* w = page->layout()->itemAt(i)->widget();
                if (w && w->isVisibleTo(page))
                    last = w;
            }
            // Labels are frames too, so the cast alone does not identify a separator; the vertical
            // line shape does. If the page shows nothing, the cast gives null and the check
            // passes.
            const auto* line = qobject_cast<QFrame*>(last);
            QVERIFY2(!line || line->frameShape() != QFrame::VLine, qPrintable(page->objectName()));
        }
        QVERIFY(!form->MemoLog->isVisible());
    }

    // Connecting fills the status bar and the channels and applies the enabling rules; disconnecting
    // takes them back.
    void connectAndDisconnect()
    {
        auto form = makeForm();
        TFrameCom* frame = form->activeFrame();
        QVERIFY(frame);
        QVERIFY(connectForm(*form));
        QCOMPARE(frame->ButtonDeviceConnect->text(), QStringLiteral("Отключиться"));
        // The port choice is locked while the link is up and must be released again on
        // disconnecting.
        QVERIFY(!frame->TopPanel->isEnabled());
        QVERIFY(form->PanelValue->isVisible());
        for (QToolButton* b : {form->ButtonAKBDevice, form->ButtonMemoryState, form->ButtonVersion,
                               form->ButtonTimeSynch, form->ButtonFileList, form->ButtonFirmwareUpdate,
                               form->ButtonTimeOutOFF, form->ButtonModeU, form->ButtonRecord})
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));

        // The battery, memory and version data are asked for separately and may arrive in any
        // order, so all three panels are awaited. Panels 3, 4 and 5 belong to the same version
        // request, so panel 5 stands for the other two.
        WAIT_VERIFY(!form->StatusBar1->panelText(0).isEmpty() && !form->StatusBar1->panelText(1).isEmpty() &&
                        !form->StatusBar1->panelText(5).isEmpty(),
                    10000);
        QCOMPARE(form->StatusBar1->panelText(0), QStringLiteral("96%"));
        QVERIFY(form->StatusBar1->panelText(1).endsWith(u'%'));
        QVERIFY(form->StatusBar1->panelText(2).startsWith(QStringLiteral("Время на приборе: ")));
        QCOMPARE(form->StatusBar1->panelText(3), QStringLiteral("Серийный номер: 2417"));
        QCOMPARE(form->StatusBar1->panelText(4), QStringLiteral("Дата производства: 05.2024"));
        QCOMPARE(form->StatusBar1->panelText(5), QStringLiteral("Версия прошивки: 02.10"));
        for (int ch = 0; ch < 3; ++ch) {
            QVERIFY(!form->LabelRangeCH[size_t(ch)]->text().isEmpty());
            QVERIFY(!form->LabelValueCH[size_t(ch)]->text().isEmpty());
        }

        // The working mode is awaited separately, since filled status panels do not prove that it
        // has been read.
        WAIT_COMPARE(form->ButtonModeWork->text(), QStringLiteral("Регистратор"), 5000);
        QCOMPARE(form->ButtonModeWorkGeneral->text(), QStringLiteral("Регистратор"));
        QVERIFY(form->ButtonModeWork->isEnabled());
        QVERIFY(form->PanelModeWork->isVisible());
        QVERIFY(form->GP->isVisible());
        // The two value groups exclude each other: the recorder mode shows GP, the IPP mode shows
        // GPIPP.
        QVERIFY(!form->GPIPP->isVisible());

        // Disconnecting takes effect within the click itself, so everything below is compared
        // without waiting.
        frame->ButtonDeviceConnect->click();
        QCOMPARE(frame->ButtonDeviceConnect->text(), QStringLiteral("Подключиться"));
        QVERIFY(frame->TopPanel->isEnabled());
        QVERIFY(!frame->controller()->DeviceUSB()->ComTask());
        QVERIFY(!form->PanelValue->isVisible());
        QVERIFY(!form->PanelModeWork->isVisible());
        for (QToolButton* b :
             {form->ButtonAKBDevice, form->ButtonRecord, form->ButtonFileList, form->ButtonModeWork,
              form->ButtonModeWorkGeneral, form->ButtonCalibration, form->ButtonFirmwareUpdateGeneral})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        // A timer left running would go on sending the measuring mode to a closed link.
        QVERIFY(!form->TimerAmper->isActive());
    }

    // A live value repaints without laying the window out again; only a text wider than any before
    // asks for room.
    void valueLabelRelayoutsOnlyWhenWider()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new TValueLabel(&window);
        layout->addWidget(label);
        window.show();
        // The window has to be on screen first, so that the layout work of showing it is not
        // counted later.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // This text sets the width that the later ones are measured against, and its own layout
        // request is processed before counting starts.
        label->setText(QStringLiteral("-1.171 В"));
        QCoreApplication::processEvents();
        const QSize hint = label->sizeHint();
        QVERIFY(hint.width() >= label->fontMetrics().horizontalAdvance(QStringLiteral("-1.171 В")));

        // Counts the layout requests that reach the window. Returning false lets each event go on,
        // so the window still lays itself out as usual.
        struct LayoutRequests : QObject
        {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::LayoutRequest)
                    ++count;
                return false;
            }
        } requests;
        // Installed only after the first text has settled. A label that wants more room posts the
        // request to its parent, so the filter belongs on the window and not on the label.
        window.installEventFilter(&requests);
        // None of these may ask for more room than the first text, and the empty one checks that
        // the label does not shrink either.
        for (const char* text : {"-1.172 В", "-1.173 В", "+0.1 В", ""})
            label->setText(QString::fromUtf8(text));
        QCoreApplication::processEvents();
        QCOMPARE(requests.count, 0);
        // The hint keeps the widest size seen so far. Giving the room back would make the window
        // jump with every shorter value.
        QCOMPARE(label->sizeHint(), hint);
        QCOMPARE(label->text(), QString());
        label->setText(QStringLiteral("-1234.567 мВ"));
        QCoreApplication::processEvents();
        // A single wider text leads to a single layout pass.
        QCOMPARE(requests.count, 1);
        QVERIFY(label->sizeHint().width() > hint.width());
        // Old values are drawn in their own colour.
        label->setTextColor(Qt::gray);
        QCOMPARE(label->textColor(), QColor(Qt::gray));
        // Grabbing forces a real paint with the new colour, so the drawing code is run and not
        // just the property.
        QVERIFY(!label->grab().isNull());
    }

    // An error raised while a link error box is open (the link ends while a request's failure is shown)
    // waits for that box instead of opening on top of it; the same text is not shown twice.
    void linkErrorBoxesOneAtATime()
    {
        // Stands in for a modal box whose event loop delivers further errors while it is open. It
        // measures how many boxes are open at the same moment.
        struct NestingPrompter : ScriptedPrompter
        {
            // The number of boxes open now; the member after it keeps the highest value reached.
            // If errors opened on top of each other, that value would be 2 or more.
            int depth = 0;
            int deepest = 0;
            std::function<void()> whileOpen;
            int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                              TMessageKinds::TMessageButton buttons,
                              TMessageKinds::TMessageLanguage language) override
            {
                deepest = std::max(deepest, ++depth);
                // The callback is emptied before it is called, so it runs for the first box only
                // and not again for the boxes that were waiting.
                if (auto fn = std::exchange(whileOpen, {}))
                    fn(); // what the event loop of a modal box would deliver meanwhile
                // The box is recorded after the nested calls have returned. Had one of them opened
                // its own box, "second" would stand before "first" in the list.
                const int answer = ScriptedPrompter::messageDialog(text, icon, buttons, language);
                --depth;
                return answer;
            }
        } prompter;
        // Takes the place of the shared prompter for this test, so these boxes are not recorded in
        // m_prompter.
        const PrompterScope scope(&prompter);
        prompter.whileOpen = [] {
            LinkErrorBox::show(QStringLiteral("second"));
            LinkErrorBox::show(QStringLiteral("first"));  // the one being shown
            LinkErrorBox::show(QStringLiteral("second")); // already waiting
            LinkErrorBox::show(QStringLiteral("third"));
        };
        // The call returns after the waiting boxes have been shown as well, so the list is
        // complete on the next line. Of the five errors raised, three texts remain, because the
        // two repeats are dropped.
        LinkErrorBox::show(QStringLiteral("first"));
        QCOMPARE(prompter.deepest, 1);
        QCOMPARE(promptTexts(prompter),
                 (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
        for (const auto& q : prompter.asked())
            QCOMPARE(q.icon, TRDX::ICONERROR);
        // Once closed, the next error opens a box again.
        LinkErrorBox::show(QStringLiteral("first"));
        // Three boxes from the first round plus this one: a text counts as a repeat only while it
        // is shown or waiting.
        QCOMPARE(prompter.asked().size(), 4);
    }

    // However the link ends, nothing is left looking live: the status panels are greyed, the values
    // hidden, the indicator says why and when the device last answered; one error box per failure.
    // A new link starts from empty panels and fills only from its own answers.
    void linkEndsNothingLooksLive_data()
    {
        // The first column selects how the link is ended. The second is a part of the expected
        // error text and is empty for a normal disconnect, which must show no error at all.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::newRow("disconnect") << "disconnect" << QString();
        QTest::newRow("time-out") << "silence" << QStringLiteral("Прибор не отвечает");
        QTest::newRow("unplug") << "unplug" << QStringLiteral("прибор отключён");
    }

    void linkEndsNothingLooksLive()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        auto form = makeForm();
        TFrameCom* frame = form->activeFrame();
        // Set between creating the window and connecting, so the link runs with these intervals
        // from its start.
        form->session()->device()->setIntervals({700, 700, 60000});
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->StatusBar1->panelText(3), QStringLiteral("Серийный номер: 2417"), 10000);
        QCOMPARE(form->session()->state(), DeviceSession::State::Connected);
        QVERIFY(!form->StatusBar1->isStale());
        QVERIFY(!form->LabelStale->isVisible());
        // The same state is shown in two places: the window's indicator carries it in the tool
        // tip, the frame's label as plain text.
        QVERIFY(form->LabelLinkState->toolTip().startsWith(QStringLiteral("На связи (EMULATOR, № 2417)")));
        QCOMPARE(frame->LabelLinkState->text(), QStringLiteral("На связи (EMULATOR, № 2417)"));

        if (how == QLatin1String("disconnect"))
            frame->ButtonDeviceConnect->click();
        else if (how == QLatin1String("silence"))
            EmulatorHost::instance()->run([](DadoEmulator& e) {
                // Setting the flag and applying the faults happen in one call on the emulator, so
                // no request is handled between the two.
                e.faults().silent = true;
                e.applyFaults();
            });
        else
            EmulatorHost::instance()->setPluggedIn(false);
        // After the button the link is already down; after silence or unplugging the window has to
        // notice it first, so this one wait serves all three rows.
        WAIT_VERIFY(!frame->isConnected(), 10000);
        QCOMPARE(form->session()->state(),
                 error.isEmpty() ? DeviceSession::State::Disconnected : DeviceSession::State::Error);
        QVERIFY(form->StatusBar1->isStale());
        QCOMPARE(form->StatusBar1->panelText(3), QStringLiteral("Серийный номер: 2417")); // kept, greyed
        QVERIFY(!form->PanelValue->isVisible());
        QVERIFY2(
            form->LabelLinkState->toolTip().contains(error.isEmpty() ? QStringLiteral("Нет связи") : error),
            qPrintable(form->LabelLinkState->toolTip()));
        QVERIFY(form->LabelLinkState->accessibleName().contains(QStringLiteral("последний ответ в")));
        const QString said = frame->LabelLinkState->text();
        // For the normal disconnect the error is empty, and since every text contains the empty
        // string, the middle condition then says nothing.
        QVERIFY2(
            said.startsWith(error.isEmpty() ? QStringLiteral("Нет связи") : QStringLiteral("Ошибка (")) &&
                said.contains(error) && said.contains(QStringLiteral("последний ответ в")),
            qPrintable(said));
        // Leaves time for a second box to turn up. Without the pause a duplicate that comes a
        // little later would go unnoticed.
        QTest::qWait(300);
        QStringList boxes;
        // Only error boxes are counted, so other prompts do not disturb the result.
        for (const auto& q : m_prompter.asked()) {
            if (q.icon == TRDX::ICONERROR)
                boxes << q.text;
        }
        QCOMPARE(boxes.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QVERIFY2(boxes.first().startsWith(QStringLiteral("Произошла ошибка:\n")) &&
                         boxes.first().contains(error),
                     qPrintable(boxes.first()));

        // Both causes are undone whatever the row was. The reconnect below needs a device that
        // answers, and init does not reset the plug or the faults.
        EmulatorHost::instance()->setPluggedIn(true);
        EmulatorHost::instance()->run([](DadoEmulator& e) {
            e.faults().silent = false;
            e.applyFaults();
        });
        frame->ButtonDeviceConnect->click();
        // Nothing of the previous link: empty and greyed until this link's own answers arrive.
        QCOMPARE(form->session()->state(), DeviceSession::State::Connecting);
        QVERIFY(frame->LabelLinkState->text().startsWith(QStringLiteral("Подключение…")));
        // Checked straight after the click, before the event loop can deliver an answer. A wait in
        // between would let the new link fill the panels and hide values left over from the old
        // one.
        for (int i = 0; i < form->StatusBar1->panelCount(); ++i)
            QVERIFY2(form->StatusBar1->panelText(i).isEmpty(), qPrintable(form->StatusBar1->panelText(i)));
        for (const TValueLabel* label : form->LabelValueCH)
            QVERIFY(label->text().isEmpty());
        QVERIFY(form->StatusBar1->isStale());
        QVERIFY(form->LabelStale->isVisible());
        // The first value of the new link is what turns the window live again: the session is
        // connected and the stale marks are gone together with it.
        WAIT_VERIFY(!form->LabelValueCH[0]->text().isEmpty(), 10000);
        QCOMPARE(form->session()->state(), DeviceSession::State::Connected);
        QVERIFY(!form->StatusBar1->isStale());
        QVERIFY(!form->LabelStale->isVisible());
        frame->ButtonDeviceConnect->click();
    }

    // Switching to the IPP mode shows the IPP values; their waiting marks follow the measurement's stages.
    void ippModeShowsTheIppValues()
    {
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->ButtonModeWork->text(), QStringLiteral("Регистратор"), 10000);
        // Connecting sends the voltage mode once, which puts the device in the recorder mode; switch after
        // it.
        WAIT_COMPARE(form->TimerAmperTag, 0, 5000);
        // Mode 4 is the one that the window captions as "ИПП".
        form->SendDeviceLink(kLinkSetModeWork, 4);
        WAIT_COMPARE(form->ButtonModeWork->text(), QStringLiteral("ИПП"), 10000);
        QCOMPARE(form->ButtonModeWorkGeneral->text(), QStringLiteral("ИПП"));
        QVERIFY(!form->GP->isVisible());
        QVERIFY(form->GPIPP->isVisible());
        // The general record button is off in this mode, while the button that switches the mode
        // stays usable so that the user can get back.
        QVERIFY(!form->ButtonRecord->isEnabled());
        QVERIFY(form->ButtonModeWork->isEnabled());

        // The first value arrives while the later ones are still awaited.
        WAIT_VERIFY(!form->LabelIPPValue[0]->text().isEmpty(), 10000);
        // The first value is there, yet the mark of the last one still shows. This relies on the
        // steps set in initTestCase being long enough to look in between.
        QVERIFY(form->LabelIPPTime[3]->isVisible());
        QVERIFY(!form->ButtonChartIPP->isVisible());
        // The polarisation potential completes the cycle.
        WAIT_VERIFY(form->ButtonChartIPP->isVisible(), 10000);
        // A mark goes away when its value has come, so after a full cycle none may be left.
        for (TClockMark* mark : form->LabelIPPTime)
            QVERIFY(!mark->isVisible());
        QVERIFY(form->ButtonRecordIPP->isEnabled());
        QVERIFY(form->LastModeIPP);
        // The last value is a potential, so it must carry the unit for volts.
        QVERIFY(form->LabelIPPValue[3]->text().endsWith(QStringLiteral(" В")));
        form->activeFrame()->ButtonDeviceConnect->click();
    }

    void recordingDrivesTheButtonAndTheStrip()
    {
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        QCOMPARE(form->ButtonRecord->text(), QStringLiteral("Начать запись"));
        QVERIFY(!form->PanelRecord->isVisible());

        TObjectOptions options;
        options.setRemark0(QStringLiteral("Объект"));
        options.setPeriod(1000);
        // The start lies a minute back, so the device records at once instead of waiting for the
        // time, and the end lies a day ahead, so the recording cannot finish by itself during the
        // test.
        options.setTimeStart(QDateTime::currentDateTime().addSecs(-60));
        options.setTimeEnd(QDateTime::currentDateTime().addDays(1));
        form->SendDeviceLink(kLinkStartRecording, QVariant::fromValue(options));
        // The caption is awaited because it follows the state reported by the device, not the
        // sending of the request.
        WAIT_COMPARE(form->ButtonRecord->text(), QStringLiteral("Остановить запись"), 10000);
        QVERIFY(form->PanelRecord->isVisible());
        WAIT_VERIFY(form->LabelRecord->text().startsWith(QStringLiteral("Идёт запись...")), 10000);
        // The label blinks while the device records.
        WAIT_VERIFY(!form->LabelRecord->isVisibleTo(form->PanelRecord), 5000);
        WAIT_VERIFY(form->LabelRecord->isVisibleTo(form->PanelRecord), 5000);
        // Memory is not known while the device records.
        WAIT_COMPARE(form->StatusBar1->panelText(1), QString(), 5000);
        // Production buttons stay off during a recording, also on the developer tab.
        form->PageControl1->setCurrentWidget(form->TabSheetDeveloper);
        // Gives the window's periodic work time to run on the new tab. A rule that wrongly enables
        // the button there would show up within this pause.
        QTest::qWait(600);
        QVERIFY(!form->ButtonCalibration->isEnabled());

        form->SendDeviceLink(kLinkStopRecording);
        WAIT_COMPARE(form->ButtonRecord->text(), QStringLiteral("Начать запись"), 10000);
        QVERIFY(!form->PanelRecord->isVisible());
        // The production buttons come back only after the end of the recording has been noticed,
        // so this is awaited and not compared at once.
        WAIT_VERIFY(form->ButtonCalibration->isEnabled(), 5000);
        form->activeFrame()->ButtonDeviceConnect->click();
    }

    // The check buttons lend the port to their windows (the device check, the measuring board and the
    // input board check); closing one gives the port back and the link comes back.
    void checkWindowsBorrowThePort_data()
    {
        // One row per button. The caption is the window's title and the owner is the name under
        // which the session lends the port; the measuring board row shows that the two may differ.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("file");
        QTest::newRow("device") << QStringLiteral("ButtonTest") << QStringLiteral("Калибровка")
                                << QStringLiteral("Калибровка") << QStringLiteral("DADO_check.json");
        QTest::newRow("measuring board")
            << QStringLiteral("ButtonBoard") << QStringLiteral("Проверка платы измерений")
            << QStringLiteral("Проверка платы") << QStringLiteral("DADO_board_check.json");
        QTest::newRow("input board") << QStringLiteral("ButtonInputBoard")
                                     << QStringLiteral("Проверка входной платы")
                                     << QStringLiteral("Проверка входной платы")
                                     << QStringLiteral("DADO_input_board_check.json");
    }

    void checkWindowsBorrowThePort()
    {
        QFETCH(QString, button);
        QFETCH(QString, caption);
        QFETCH(QString, owner);
        QFETCH(QString, file);
        // The window looks for its table in Templates under the program folder, which init has
        // pointed at this test's own folder. The file has to exist before the button is clicked.
        QFile table(m_dir->filePath(QStringLiteral("Templates/") + file));
        // Opening a file for writing does not create missing folders, so the path is made first.
        QVERIFY(QDir().mkpath(QFileInfo(table).absolutePath()));
        QVERIFY(table.open(QIODevice::WriteOnly));
        // A table with one column and no rows is enough for the window to accept its file and
        // start its timer.
        table.write("{\"headers\": [\"Канал\"], \"headersWidth\": [70], \"tables\": []}");
        // Closing writes the buffered text to disk; otherwise the window could read an empty file.
        table.close();
        auto form = makeForm();
        form->PageControl1->setCurrentWidget(form->TabSheetDeveloper);
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
        WAIT_VERIFY(!form->StatusBar1->panelText(5).isEmpty(), 10000);
        // Set up before the click, so that the signal cannot be missed.
        QSignalSpy opening(form.get(), &TMainForm::maintenanceWindowOpening);
        auto* target = form->findChild<QToolButton*>(button);
        QVERIFY(target);
        // Clicking a disabled button does nothing, so the test waits for the enabling rules first.
        WAIT_VERIFY(target->isEnabled(), 5000);
        target->click();
        // Filled in by the wait below, since the window appears only after the link has been
        // stopped and the port released.
        TFormTEUSB* window = nullptr;
        WAIT_VERIFY((window = form->findChild<TFormTEUSB*>()) && window->isVisible(), 10000);
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(opening.count(), 1);
        QCOMPARE(form->session()->state(), DeviceSession::State::Lent);
        QCOMPARE(form->session()->lentTo(), owner);
        QCOMPARE(window->currentPort(), kEmulator);
        WAIT_VERIFY(window->Timer1->isActive(), 5000); // the check file was found
        // Opening the window by its button must not start the check by itself.
        QVERIFY(!window->isRunning());
        QVERIFY(!promptTexts(m_prompter).contains(TMainForm::notAvailableText()));
        // Closing deletes the window some time later, so the pointer must not be used after this
        // line. The search by type below shows when it is gone.
        window->reject();
        WAIT_VERIFY(!form->findChild<TFormTEUSB*>(), 5000);
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
        WAIT_VERIFY(form->ButtonCalibration->isEnabled() && form->ButtonFirmwareUpdate->isEnabled(), 5000);
    }

    // Ctrl+Shift+F1: the memory dump window borrows the port of a live link and gives it back when it
    // closes, after which the link comes back; without a link it opens on its own.
    void memoryDumpBorrowsThePort()
    {
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
        form->activateWindow();
        // Keyboard shortcuts work only in the active window, so the key press has to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
        WAIT_VERIFY(form->findChild<TFormBackup*>() && form->findChild<TFormBackup*>()->isVisible(), 10000);
        QCOMPARE(form->session()->state(), DeviceSession::State::Lent);
        QCOMPARE(form->session()->lentTo(), QStringLiteral("Дамп памяти"));
        // While the port is lent, the indicator names the window that holds it, so the missing
        // live values are explained.
        QVERIFY(form->LabelLinkState->toolTip().contains(QStringLiteral("Порт передан окну «Дамп памяти»")));
        QVERIFY(!promptTexts(m_prompter).contains(TMainForm::notAvailableText()));
        TFormBackup* backup = form->findChild<TFormBackup*>();
        QVERIFY(backup);
        backup->reject();
        WAIT_VERIFY(!form->findChild<TFormBackup*>(), 5000);
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);

        // Without a link nothing is lent and the session stays as it was.
        form->activeFrame()->ButtonDeviceConnect->click();
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Disconnected, 5000);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
        WAIT_VERIFY(form->findChild<TFormBackup*>() && form->findChild<TFormBackup*>()->isVisible(), 5000);
        QCOMPARE(form->session()->state(), DeviceSession::State::Disconnected);
        // This is a second window, as the first one has been deleted, so it must be looked up
        // again.
        backup = form->findChild<TFormBackup*>();
        QVERIFY(backup);
        backup->reject();
        WAIT_VERIFY(!form->findChild<TFormBackup*>(), 5000);
        // Closing the window must not start a connection that the user had ended.
        QCOMPARE(form->session()->state(), DeviceSession::State::Disconnected);
    }

    // The firmware buttons lend the port to the firmware window (captioned with the running version);
    // closing it gives the port back and the link comes back.
    void firmwareWindowBorrowsThePort_data()
    {
        // Two buttons in different places lead to the same window, and both have to take the same
        // way through lending and return.
        QTest::addColumn<QString>("button");
        QTest::newRow("tools") << QStringLiteral("ButtonFirmwareUpdate");
        QTest::newRow("general") << QStringLiteral("ButtonFirmwareUpdateGeneral");
    }
    void firmwareWindowBorrowsThePort()
    {
        QFETCH(QString, button);
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
        // The window's caption contains the running version, so that has to be known before the
        // button is clicked.
        WAIT_VERIFY(!form->StatusBar1->panelText(5).isEmpty(), 10000);
        auto* target = form->findChild<QToolButton*>(button);
        QVERIFY(target);
        WAIT_VERIFY(target->isEnabled(), 5000);
        target->click();
        TFormFirmwareUpdate* window = nullptr;
        WAIT_VERIFY((window = form->findChild<TFormFirmwareUpdate*>()) && window->isVisible(), 10000);
        QCOMPARE(form->session()->state(), DeviceSession::State::Lent);
        QCOMPARE(form->session()->lentTo(), QStringLiteral("Прошивка"));
        QCOMPARE(window->windowTitle(),
                 TFormFirmwareUpdate::captionFor(form->SharedDeviceIR()->snapshot().FFirmwareDevice));
        // The comparison above would also hold if both sides lacked the version, so the version
        // itself is checked here.
        QVERIFY(window->windowTitle().contains(QStringLiteral("02.10")));
        QVERIFY(!promptTexts(m_prompter).contains(TMainForm::notAvailableText()));
        // Closed without flashing, the window gives the port back and the session connects again.
        window->reject();
        WAIT_VERIFY(!form->findChild<TFormFirmwareUpdate*>(), 5000);
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
    }

    // The calibration button lends the port to the calibration window, which takes it as its port and
    // the write-number button's caption; closing it gives the port back and the link comes back. A
    // window that closes asking for the device check leads to it once the link is back: the check window
    // opens to start at once (here it finds no check file and closes) and clears the flag as it goes.
    void calibrationWindowBorrowsThePort()
    {
        // Only the calibration layout is created. The check file is left out on purpose, so that
        // the device check started at the end reports it missing and closes by itself.
        QFile layout(m_dir->filePath(QStringLiteral("Templates/DADO_calibration.json")));
        QVERIFY(QDir().mkpath(QFileInfo(layout).absolutePath()));
        QVERIFY(layout.open(QIODevice::WriteOnly));
        layout.write("{\"headers\": [\"Канал\"], \"headersWidth\": [70], \"tables\": []}");
        layout.close();
        auto form = makeForm();
        form->PageControl1->setCurrentWidget(form->TabSheetDeveloper);
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
        WAIT_VERIFY(!form->StatusBar1->panelText(5).isEmpty(), 10000);
        TDataModule1 module;
        // Collects one entry per maintenance window opened: true only if it was the device check
        // and the automatic start was requested at that moment.
        QList<bool> autoStartWhenOpening;
        // The flag is sampled while the window is opening, because it is cleared again when the
        // check window goes and could not be seen afterwards.
        connect(form.get(), &TMainForm::maintenanceWindowOpening, this,
                [&](int tag) { autoStartWhenOpening << (tag == 1 && module.AutoStartTest); });
        // Both passes use the same window. The second one also proves that the link and the
        // buttons have fully recovered from the first.
        for (const bool checkAfter : {false, true}) {
            WAIT_VERIFY(form->ButtonCalibration->isEnabled(), 10000);
            // The records are cleared for each pass, so the comparisons below see only the windows
            // and messages of this one.
            m_prompter.clear();
            autoStartWhenOpening.clear();
            form->ButtonCalibration->click();
            TFormCAUSB* window = nullptr;
            WAIT_VERIFY((window = form->findChild<TFormCAUSB*>()) && window->isVisible(), 10000);
            QCOMPARE(form->session()->state(), DeviceSession::State::Lent);
            QCOMPARE(form->session()->lentTo(), QStringLiteral("Юстировка"));
            // The session lends the port by name only when it was chosen by hand; found by the device's
            // identity, the window finds it the same way.
            const DeviceLinkController* c = form->session()->controller();
            QCOMPARE(window->ExComPort, c->autoDetect() ? QString() : c->ComPort());
            QCOMPARE(window->currentPort(), kEmulator);
            // The calibration window refers to the button by its caption, so it is handed the text
            // that the main window really shows.
            QCOMPARE(window->WriteNumberCaption, form->ButtonWriteNumber->text());
            WAIT_VERIFY(window->Timer1->isActive(), 5000); // the layout file was found
            QVERIFY(!promptTexts(m_prompter).contains(TMainForm::notAvailableText()));
            if (checkAfter) {
                // Set before the window is accepted, because the main window acts on it once the
                // calibration window has closed.
                window->ForceStartChecked = true;
                window->accept();
            } else {
                window->reject();
            }
            WAIT_VERIFY(!form->findChild<TFormCAUSB*>(), 5000);
            WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
            // The expected message is built by the check window's own function for the path in
            // this test's folder, so the wording is not repeated here.
            const QString missing =
                TFormTEUSB::configMissingText(m_dir->path() + QStringLiteral("/Templates/DADO_check.json"));
            WAIT_COMPARE(promptTexts(m_prompter).contains(missing), checkAfter, 5000);
            // With the check requested two windows open in turn, the calibration giving false and
            // the check giving true. Without it there is only the first entry.
            QCOMPARE(autoStartWhenOpening, checkAfter ? (QList<bool>{false, true}) : (QList<bool>{false}));
            WAIT_VERIFY(!form->findChild<TFormTEUSB*>(), 5000);
            WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
            // A flag left set would start the next device check without being asked to.
            QVERIFY(!module.AutoStartTest);
            QVERIFY(!promptTexts(m_prompter).contains(TMainForm::notAvailableText()));
        }
    }

    // The file list button lends the port to the file list window; closing it brings the link back.
    void fileListBorrowsThePort()
    {
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
        WAIT_VERIFY(!form->StatusBar1->panelText(5).isEmpty(), 10000);
        // The emulated firmware is 02.10, above the required 2.04, and the device is not
        // recording, so the request is not refused.
        form->ButtonFileList->click();
        WAIT_VERIFY(form->findChild<TFormFileList*>() && form->findChild<TFormFileList*>()->isVisible(),
                    10000);
        QCOMPARE(form->session()->state(), DeviceSession::State::Lent);
        QCOMPARE(form->session()->lentTo(), QStringLiteral("Список файлов"));
        QVERIFY(!promptTexts(m_prompter).contains(TMainForm::notAvailableText()));
        // The window lists the device's files over the borrowed port.
        TFormFileList* list = form->findChild<TFormFileList*>();
        QVERIFY(list);
        // Rows can only come from the device, so this shows that the window really talks over the
        // port and has not merely been opened.
        WAIT_VERIFY(list->Table->rowCount() > 0, 10000);
        list->reject();
        WAIT_VERIFY(!form->findChild<TFormFileList*>(), 5000);
        WAIT_COMPARE(form->session()->state(), DeviceSession::State::Connected, 10000);
    }

    void portReleasedWithoutActionOpensNothing()
    {
        auto form = makeForm();
        QSignalSpy opening(form.get(), &TMainForm::maintenanceWindowOpening);
        // -1 means that no action is waiting for the port.
        QCOMPARE(form->TagAction, -1);
        // The reply is fed in directly, without a device. Since nothing is waiting for the port,
        // its release must neither open a window nor show a message.
        form->DeviceLinkReply(kReplyPortReleased, 0);
        QCOMPARE(opening.count(), 0);
        QVERIFY(m_prompter.asked().isEmpty());
    }

    // A click on a status panel asks for what it shows; right of the last panel acts on the last one.
    void statusBarClicks_data()
    {
        // The second column is the expected reply, with 0 for a panel that sends no request. Index
        // 6 does not exist in the bar and stands for the space to the right of it.
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("reply");
        QTest::newRow("battery") << 0 << kLinkAKBState;
        QTest::newRow("memory") << 1 << kLinkMemoryState;
        QTest::newRow("device time") << 2 << 0;
        QTest::newRow("serial number") << 3 << kLinkVersion;
        QTest::newRow("production date") << 4 << kLinkVersion;
        QTest::newRow("firmware") << 5 << kLinkVersion;
        QTest::newRow("past the last panel") << 6 << kLinkVersion;
    }

    void statusBarClicks()
    {
        QFETCH(int, panel);
        QFETCH(int, reply);
        auto form = makeForm();
        // The panels take 990 pixels together, so a width of 1280 leaves free space to the right
        // of the last one to click on.
        form->resize(1280, 800);
        QVERIFY(connectForm(*form));
        WAIT_VERIFY(!form->StatusBar1->panelText(5).isEmpty(), 10000);
        // Created after the panels are filled, so the answers that came with connecting are not
        // counted.
        QSignalSpy replies(form.get(), &TMainForm::replyReceived);
        TStatusBarPanels* bar = form->StatusBar1;
        const QList<int> widths = bar->panelWidths();
        int x = 0;
        // Adds up the widths of the panels to the left. The second condition stops the sum at the
        // end of the list for the row past the last panel.
        for (int i = 0; i < panel && i < widths.size(); ++i)
            x += widths.at(i);
        // Aims at the middle of the panel, or 5 pixels past the last one. For the battery, 130
        // pixels wide, that is x = 65; for index 6 it is 990 + 5 = 995.
        x = panel < widths.size() ? x + widths.at(panel) / 2 : x + 5;
        QVERIFY(x < bar->width());
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
        // That nothing is sent can only be seen by waiting a moment and finding no reply.
        if (reply == 0) {
            QTest::qWait(100);
            QCOMPARE(replies.count(), 0);
        } else {
            WAIT_COMPARE(replies.count(), 1, 5000);
            QCOMPARE(replies.first().first().toInt(), reply);
        }
        form->activeFrame()->ButtonDeviceConnect->click();
    }

    void statusBarHints()
    {
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        WAIT_VERIFY(!form->StatusBar1->panelText(1).isEmpty(), 10000);
        TStatusBarPanels* bar = form->StatusBar1;
        // 20 pixels from the left is inside the battery panel. The tool tip separates its lines
        // with a plain line feed, unlike the hint text from MainFormLogic, which uses carriage
        // return and line feed.
        QTest::mouseMove(bar, QPoint(20, bar->height() / 2));
        WAIT_VERIFY(
            bar->toolTip().startsWith(QStringLiteral("Источник питания: USB\nСостояние аккумулятора: ")),
            5000);
        QCOMPARE(bar->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseMove(bar, QPoint(bar->panelWidths().at(0) + 10, bar->height() / 2));
        WAIT_VERIFY(bar->toolTip().startsWith(QStringLiteral("Полный объем: ")), 5000);
        // Three pixels from the right edge the last panel still answers, so the hint is that of
        // the firmware version.
        QTest::mouseMove(bar, QPoint(bar->width() - 3, bar->height() / 2));
        WAIT_COMPARE(bar->toolTip(), QStringLiteral("Версия прошивки: 02.10"), 5000);
        // The hand is shown over the battery, while over the firmware version the cursor goes back
        // to the arrow.
        QCOMPARE(bar->cursor().shape(), Qt::ArrowCursor);
        form->activeFrame()->ButtonDeviceConnect->click();
    }

    void batteryAndMemoryColours_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("10") << 10 << QColor(Qt::red);
        QTest::newRow("11") << 11 << QColor(0xf5, 0x7f, 0x17);
        QTest::newRow("18") << 18 << QColor(0xf5, 0x7f, 0x17);
        QTest::newRow("19") << 19 << QColor(0x0d, 0x47, 0xa1);
    }

    void batteryAndMemoryColours()
    {
        QFETCH(int, percent);
        QFETCH(QColor, colour);
        auto form = makeForm();
        // The values are written straight into the shared state without a link. Free memory is ten
        // times the percentage out of 1000, so both panels reach the same level: 18 gives 180
        // free, which is 18%.
        form->SharedDeviceIR()->update([percent](TDeviceIRState& s) {
            s.FPercentAKB = QString::number(percent);
            s.FMemoryFull = QStringLiteral("1000");
            s.FMemoryFree = QString::number(percent * 10);
        });
        // The level colours belong to live values; old ones are greyed.
        QVERIFY(form->StatusBar1->isStale());
        QCOMPARE(form->StatusBar1->textColor(0),
                 form->StatusBar1->palette().color(QPalette::Disabled, QPalette::WindowText));
        // With the stale mark removed the same values get their level colour at once, so the
        // colour is derived on request and does not need new data.
        form->StatusBar1->setStale(false);
        QCOMPARE(form->StatusBar1->textColor(0), colour);
        QCOMPARE(form->StatusBar1->textColor(1), colour);
        // Drawing the owner-drawn panels with these values must work too.
        form->UpdateStatusBar(0, QStringLiteral("%1%").arg(percent));
        QVERIFY(!form->StatusBar1->grab().isNull());
    }

    void logLines()
    {
        auto form = makeForm();
        form->Log(QStringLiteral("answer") + QChar(u'\0') + QStringLiteral("tail"));
        const QString text = form->MemoLog->logText();
        // Anchored at both ends, the pattern also proves that this is the only line in the log so
        // far.
        static const QRegularExpression line(QStringLiteral(
            "^\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}\\]: answerNULLSYMBOLtail$"));
        QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
        // Lines logged while the log is hidden wait; showing it shows them, in order, then new ones follow.
        form->Log(QStringLiteral("second"));
        // The hidden widget holds no text yet, although logText already returns both lines.
        QVERIFY(form->MemoLog->toPlainText().isEmpty());
        form->CheckBoxLog->click();
        QVERIFY(form->MemoLog->isVisible());
        QStringList lines = form->MemoLog->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0) == text && lines.at(1).endsWith(QStringLiteral("]: second")));
        form->Log(QStringLiteral("third"));
        lines = form->MemoLog->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(2).endsWith(QStringLiteral("]: third")));
        // Once the log is shown, the two ways of reading it must agree.
        QCOMPARE(form->MemoLog->logText(), form->MemoLog->toPlainText());
        form->CheckBoxLog->click();
    }

    void logIsEmptiedPastItsLimit_data()
    {
        // The limit has to hold both for lines that are still waiting and for text that is already
        // in the widget, so the test runs once for each.
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden") << false;
        QTest::newRow("shown") << true;
    }

    void logIsEmptiedPastItsLimit()
    {
        QFETCH(bool, shown);
        auto form = makeForm();
        TMemoLog* log = form->MemoLog;
        if (shown)
            form->CheckBoxLog->click();
        QCOMPARE(log->isVisible(), shown);
        // With the time stamp of 27 characters a line comes to 1026, or 1027 with its line break.
        const QString chunk(999, u'x');
        int lines = 0;
        // Reserves 1030 for each line, slightly more than one needs, so the loop stops just before
        // the limit of 524288 without ever crossing it.
        while (log->characterCount() + 1030 <= 524288) {
            form->Log(chunk);
            ++lines;
        }
        const int before = log->characterCount();
        // The loop ends only above 524288 - 1030 = 523258, so the log is nearly full here and has
        // not been emptied on the way.
        QVERIFY(before > 520000);
        QVERIFY(log->logText().startsWith(u'['));
        QCOMPARE(log->logText().size(), before);
        // One more line crosses the limit: the log starts again empty.
        form->Log(chunk);
        // After the loop one more line could still just fit by a character or two; two of them
        // cannot.
        form->Log(chunk);
        // Leaves room for the two new lines of about 1027 characters each, but not for anything
        // kept from before.
        QVERIFY(log->characterCount() < 3000);
        QCOMPARE(log->logText().size(), log->characterCount());
    }

    void logCheckBoxShowsTheLogAndIsKept()
    {
        {
            // The first window lives in its own block and is gone before the second one is made,
            // so the state can only have come through the saved settings.
            auto form = makeForm();
            QVERIFY(!form->MemoLog->isVisible());
            form->CheckBoxLog->click();
            QVERIFY(form->MemoLog->isVisible());
            // The settings are written in the course of closing, so the test waits until the
            // window has really gone.
            form->close();
            WAIT_VERIFY(!form->isVisible(), 5000);
        }
        auto form = makeForm();
        QVERIFY(form->CheckBoxLog->isChecked());
        QVERIFY(form->MemoLog->isVisible());
        const TIniSettings ini(TSettingsPaths::windowFile(QStringLiteral("MainForm")),
                               QStringLiteral("MainForm"));
        // The value is stored as upper case text, which has to stay as it is for existing settings
        // files to be read.
        QCOMPARE(ini.readString(QStringLiteral("CheckBoxLog.Checked")), QStringLiteral("TRUE"));
    }

    void fileListRefusedWithOldFirmware()
    {
        // Set after init has restored the default state and before connecting, since the version
        // is read over the new link.
        EmulatorHost::instance()->run([](DadoEmulator& e) { e.state().firmware = "02.03"; });
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->StatusBar1->panelText(5), QStringLiteral("Версия прошивки: 02.03"), 10000);
        QSignalSpy replies(form.get(), &TMainForm::replyReceived);
        form->ButtonFileList->click();
        // The refusal is shown within the click, so the prompt is already there.
        QCOMPARE(m_prompter.last().text,
                 QStringLiteral("Загрузка файлов недоступна!\r\nТребуется версия прошивка 2.04 и выше"));
        QCOMPARE(m_prompter.last().icon, TRDX::ICONINFORMATION);
        // Gives a wrongly sent request time to be answered. The refusal must neither use the link
        // nor end it.
        QTest::qWait(100);
        QVERIFY(replies.isEmpty());
        QVERIFY(form->activeFrame()->isConnected());
        form->activeFrame()->ButtonDeviceConnect->click();
    }

    void balloonsShowInTheWindowWithoutATray()
    {
        auto form = makeForm();
        // The test relies on the window's own notice, which takes over when no system tray is
        // used.
        QVERIFY(!form->trayNotifier()->usesSystemTray());
        ShowTrayBalloon(QStringLiteral("Ошибка"), QStringLiteral("Ошибка контрольной суммы!"), 1, 300);
        TBalloonNotice* notice = form->trayNotifier()->notice();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->title(), QStringLiteral("Ошибка"));
        QCOMPARE(notice->text(), QStringLiteral("Ошибка контрольной суммы!"));
        // The third argument, 1, marks the balloon as an error.
        QVERIFY(notice->isError());
        // Nobody closes the notice here: it has to go away by itself.
        WAIT_VERIFY(!notice->isVisible(), 5000);
    }

    void calibrationTag()
    {
        auto form = makeForm();
        // The stored tag is the reverse of the argument, and the button is checked when the tag is
        // 1. No device is needed for this.
        form->SetButtonCalibrationTag(1);
        QCOMPARE(form->ButtonCalibration->property("Tag").toInt(), 0);
        QVERIFY(!form->ButtonCalibration->isChecked());
        form->SetButtonCalibrationTag(0);
        QCOMPARE(form->ButtonCalibration->property("Tag").toInt(), 1);
        QVERIFY(form->ButtonCalibration->isChecked());
    }

    // The measuring mode buttons: I (the device's IPP mode) is sent on every tick until U is chosen; U
    // (the recorder mode) once.
    void measuringModeUI()
    {
        auto form = makeForm();
        form->PageControl1->setCurrentWidget(form->TabSheetDeveloper);
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->TimerAmperTag, 0, 5000); // the voltage mode went out once after connecting
        form->ButtonModeI->click();
        // The tag tells the timer what is still to be sent: 0 nothing, 1 the voltage mode once, 2
        // the current mode again on every tick.
        QCOMPARE(form->TimerAmperTag, 2);
        WAIT_COMPARE(form->ButtonModeWork->text(), QStringLiteral("ИПП"), 5000);
        // Time for further ticks, which must leave the tag at 2; a single send would have brought
        // it back to 0.
        QTest::qWait(300);
        QCOMPARE(form->TimerAmperTag, 2);
        form->ButtonModeU->click();
        WAIT_COMPARE(form->ButtonModeWork->text(), QStringLiteral("Регистратор"), 5000);
        // The mode can only have changed after the request went out, so the tag is already back at
        // 0 and needs no wait.
        QCOMPARE(form->TimerAmperTag, 0);
        form->activeFrame()->ButtonDeviceConnect->click();
    }

    // Closing while connected gives the voltage mode one more tick before the window goes.
    void closingWhileConnected()
    {
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        WAIT_COMPARE(form->TimerAmperTag, 0, 5000);
        form->close();
        // The first close is put off: the window stays open while the voltage mode is still to be
        // sent, and then closes by itself.
        QVERIFY(form->isVisible());
        QCOMPARE(form->TimerAmperTag, 1);
        WAIT_VERIFY(!form->isVisible(), 5000);
        // The window's own close timer and the U/I timer's tick are both due one interval after the
        // close (coarse timers): the tick may land just after the window hides.
        WAIT_COMPARE(form->TimerAmperTag, 0, 1000);
        // The way through the delayed close must still save the window's settings.
        QVERIFY(QFile::exists(TSettingsPaths::windowFile(QStringLiteral("MainForm"))));
    }

    void aboutBox()
    {
        auto form = makeForm();
        QString title;
        QString version;
        QString copied;
        // The click on the button does not return while the modal box is open. The timer is
        // therefore set first and fires inside the box's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->ProductName->text();
            version = box->Version->text();
            // A double click on the version copies it to the clipboard, which is read while the
            // box is still open.
            QTest::mouseDClick(box->Version, Qt::LeftButton);
            copied = QApplication::clipboard()->text();
            // Closing the box ends its event loop and lets the click below return. The texts were
            // copied out beforehand, as the box may be gone by then.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        form->ButtonAbout->click();
        QCOMPARE(title, QStringLiteral("ROZU «Zorivurid» (64-bit)"));
        QVERIFY2(version.startsWith(QStringLiteral("Версия: ")), qPrintable(version));
        QCOMPARE(copied, version);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Leaving the USB page frees the frame: its link ends and the window returns to the disconnected state.
    void freeingTheFrameWhileConnected()
    {
        auto form = makeForm();
        QVERIFY(connectForm(*form));
        // A guarded pointer turns null when the frame is deleted, where a plain one would be left
        // dangling and could not be tested.
        QPointer<TFrameCom> frame = form->activeFrame();
        QVERIFY(EmulatorHost::instance()->isLinked());
        // The USB button is disabled while its page is shown and cannot be clicked, so its tag is
        // changed directly and then applied.
        form->ButtonUSB->setProperty("Tag", 0);
        form->ApplyConnectionType();
        // The frame is gone as soon as the call returns, with no pass through the event loop.
        QVERIFY(frame.isNull());
        QCOMPARE(form->PageControl2->currentWidget(), form->TabSheetInfo);
        // The far end notices the closed port a little later, so this side is awaited.
        WAIT_VERIFY(!EmulatorHost::instance()->isLinked(), 5000);
        QVERIFY(!form->PanelValue->isVisible());
        QVERIFY(!form->ButtonAKBDevice->isEnabled());
        QVERIFY(!form->ButtonRecord->isEnabled());
        // Requests without a frame go nowhere.
        QSignalSpy replies(form.get(), &TMainForm::replyReceived);
        // With no frame there is nobody to pass the request on to, and the call must return
        // quietly instead of using the deleted frame.
        form->SendDeviceLink(kLinkVersion);
        QTest::qWait(50);
        QCOMPARE(replies.count(), 0);
    }
};

// Widgets need a QApplication, which this main creates, unlike the guiless one used for the logic
// tests.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
