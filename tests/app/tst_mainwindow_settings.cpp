// The main window's device settings and recording against the emulated device: the channel ranges,
// the recording's clock check, description, start, options view and stop, the read-edit-verify flows,
// the information dialogs and the refusals while recording. Questions go through the scripted prompter
// and every dialog opened is closed by the test.

#include "AddChangeValueUnit.h"
#include "ButtonRecUnit.h"
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "EmulatorPort.h"
#include "FormObjectOptionsUnit.h"
#include "FormSettingChannelUnit.h"
#include "FrameComUnit.h"
#include "InfoPowerUnit.h"
#include "MainWidgets.h"
#include "MyDateTimePicker.h"
#include "SettingsStorage.h"
#include "TrayBalloon.h"
#include "UnitMain.h"
#include "support/EventWait.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QString kEmulator = QStringLiteral("EMULATOR");

template <class Fn> void onEmulator(Fn fn)
{
    EmulatorHost::instance()->run([&fn](DadoEmulator& e) { fn(e); });
}

template <class T> T emulatorValue(T DadoDeviceState::*field)
{
    T value{};
    onEmulator([&](DadoEmulator& e) { value = e.state().*field; });
    return value;
}

} // namespace

class TestMainWindowSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_prompterScope;
    std::unique_ptr<TMainForm> form;

    QStringList promptTexts() const
    {
        QStringList texts;
        for (const auto& q : m_prompter.asked())
            texts << q.text;
        return texts;
    }

    // A shown main window connected to the emulated device, its first values in.
    bool openForm()
    {
        form = std::make_unique<TMainForm>();
        form->show();
        TFrameCom* frame = form->activeFrame();
        if (!frame)
            return false;
        frame->setPortLister([] { return QStringList{kEmulator}; });
        frame->controller()->setDetector([] { return kEmulator; });
        frame->controller()->setPauseScale(0.05);
        frame->ButtonDeviceConnect->click();
        return waitFor(
            [this] { return !form->LabelValueCH[0]->text().isEmpty() && form->ButtonModeWork->isEnabled(); },
            10000);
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

    QStringList balloonTexts(const QSignalSpy& spy) const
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
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path();
        folders.userConfigFolder = m_dir->path() + QStringLiteral("/user");
        TSettingsPaths::setFolders(folders);
        m_prompter.clear();
        onEmulator([](DadoEmulator& e) { e.state() = DadoDeviceState(); });
    }

    void cleanup()
    {
        form.reset();
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    // A click on a channel column opens the ranges; Apply sets them on the device and the live values
    // follow; the dialog stays open until OK.
    void channelColumnSetsTheRanges()
    {
        QVERIFY(openForm());
        QSignalSpy balloons(form->trayNotifier(), &TTrayNotifier::balloonShown);
        form->PanelCH[1]->clicked();
        auto* dialog = waitDialog<TFormSettingChannel>();
        QVERIFY(dialog);
        // Channel 2 off, channel 3 at 0.1 V with the 5 A shunt.
        dialog->RadioButtons[1]->button(2)->click();
        dialog->RadioButtons[2]->button(0)->click();
        dialog->ComboBoxAmper->setCurrentIndex(4);
        QVERIFY(dialog->ButtonApply->isEnabled());
        dialog->ButtonApply->click();
        WAIT_COMPARE(form->LabelRangeCH[1]->text(), QStringLiteral("Отключен"), 10000);
        WAIT_COMPARE(form->LabelRangeCH[2]->text(), QStringLiteral("Шунт 5.0 А"), 10000);
        QCOMPARE(emulatorValue(&DadoDeviceState::shunt), 5.0);
        WAIT_VERIFY(balloonTexts(balloons).contains(QStringLiteral("Диапазоны каналов установлены успешно!")),
                    5000);
        QVERIFY(dialog->isVisible());
        dialog->ButtonOK->click();
        WAIT_VERIFY(!form->findChild<TFormSettingChannel*>(), 5000);
    }

    // A recording: the clock is read and found right, the description dialog, the start with the strip,
    // the options of the running recording, the refusals while recording, and the stop with its question.
    void recordingStartsShowsAndStops()
    {
        QVERIFY(openForm());
        QCOMPARE(form->ButtonRecord->text(), QStringLiteral("Начать запись"));
        form->ButtonRecord->click();
        auto* dialog = waitDialog<TFormObjectOptions>();
        QVERIFY(dialog);
        QVERIFY(!promptTexts().join(u'\n').contains(QStringLiteral("не синхронизировано")));
        const QDateTime start = QDateTime::currentDateTime().addSecs(180);
        dialog->DateTimePickerStart->setDateTime(start);
        dialog->DateTimePickerEnd->setDateTime(start.addSecs(600));
        dialog->Memo1->setPlainText(QStringLiteral("Газопровод"));
        dialog->ButtonOK->click();
        WAIT_COMPARE(form->ButtonRecord->text(), QStringLiteral("Остановить запись"), 10000);
        QVERIFY(form->PanelRecord->isVisible());
        QVERIFY(emulatorValue(&DadoDeviceState::recording).armed);

        // Refusals while recording: no dialog, no request.
        m_prompter.clear();
        form->PanelCH[0]->clicked();
        form->ButtonTimeOutOFF->click();
        form->ButtonMemoryClear->click();
        form->ButtonTimeSynch->click();
        QCOMPARE(promptTexts(),
                 (QStringList{QStringLiteral("Выполняется запись, доступ к настройкам запрещен!"),
                              QStringLiteral("Выполняется запись, запуск настроек таймаута "
                                             "отключения запрещен!"),
                              QStringLiteral("Выполняется запись, очистка памяти запрещена!"),
                              QStringLiteral("Выполняется запись, синхронизация запрещена!")}));
        QVERIFY(!form->findChild<TFormSettingChannel*>());

        // The running recording's options, read from the device and shown read-only.
        form->ButtonRecordOption->click();
        auto* view = waitDialog<TFormObjectOptions>();
        QVERIFY(view);
        QVERIFY(view->isReadOnlyView());
        QCOMPARE(view->Memo1->toPlainText().trimmed(), QStringLiteral("Газопровод"));
        QCOMPARE(view->DateTimePickerStart->dateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                 start.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        view->reject();
        WAIT_VERIFY(!form->findChild<TFormObjectOptions*>(), 5000);

        // Stop: No keeps it, Yes stops it.
        m_prompter.clear();
        m_prompter.queueAnswer(TMessageKinds::mrNo);
        form->ButtonRecord->click();
        QCOMPARE(promptTexts(), QStringList{QStringLiteral("Вы хотите остановить запись?")});
        QTest::qWait(300);
        QVERIFY(emulatorValue(&DadoDeviceState::recording).armed);
        m_prompter.queueAnswer(TMessageKinds::mrYes);
        form->ButtonRecord->click();
        WAIT_COMPARE(form->ButtonRecord->text(), QStringLiteral("Начать запись"), 10000);
        QVERIFY(!emulatorValue(&DadoDeviceState::recording).armed);
    }

    // A device clock off by a minute: the question; No starts nothing, Yes synchronises and then opens
    // the description.
    void recordingAsksToSynchroniseAnOffClock()
    {
        QVERIFY(openForm());
        onEmulator([](DadoEmulator& e) { e.state().clockOffsetMs = -60000; });
        m_prompter.queueAnswer(TMessageKinds::mrNo);
        form->ButtonRecord->click();
        const QString question =
            QStringLiteral("Время на приборе и компьютере не синхронизировано.\r\nВыполнить синхронизацию?");
        WAIT_VERIFY(promptTexts().contains(question), 10000);
        QTest::qWait(300);
        QVERIFY(!form->findChild<TFormObjectOptions*>());

        m_prompter.clear();
        m_prompter.queueAnswer(TMessageKinds::mrYes);
        form->ButtonRecord->click();
        auto* dialog = waitDialog<TFormObjectOptions>();
        QVERIFY(dialog);
        QCOMPARE(promptTexts(), QStringList{question});
        QVERIFY(std::llabs(emulatorValue(&DadoDeviceState::clockOffsetMs)) < 2000);
        dialog->reject();
        WAIT_VERIFY(!form->findChild<TFormObjectOptions*>(), 5000);
    }

    // The time-out: read, edited in the list, written, read back and confirmed; a device that keeps its
    // old value ends in the error message.
    void timeOutIsReadEditedAndVerified()
    {
        QVERIFY(openForm());
        QSignalSpy balloons(form->trayNotifier(), &TTrayNotifier::balloonShown);
        form->ButtonTimeOutOFF->click();
        auto* editor = waitDialog<TFormAUValue>();
        QVERIFY(editor);
        QCOMPARE(editor->ComboBox1->currentText(), QStringLiteral("10 мин"));
        editor->ComboBox1->setCurrentIndex(editor->ComboBox1->findText(QStringLiteral("25 мин")));
        editor->accept();
        WAIT_VERIFY(balloonTexts(balloons).contains(QStringLiteral("Таймаут отключения установлен успешно!")),
                    10000);
        QCOMPARE(emulatorValue(&DadoDeviceState::timeOutOff), 1500);

        // The device acknowledges but keeps its value.
        EmulatorOptions options;
        RequestFault keep;
        keep.request = "4B";
        keep.kind = RequestFault::Kind::IgnoreValue;
        options.faults.requestFaults << keep;
        onEmulator([&](DadoEmulator& e) { e.setOptions(options); });
        m_prompter.clear();
        form->ButtonTimeOutOFF->click();
        editor = waitDialog<TFormAUValue>();
        QVERIFY(editor);
        editor->ComboBox1->setCurrentIndex(editor->ComboBox1->findText(QStringLiteral("30 мин")));
        editor->accept();
        WAIT_VERIFY(promptTexts().contains(QStringLiteral("Не удалось установить таймаут отключения!")),
                    10000);
        QCOMPARE(emulatorValue(&DadoDeviceState::timeOutOff), 1500);
        onEmulator([](DadoEmulator& e) { e.setOptions(EmulatorOptions{}); });
    }

    // The IPP relay resistance on the developer tab: the spin edit starts at the device's value and the
    // written value is read back.
    void resistanceIsReadEditedAndVerified()
    {
        QVERIFY(openForm());
        QSignalSpy balloons(form->trayNotifier(), &TTrayNotifier::balloonShown);
        form->PageControl1->setCurrentWidget(form->TabSheetDeveloper);
        form->ButtonResistanceIPP->click();
        auto* editor = waitDialog<TFormAUValue>();
        QVERIFY(editor);
        QCOMPARE(editor->SpinEdit1->value(), 7);
        QCOMPARE(editor->SpinEdit1->maximum(), 30);
        editor->SpinEdit1->setValue(18);
        editor->accept();
        WAIT_VERIFY(
            balloonTexts(balloons).contains(QStringLiteral("Сопротивление реле ИПП установлен успешно!")),
            10000);
        QCOMPARE(emulatorValue(&DadoDeviceState::resistanceIPP), 18);
        // One verdict: the link's own read-back message is not shown a second time.
        QCOMPARE(balloonTexts(balloons).count(QStringLiteral("Сопротивление реле ИПП установлен успешно!")),
                 1);
    }

    // The power dialog's check box reaches the device; record by button is read and written.
    void powerAndRecordByButtonDialogs()
    {
        QVERIFY(openForm());
        form->ButtonAKBDevice->click();
        auto* power = waitDialog<TFormInfoPower>();
        QVERIFY(power);
        QVERIFY(power->CBChargeUSB->isChecked());
        power->CBChargeUSB->setChecked(false);
        power->accept();
        WAIT_VERIFY(!emulatorValue(&DadoDeviceState::chargeFromUsb), 10000);
        WAIT_VERIFY(!form->findChild<TFormInfoPower*>(), 5000);

        form->ButtonDurationRec->click();
        auto* rec = waitDialog<TFormButtonRec>();
        QVERIFY(rec);
        QVERIFY(!rec->CB->isChecked());
        rec->CB->setChecked(true);
        rec->Edit1->setValue(2);
        rec->Edit2->setValue(30);
        rec->Edit3->setValue(5);
        rec->accept();
        WAIT_VERIFY(emulatorValue(&DadoDeviceState::buttonDurationOn), 10000);
        WAIT_COMPARE(emulatorValue(&DadoDeviceState::buttonDurationSec), qint64(2 * 3600 + 30 * 60 + 5),
                     10000);
    }

    // Clearing the memory asks first; Cancel keeps the files.
    void memoryClearAsksFirst()
    {
        QVERIFY(openForm());
        const auto fileCount = [] {
            qsizetype n = 0;
            onEmulator([&](DadoEmulator& e) { n = e.memoryFree(); });
            return n;
        };
        const qsizetype freeBefore = fileCount();
        m_prompter.queueAnswer(TMessageKinds::mrCancel);
        form->ButtonMemoryClear->click();
        QCOMPARE(promptTexts(),
                 QStringList{QStringLiteral("Будут удалены все данные с устройства, стереть память?")});
        QTest::qWait(300);
        QCOMPARE(fileCount(), freeBefore);
        m_prompter.queueAnswer(TMessageKinds::mrOk);
        form->ButtonMemoryClear->click();
        WAIT_VERIFY(fileCount() > freeBefore, 10000);
    }

    // The mode button switches to IPP and back, each confirmed by the device.
    void modeOfWorkSwitches()
    {
        QVERIFY(openForm());
        form->ButtonModeWork->click();
        WAIT_COMPARE(emulatorValue(&DadoDeviceState::modeWork), 4, 10000);
        WAIT_COMPARE(form->ButtonModeWork->property("Tag").toInt(), int(TModeWork::IPP), 10000);
        form->ButtonModeWork->click();
        WAIT_COMPARE(emulatorValue(&DadoDeviceState::modeWork), 1, 10000);
    }
};

QTEST_MAIN(TestMainWindowSettings)
#include "tst_mainwindow_settings.moc"
