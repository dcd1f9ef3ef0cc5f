// The main window's "Вид" groups against the emulated device: the live values journal (a CSV file per
// link in the chosen folder, kept in the settings, stopped with a message when it cannot be written), the
// device clock's offset in the debug log at every connect, and the traffic capture started and stopped
// while a link runs, played back by the replay button. File and folder choices go through the scripted
// prompter.

#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "EmulatorPort.h"
#include "FrameComUnit.h"
#include "LiveCsvLog.h"
#include "MainWidgets.h"
#include "MemoLog.h"
#include "SettingsStorage.h"
#include "TrafficLog.h"
#include "UnitMain.h"
#include "support/CsvReader.h"
#include "support/EventWait.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QString kEmulator = QStringLiteral("EMULATOR");

void onEmulator(const std::function<void(DadoEmulator&)>& fn)
{
    EmulatorHost::instance()->run(fn);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMainWindowJournal : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_prompterScope;
    std::unique_ptr<TMainForm> form;
    int m_answers = 0; // measurement answers the window's link delivered

    void makeForm()
    {
        form = std::make_unique<TMainForm>();
        form->show();
        TFrameCom* frame = form->activeFrame();
        QVERIFY(frame);
        frame->setPortLister([] { return QStringList{kEmulator}; });
        frame->controller()->setDetector([] { return kEmulator; });
        connect(form->session()->device(), &TDeviceUSB::notified, this, [this](const DeviceNotification& n) {
            if (n.id == kNotifyMeasuring)
                ++m_answers;
        });
    }

    bool connectForm()
    {
        form->activeFrame()->ButtonDeviceConnect->click();
        return waitFor([this] { return form->session()->isLive() && m_answers > 0; }, 10000);
    }

    void waitAnswers(int more)
    {
        const int until = m_answers + more;
        WAIT_VERIFY(m_answers >= until, 10000);
    }

    QStringList csvFiles(const QString& folder) const
    {
        return QDir(folder).entryList({QStringLiteral("zorivurid-*.csv")}, QDir::Files, QDir::Name);
    }

    QString logText() const { return form->MemoLog->logText(); }

    // The message boxes shown (file and folder choices left out).
    QStringList messages() const
    {
        QStringList texts;
        for (const auto& q : m_prompter.asked()) {
            if (q.kind == ScriptedPrompter::Question::Message)
                texts << q.text;
        }
        return texts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
        EmulatorOptions options;
        options.timing.streamIntervalMs = 100;
        DadoEmulator::installPort(options);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path();
        folders.userConfigFolder = m_dir->path() + QStringLiteral("/user");
        TSettingsPaths::setFolders(folders);
        m_prompter.clear();
        m_answers = 0;
        onEmulator([](DadoEmulator& e) { e.state() = DadoDeviceState(); });
    }

    void cleanup()
    {
        form.reset();
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    void groupsSitOnTheViewTab()
    {
        makeForm();
        for (QWidget* w : {static_cast<QWidget*>(form->CheckBoxValuesCsv),
                           static_cast<QWidget*>(form->ButtonValuesCsvFolder),
                           static_cast<QWidget*>(form->ButtonTrafficCapture),
                           static_cast<QWidget*>(form->ButtonTrafficReplay)})
            QVERIFY2(form->TabSheetView->isAncestorOf(w), qPrintable(w->objectName()));
        QVERIFY(!form->CheckBoxValuesCsv->isChecked());
        QVERIFY(form->valuesCsvFolder().endsWith(QStringLiteral("Zorivurid/Logs")));
        QVERIFY(!form->ButtonTrafficCapture->isChecked());
    }

    // With the journal on, every link writes a file of its own into the chosen folder, named by its
    // start, from its first answer to its end; the debug log names it. Switched on during a link, it
    // starts a file at once; off, it ends it. The choice and the folder are kept.
    void everyLinkWritesItsOwnFile()
    {
        const QString folder = m_dir->filePath(QStringLiteral("values"));
        makeForm();
        m_prompter.queuePath(folder);
        form->ButtonValuesCsvFolder->click();
        QCOMPARE(form->valuesCsvFolder(), folder);
        form->CheckBoxValuesCsv->click();
        QVERIFY(form->CheckBoxValuesCsv->isChecked());
        QVERIFY(form->valuesCsvFile().isEmpty()); // no link yet, no file

        QVERIFY(connectForm());
        const QString first = form->valuesCsvFile();
        QVERIFY(!first.isEmpty());
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QVERIFY2(QRegularExpression(QStringLiteral("^zorivurid-\\d{8}-\\d{6}(-\\d+)?\\.csv$"))
                     .match(QFileInfo(first).fileName())
                     .hasMatch(),
                 qPrintable(first));
        QVERIFY2(
            logText().contains(QStringLiteral("Live values CSV: %1").arg(QDir::toNativeSeparators(first))),
            qPrintable(logText()));
        waitAnswers(5);
        form->activeFrame()->ButtonDeviceConnect->click(); // disconnect
        QVERIFY(form->valuesCsvFile().isEmpty());

        const LiveCsvLog::Format format = LiveCsvLog::formatFor(QLocale());
        const testing_csv::Table table = testing_csv::read(fileBytes(first), format.separator);
        QVERIFY2(table.ok, qPrintable(table.error));
        QVERIFY(table.endsWithLineEnd);
        QCOMPARE(table.records.first(), LiveCsvLog::header());
        QVERIFY(table.records.size() >= 6);
        for (const QStringList& record : table.records)
            QCOMPARE(record.size(), 9);
        QVERIFY2(logText().contains(QStringLiteral("Live values CSV closed: %1 (%2 rows)")
                                        .arg(QDir::toNativeSeparators(first))
                                        .arg(table.records.size() - 1)),
                 qPrintable(logText()));

        // The next link: a second file.
        QVERIFY(connectForm());
        WAIT_COMPARE(csvFiles(folder).size(), 2, 5000);
        // Off during the link: the file ends; on again: a new one starts at once.
        form->CheckBoxValuesCsv->click();
        QVERIFY(form->valuesCsvFile().isEmpty());
        form->CheckBoxValuesCsv->click();
        QVERIFY(!form->valuesCsvFile().isEmpty());
        WAIT_COMPARE(csvFiles(folder).size(), 3, 5000);

        form->close();
        WAIT_VERIFY(!form->isVisible(), 5000);
        form.reset();
        makeForm();
        QVERIFY(form->CheckBoxValuesCsv->isChecked());
        QCOMPARE(form->valuesCsvFolder(), folder);
    }

    // A folder that cannot be written: one message, the journal switched off, the link goes on.
    void aJournalThatCannotBeWrittenStopsWithAMessage()
    {
        const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        makeForm();
        m_prompter.queuePath(blocker + QStringLiteral("/values"));
        form->ButtonValuesCsvFolder->click();
        form->CheckBoxValuesCsv->click();
        QVERIFY(connectForm());
        WAIT_COMPARE(messages().size(), 1, 5000);
        QVERIFY2(messages().first().contains(QDir::toNativeSeparators(blocker)),
                 qPrintable(messages().first()));
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        QVERIFY(!form->CheckBoxValuesCsv->isChecked());
        QVERIFY(form->valuesCsvFile().isEmpty());
        waitAnswers(3);
        QVERIFY(form->session()->isLive());
        QCOMPARE(messages().size(), 1);
    }

    // At every connect the debug log gets the device clock's offset from the PC clock.
    void clockOffsetAtEveryConnect()
    {
        onEmulator([](DadoEmulator& e) { e.state().clockOffsetMs = 7200000; });
        makeForm();
        QVERIFY(connectForm());
        static const QRegularExpression line(
            QStringLiteral("Device clock offset: ([+-]\\d+\\.\\d{3}) s \\(device "));
        WAIT_VERIFY(line.match(logText()).hasMatch(), 10000);
        const double seconds = line.match(logText()).captured(1).toDouble();
        QVERIFY2(seconds > 7198 && seconds <= 7200.5, qPrintable(logText()));
        form->activeFrame()->ButtonDeviceConnect->click();
        QVERIFY(connectForm());
        WAIT_COMPARE(logText().count(QStringLiteral("Device clock offset: ")), 2, 10000);
    }

    // Capture started during a link records that link until stopped; the replay button ends the link
    // and connects to the recording, whose answers the window shows as the device's.
    void captureOfTheRunningLinkPlaysBack()
    {
        makeForm();
        QVERIFY(connectForm());
        const QString path = m_dir->filePath(QStringLiteral("traffic.log"));
        const QString idle = form->ButtonTrafficCapture->text();
        m_prompter.queuePath(path);
        form->ButtonTrafficCapture->click();
        QVERIFY(form->ButtonTrafficCapture->isChecked());
        QVERIFY(form->ButtonTrafficCapture->text() != idle);
        QCOMPARE(TrafficLog::capturePath(), path);
        QVERIFY(logText().contains(
            QStringLiteral("Traffic capture started: %1").arg(QDir::toNativeSeparators(path))));
        waitAnswers(8);
        form->ButtonTrafficCapture->click();
        QVERIFY(!form->ButtonTrafficCapture->isChecked());
        QCOMPARE(form->ButtonTrafficCapture->text(), idle);
        QVERIFY(TrafficLog::capturePath().isEmpty());
        const qint64 size = QFileInfo(path).size();
        QVERIFY(fileBytes(path).startsWith("# zorivurid traffic log 1\n"));
        QVERIFY(fileBytes(path).contains(" < 023B373B")); // measurement answers
        waitAnswers(3);
        QCOMPARE(QFileInfo(path).size(), size);

        m_prompter.queuePath(path);
        form->ButtonTrafficReplay->click();
        WAIT_COMPARE(form->session()->portName(), QString::fromLatin1(TrafficLog::kReplayPrefix) + path,
                     10000);
        const int before = m_answers;
        WAIT_VERIFY(form->session()->isLive() && m_answers >= before + 3, 10000);
        QVERIFY(!form->LabelValueCH[0]->text().isEmpty());
        QVERIFY(logText().contains(
            QStringLiteral("Replaying the traffic of %1").arg(QDir::toNativeSeparators(path))));
    }

    // Capture started with no link records the next link from its first request.
    void captureBeforeConnectingRecordsTheNextLink()
    {
        makeForm();
        const QString path = m_dir->filePath(QStringLiteral("next.log"));
        m_prompter.queuePath(path);
        form->ButtonTrafficCapture->click();
        QVERIFY(form->ButtonTrafficCapture->isChecked());
        QVERIFY(connectForm());
        waitAnswers(2);
        const QList<QByteArray> lines = fileBytes(path).split('\n');
        QVERIFY(lines.size() > 3);
        // The first request of a link asks for the identity.
        QVERIFY2(lines.at(1).endsWith(" > 023B333B303B36353B03"), lines.at(1).constData());
        // Closing the window ends the capture.
        form.reset();
        QVERIFY(TrafficLog::capturePath().isEmpty());
    }
};

QTEST_MAIN(TestMainWindowJournal)
#include "tst_mainwindow_journal.moc"
