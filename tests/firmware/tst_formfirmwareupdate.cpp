// The firmware window: what a loaded package shows and whether the write is offered, the remembered
// package, dropped files and folders, and a whole write into the emulated device through its
// pseudo-terminal, during which the window refuses to close.

#include "EmulatedBootloader.h"
#include "FirmwareDrop.h"
#include "FirmwarePackage.h"
#include "FormFirmwareUpdateUnit.h"
#include "Prompter.h"
#include "support/EmulatorProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testing_emulator::EmulatorProcess;

namespace {

TDeviceIRState deviceWith(const QString& firmware)
{
    TDeviceIRState s;
    s.FFirmwareDevice = firmware;
    s.FPercentAKB = QStringLiteral("80");
    return s;
}

} // namespace

class TestFormFirmwareUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_scope;

    QString settingsFile() const { return m_dir->filePath(QStringLiteral("FormFirmwareUpdate.ini")); }

    QString package(const QString& name, const QStringList& allowed, int imageBytes = 300,
                    const QByteArray& version = "02.11")
    {
        const QString path = m_dir->filePath(name);
        QString error;
        const QByteArray image = EmulatedBootloader::makeImage(version, imageBytes);
        if (!writeFirmwarePackage(path, image, QStringLiteral("dado.bin"), QString::fromLatin1(version),
                                  QStringLiteral("исправления"), allowed, &error))
            qWarning() << error;
        return path;
    }

