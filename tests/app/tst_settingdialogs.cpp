// The channel settings dialog and the device parameter dialogs as the user drives them: selections from a
// device state, the choice handed to the callback, what each way of closing leaves in the settings file,
// the value editor's filters, steps and wheel, the editors of the read-edit-verify flows, the serial
// number dialog's checks and stored values, and the record-by-button duration.

#include "AddChangeValueUnit.h"
#include "ButtonRecUnit.h"
#include "FormSettingChannelUnit.h"
#include "InfoDeviceUnit.h"
#include "InfoPowerUnit.h"
#include "MemoryInfoUnit.h"
#include "ParameterDialogsLogic.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "WriteNumberUnit.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <memory>

using Kind = ParameterDialogsLogic::TParameterKind;

namespace {

// Gives an empty array when the file is missing, so a search for an expected line then fails as it
// should.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file with exactly these bytes. QFile creates a file but no missing folders,
// so the target folder has to exist by then.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Fills only what the channel dialog reads: one range per channel as text in volts, channel 1
// first, and the shunt current as text in amperes. Everything else keeps the defaults of
// TDeviceIRState.
TDeviceIRState channelState(const QStringList& ranges, const QString& shunt)
{
    TDeviceIRState state;
    state.FModeMeasure = ranges;
    state.FShuntValue = shunt;
    return state;
}

// One character per channel, in channel order. The channel number is passed along because a code
// depends on it: 10 V, 1 V and 0.1 V on channels 1 to 3 give "214".
QString rangeCodes(const QList<TChannelOption>& options)
{
    QString text;
    for (int ch = 0; ch < options.size(); ++ch)
        text += QChar(options.at(ch).getCodeRange(ch));
    return text;
}

// Both numbers count from 0. The click goes 5 pixels from the left edge, onto the round indicator:
// a radio button stretched wider than its text does not react everywhere, and the default click in
// the middle could miss.
void clickRange(TFormSettingChannel& dialog, int ch, int index)
{
    // button() returns null for an index the channel does not have, for instance 3 on channel 2.
    QAbstractButton* radio = dialog.RadioButtons[size_t(ch)]->button(index);
    QVERIFY(radio);
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(5, radio->height() / 2));
}

// Sends the event straight to the widget, so the real pointer's position plays no part and the
// effect is complete on return. A delta of 120 is one notch of a usual wheel; positive means
// forward.
void turnWheel(QWidget* target, int delta)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
}

// How a dialog is closed in the tables below.
enum class Close
{
    OkButton,
    CancelButton,
    Enter,
    Escape,
    // Done with QWidget::close(), which takes the same way through the close event as the window's
    // own button.
    TitleBar,
};

} // namespace

// Every test gets a fresh settings folder, so whether a window's file exists afterwards tells
// whether closing stored anything. Message boxes go to a scripted prompter that records them, as a
// real box would block the run.
class TestSettingDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    // Declared after m_prompter and therefore destroyed before it, so the installed prompter
    // outlives its installation.
    std::unique_ptr<PrompterScope> m_prompterScope;

    // The path depends on the folders set in init(), so it has to be asked for inside a test and
    // not kept from one to another.
    static QString fileOf(const QString& window) { return TSettingsPaths::windowFile(window); }

