/*
 * Drives the dump window against an emulated device, from the click on the download button to the
 * file on disk. The tests that transfer data first install the emulator port and give the form the
 * name EMULATOR; cleanup() takes the port away again. The transfer advances only while the event
 * loop turns, so most steps are awaited with QTRY macros, and a plain check relies on the wait
 * before it. The lending test adds a DeviceSession that owns the port before and after the window
 * uses it.
 */
#include "DadoEmulator.h"
#include "DeviceSession.h"
#include "DumpSession.h"
#include "EmulatedFiles.h"
#include "EmulatorPort.h"
#include "FormBackupUnit.h"
#include "MemoLog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that can't be opened gives an empty array, so the comparison with the expected image
// fails instead of the test crashing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFormBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void dumpThenSaveThroughTheDialog();
    void oldFirmwareIsRefusedWithAMessage();
    void lentPortIsGivenBackOnClose();
    void keys();
};

void TestFormBackup::initTestCase()
{
    // The window's stored settings stay out of the user's folders.
    QStandardPaths::setTestModeEnabled(true);
}

void TestFormBackup::cleanup()
{
    // Qt Test calls this after a failed test too, and by then the form local to that test has been
    // destroyed.
    uninstallEmulatorPort();
}

void TestFormBackup::dumpThenSaveThroughTheDialog()
{
    EmulatorOptions options;
    // A dump of 16777216 bytes at 8388608 bytes a second takes two seconds.
    options.pacing.bytesPerSecond = 8 * 1024 * 1024; // about two seconds: the hint shows meanwhile
    installEmulatorPort(options);
    TFormBackup form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Дамп памяти"));
    form.ExComPort = QStringLiteral("EMULATOR");
    form.show();
    QVERIFY(form.ButtonDownloadAll->isEnabled());
    QVERIFY(!form.LabelInfo->isVisible());
    form.ButtonDownloadAll->click();
    QTRY_VERIFY(!form.ButtonDownloadAll->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(form.LabelInfo->isVisible(), 20000);
    QCOMPARE(form.LabelInfo->text(),
             QStringLiteral("Для отмены передачи нажмите одновременно три кнопки на приборе"));
    // Only the start is compared, because the seconds depend on the speed of the machine.
    QTRY_VERIFY(form.StatusPanels.at(1)->text().startsWith(QStringLiteral("Прошло времени: 00:00:")));
    QCOMPARE(form.StatusPanels.at(2)->text(), QStringLiteral("Версия прошивки: 02.10"));

    // The save dialog appears only after the whole memory has been read, hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(form.saveDialog() != nullptr, 60000);
    QFileDialog* dialog = form.saveDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Сохранение"));
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("ROZU «Zorivurid» дамп (*.RERIDOR)")});
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(form.LabelProgress->text(),
             DumpSession::progressText(DumpSession::kMemorySize, DumpSession::kMemorySize));
    QVERIFY(form.LabelProgress->text().endsWith(QStringLiteral("[100%]")));
    QVERIFY(!form.LabelInfo->isVisible());
    QTRY_VERIFY(form.ButtonDownloadAll->isEnabled());

    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("backup"));
    // Emitting the signal stands in for the user's choice. The name has no suffix, so "backup"
    // must end up on disk as "backup.RERIDOR".
    Q_EMIT dialog->fileSelected(chosen);
    dialog->close();
    const QString written = chosen + QStringLiteral(".RERIDOR");
    QTRY_VERIFY(QFile::exists(written));
    // The file can exist before its last bytes are written, so the content is compared only once
    // saving has ended.
    QTRY_VERIFY(!form.dump()->isSaving());
    QVERIFY(readFile(written) ==
            EmulatedFiles::memoryImage(EmulatedFiles::defaultFiles(), 0, DumpSession::kMemorySize));
    QVERIFY(!QFile::exists(chosen));
}

void TestFormBackup::oldFirmwareIsRefusedWithAMessage()
{
    installEmulatorPort();
    // 2.05 lies just below the 2.06 named in the message, so this checks the edge of the refusal.
    EmulatorHost::instance()->run([](DadoEmulator& e) { e.state().firmware = "2.05"; });
    TFormBackup form;
    form.ExComPort = QStringLiteral("EMULATOR");
    form.show();
    form.ButtonDownloadAll->click();
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = form.findChild<QMessageBox*>()) != nullptr);
    QCOMPARE(box->text(),
             QStringLiteral(
                 "Загрузка дампа памяти недоступна!\r\nТребуется версия прошивка 0023 (или 2.06) и выше"));
    // The button comes back although the message box has not been closed.
    QTRY_VERIFY(form.ButtonDownloadAll->isEnabled());
    QVERIFY(form.saveDialog() == nullptr);
}

// The main window lends its port; the dump window gives it back when it closes, and the session
// connects again.
void TestFormBackup::lentPortIsGivenBackOnClose()
{
    installEmulatorPort();
    // Declared before the form, so it is destroyed after it; the form holds a pointer to the
    // session.
    DeviceSession session(nullptr);
    session.controller()->setAutoDetect(false);
    session.controller()->setComPort(QStringLiteral("EMULATOR"));
    session.connectDevice();
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), DeviceSession::State::Connected, 10000);
    const QString owner = QStringLiteral("Дамп памяти");
    std::unique_ptr<TFormBackup> form;
    QVERIFY(session.lend(owner, [&](const QString& port) {
        form = std::make_unique<TFormBackup>(nullptr, &session, owner);
        form->ExComPort = port;
    }));
    // The callback may run after lend() has returned, so the form is awaited.
    QTRY_VERIFY(form != nullptr);
    QCOMPARE(session.state(), DeviceSession::State::Lent);
    QCOMPARE(form->ExComPort, QStringLiteral("EMULATOR"));
    // The lent port is free for the window: it opens and the version comes back.
    form->show();
    form->ButtonDownloadAll->click();
    QTRY_COMPARE_WITH_TIMEOUT(form->StatusPanels.at(2)->text(), QStringLiteral("Версия прошивки: 02.10"),
                              10000);
    form->reject();
    // First the port must leave the lent state, then the session must connect without another
    // connectDevice().
    QTRY_VERIFY(session.state() != DeviceSession::State::Lent);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), DeviceSession::State::Connected, 10000);
    form.reset(); // gives back once only
    QCOMPARE(session.state(), DeviceSession::State::Connected);
}

void TestFormBackup::keys()
{
    TFormBackup form;
    form.show();
    QVERIFY(!form.MemoLog->isVisible());
    QTest::keyClick(&form, Qt::Key_F1);
    QVERIFY(form.MemoLog->isVisible());
    QTest::keyClick(&form, Qt::Key_F1);
    QVERIFY(!form.MemoLog->isVisible());
    QTest::keyClick(&form, Qt::Key_Return);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Accepting hides the dialog, so it is shown again to take Escape.
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

// The form is a widget and needs the QApplication that this macro creates.
QTEST_MAIN(TestFormBackup)
#include "tst_formbackup.moc"