private Q_SLOTS:
    void initTestCase() { m_scope = std::make_unique<PrompterScope>(&m_prompter); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prompter.clear();
    }

    // A package for this device, within the flash and listing the running version: the write is offered
    // and the fields show the package; one that does not list the version is not offered; an unknown
    // version offers it with its warning.
    void loadingShowsAndDecides_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("statusStart");
        QTest::newRow("listed") << "02.10" << QStringList{"02.05", "02.10"} << true << QString();
        QTest::newRow("listed, other case") << "02.10a" << QStringList{"02.10A"} << true << QString();
        QTest::newRow("not listed") << "02.04" << QStringList{"02.10"} << false << QString();
        QTest::newRow("unknown version")
            << "" << QStringList{"02.10"} << true << QStringLiteral("Не удалось определить версию прошивки.");
    }
    void loadingShowsAndDecides()
    {
        QFETCH(QString, running);
        QFETCH(QStringList, allowed);
        QFETCH(bool, offered);
        QFETCH(QString, statusStart);
        const QString path = package(QStringLiteral("fw.dizuda"), allowed, 300);
        TFormFirmwareUpdate window(deviceWith(running), nullptr, settingsFile());
        window.show();
        window.isUnknownVersion = running.isEmpty();
        window.OpenFirmwarePackage(path);
        QCOMPARE(window.PanelRecord->isVisibleTo(&window), offered);
        QCOMPARE(window.EditPathFirmware->text(), QStringLiteral("fw.dizuda (3 стр.)"));
        QCOMPARE(window.EditFirmwareVersion->text(), QStringLiteral("02.11"));
        QCOMPARE(window.EditDevice->text(), QStringLiteral("ROZU «Zorivurid»"));
        QCOMPARE(window.MemoComment->toPlainText(), QStringLiteral("исправления"));
        QCOMPARE(window.MemoAllowDevice->toPlainText().remove(u'\r').split(u'\n'), allowed);
        QCOMPARE(window.page_all, 3);
        QVERIFY(window.LabelStatus->text().startsWith(statusStart));
        if (!offered)
            QVERIFY(window.firmwarePath.isEmpty() || !window.PanelRecord->isVisibleTo(&window));
    }

    // The package chosen in the file dialog is loaded on the next opening of the window.
    void thePackageIsRemembered()
    {
        const QString path = package(QStringLiteral("last.dizuda"), {QStringLiteral("02.10")});
        {
            TFormFirmwareUpdate window(deviceWith(QStringLiteral("02.10")), nullptr, settingsFile());
            window.show();
            m_prompter.queuePath(path);
            window.ButtonLoadFirmware->click();
            QVERIFY(window.PanelRecord->isVisibleTo(&window));
            QCOMPARE(m_prompter.last().kind, ScriptedPrompter::Question::OpenFile);
            QCOMPARE(m_prompter.last().text, QStringLiteral("Выберите прошивку"));
        }
        TFormFirmwareUpdate again(deviceWith(QStringLiteral("02.10")), nullptr, settingsFile());
        again.show();
        QTRY_COMPARE(again.EditPathFirmware->text(), QStringLiteral("last.dizuda (3 стр.)"));
        QVERIFY(again.PanelRecord->isVisibleTo(&again));
    }

    // Dropped files and folders: the first package found is loaded; other files are ignored; folders are
    // searched breadth first.
    void droppedFilesAndFolders()
    {
        QDir(m_dir->path()).mkpath(QStringLiteral("drop/a/deep"));
        const QString deep = package(QStringLiteral("drop/a/deep/aa.dizuda"), {QStringLiteral("02.10")});
        const QString top = package(QStringLiteral("drop/z.DIZUDA"), {QStringLiteral("02.10")});
        QFile other(m_dir->filePath(QStringLiteral("drop/a/notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QCOMPARE(FirmwareDrop::packageCandidates({m_dir->filePath(QStringLiteral("drop"))},
                                                 QStringLiteral("dizuda")),
                 (QStringList{QFileInfo(top).absoluteFilePath(), QFileInfo(deep).absoluteFilePath()}));
        QVERIFY(FirmwareDrop::packageCandidates({other.fileName()}, QStringLiteral("dizuda")).isEmpty());

        TFormFirmwareUpdate window(deviceWith(QStringLiteral("02.10")), nullptr, settingsFile());
        window.show();
        window.openDropped({other.fileName(), m_dir->filePath(QStringLiteral("drop"))});
        QCOMPARE(window.EditPathFirmware->text(), QStringLiteral("z.DIZUDA (3 стр.)"));
        QVERIFY(window.PanelRecord->isVisibleTo(&window));
    }

    // A failed write: a port that cannot be opened is reported in an error message box, a refusal before
    // the port (the battery too low) in the status line without a box; the window stays open either way.
    void failedWriteShownByKind_data()
    {
        QTest::addColumn<bool>("lowBattery");
        QTest::addColumn<bool>("box");
        QTest::newRow("port cannot be opened") << false << true;
        QTest::newRow("battery too low") << true << false;
    }
    void failedWriteShownByKind()
    {
        QFETCH(bool, lowBattery);
        QFETCH(bool, box);
        TDeviceIRState device = deviceWith(QStringLiteral("02.10"));
        if (lowBattery) {
            device.FPercentAKB = QStringLiteral("10");
            device.FSourcePower = TSourcePower::A;
        }
        const QString notAPort = m_dir->filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(notAPort));
        TFormFirmwareUpdate window(device, nullptr, settingsFile());
        window.ExComPort = notAPort;
        window.show();
        window.OpenFirmwarePackage(package(QStringLiteral("fw.dizuda"), {QStringLiteral("02.10")}));
        QVERIFY(window.PanelRecord->isVisibleTo(&window));
        // Queued after the window's own handler of the same signal, so it runs once that one has.
        bool handled = false;
        connect(window.writer(), &FirmwareWriter::finished, &window, [&handled] { handled = true; });
        window.ButtonRecord->click();
        QTRY_VERIFY_WITH_TIMEOUT(handled, 30000);
        QVERIFY(window.ButtonRecord->isEnabled());
        QVERIFY(window.isVisible());
        if (box) {
            QCOMPARE(m_prompter.asked().size(), 1);
            QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
            QVERIFY2(m_prompter.last().text.startsWith(QStringLiteral("Произошла ошибка!\r\n")),
                     qPrintable(m_prompter.last().text));
        } else {
            QVERIFY(m_prompter.asked().isEmpty());
            QCOMPARE(window.LabelStatus->text(), FirmwareWriter::lowBatteryText(10));
        }
    }

    // The whole write into the emulated device on its pseudo-terminal: buttons disabled and the window
    // held open while it runs, then the success message and the window closed with OK.
    void writesTheDevice()
    {
        EmulatorProcess emulator;
        const QString link = m_dir->filePath(QStringLiteral("dado"));
        const QString written = m_dir->filePath(QStringLiteral("written.bin"));
        QVERIFY(emulator.start({QStringLiteral("--link"), link, QStringLiteral("--boot-image"), written,
                                QStringLiteral("--boot-restart-ms"), QStringLiteral("300")}));
        const QString path = package(QStringLiteral("fw.dizuda"), {QStringLiteral("02.10")}, 1000);
        TFormFirmwareUpdate window(deviceWith(QStringLiteral("02.10")), nullptr, settingsFile());
        window.ExComPort = link;
        window.setWriterTimings(5000, 3000, 3000);
        window.show();
        window.OpenFirmwarePackage(path);
        QVERIFY(window.PanelRecord->isVisibleTo(&window));
        QSignalSpy finished(&window, &QDialog::finished);
        window.ButtonRecord->click();
        QTRY_VERIFY(!window.ButtonLoadFirmware->isEnabled());
        QVERIFY(window.isWriting());
        window.reject();
        QVERIFY(window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QCOMPARE(m_prompter.last().text, QStringLiteral("Прошивка завершена успешно! Прошито: 8 стр."));
        QVERIFY(window.LabelBootVersion->text().startsWith(QStringLiteral("Версия загрузчика: ")));
        QFile image(written);
        QVERIFY(image.open(QIODevice::ReadOnly));
        QCOMPARE(image.readAll().left(1000), EmulatedBootloader::makeImage("02.11", 1000));
    }
};

QTEST_MAIN(TestFormFirmwareUpdate)
#include "tst_formfirmwareupdate.moc"