private Q_SLOTS:
    // Installed once for the whole run; init() only clears what the previous test recorded.
    void initTestCase() { m_prompterScope = std::make_unique<PrompterScope>(&m_prompter); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        TRDX::ConfigFolders folders;
        // Both folders lie inside the temporary one, so the tests neither read nor change the
        // settings of the person running them.
        folders.programFolder = m_dir->path();
        folders.userConfigFolder = m_dir->path() + QStringLiteral("/user");
        TSettingsPaths::setFolders(folders);
        m_prompter.clear();
    }

    void cleanup()
    {
        // A modal dialog left open would take the input meant for the next test, so it is reported
        // at the test that left it.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // Drops the paths into the temporary folder, which is deleted when the next init()
        // replaces it.
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    // ---- Channel settings

    void channelDialogOpensOnTheDeviceState_data()
    {
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QString>("shunt");
        // The radio index per channel, -1 when none is selected. Channel 1 has 1, 10, 100 V and
        // off as 0 to 3, channel 2 has 1, 10 V and off as 0 to 2, channel 3 has 0.1, 1 V and off
        // as 0 to 2.
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<QString>("shuntText");
        // The shunt list can be used only while channel 3 is at 0.1 V, its index 0; otherwise it
        // still shows the device's value.
        QTest::addColumn<bool>("shuntEnabled");
        QTest::newRow("shunt 7.5 mA") << QStringList{"10", "0", "0.1"} << "0.0075" << QList<int>{1, 2, 0}
                                      << QStringLiteral("7.5 мA") << true;
        // The device's "0,1" with a comma has to select the same range as "0.1" in the row above.
        QTest::newRow("no shunt") << QStringList{"1", "10", "0,1"} << "0" << QList<int>{0, 1, 0}
                                  << QStringLiteral("0 A") << true;
        QTest::newRow("ch3 at 1 V") << QStringList{"100", "1", "1"} << "75" << QList<int>{2, 0, 1}
                                    << QStringLiteral("75 A") << false;
        QTest::newRow("all off") << QStringList{"0", "0", "0"} << "0.15" << QList<int>{3, 2, 2}
                                 << QStringLiteral("150 мA") << false;
        // Empty texts select no range at all, which is not the same as "0", the off position; an
        // empty shunt shows as 0 A.
        QTest::newRow("nothing reported")
            << QStringList{"", "", ""} << "" << QList<int>{-1, -1, -1} << QStringLiteral("0 A") << false;
    }

    void channelDialogOpensOnTheDeviceState()
    {
        QFETCH(QStringList, ranges);
        QFETCH(QString, shunt);
        QFETCH(QList<int>, indexes);
        QFETCH(QString, shuntText);
        QFETCH(bool, shuntEnabled);
        TFormSettingChannel dialog(channelState(ranges, shunt));
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройка диапазонов"));
        for (int ch = 0; ch < 3; ++ch) {
            QCOMPARE(dialog.RadioGroup[size_t(ch)]->title(), QStringLiteral("Канал %1").arg(ch + 1));
            QCOMPARE(dialog.rangeIndex(ch), indexes[ch]);
        }
        QCOMPARE(dialog.ComboBoxAmper->count(), 26);
        QCOMPARE(dialog.ComboBoxAmper->currentText(), shuntText);
        QCOMPARE(dialog.ComboBoxAmper->isEnabled(), shuntEnabled);
        QCOMPARE(dialog.LabelShuntNote->text(), QStringLiteral("Напряжение шунта 75 мВ"));
        // Filling the dialog from the device state must not count as a change by the user.
        QVERIFY(!dialog.ButtonApply->isEnabled());
        dialog.reject();
    }

    // Clicks, then OK or Apply: what the callback reads is what the device gets.
    void channelChoiceReachesTheCallback_data()
    {
        QTest::addColumn<QList<int>>("clicks"); // channel, index pairs
        QTest::addColumn<int>("shuntIndex");    // chosen in the list, -1: not touched
        QTest::addColumn<bool>("apply");        // Apply, else OK
        QTest::addColumn<QString>("codes");
        // The text counts tenths of a milliampere: 75 mA gives "750" and 150 mA gives "1500".
        QTest::addColumn<QString>("shuntText"); // getValueShuntStr of channel 3
        // The pair 2, 1 is channel 3 to its index 1. The device had a 75 mA shunt, but at 1 V it
        // no longer applies and "0" is sent.
        QTest::newRow("ch3 to 1 V sends '1' and no shunt") << QList<int>{2, 1} << -1 << false << "211"
                                                           << "0";
        QTest::newRow("ch2 off sends '0'") << QList<int>{1, 2} << -1 << true << "204"
                                           << "750";
        QTest::newRow("shunt 150 mA") << QList<int>{} << 3 << true << "214"
                                      << "1500";
        // Three pairs: channel 1 to off, channel 3 to 1 V, channel 3 back to 0.1 V. Channel 2 is
        // untouched, hence "014". List entry 2 is then chosen and gives the 75 mA once more.
        QTest::newRow("ch1 off and back to 0.1 V") << QList<int>{0, 3, 2, 1, 2, 0} << 2 << false << "014"
                                                   << "750";
    }

    void channelChoiceReachesTheCallback()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(int, shuntIndex);
        QFETCH(bool, apply);
        QFETCH(QString, codes);
        QFETCH(QString, shuntText);
        // Channel 1 at 10 V, channel 2 at 1 V, channel 3 at 0.1 V with a 75 mA shunt.
        TFormSettingChannel dialog(channelState({"10", "1", "0.1"}, "0.075"));
        QList<QList<TChannelOption>> sent;
        // The options are taken from the sender inside the callback, at the moment when the
        // program would send them to the device.
        dialog.ProcButtonClick = [&sent](TFormSettingChannel* sender) {
            sent << sender->options();
        };
        dialog.show();
        // Takes two entries per click; the bound i + 1 keeps the second one inside the list, and
        // an empty list means no click.
        for (int i = 0; i + 1 < clicks.size(); i += 2)
            clickRange(dialog, clicks[i], clicks[i + 1]);
        if (shuntIndex >= 0) {
            QVERIFY(dialog.ComboBoxAmper->isEnabled());
            dialog.ComboBoxAmper->setCurrentIndex(shuntIndex);
        }
        // Apply becomes available after a click on a range or a choice in the shunt list, and
        // stays off when nothing was touched.
        QCOMPARE(dialog.ButtonApply->isEnabled(), !clicks.isEmpty() || shuntIndex >= 0);
        QTest::mouseClick(apply ? dialog.ButtonApply : dialog.ButtonOK, Qt::LeftButton);
        // Both buttons have to call back exactly once; a second call would send the same settings
        // to the device twice.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(rangeCodes(sent.first()), codes);
        QCOMPARE(sent.first().at(2).getValueShuntStr(), shuntText);
        // Only channel 3 can have a shunt; channels 1 and 2 carry zero whatever is chosen in the
        // list.
        QCOMPARE(sent.first().at(0).valueShunt(), 0.0);
        QCOMPARE(sent.first().at(1).valueShunt(), 0.0);
        // Apply keeps the dialog open and waits for the next change.
        QCOMPARE(dialog.isVisible(), apply);
        if (apply) {
            QVERIFY(!dialog.ButtonApply->isEnabled());
            dialog.reject();
        }
    }

    void shuntListFollowsChannel3()
    {
        TFormSettingChannel dialog(channelState({"1", "1", "1"}, "0"));
        dialog.show();
        QVERIFY(!dialog.ComboBoxAmper->isEnabled());
        // Clears the selection while the list is disabled, to set up the case that enabling finds
        // nothing chosen.
        dialog.ComboBoxAmper->setCurrentIndex(-1);
        clickRange(dialog, 2, 0);
        QVERIFY(dialog.ComboBoxAmper->isEnabled());
        // Enabled without a selection: the first entry.
        QCOMPARE(dialog.ComboBoxAmper->currentIndex(), 0);
        QVERIFY(dialog.ButtonApply->isEnabled());
        // Index 2 is off for channel 3. The list is disabled again and the options report no
        // shunt, although an entry is still selected.
        clickRange(dialog, 2, 2);
        QVERIFY(!dialog.ComboBoxAmper->isEnabled());
        QCOMPARE(dialog.options().at(2).valueShunt(), 0.0);
        // A click on the range already chosen counts as a change too.
        QTest::mouseClick(dialog.ButtonApply, Qt::LeftButton);
        QVERIFY(!dialog.ButtonApply->isEnabled());
        clickRange(dialog, 2, 2);
        QVERIFY(dialog.ButtonApply->isEnabled());
        dialog.reject();
    }

    // Each way of closing, after an Apply or without one: the result, the callback's calls and whether
    // the settings file was written.
    void channelDialogClosing_data()
    {
        // Results are 1 for accepted and 0 for rejected. OK stores the placement and Cancel never
        // does, while Esc and the title bar store it only after an Apply.
        QTest::addColumn<bool>("applyFirst");
        QTest::addColumn<Close>("close");
        QTest::addColumn<bool>("withCallback");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("written");
        QTest::newRow("OK") << false << Close::OkButton << true << 1 << 1 << true;
        QTest::newRow("OK without callback") << false << Close::OkButton << false << 1 << 0 << true;
        QTest::newRow("Cancel") << false << Close::CancelButton << true << 0 << 0 << false;
        // Enter accepts and stores like OK but does not call back, so nothing reaches the device.
        QTest::newRow("Enter on the OK button") << false << Close::Enter << true << 1 << 0 << true;
        QTest::newRow("Esc") << false << Close::Escape << true << 0 << 0 << false;
        QTest::newRow("title bar") << false << Close::TitleBar << true << 0 << 0 << false;
        // Cancel discards the placement even though Apply has already handed the settings over;
        // compare the next two rows, where the same Apply makes the closing store it.
        QTest::newRow("Apply, Cancel") << true << Close::CancelButton << true << 0 << 1 << false;
        QTest::newRow("Apply, title bar") << true << Close::TitleBar << true << 0 << 1 << true;
        QTest::newRow("Apply, Esc") << true << Close::Escape << true << 0 << 1 << true;
        // Whether the file is written depends on Apply having been pressed, not on a callback
        // being set.
        QTest::newRow("Apply without callback, title bar")
            << true << Close::TitleBar << false << 0 << 0 << true;
        // Two calls, one for Apply and one for OK: OK does not skip the callback when nothing
        // changed since.
        QTest::newRow("Apply, OK") << true << Close::OkButton << true << 1 << 2 << true;
    }

    void channelDialogClosing()
    {
        QFETCH(bool, applyFirst);
        QFETCH(Close, close);
        QFETCH(bool, withCallback);
        QFETCH(int, result);
        QFETCH(int, calls);
        QFETCH(bool, written);
        const QString file = fileOf(QStringLiteral("FormSettingChannel"));
        // Precondition for the last checks: a file that exists at the end was written by this
        // dialog.
        QVERIFY(!QFile::exists(file));

        TFormSettingChannel dialog(channelState({"10", "1", "0.1"}, "0"));
        int called = 0;
        if (withCallback)
            dialog.ProcButtonClick = [&called](TFormSettingChannel*) {
                ++called;
            };
        // The spy shows both the result and that the dialog finished once only, whichever way it
        // was closed.
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        // The size is changed only after the window is on screen, so that showing it cannot alter
        // the size again.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Uneven additions make a size that differs from the default one; the next dialog can then
        // have it only from the file.
        dialog.resize(dialog.width() + 37, dialog.height() + 11);
        const QSize size = dialog.size();
        if (applyFirst) {
            clickRange(dialog, 0, 2);
            QTest::mouseClick(dialog.ButtonApply, Qt::LeftButton);
            QVERIFY(dialog.isVisible());
            QVERIFY(dialog.applied());
            QVERIFY(!QFile::exists(file)); // nothing before closing
        }
        switch (close) {
        case Close::OkButton:
            QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
            break;
        case Close::CancelButton:
            QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
            break;
        case Close::Enter:
            // At the focused OK button: still the dialog's Enter, not a click.
            QTest::keyClick(dialog.ButtonOK, Qt::Key_Return);
            break;
        case Close::Escape:
            // Sent to a radio button on purpose: the key has to reach the dialog from a child that
            // has no use for it.
            QTest::keyClick(dialog.RadioButtons[0]->button(0), Qt::Key_Escape);
            break;
        case Close::TitleBar:
            QVERIFY(dialog.close());
            break;
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(called, calls);
        QCOMPARE(QFile::exists(file), written);
        if (written) {
            // The next dialog opens at the size this one had.
            TFormSettingChannel next(TDeviceIRState{});
            // Compared without show(), so the stored size has to be in place when the constructor
            // returns.
            QCOMPARE(next.size(), size);
        }
    }

    // ---- Generic value editor

    void valueEditorShowsOneEditor_data()
    {
        // The value for Number, which is also the editor's position in the list built by the test.
        QTest::addColumn<int>("number");
        QTest::newRow("text field") << 0;
        QTest::newRow("list") << 1;
        QTest::newRow("date-time picker") << 2;
        QTest::newRow("spin edit") << 3;
    }

    void valueEditorShowsOneEditor()
    {
        QFETCH(int, number);
        TFormAUValue dialog;
        // Text set before show() has to be gone afterwards when the text field is the editor. The
        // tests below therefore set Edit1 after showing the dialog.
        dialog.Edit1->setText(QStringLiteral("left over"));
        dialog.Number = number;
        dialog.Formats = QStringLiteral("dd.MM.yyyy");
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Изменить значение"));
        const QList<QWidget*> editors{dialog.Edit1, dialog.ComboBox1, dialog.DateTimePicker1,
                                      dialog.SpinEdit1};
        // Exactly the editor chosen by Number is visible; the loop checks the other three as
        // hidden.
        for (int i = 0; i < editors.size(); ++i)
            QCOMPARE(editors[i]->isVisible(), i == number);
        QCOMPARE(dialog.focusWidget(), editors[number]);
        if (number == 0)
            QCOMPARE(dialog.Edit1->text(), QString());
        // For the picker Formats is the display format itself, while for the text field it selects
        // an input filter.
        if (number == 2)
            QCOMPARE(dialog.DateTimePicker1->displayFormat(), QStringLiteral("dd.MM.yyyy"));
        dialog.reject();
    }

    void textFieldFilters_data()
    {
        QTest::addColumn<QString>("formats");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // A whole-number field keeps digits only, so "-12a.3," becomes "123".
        QTest::newRow("d refuses '-', letters and separators") << "d"
                                                               << "-12a.3,"
                                                               << "123";
        // The first point is taken and shown as a comma, the later point and the comma are
        // refused: "1.5.2,7" leaves "1,527".
        QTest::newRow("f takes one separator, shown as the locale's") << "%.2f"
                                                                      << "1.5.2,7"
                                                                      << "1,527";
        QTest::newRow("comma typed") << "g"
                                     << ",5"
                                     << ",5";
        QTest::newRow("n refuses '-'") << "e"
                                       << "-3"
                                       << "3";
        QTest::newRow("free text") << "%s"
                                   << "-a.b,1"
                                   << "-a.b,1";
        // Only the kind of format counts: the date pattern is treated like "d", so the point is
        // dropped and "12" stays.
        QTest::newRow("date format counts as d") << "dd.MM.yy"
                                                 << "1.2"
                                                 << "12";
    }

    void textFieldFilters()
    {
        QFETCH(QString, formats);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // A default-constructed QLocale is the current default, kept here so that it can be put
        // back.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); // decimal separator ','
        TFormAUValue dialog;
        dialog.Number = 0;
        dialog.Formats = formats;
        dialog.show();
        QTest::keyClicks(dialog.Edit1, typed);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the Russian locale to the tests after it.
        QLocale::setDefault(previous);
        QCOMPARE(dialog.Edit1->text(), shown);
        dialog.reject();
    }

    // Up/Down and the wheel step the number of a focused d or n field, wherever the pointer is.
    void textFieldSteps_data()
    {
        QTest::addColumn<QString>("formats");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("steps"); // +1 key Up, -1 key Down, +2 wheel forward, -2 backward
        QTest::addColumn<QString>("shown");
        QTest::newRow("keys") << "d"
                              << "5" << QList<int>{1, 1, -1} << "6";
        // Four steps down from 3 give 2, 1, 1, 1: stepping down never goes below 1, although an
        // empty field counts as 0 when stepping up.
        QTest::newRow("down stops at 1") << "d"
                                         << "3" << QList<int>{-1, -1, -1, -1} << "1";
        QTest::newRow("wheel") << "d"
                               << "5" << QList<int>{2, 2, -2} << "6";
        QTest::newRow("wheel down stops at 1") << "d"
                                               << "2" << QList<int>{-2, -2} << "1";
        QTest::newRow("empty counts as 0") << "d"
                                           << "" << QList<int>{1} << "1";
        // Steps are whole ones and keep the fraction: 2,5 goes to 3,5, then 2,5, then 1,5.
        QTest::newRow("fraction") << "f"
                                  << "2,5" << QList<int>{2, -1, -1} << "1,5";
        // Neither keys nor wheel may touch a field that is not a number.
        QTest::newRow("free text is left alone") << "s"
                                                 << "abc" << QList<int>{1, 2, -2} << "abc";
    }

    void textFieldSteps()
    {
        QFETCH(QString, formats);
        QFETCH(QString, start);
        QFETCH(QList<int>, steps);
        QFETCH(QString, shown);
        TFormAUValue dialog;
        dialog.Number = 0;
        dialog.Formats = formats;
        dialog.show();
        // Set after show(), which empties the field. setText() also leaves the key filter out, so
        // any start value is possible.
        dialog.Edit1->setText(start);
        for (int step : steps) {
            // One is a key press in the field itself, two is a wheel notch, sent to the Cancel
            // button to show that the wheel works away from the field.
            if (step == 1 || step == -1)
                QTest::keyClick(dialog.Edit1, step > 0 ? Qt::Key_Up : Qt::Key_Down);
            else
                turnWheel(dialog.ButtonCancel, step > 0 ? 120 : -120); // the pointer over a button
        }
        QCOMPARE(dialog.Edit1->text(), shown);
        // The stepping keys and the wheel must not close the dialog or press the button under the
        // pointer.
        QVERIFY(dialog.isVisible());
        dialog.reject();
    }

    void pickerWheel()
    {
        TFormAUValue dialog;
        dialog.Number = 2;
        dialog.Formats = QStringLiteral("dd.MM.yyyy");
        // Unlike the text field, the picker keeps a value that was set before show().
        dialog.DateTimePicker1->setDateTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0)));
        dialog.show();
        turnWheel(dialog.ButtonOK, 120);
        // One notch over a button and one over the picker give two days, 10 to 12 May. The notch
        // over the picker must not count twice, once by the dialog and once by the picker.
        turnWheel(dialog.DateTimePicker1, 120);
        QCOMPARE(dialog.DateTimePicker1->date(), QDate(2024, 5, 12));
        turnWheel(&dialog, -120);
        QCOMPARE(dialog.DateTimePicker1->date(), QDate(2024, 5, 11));
        dialog.reject();
    }

    void valueEditorResults_data()
    {
        // The "left" column is the text still in the field after closing, which the caller may
        // read whatever the result is.
        QTest::addColumn<Close>("close");
        QTest::addColumn<QString>("formats");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("left");
        QTest::newRow("Enter") << Close::Enter << "d"
                               << "12" << int(QDialog::Accepted) << "12";
        QTest::newRow("OK") << Close::OkButton << "d"
                            << "12" << int(QDialog::Accepted) << "12";
        // Esc has a result of its own, CloseResult, while the Cancel button gives Rejected;
        // callers can tell them apart.
        QTest::newRow("Esc: the Close result") << Close::Escape << "d"
                                               << "12" << TFormAUValue::CloseResult << "12";
        QTest::newRow("Cancel") << Close::CancelButton << "d"
                                << "12" << int(QDialog::Rejected) << "12";
        // A negative whole number is emptied, yet the dialog is still accepted, so a caller has to
        // expect an accepted empty text.
        QTest::newRow("negative d cleared") << Close::OkButton << "d"
                                            << "-5" << int(QDialog::Accepted) << "";
        // The emptying belongs to closing as such and not to OK: it happens on Esc too.
        QTest::newRow("negative d cleared on Esc") << Close::Escape << "d"
                                                   << "-5" << TFormAUValue::CloseResult << "";
        // Only the "d" kind is emptied; a fraction or free text keeps its minus when it got in
        // without the key filter.
        QTest::newRow("negative n kept") << Close::OkButton << "f"
                                         << "-5" << int(QDialog::Accepted) << "-5";
        QTest::newRow("negative text kept") << Close::OkButton << "s"
                                            << "-5" << int(QDialog::Accepted) << "-5";
    }

    void valueEditorResults()
    {
        QFETCH(Close, close);
        QFETCH(QString, formats);
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QString, left);
        TFormAUValue dialog;
        dialog.Number = 0;
        dialog.Formats = formats;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        dialog.Edit1->setText(text); // as pasted: the key filter does not see it
        switch (close) {
        case Close::Enter:
            QTest::keyClick(dialog.Edit1, Qt::Key_Return);
            break;
        case Close::Escape:
            QTest::keyClick(dialog.Edit1, Qt::Key_Escape);
            break;
        case Close::OkButton:
            QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
            break;
        case Close::CancelButton:
            QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
            break;
        case Close::TitleBar:
            dialog.close();
            break;
        }
        // One finished signal per closing: no path may reject and accept in turn.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QCOMPARE(dialog.Edit1->text(), left);
    }

    // The editors of the three flows, opened by the flow's first reply and handing back their result.
    void flowEditors_data()
    {
        QTest::addColumn<Kind>("kind");
        // Copied into the fields of all three flows, so a row needs a single number: seconds for
        // the time-out, milliseconds for the period, the correction for the clock.
        QTest::addColumn<int>("deviceValue");
        QTest::addColumn<QString>("selected"); // the list entry or the spin value shown
        QTest::addColumn<int>("choose");       // list index or spin value set before OK; INT_MIN: none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVariant>("written"); // invalid: nothing written
        // Marks "choose nothing". Neither 0 nor a negative number could do this, as 0 is a list
        // index and -300 is a typed clock value.
        const int none = std::numeric_limits<int>::min();
        QTest::newRow("time-out 900 s shows 15 мин")
            << Kind::TimeOut << 900 << "15 мин" << none << true << QVariant(900);
        // 700 s is not in the list, so nothing is shown as selected; OK then writes 600 s instead
        // of leaving the device alone.
        QTest::newRow("time-out 700 s shows nothing, OK writes 600 s")
            << Kind::TimeOut << 700 << "" << none << true << QVariant(600);
        QTest::newRow("time-out chosen") << Kind::TimeOut << 900 << "15 мин" << 4 << true << QVariant(1800);
        QTest::newRow("time-out cancelled") << Kind::TimeOut << 900 << "15 мин" << 4 << false << QVariant();
        // 120000 ms are two minutes. The period is written as a 64-bit number, the time-out as an
        // int.
        QTest::newRow("period 2 minutes") << Kind::RegistrationPeriod << 120000 << "2 минуты" << none << true
                                          << QVariant(qlonglong(120000));
        QTest::newRow("period chosen")
            << Kind::RegistrationPeriod << 120000 << "2 минуты" << 0 << true << QVariant(qlonglong(250));
        // The opposite of the unlisted time-out: with no period selected, OK sends nothing.
        QTest::newRow("period not listed and none chosen writes nothing")
            << Kind::RegistrationPeriod << 123 << "" << none << true << QVariant();
        QTest::newRow("clock") << Kind::Clock << -7 << "-7" << 100 << true
                               << QVariant(QStringLiteral("100;62"));
        // The last digit that would leave -255..255 is refused.
        QTest::newRow("clock typed 300")
            << Kind::Clock << 0 << "0" << 300 << true << QVariant(QStringLiteral("30;62"));
        QTest::newRow("clock typed -300")
            << Kind::Clock << 0 << "0" << -300 << true << QVariant(QStringLiteral("-30;62"));
        QTest::newRow("clock cancelled") << Kind::Clock << 3 << "3" << 100 << false << QVariant();
    }

    // Takes each flow through its whole course: start() sends the read request, the reply opens
    // the editor, and OK sends the write request or the edit ends without one.
    void flowEditors()
    {
        QFETCH(Kind, kind);
        QFETCH(int, deviceValue);
        QFETCH(QString, selected);
        QFETCH(int, choose);
        QFETCH(bool, ok);
        QFETCH(QVariant, written);
        TDeviceIRState state;
        state.FTimeOutOFF = deviceValue;
        state.FTimeRangeReg = deviceValue;
        state.FRTC_HZ = QStringLiteral("E");
        state.FRTC_LSE = deviceValue;
        // A value that no row uses, so the spin edit can show the expected number only if it reads
        // FRTC_LSE when the external source is set.
        state.FRTC_LSI = 99;

        QWidget owner;
        owner.show();
        TParameterFlow flow;
        // Counts from the start of the flow: the first entry is the read request, and a second one
        // appears only if something is written.
        QSignalSpy requests(&flow, &TParameterFlow::sendRequest);
        // Becomes null when the dialog is deleted, which is how the test sees the end of a dialog
        // it does not own.
        QPointer<TFormAUValue> dialog;
        connect(&flow, &TParameterFlow::editRequested, &owner, [&](Kind k) {
            dialog = TFormAUValue::openForFlow(&flow, k, QStringLiteral("Таймаут отключения"), &owner);
        });
        flow.start(kind, false);
        // The reply has to be the code this kind of flow waits for. It opens the editor before
        // onReply() returns, so the dialog can be checked on the next line.
        QVERIFY(flow.onReply(ParameterDialogsLogic::flowCodes(kind).reply, state));
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), dialog.data());

        if (kind == Kind::Clock) {
            QCOMPARE(dialog->windowTitle(),
                     QStringLiteral("Источник тактирования часов: внешний кварцевый резонатор"));
            QVERIFY(dialog->SpinEdit1->isVisible());
            QCOMPARE(dialog->SpinEdit1->text(), selected);
            QCOMPARE(dialog->SpinEdit1->minimum(), -255);
            QCOMPARE(dialog->SpinEdit1->maximum(), 255);
            QVERIFY(dialog->width() >= dialog->sizeHint().width() + 120);
            if (choose != std::numeric_limits<int>::min()) {
                // Selecting everything makes the typed number replace the old one instead of being
                // added to it.
                dialog->SpinEdit1->selectAll();
                // Typed and not set by setValue(), which would clamp 300 to 255. By keys "3" and
                // "0" are taken, the last "0" is refused, and 30 remains.
                QTest::keyClicks(dialog->SpinEdit1, QString::number(choose));
                // Turns the typed text into the spin edit's value, so OK finds the new number.
                dialog->SpinEdit1->interpretText();
            }
        } else {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Таймаут отключения"));
            QVERIFY(dialog->ComboBox1->isVisible());
            // The lists are fixed per kind: 5 time-outs and 13 periods, whether or not the
            // device's value is among them.
            QCOMPARE(dialog->ComboBox1->count(), kind == Kind::TimeOut ? 5 : 13);
            QCOMPARE(dialog->ComboBox1->currentText(), selected);
            if (choose != std::numeric_limits<int>::min())
                dialog->ComboBox1->setCurrentIndex(choose);
        }
        QTest::mouseClick(ok ? dialog->ButtonOK : dialog->ButtonCancel, Qt::LeftButton);
        // The deletion goes through the event loop, so the pointer is not yet null right after the
        // click.
        WAIT_VERIFY(!dialog, 5000); // deletes itself

        const int write = ParameterDialogsLogic::flowCodes(kind).write;
        if (written.isValid()) {
            QCOMPARE(requests.size(), 2);
            QCOMPARE(requests.last().at(0).toInt(), write);
            QCOMPARE(requests.last().at(1).value<QVariant>(), written);
        } else {
            // Only the read request was sent. This covers both Cancel and an OK without a
            // selection.
            QCOMPARE(requests.size(), 1);
            QVERIFY(flow.isResult(kind)); // the cancelled edit keeps the mark
        }
    }

    // ---- Information dialogs

    void informationRows()
    {
        // One state feeds all three dialogs. They are filled but never shown, so fill() alone has
        // to set the texts.
        TDeviceIRState state;
        state.FNumberDevice = 123;
        state.FMonthDevice = 5;
        state.FYearDevice = 2024;
        state.FFirmwareDevice = QStringLiteral("01.02");
        state.FSourcePower = TSourcePower::U;
        state.FAKBState = TAKBState::D;
        state.FVoltAKB = QStringLiteral("3.95");
        state.FPercentAKB = QStringLiteral("87");
        state.FVoltPowerAKB = QStringLiteral("4.98");
        state.FTempAKB = QStringLiteral("25");
        state.FUSBPower = TUSBPower::USB_D;
        state.FMemoryFull = QStringLiteral("1048576");
        state.FMemoryFree = QStringLiteral("262144");

        TFormInfoDevice device;
        device.fill(state);
        QCOMPARE(device.LabelNumber->text(), QStringLiteral("123"));
        // The month is padded to two digits: 5 and 2024 give "05.2024".
        QCOMPARE(device.LabelDate->text(), QStringLiteral("05.2024"));
        QCOMPARE(device.LabelFirmware->text(), QStringLiteral("01.02"));

        TFormInfoPower power;
        // Checked beforehand so that fill() has to clear it for USB_D; left unchecked, the box
        // would pass even if fill() ignored it.
        power.CBChargeUSB->setChecked(true);
        power.fill(state);
        QCOMPARE(power.LabelSource->text(), QStringLiteral("USB"));
        QCOMPARE(power.LabelAKBState->text(), QStringLiteral("Разрядка АКБ"));
        QCOMPARE(power.LabelVoltAKB->text(), QStringLiteral("3.95 В"));
        QCOMPARE(power.LabelPercentAKB->text(), QStringLiteral("87%"));
        QCOMPARE(power.LabelVoltPower->text(), QStringLiteral("4.98 В"));
        QCOMPARE(power.LabelTempAKB->text(), QStringLiteral("25 °C"));
        QCOMPARE(power.CBChargeUSB->text(), QStringLiteral("Разрешить зарядку прибора от USB"));
        QVERIFY(!power.chargeUSB());
        state.FUSBPower = TUSBPower::USB_E;
        power.fill(state);
        QVERIFY(power.chargeUSB());

        TFormMemoryInfo memory;
        memory.fill(state);
        QCOMPARE(memory.LabelFull->text(), QStringLiteral("1024 КБайт (1048576 байт)"));
        QCOMPARE(memory.LabelFree->text(), QStringLiteral("256 КБайт (262144 байт)"));
        // Used memory is not reported but derived: 1048576 - 262144 = 786432 bytes, which is 768
        // times 1024 and 75 percent of the total.
        QCOMPARE(memory.LabelUsed->text(), QStringLiteral("768 КБайт (786432 байт)"));
        QCOMPARE(memory.ProgressBarUsed->value(), 75);
    }

    // The information dialogs' one "OK" closes as Cancel and keeps nothing; Enter closes with OK and
    // keeps the placement. The power dialog's "Сохранить" is its OK.
    void informationClosing_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<Close>("close");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("written");
        // Both plain information dialogs have to behave alike, so they share the same three rows.
        for (const QString& window : {QStringLiteral("FormInfoDevice"), QStringLiteral("FormMemoryInfo")}) {
            QTest::addRow("%s OK button", qPrintable(window)) << window << Close::OkButton << 0 << false;
            QTest::addRow("%s Enter", qPrintable(window)) << window << Close::Enter << 1 << true;
            QTest::addRow("%s Esc", qPrintable(window)) << window << Close::Escape << 0 << false;
        }
        QTest::newRow("FormInfoPower Сохранить") << "FormInfoPower" << Close::OkButton << 1 << true;
        QTest::newRow("FormInfoPower Отмена") << "FormInfoPower" << Close::CancelButton << 0 << false;
        QTest::newRow("FormInfoPower Enter") << "FormInfoPower" << Close::Enter << 1 << true;
        QTest::newRow("FormInfoPower title bar") << "FormInfoPower" << Close::TitleBar << 0 << false;
    }

    void informationClosing()
    {
        QFETCH(QString, window);
        QFETCH(Close, close);
        QFETCH(int, result);
        QFETCH(bool, written);
        // Held as a plain QDialog so one test can serve three classes; their buttons are therefore
        // looked up by object name.
        std::unique_ptr<QDialog> dialog;
        if (window == QLatin1String("FormInfoDevice"))
            dialog = std::make_unique<TFormInfoDevice>();
        else if (window == QLatin1String("FormMemoryInfo"))
            dialog = std::make_unique<TFormMemoryInfo>();
        else
            dialog = std::make_unique<TFormInfoPower>();
        // The object name is also the name of the settings file that the last check looks for.
        QCOMPARE(dialog->objectName(), window);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        dialog->show();
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("ButtonOK"));
        QVERIFY(ok);
        if (window == QLatin1String("FormInfoPower"))
            QCOMPARE(ok->text(), QStringLiteral("Сохранить"));
        switch (close) {
        case Close::OkButton:
            QTest::mouseClick(ok, Qt::LeftButton);
            break;
        case Close::CancelButton: {
            auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("ButtonCancel"));
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        }
        case Close::Enter:
            // Sent to the focused OK button, and still the dialog's Enter: a click on that button
            // in an information dialog would give 0 and store nothing.
            QTest::keyClick(ok, Qt::Key_Return);
            break;
        case Close::Escape:
            QTest::keyClick(ok, Qt::Key_Escape);
            break;
        case Close::TitleBar:
            dialog->close();
            break;
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QCOMPARE(QFile::exists(fileOf(window)), written);
    }

    // ---- Serial number and production date

    void writeNumberWarnsOnAnEmptyNumber()
    {
        // An empty number must keep the dialog open and store nothing, by the OK button and by
        // Enter alike, with one warning for each attempt.
        TFormWriteNumber dialog;
        dialog.show();
        QCOMPARE(dialog.NumberEdit->placeholderText(), QStringLiteral("Введите номер прибора"));
        for (QCheckBox* box :
             {dialog.cbChangeName, dialog.cbChargeUSB, dialog.cbClearMemory, dialog.cbSyncTime})
            QVERIFY(box->isChecked());
        // Moves the focus away from the number field, so finding it there after the warning shows
        // that the dialog put it back.
        dialog.cbChangeName->setFocus();
        QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.last().text, QStringLiteral("Заполните поле номер прибора!"));
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONWARNING);
        QCOMPARE(m_prompter.last().buttons, TMessageKinds::OK);
        QCOMPARE(dialog.focusWidget(), dialog.NumberEdit);
        // Enter as well.
        QTest::keyClick(dialog.NumberEdit, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(m_prompter.asked().size(), 2);
        // A refused OK counts as no closing at all, so not even the placement is written.
        QVERIFY(!QFile::exists(fileOf(QStringLiteral("FormWriteNumber"))));
        dialog.reject();
    }

    void writeNumberResultAndStoredValues()
    {
        const QString file = fileOf(QStringLiteral("FormWriteNumber"));
        {
            TFormWriteNumber dialog;
            dialog.show();
            QTest::keyClicks(dialog.NumberEdit, QStringLiteral("7a-"));
            QCOMPARE(dialog.NumberEdit->text(), QStringLiteral("7"));
            // Without this the date would be raised to the lower limit that the dialog sets, as
            // writeNumberDateLimits() shows.
            dialog.DateEdit->clearMinimumDateTime();
            dialog.DateEdit->setDate(QDate(2024, 5, 1));
            for (QCheckBox* box :
                 {dialog.cbChangeName, dialog.cbChargeUSB, dialog.cbClearMemory, dialog.cbSyncTime})
                box->setChecked(false);
            // The result is number, two-digit month, two-digit year and four flags, separated by
            // semicolons. The number is not padded, the month is: 7 in May 2024 gives "7;05;24".
            QCOMPARE(dialog.resultString(), QStringLiteral("7;05;24;0;0;0;0"));
            dialog.cbClearMemory->setChecked(true);
            // Only the third flag changes, which ties that position to cbClearMemory.
            QCOMPARE(dialog.resultString(), QStringLiteral("7;05;24;0;0;1;0"));
            QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
            QVERIFY(!QFile::exists(file));
        }
        {
            TFormWriteNumber dialog;
            dialog.show();
            QTest::keyClicks(dialog.NumberEdit, QStringLiteral("1234567"));
            QCOMPARE(dialog.NumberEdit->text(), QStringLiteral("12345")); // at most 5 digits
            dialog.DateEdit->clearMinimumDateTime();
            dialog.DateEdit->setDate(QDate(2023, 11, 1));
            dialog.cbChargeUSB->setChecked(false);
            QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // Here the second flag is the one that is off, which is cbChargeUSB; the other three
            // keep their initial check marks.
            QCOMPARE(dialog.resultString(), QStringLiteral("12345;11;23;1;0;1;1"));
        }
        const QByteArray bytes = fileBytes(file);
        // The lines are searched one by one, so their order in the file is free; on failure the
        // whole file is printed. The date is stored with its day although the field shows month
        // and year.
        for (const char* line :
             {"NumberEdit_Text=12345", "cbChangeName_Checked=TRUE", "cbChargeUSB_Checked=FALSE",
              "cbClearMemory_Checked=TRUE", "cbSyncTime_Checked=TRUE", "DateEdit_Date=2023-11-01"})
            QVERIFY2(bytes.contains(line), bytes.constData());
        TFormWriteNumber restored;
        restored.show();
        QCOMPARE(restored.NumberEdit->text(), QStringLiteral("12345"));
        QVERIFY(!restored.cbChargeUSB->isChecked());
        QCOMPARE(restored.DateEdit->date(), QDate(2023, 11, 1)); // an older stored date is kept
        restored.reject();
    }

    void writeNumberDateLimits()
    {
        // A stored date in the future shows as now.
        writeRaw(fileOf(QStringLiteral("FormWriteNumber")),
                 "[FormWriteNumber]\nDateEdit_Date=2090-01-01T00:00:00\n");
        TFormWriteNumber dialog;
        dialog.show();
        // Taken after the dialog has set its date, so the date can only be equal or earlier; the
        // 60 seconds below allow for a slow machine.
        const QDateTime now = QDateTime::currentDateTime();
        QVERIFY(dialog.DateEdit->dateTime() <= now);
        QVERIFY(dialog.DateEdit->dateTime().secsTo(now) < 60);
        // The maximum lies in 2099, so the 2090 date was replaced by the dialog's own check and
        // not by the field's upper limit.
        QCOMPARE(dialog.DateEdit->maximumDateTime(), QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
        QCOMPARE(dialog.DateEdit->displayFormat(), QStringLiteral("MM.yyyy"));
        // Earlier months need Ctrl+U, taken when the keys are released.
        const QDateTime limit = dialog.dateLowerLimit();
        QVERIFY(limit <= dialog.DateEdit->dateTime());
        QVERIFY(limit > now.addMonths(-1));
        // 2020 is below the limit, and the field answers with the limit itself instead of refusing
        // the change.
        dialog.DateEdit->setDate(QDate(2020, 1, 1));
        QCOMPARE(dialog.DateEdit->dateTime(), limit);
        dialog.NumberEdit->setText(QStringLiteral("123"));
        QTest::keyPress(dialog.NumberEdit, Qt::Key_U, Qt::ControlModifier);
        // Pressing alone changes nothing; the limit falls at the key release below. The press has
        // to be consumed all the same, or the line edit would clear the number.
        QCOMPARE(dialog.dateLowerLimit(), limit);
        QCOMPARE(dialog.NumberEdit->text(), QStringLiteral("123")); // not the line edit's delete-line
        QTest::keyRelease(dialog.NumberEdit, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(dialog.dateLowerLimit() < QDateTime(QDate(2000, 1, 1), QTime()));
        // The same date that was raised to the limit before is now accepted.
        dialog.DateEdit->setDate(QDate(2020, 1, 1));
        QCOMPARE(dialog.DateEdit->date(), QDate(2020, 1, 1));
        dialog.reject();
    }

    // ---- Record-by-button duration

    void buttonRecDuration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QList<int>>("fields");
        QTest::addColumn<qint64>("duration");
        // 3725 s are 3600 + 120 + 5, that is 1 hour, 2 minutes and 5 seconds.
        QTest::newRow("1:02:05") << qint64(3725) << QList<int>{1, 2, 5} << qint64(3725);
        QTest::newRow("zero") << qint64(0) << QList<int>{0, 0, 0} << qint64(0);
        // 48 * 3600 + 59 * 60 + 59 = 176399 is the longest duration the three fields can show.
        QTest::newRow("48:59:59") << qint64(176399) << QList<int>{48, 59, 59} << qint64(176399);
        QTest::newRow("55 hours show as 48")
            << qint64(200000) << QList<int>{48, 33, 20} << qint64(48 * 3600 + 33 * 60 + 20);
        // The 10 minutes are the 600 s the test sets first; a negative value must leave them
        // standing.
        QTest::newRow("negative changes nothing") << qint64(-5) << QList<int>{0, 10, 0} << qint64(600);
    }

    void buttonRecDuration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QList<int>, fields);
        QFETCH(qint64, duration);
        TFormButtonRec dialog;
        // Gives every row a known state to start from: the zero row has to overwrite it and the
        // negative row has to keep it.
        dialog.SetDurationSec(600);
        dialog.SetDurationSec(seconds);
        QCOMPARE((QList<int>{dialog.Edit1->value(), dialog.Edit2->value(), dialog.Edit3->value()}), fields);
        // The duration follows the fields and not the argument. For 200000 s, which is 55:33:20,
        // the hours stop at 48 and 174800 s remain.
        QCOMPARE(dialog.DurationSec, duration);
    }

    void buttonRecFields()
    {
        TFormButtonRec dialog;
        dialog.show();
        QCOMPARE(dialog.CB->text(), QStringLiteral("Установить длительность записи с кнопки"));
        QCOMPARE(dialog.GroupDuration->title(), QStringLiteral("Длительность записи с кнопки"));
        // The fields stay disabled until the check box is set, so nothing can be typed before the
        // click below.
        for (QSpinBox* spin : {dialog.Edit1, dialog.Edit2, dialog.Edit3})
            QVERIFY(!spin->isEnabled());
        QTest::mouseClick(dialog.CB, Qt::LeftButton);
        for (QSpinBox* spin : {dialog.Edit1, dialog.Edit2, dialog.Edit3})
            QVERIFY(spin->isEnabled());
        // Typed values beyond a field's range are refused; each change gives the duration.
        const QList<std::pair<QSpinBox*, QString>> typed{
            {dialog.Edit1, QStringLiteral("49")}, {dialog.Edit2, QStringLiteral("60")},
            {dialog.Edit3, QStringLiteral("-1")}, {dialog.Edit1, QStringLiteral("2")},
            {dialog.Edit2, QStringLiteral("30")}, {dialog.Edit3, QStringLiteral("15")}};
        // The first three entries try 49 hours, 60 minutes and -1 seconds; the last three replace
        // them with 2, 30 and 15, which the duration has to show as 9015 s.
        for (const auto& [spin, text] : typed) {
            spin->selectAll();
            QTest::keyClicks(spin, text);
            // Makes the spin box take over the typed text now, so the duration is recalculated
            // before the next field is typed.
            spin->interpretText();
        }
        QCOMPARE(dialog.DurationSec, 2 * 3600 + 30 * 60 + 15);
        // A value set by the program has to update the duration as typing does; 48 is the highest
        // hour allowed.
        dialog.Edit1->setValue(48);
        QCOMPARE(dialog.DurationSec, 48 * 3600 + 30 * 60 + 15);
        dialog.CB->setChecked(false);
        QVERIFY(!dialog.Edit1->isEnabled());
        dialog.reject();
    }

    // OK and Enter store the settings, Esc and the title bar leave no file, even though the check
    // box was changed.
    void buttonRecClosing_data()
    {
        QTest::addColumn<Close>("close");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("written");
        QTest::newRow("OK") << Close::OkButton << 1 << true;
        QTest::newRow("Enter") << Close::Enter << 1 << true;
        QTest::newRow("Esc") << Close::Escape << 0 << false;
        QTest::newRow("title bar") << Close::TitleBar << 0 << false;
    }

    void buttonRecClosing()
    {
        QFETCH(Close, close);
        QFETCH(int, result);
        QFETCH(bool, written);
        TFormButtonRec dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.show();
        // Enables the fields, so Edit2 can take the Enter and Esc keys sent to it below.
        dialog.CB->setChecked(true);
        switch (close) {
        case Close::OkButton:
            QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
            break;
        case Close::Enter:
            QTest::keyClick(dialog.Edit2, Qt::Key_Return);
            break;
        case Close::Escape:
            QTest::keyClick(dialog.Edit2, Qt::Key_Escape);
            break;
        default:
            dialog.close();
            break;
        }
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QCOMPARE(QFile::exists(fileOf(QStringLiteral("FormButtonRec"))), written);
    }
};

QTEST_MAIN(TestSettingDialogs)
#include "tst_settingdialogs.moc"
