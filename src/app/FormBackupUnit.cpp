/*
 * Runs a memory dump from a dialog: a button starts the DumpSession, its signals update the
 * labels, status panels and log, and a finished dump leads straight to the save dialog. The dialog
 * may also hold a port lent by a DeviceSession. That port goes back only after the dump has let go
 * of it, so closing first stops the dump and then returns the port, at once or when the port
 * reports that it has closed.
 */
#include "FormBackupUnit.h"

#include "DeviceSession.h"
#include "DumpSession.h"
#include "MemoLog.h"
#include "ZIVAddons.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("FormBackup");
// The first three panels are wide and written by this class; the other two stay narrow and are
// left empty here.
constexpr int kStatusPanels = 5;

} // namespace

TFormBackup::TFormBackup(QWidget* parent, DeviceSession* session, const QString& owner)
    : QDialog(parent), m_dump(std::make_unique<DumpSession>()), m_storage(this, kName), m_session(session),
      m_owner(owner)
{
    setObjectName(kName);
    setWindowTitle(tr("Дамп памяти"));

    ButtonDownloadAll = new QPushButton(tr("Получить дамп памяти"), this);
    ButtonDownloadAll->setObjectName(QStringLiteral("ButtonDownloadAll"));
    // Without this, Enter could press the button and start a transfer instead of closing the
    // dialog.
    ButtonDownloadAll->setAutoDefault(false);
    ButtonSave = new QPushButton(tr("Сохранить дамп в файл"), this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    ButtonSave->setAutoDefault(false);

    LabelProgress = new QLabel(this);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setAlignment(Qt::AlignCenter);
    QFont big = LabelProgress->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    LabelProgress->setFont(big);
    // Measured after setFont, so the reserved height follows the enlarged bold font and the row
    // keeps its place while the text is empty.
    LabelProgress->setMinimumHeight(LabelProgress->fontMetrics().height() * 2);

    LabelInfo = new QLabel(tr("Для отмены передачи нажмите одновременно три кнопки на приборе"), this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setAlignment(Qt::AlignCenter);
    LabelInfo->setWordWrap(true);
    LabelInfo->hide();

    MemoLog = new TMemoLog(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->hide();

    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    for (int i = 0; i < kStatusPanels; ++i) {
        auto* panel = new QLabel(statusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        panel->setMinimumWidth(i < 3 ? 160 : 20);
        statusBar->addWidget(panel, i < 3 ? 1 : 0);
        StatusPanels << panel;
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonDownloadAll);
    buttons->addWidget(ButtonSave);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(LabelProgress, 1);
    layout->addWidget(LabelInfo);
    layout->addWidget(MemoLog, 2);
    layout->addWidget(statusBar);

    connect(ButtonDownloadAll, &QPushButton::clicked, this, &TFormBackup::startDump);
    // The lambda drops the bool that clicked carries; passed on, false would become 0 and ask for
    // zero bytes instead of everything received.
    connect(ButtonSave, &QPushButton::clicked, this, [this] { askAndSave(-1); });

    DumpSession* dump = m_dump.get();
    connect(dump, &DumpSession::progressChanged, this, &TFormBackup::showProgress);
    connect(dump, &DumpSession::portEventChanged, StatusPanels.at(0), &QLabel::setText);
    // An empty version clears the panel, so no bare caption is left standing.
    connect(dump, &DumpSession::firmwareChanged, this, [this](const QString& version) {
        StatusPanels.at(2)->setText(version.isEmpty() ? QString() : tr("Версия прошивки: %1").arg(version));
    });
    connect(dump, &DumpSession::log, MemoLog, [this](const QString& line) { MemoLog->Log(line); });
    // The panel shares its place with port events, so the next event overwrites the failure there,
    // while the log keeps it.
    connect(dump, &DumpSession::failed, this, [this](const QString& text) {
        MemoLog->Log(text);
        StatusPanels.at(0)->setText(text);
    });
    // open() returns at once, so the dump's signal handler is not held up until the user dismisses
    // the box.
    connect(dump, &DumpSession::refused, this, [this](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    connect(dump, &DumpSession::completed, this, [this] { askAndSave(-1); });
    connect(dump, &DumpSession::saved, this, [this](const QString& path, bool ok, const QString& error) {
        if (ok) {
            MemoLog->Log(QStringLiteral("Saved %1").arg(path));
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    tr("Не удалось сохранить файл «%1»:\n%2").arg(path, error),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });

    m_storage.saveWhenAccepted(this);
    m_storage.restore();
    // Sets the buttons, hint and panels to the idle state, since no progress signal has arrived
    // yet.
    showProgress();
}

TFormBackup::~TFormBackup()
{
    // Ends the link and waits briefly for the port to close, so the session can open it again.
    m_dump.reset();
    giveBack();
}

// Accepting, rejecting and closing the window all pass through here. The dump must be stopped
// before isPortClosing is asked, because stopping is what may start the close.
void TFormBackup::done(int result)
{
    m_dump->stop();
    // The port goes back once it has really closed (a window kept after closing hears of it; a
    // window deleted on close gives it back from its destructor).
    if (m_dump->isPortClosing())
        connect(m_dump.get(), &DumpSession::portClosed, this, &TFormBackup::giveBack,
                Qt::SingleShotConnection);
    else
        giveBack();
    QDialog::done(result);
}

// Reached from done, from portClosed and from the destructor. Clearing the pointer makes the
// return happen once, and the QPointer is already null if the session was destroyed first.
void TFormBackup::giveBack()
{
    if (m_session)
        m_session->giveBack(m_owner);
    m_session.clear();
}

// ExComPort is read at this moment, so the caller may set it after construction. Clearing the log
// first leaves it with the lines of one run.
void TFormBackup::startDump()
{
    MemoLog->clear();
    m_dump->start(ExComPort);
}

void TFormBackup::showProgress()
{
    const DumpSession* dump = m_dump.get();
    ButtonDownloadAll->setEnabled(dump->canStart());
    LabelInfo->setVisible(dump->isStreaming());
    // Depends on the order of the Step enumerators: a step inserted between these two also shows
    // progress text. Outside the range the last text stays, and it is cleared only when nothing
    // runs and nothing was received.
    if (dump->step() >= DumpSession::Step::GetDump && dump->step() <= DumpSession::Step::GetDumpDone)
        LabelProgress->setText(dump->progressText());
    else if (!dump->isRunning() && dump->received() == 0)
        LabelProgress->clear();
    StatusPanels.at(1)->setText(dump->elapsedText());
}

void TFormBackup::askAndSave(qint64 bytes)
{
    // One dialog or save at a time; a further request is dropped. m_saveDialog turns null by
    // itself when the dialog is deleted on close, which allows the next one.
    if (m_saveDialog || m_dump->isSaving())
        return;
    // Fixed when the dialog opens and captured by value, so the save covers what had been received
    // then. With 4096 bytes received, -1 gives 4096 and 1000 gives 1000.
    const qint64 count = bytes < 0 ? m_dump->received() : bytes;
    auto* dialog = new QFileDialog(this, tr("Сохранение"), QCoreApplication::applicationDirPath(),
                                   tr("ROZU «Zorivurid» дамп (*.%1)").arg(QStringLiteral("RERIDOR")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(QStringLiteral("ROZU дамп"));
    // Emitted only when a file is accepted, so cancelling saves nothing and the received data can
    // be saved again from the button.
    connect(dialog, &QFileDialog::fileSelected, this, [this, count](const QString& file) {
        m_dump->save(DumpSession::withDumpExtension(file), count);
    });
    m_saveDialog = dialog;
    dialog->open();
}

// Enter and Esc both end in done and so stop a running dump; they differ in the result, accepted
// or rejected. F1 shows or hides the log, which starts hidden but collects lines all the same.
void TFormBackup::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_F1:
        MemoLog->setVisible(!MemoLog->isVisible());
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
