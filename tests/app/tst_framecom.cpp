// The USB connection frame: port choice, detection line, its settings file, connecting to the emulated
// device and the error box of a failed connection.

#include "DadoEmulator.h"
#include "EmulatorPort.h"
#include "FrameComUnit.h"
#include "Prompter.h"
#include "ZIVAddons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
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
        QTRY_COMPARE(frame->ComboBoxComs->count(), 4);
        QCOMPARE(frame->ComboBoxComs->currentText(), QStringLiteral("ttyUSB3"));
        m_ports.removeAll(QStringLiteral("ttyUSB3"));
        QTRY_COMPARE(frame->ComboBoxComs->count(), 3);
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
            QSettings ini(iniPath(), QSettings::IniFormat);
            ini.setValue(QStringLiteral("CheckBoxAutoCom/CheckBoxAutoCom.Checked"), stored);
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
        QTRY_VERIFY_WITH_TIMEOUT(!frame->controller()->statusPanel(5).isEmpty(), 10000);
        QVERIFY(EmulatorHost::instance()->isLinked());

        frame->ButtonDeviceConnect->click();
        QVERIFY(!frame->isConnected());
        QVERIFY(frame->TopPanel->isEnabled());
        QTRY_VERIFY(!EmulatorHost::instance()->isLinked());
    }

    // Destroying a connected frame stops its link and closes the port.
    void destroyingAConnectedFrameClosesTheLink()
    {
        auto frame = makeFrame();
        frame->ButtonDeviceConnect->click();
        QTRY_VERIFY_WITH_TIMEOUT(EmulatorHost::instance()->isLinked(), 5000);
        frame.reset();
        QTRY_VERIFY(!EmulatorHost::instance()->isLinked());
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
        QTRY_VERIFY_WITH_TIMEOUT(!other->controller()->statusPanel(5).isEmpty(), 10000);
        other->ButtonDeviceConnect->click();
    }

    // Without a detected port the connection fails at once; the frame reports it and returns to
    // disconnected.
    void aFailedConnectionShowsTheError()
    {
        m_detected.clear();
        auto frame = makeFrame();
        frame->ButtonDeviceConnect->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_prompter.asked().isEmpty(), 5000);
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
