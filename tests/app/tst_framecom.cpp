// The USB connection frame: port choice, detection line, its settings file, connecting to the emulated
// device and the error box of a failed connection; the list read from a port watcher (no scan while
// nothing changes), ports typed by hand.

#include "DadoEmulator.h"
#include "EmulatorPort.h"
#include "FrameComUnit.h"
#include "IniFile.h"
#include "PortWatcher.h"
#include "Prompter.h"
#include "ZIVAddons.h"
#include "support/DeviceFolder.h"
#include "support/EventWait.h"
#include "support/PtyPair.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
const QString kEmulator = QStringLiteral("EMULATOR");
} // namespace

class TestFrameCom : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_scope;
    QStringList m_ports;
    QString m_detected;

    QString iniPath() const { return m_dir->filePath(QStringLiteral("FrameCom.ini")); }

    std::unique_ptr<TFrameCom> makeFrame()
    {
        auto frame = std::make_unique<TFrameCom>(nullptr, nullptr, iniPath());
        frame->controller()->setDetector([this] { return m_detected; });
        frame->setPortLister([this] { return m_ports; });
        frame->UpdateAutoDetect(frame->CheckBoxAutoCom->isChecked());
        return frame;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_scope = std::make_unique<PrompterScope>(&m_prompter);
        DadoEmulator::installPort();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_ports = {QStringLiteral("ttyS0"), kEmulator, QStringLiteral("ttyUSB3")};
        m_detected = kEmulator;
        m_prompter.clear();
    }

    void automaticDetectionTogglesTheList()
    {
        auto frame = makeFrame();
        QVERIFY(frame->CheckBoxAutoCom->isChecked()); // the default without settings
        QCOMPARE(frame->CheckBoxAutoCom->text(), QStringLiteral("Автоматические определение Com-порта"));
        QVERIFY(!frame->ComboBoxComs->isEnabled());
        QVERIFY(!frame->Label1->isEnabled());
        QVERIFY(frame->BottomPanel->isVisibleTo(frame.get()));
        QCOMPARE(frame->LabelComPortName->text(), QStringLiteral("Текущий Com-порт: EMULATOR"));

        m_detected.clear(); // none, or more than one device port
        frame->ButtonRefresh->click();
        QCOMPARE(frame->LabelComPortName->text(), QStringLiteral("Не удалось определить Com-порт!"));

        frame->CheckBoxAutoCom->click();
        QVERIFY(frame->ComboBoxComs->isEnabled());
        QVERIFY(frame->Label1->isEnabled());
        QVERIFY(!frame->BottomPanel->isVisibleTo(frame.get()));
        QCOMPARE(frame->LabelComPortName->text(), QString());
        QCOMPARE(frame->ComboBoxComs->count(), 3);
        QCOMPARE(frame->ComboBoxComs->currentText(), QStringLiteral("ttyS0"));
    }

    // The list is refreshed every 2 s while the frame shows; a port picked by hand stays picked while it
    // is present.
    void aPortChosenByHandSurvivesTheRefresh()
    {
        auto frame = makeFrame();
        frame->CheckBoxAutoCom->click();
        frame->ComboBoxComs->setCurrentIndex(2);
        frame->show();
        QVERIFY(frame->Timer1->isActive());
        QCOMPARE(frame->Timer1->interval(), 2000);
        frame->Timer1->setInterval(10);
        m_ports.prepend(QStringLiteral("ttyACM0"));
        WAIT_COMPARE(frame->ComboBoxComs->count(), 4, 5000);
        QCOMPARE(frame->ComboBoxComs->currentText(), QStringLiteral("ttyUSB3"));
        m_ports.removeAll(QStringLiteral("ttyUSB3"));
        WAIT_COMPARE(frame->ComboBoxComs->count(), 3, 5000);
        QCOMPARE(frame->ComboBoxComs->currentText(), QStringLiteral("ttyACM0"));
        frame->hide();
        QVERIFY(!frame->Timer1->isActive());
    }

    void settingsAreWrittenForTheMainWindowsFrameOnly()
    {
        {
            auto frame = makeFrame();
            frame->CheckBoxAutoCom->click();
            frame->ComboBoxComs->setCurrentIndex(1);
        }
        QVERIFY(!QFile::exists(iniPath()));
        {
            auto frame = makeFrame();
            frame->Tag = 1;
            frame->CheckBoxAutoCom->click();
            frame->ComboBoxComs->setCurrentIndex(1);
        }
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("[CheckBoxAutoCom]\nCheckBoxAutoCom.Checked=0\n"), text.constData());
        QVERIFY2(text.contains("[ComboBoxComs]\nComboBoxComs.Text=EMULATOR\n"), text.constData());

        auto frame = makeFrame();
        QVERIFY(!frame->CheckBoxAutoCom->isChecked());
        QCOMPARE(frame->ComPort, kEmulator);
        QCOMPARE(frame->ComboBoxComs->currentText(), kEmulator);
        QVERIFY(frame->ComboBoxComs->isEnabled());
    }

    void storedCheckValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("TRUE") << "TRUE" << true;
        QTest::newRow("no") << "no" << false;
        QTest::newRow("garbage keeps the default") << "maybe" << true;
    }

    void storedCheckValues()
    {
        QFETCH(QString, stored);
        QFETCH(bool, checked);
        {
            // As the program before this one left the file: CR LF, the names in another letter case.
            QFile file(iniPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[checkboxautocom]\r\nCHECKBOXAUTOCOM.CHECKED=" + stored.toUtf8() + "\r\n");
        }
        auto frame = makeFrame();
        QCOMPARE(frame->CheckBoxAutoCom->isChecked(), checked);
    }

    void connectsToTheEmulatedDevice()
    {
        auto frame = makeFrame();
        QCOMPARE(frame->ButtonDeviceConnect->text(), QStringLiteral("Подключиться"));
        frame->ButtonDeviceConnect->click();
        QVERIFY(frame->isConnected());
        QCOMPARE(frame->ButtonDeviceConnect->text(), QStringLiteral("Отключиться"));
        QCOMPARE(frame->ComPort, kEmulator);
        QVERIFY(!frame->TopPanel->isEnabled());
        QVERIFY(!frame->BottomPanel->isEnabled());
        WAIT_VERIFY(!frame->controller()->statusPanel(5).isEmpty(), 10000);
        QVERIFY(EmulatorHost::instance()->isLinked());

        frame->ButtonDeviceConnect->click();
        QVERIFY(!frame->isConnected());
        QVERIFY(frame->TopPanel->isEnabled());
        WAIT_VERIFY(!EmulatorHost::instance()->isLinked(), 5000);
    }

    // The frame reads a watcher's list: its 2-second refresh scans nothing while nothing changes, a change
    // reaches the list and the detection line at once, and connecting detects on the same list.
    void theListFollowsTheWatcherWithoutScans()
    {
        DeviceFolder folder;
        PortWatcher watcher(folder.scanner(), {folder.path()});
        QVERIFY(watcher.watchesChanges());
        auto frame = std::make_unique<TFrameCom>(nullptr, nullptr, iniPath());
        frame->setPortWatcher(&watcher);
        QCOMPARE(frame->portWatcher(), &watcher);
        // The emulator is registered: the only device port.
        QCOMPARE(frame->LabelComPortName->text(), QStringLiteral("Текущий Com-порт: EMULATOR"));
        QCOMPARE(frame->ComboBoxComs->count(), 1);

        frame->show();
        frame->Timer1->setInterval(10);
        QSignalSpy ticks(frame->Timer1, &QTimer::timeout);
        WAIT_VERIFY(ticks.count() >= 10, 5000);
        QCOMPARE(watcher.rescanCount(), 1);
        frame->hide();
        QVERIFY(!frame->Timer1->isActive());

        // Not the timer: the watcher's notice refreshes the frame.
        QVERIFY(folder.add(QStringLiteral("ttyACM0")));
        WAIT_COMPARE(frame->ComboBoxComs->count(), 2, 5000);
        QCOMPARE(frame->ComboBoxComs->itemText(0), QStringLiteral("ttyACM0"));
        QCOMPARE(frame->LabelComPortName->text(), QStringLiteral("Не удалось определить Com-порт!"));
        // Two device ports in the watcher's list: detection finds none, and so does connecting.
        frame->ButtonDeviceConnect->click();
        WAIT_VERIFY(!m_prompter.asked().isEmpty(), 5000);
        QVERIFY(!frame->isConnected());

        QVERIFY(folder.remove(QStringLiteral("ttyACM0")));
        WAIT_COMPARE(frame->ComboBoxComs->count(), 1, 5000);
        QCOMPARE(frame->LabelComPortName->text(), QStringLiteral("Текущий Com-порт: EMULATOR"));
        frame->ButtonDeviceConnect->click();
        QVERIFY(frame->isConnected());
        QCOMPARE(frame->controller()->ComPort(), kEmulator);
        frame->ButtonDeviceConnect->click();
        WAIT_VERIFY(!EmulatorHost::instance()->isLinked(), 5000);

        // "Обновить" looks again for real.
        const int scans = watcher.rescanCount();
        frame->ButtonRefresh->click();
        QCOMPARE(watcher.rescanCount(), scans + 1);
    }

    // A port the system does not list (a pseudo-terminal) is typed into the box: it stays there through
    // refills of the list, is what connecting opens, and is stored and restored with the settings.
    void aTypedPortSurvivesRefillsAndIsConnected()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        const QString path = pty.slavePath();
        {
            auto frame = makeFrame();
            frame->Tag = 1;
            frame->CheckBoxAutoCom->click();
            QVERIFY(frame->ComboBoxComs->isEditable());
            QCOMPARE(frame->ComboBoxComs->objectName(), QStringLiteral("ComboBoxComs"));
            QLineEdit* edit = frame->ComboBoxComs->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, path);
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(frame->ComboBoxComs->currentText(), path);
            QCOMPARE(frame->ComboBoxComs->count(), 3); // typing adds nothing to the list
            edit->setCursorPosition(5);

            frame->UpdateAutoDetect(false); // the list is the same
            QCOMPARE(frame->ComboBoxComs->currentText(), path);
            QCOMPARE(edit->cursorPosition(), 5);
            m_ports.prepend(QStringLiteral("ttyACM0"));
            frame->UpdateAutoDetect(false);
            QCOMPARE(frame->ComboBoxComs->count(), 4);
            QCOMPARE(frame->ComboBoxComs->currentText(), path);
            QCOMPARE(edit->cursorPosition(), 5);
            m_ports = QStringList{QStringLiteral("ttyUSB0")};
            frame->UpdateAutoDetect(false);
            QCOMPARE(frame->ComboBoxComs->currentText(), path);

            frame->ButtonDeviceConnect->click();
            QVERIFY(frame->isConnected());
            QCOMPARE(frame->controller()->ComPort(), path);
            QCOMPARE(frame->ComPort, path);
            QVERIFY(!pty.read(10000).isEmpty()); // the link polls the device through the pty
            frame->ButtonDeviceConnect->click();
            QVERIFY(!frame->isConnected());
        }
        QSettings ini(iniPath(), IniFile::format());
        QCOMPARE(ini.value(QStringLiteral("ComboBoxComs/ComboBoxComs.Text")).toString(), path);

        auto frame = makeFrame();
        QVERIFY(!frame->CheckBoxAutoCom->isChecked());
        QCOMPARE(frame->ComboBoxComs->currentText(), path);
        QCOMPARE(frame->ComboBoxComs->findText(path), -1);
        frame->ButtonDeviceConnect->click();
        QCOMPARE(frame->controller()->ComPort(), path);
        frame->ButtonDeviceConnect->click();
        QVERIFY(m_prompter.asked().isEmpty());
    }

    // connectThrough with a name that is not listed: it is put into the box as typed and connected.
    void connectingThroughAPortNotListed()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        m_detected.clear();
        auto frame = makeFrame();
        frame->connectThrough(pty.slavePath());
        QVERIFY(frame->isConnected());
        QVERIFY(!frame->CheckBoxAutoCom->isChecked());
        QCOMPARE(frame->controller()->ComPort(), pty.slavePath());
        QCOMPARE(frame->ComboBoxComs->currentText(), pty.slavePath());
        QCOMPARE(frame->ComboBoxComs->findText(pty.slavePath()), -1);
        QVERIFY(!pty.read(10000).isEmpty());
        m_ports.append(QStringLiteral("ttyACM5"));
        frame->UpdateAutoDetect(false);
        QCOMPARE(frame->ComboBoxComs->currentText(), pty.slavePath());
        frame->ButtonDeviceConnect->click();
        QVERIFY(!frame->isConnected());
    }

    // Destroying a connected frame stops its link and closes the port.
    void destroyingAConnectedFrameClosesTheLink()
    {
        auto frame = makeFrame();
        frame->ButtonDeviceConnect->click();
        WAIT_VERIFY(EmulatorHost::instance()->isLinked(), 5000);
        frame.reset();
        WAIT_VERIFY(!EmulatorHost::instance()->isLinked(), 5000);
    }

    void connectingThroughTheEmulatorPort()
    {
        // Detection finds it: automatic detection stays on.
        auto frame = makeFrame();
        frame->connectThrough(kEmulator);
        QVERIFY(frame->isConnected());
        QVERIFY(frame->CheckBoxAutoCom->isChecked());
        frame->ButtonDeviceConnect->click();

        // Detection does not (a second device present): the port is chosen from the list.
        m_detected.clear();
        auto other = makeFrame();
        other->connectThrough(kEmulator);
        QVERIFY(other->isConnected());
        QVERIFY(!other->CheckBoxAutoCom->isChecked());
        QCOMPARE(other->ComboBoxComs->currentText(), kEmulator);
        WAIT_VERIFY(!other->controller()->statusPanel(5).isEmpty(), 10000);
        other->ButtonDeviceConnect->click();
    }

    // Without a detected port the connection fails at once; the frame reports it and returns to
    // disconnected.
    void aFailedConnectionShowsTheError()
    {
        m_detected.clear();
        auto frame = makeFrame();
        frame->ButtonDeviceConnect->click();
        WAIT_VERIFY(!m_prompter.asked().isEmpty(), 5000);
        const ScriptedPrompter::Question box = m_prompter.last();
        QCOMPARE(box.icon, TRDX::ICONERROR);
        QVERIFY2(box.text.startsWith(QStringLiteral("Произошла ошибка:\n")), qPrintable(box.text));
        QVERIFY(box.text.size() > QStringLiteral("Произошла ошибка:\n").size());
        QVERIFY(!frame->isConnected());
        QCOMPARE(frame->ButtonDeviceConnect->text(), QStringLiteral("Подключиться"));
    }
};

QTEST_MAIN(TestFrameCom)
#include "tst_framecom.moc"
