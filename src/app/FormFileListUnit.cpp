/*
 * Shows the files held by a device in a table and lets the user queue, cancel and save them. The
 * first show, or a confirmed refresh, opens the port link; from then on the session's signals
 * drive the display, with listChanged rebuilding the table and fileChanged refreshing one row.
 * Clicks go the other way, as calls on the session. A table row and a session index are the same
 * number, but a dialog about chosen files keeps their names and looks the rows up again when it is
 * answered. Closing shuts the link before the lent port is given back.
 */
#include "FormFileListUnit.h"

#include "AppIcons.h"
#include "DeviceSession.h"
#include "FileListSession.h"
#include "MemoLog.h"
#include "ZIVAddons.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("FormFileList");

// The order has to match the header labels and the widths array in the constructor, which are
// filled by position. ColumnCount stays last, because it sizes both the table and that array.
enum Column
{
    ColStatus,
    ColNumber,
    ColName,
    ColSize,
    ColAction,
    ColumnCount
};

// Waiting, analysis, downloading and cancelled files share the default icon; only untouched and
// loaded files have their own.
QIcon actionIcon(TFileState state)
{
    switch (state) {
    case TFileState::FileStateNone:
        return AppIcons::icon(AppIcon::FileList);
    case TFileState::FileStateLoaded:
        return AppIcons::icon(AppIcon::Check);
    default:
        return AppIcons::icon(AppIcon::Repeat);
    }
}

// Takes the horizontal alignment only, as vertical centring is added here. The caller must hand
// the item to the table with setItem(), which then owns it.
QTableWidgetItem* cell(Qt::Alignment alignment)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    return item;
}

} // namespace

// The link is built on *m_session, so m_session has to stay declared before m_link in the class:
// members are initialised in declaration order.
TFormFileList::TFormFileList(QWidget* parent, DeviceSession* session, const QString& owner)
    : QDialog(parent), m_session(std::make_unique<TFileListSession>()),
      m_link(std::make_unique<TFileListPortLink>(*m_session)), m_storage(this, kName),
      m_deviceSession(session), m_owner(owner)
{
    setObjectName(kName);

    ButtonRefreshFileList = new QPushButton(tr("Обновить список файлов"), this);
    ButtonRefreshFileList->setObjectName(QStringLiteral("ButtonRefreshFileList"));
    ButtonDownloadAll = new QPushButton(tr("Скачать все файлы"), this);
    ButtonDownloadAll->setObjectName(QStringLiteral("ButtonDownloadAll"));
    ButtonShared = new QPushButton(tr("Сохранить загруженные файлы"), this);
    ButtonShared->setObjectName(QStringLiteral("ButtonShared"));
    // With auto-default off, Enter on a focused button does not click it but travels on to
    // keyPressEvent(), which accepts the dialog.
    for (QPushButton* b : {ButtonRefreshFileList, ButtonDownloadAll, ButtonShared})
        b->setAutoDefault(false);
    CBAutoScroll = new QCheckBox(tr("Автопрокрутка таблицы"), this);
    CBAutoScroll->setObjectName(QStringLiteral("CBAutoScroll"));
    // This is the default for a first run; it has to be set before m_storage.restore(), which
    // would otherwise be overruled.
    CBAutoScroll->setChecked(true);

    // The table: one row a file, nothing editable, whole rows selected.
    Table = new QTableWidget(0, ColumnCount, this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setHorizontalHeaderLabels(
        {tr("Статус"), tr("№"), tr("Название файла"), tr("Размер"), tr("Действие")});
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setShowGrid(true);
    Table->setFocusPolicy(Qt::StrongFocus);
    Table->verticalHeader()->hide();
    QHeaderView* header = Table->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    // Widths follow the Column order. The name column stretches, so its 200 is only a starting
    // value, while the other four keep theirs.
    const int widths[ColumnCount] = {200, 50, 200, 180, 100};
    for (int c = 0; c < ColumnCount; ++c) {
        Table->setColumnWidth(c, widths[c]);
        header->setSectionResizeMode(c, c == ColName ? QHeaderView::Stretch : QHeaderView::Fixed);
    }
    header->setMinimumHeight(34);
    Table->verticalHeader()->setDefaultSectionSize(27);

    // The log is created even when it stays hidden, because the handlers below write to it without
    // checking.
    Memo1 = new TMemoLog(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVisible(TRDX::isDebug());

    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    // The fixed minimums add up to 750, which fits the 780 wide window; the last panel has stretch
    // 1 and takes what is left.
    const int panelWidths[] = {100, 100, 220, 150, 180};
    for (int i = 0; i < 5; ++i) {
        auto* panel = new QLabel(statusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(panelWidths[i]);
        if (i == 3)
            panel->setAlignment(Qt::AlignCenter);
        statusBar->addWidget(panel, i == 4 ? 1 : 0);
        StatusPanels << panel;
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonRefreshFileList);
    buttons->addWidget(ButtonDownloadAll);
    buttons->addWidget(ButtonShared);
    buttons->addStretch(1);
    buttons->addWidget(CBAutoScroll);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Table, 3);
    layout->addWidget(Memo1, 1);
    layout->addWidget(statusBar);
    resize(780, 480);

    connect(ButtonRefreshFileList, &QPushButton::clicked, this,
            [this] { ask(tr("Переподключиться и загрузить список занова?"), [this] { start(); }); });
    // Only files in the None state count towards the question: of five files with two loaded and
    // one waiting, it offers 2. With a count of 0 nothing is asked. The number belongs to the
    // moment of the click, whereas queueAll() runs only after Yes.
    connect(ButtonDownloadAll, &QPushButton::clicked, this, [this] {
        int count = 0;
        for (int row = 0; row < m_session->count(); ++row)
            count += m_session->file(row).FileState() == TFileState::FileStateNone ? 1 : 0;
        if (count > 0)
            ask(tr("Скачать все файлы (%1)?").arg(count), [this] { m_session->queueAll(); });
    });
    // Gathers the rows already loaded into memory; SaveFiles() then picks a save dialog for one
    // row or a folder dialog for several.
    connect(ButtonShared, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (int row = 0; row < m_session->count(); ++row) {
            if (m_session->file(row).FileState() == TFileState::FileStateLoaded)
                rows << row;
        }
        if (!rows.isEmpty())
            SaveFiles(rows);
    });
    connect(Table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == ColAction)
            ToggleFile(row);
    });
    connect(Table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ToggleFile(row); });

    TFileListSession* s = m_session.get();
    connect(s, &TFileListSession::listChanged, this, &TFormFileList::fillTable);
    // The selection follows the work only when the changed row is the session's current one and is
    // being analysed. Changes in other rows or states leave the user's selection and scroll
    // position alone.
    connect(s, &TFileListSession::fileChanged, this, [this](int row) {
        updateRow(row);
        const TFileDatas& f = m_session->file(row);
        if (row == m_session->currentRow() && f.FileState() == TFileState::FileStateAnalysis &&
            CBAutoScroll->isChecked()) {
            Table->setCurrentCell(row, ColName);
            Table->scrollToItem(Table->item(row, ColName));
        }
    });
    connect(s, &TFileListSession::progressChanged, this,
            [this] { SetStatusText(3, m_session->progressText()); });
    connect(s, &TFileListSession::deviceTimeChanged, this,
            [this](const QString& time) { SetStatusText(2, tr("Время на приборе: %1").arg(time)); });
    connect(s, &TFileListSession::logLine, Memo1, [this](const QString& line) { Memo1->Log(line); });
    connect(s, &TFileListSession::fileFailed, this, [this](int row, const QString& text) {
        Memo1->Log(text);
        SetStatusText(4, m_session->file(row).FileName() + QStringLiteral(": ") + text);
    });
    connect(s, &TFileListSession::failed, this, [this](const QString& text) {
        Memo1->Log(text);
        SetStatusText(1, text);
    });
    // Replaces the port name that start() put in panel 0 with the one reported once the link is
    // connected.
    connect(m_link.get(), &TFileListPortLink::connected, this,
            [this](const QString& port) { SetStatusText(0, port); });
    // Panel 1 shows reading, writing and the byte counts, so a v of 512 on XComPort_ReadCount
    // reads "Read: 512". Close, connect and wait go to the log alone and leave the panel's last
    // text standing.
    connect(m_link.get(), &TFileListPortLink::portEvent, this,
            [this](TEventStatusComPort status, const QString& v) {
                switch (status) {
                case TEventStatusComPort::XComPort_CanRead:
                    SetStatusText(1, QStringLiteral("Reading..."));
                    break;
                case TEventStatusComPort::XComPort_CanWrite:
                    SetStatusText(1, QStringLiteral("Writing..."));
                    break;
                case TEventStatusComPort::XComPort_ReadCount:
                    SetStatusText(1, QStringLiteral("Read: ") + v);
                    break;
                case TEventStatusComPort::XComPort_WriteCount:
                    SetStatusText(1, QStringLiteral("Write: ") + v);
                    break;
                case TEventStatusComPort::XComPort_Close:
                case TEventStatusComPort::XComPort_Connect:
                case TEventStatusComPort::XComPort_Wait:
                    Memo1->Log(QStringLiteral("**%1**").arg(eventStatusName(status)));
                    break;
                default:
                    break;
                }
            });

    // The property has to be registered before restore() runs, or the stored tick would have
    // nowhere to go.
    m_storage.addProperty(QStringLiteral("CBAutoScroll.Checked"), CBAutoScroll, "checked");
    m_storage.saveWhenAccepted(this);
    m_storage.restore();
}

// The link is destroyed first, so nothing here still uses the port when it is given back, and the
// session it refers to is still alive. After a normal close giveBack() may already have run; the
// second call does nothing.
TFormFileList::~TFormFileList()
{
    m_link.reset();
    giveBack();
}

// Show events can come again, for instance after the window was hidden, so m_started limits the
// automatic start to the first one. The title set here is also the title of the message boxes.
void TFormFileList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setWindowTitle(tr("Список файлов в приборе"));
    if (!m_started) {
        m_started = true;
        start();
    }
}

void TFormFileList::done(int result)
{
    // Closing comes first, since the answer of isPortClosing() below decides whether the port can
    // be given back now or only on portClosed.
    m_link->close();
    // The port goes back once it has really closed (a window deleted on close gives it back from
    // its destructor, after the port's own short wait).
    if (m_link->isPortClosing())
        connect(m_link.get(), &TFileListPortLink::portClosed, this, &TFormFileList::giveBack,
                Qt::SingleShotConnection);
    else
        giveBack();
    QDialog::done(result);
}

// May be called repeatedly: the pointer is cleared after the first return. It is also null when no
// session was passed in or when the session has been destroyed meanwhile.
void TFormFileList::giveBack()
{
    if (m_deviceSession)
        m_deviceSession->giveBack(m_owner);
    m_deviceSession.clear();
}

// Serves both the first show and a confirmed refresh. ExComPort is read here, so it must be set
// before the window is shown.
void TFormFileList::start()
{
    // Old texts are wiped before open(), so that a message raised while opening is not erased
    // again.
    for (int i = 0; i < StatusPanels.size(); ++i)
        SetStatusText(i, QString());
    m_link->open(ExComPort);
    SetStatusText(0, m_link->portName());
}

// An index outside the panels is ignored, so callers need no check of their own.
void TFormFileList::SetStatusText(int index, const QString& text)
{
    if (index >= 0 && index < StatusPanels.size())
        StatusPanels.at(index)->setText(text);
}

// Rebuilds the whole table from the session. Dropping to 0 rows first deletes the old items, so no
// icon or status of the previous list survives; repainting is held back until the rows are
// complete.
void TFormFileList::fillTable()
{
    Table->setUpdatesEnabled(false);
    Table->setRowCount(0);
    Table->setRowCount(m_session->count());
    for (int row = 0; row < m_session->count(); ++row) {
        // All five cells must exist before updateRow() is called, as it uses the status and action
        // items without a null check.
        Table->setItem(row, ColStatus, cell(Qt::AlignLeft));
        Table->setItem(row, ColNumber, cell(Qt::AlignCenter));
        Table->setItem(row, ColName, cell(Qt::AlignLeft));
        Table->setItem(row, ColSize, cell(Qt::AlignCenter));
        Table->setItem(row, ColAction, cell(Qt::AlignCenter));
        const TFileDatas& f = m_session->file(row);
        // The visible number is one above the index: row 0 shows 1.
        Table->item(row, ColNumber)->setText(QString::number(row + 1));
        Table->item(row, ColName)->setText(f.FileName());
        Table->item(row, ColSize)->setText(TRDX::ConvertBytesToMeasure(quint64(f.FileSize()), true));
        updateRow(row);
    }
    Table->setUpdatesEnabled(true);
    // An empty list leaves focus and current cell as they are, since there is no cell 0 to select.
    if (m_session->count() > 0) {
        Table->setFocus();
        Table->setCurrentCell(0, ColName);
    }
}

// The row is checked against both counts, because the table matches the session only once
// fillTable() has run for the current list.
void TFormFileList::updateRow(int row)
{
    if (row < 0 || row >= Table->rowCount() || row >= m_session->count())
        return;
    TFileDatas& f = m_session->file(row);
    Table->item(row, ColStatus)->setText(f.Status());
    Table->item(row, ColAction)->setIcon(actionIcon(f.FileState()));
    if (row == m_session->currentRow())
        SetStatusText(4, f.Status());
}

// The file's state decides what a click means: an untouched file is queued, one in progress is
// cancelled after a question, a loaded one is saved, and a cancelled one ignores the click.
void TFormFileList::ToggleFile(int row)
{
    if (row < 0 || row >= m_session->count())
        return;
    const TFileDatas& f = m_session->file(row);
    switch (f.FileState()) {
    case TFileState::FileStateWaiting:
    case TFileState::FileStateAnalysis:
    case TFileState::FileStateDownloading: {
        // Copied out of the session, because the answer arrives later and a row number or
        // reference could by then belong to another file.
        const QString name = f.FileName();
        ask(tr("Отменить загрузку файла%1«%2»?").arg(QStringLiteral("\r\n"), name), [this, name] {
            // The list may have changed while the question was open.
            m_session->cancelFile(m_session->rowOf(name));
        });
        return;
    }
    case TFileState::FileStateNone:
        m_session->queueFile(row);
        return;
    case TFileState::FileStateLoaded:
        SaveFiles({row});
        return;
    case TFileState::FileStateCancel:
        return;
    }
}

// Only one file dialog is open at a time; a call made meanwhile is dropped. The rows must be valid
// session indexes, as they are used unchecked to fetch the names.
void TFormFileList::SaveFiles(const QList<int>& rows)
{
    if (rows.isEmpty() || m_fileDialog)
        return;
    QStringList names;
    for (const int row : rows)
        names << m_session->file(row).FileName();
    auto* dialog = new QFileDialog(this);
    // The dialog deletes itself on closing, which also clears the m_fileDialog pointer and lets
    // the next save through.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (rows.size() == 1) {
        const QString name = names.first();
        dialog->setWindowTitle(tr("Сохранение"));
        dialog->setDirectory(QCoreApplication::applicationDirPath());
        dialog->setNameFilter(FileListSaving::filterFor(name));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The suggested name is the SafeFileName() form, while the lookup after the choice still
        // goes by the session's own name.
        dialog->selectFile(TFileDatas::SafeFileName(name));
        connect(dialog, &QFileDialog::fileSelected, this, [this, name](const QString& chosen) {
            const int row = m_session->rowOf(name);
            if (row < 0)
                return;
            QString error;
            if (!m_session->file(row).SaveToFile(QString(), FileListSaving::withExtension(chosen, name),
                                                 &error))
                showError(error);
        });
    } else {
        dialog->setWindowTitle(tr("Выберите папку для сохранения файлов"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        // One failure does not stop the others: if the second of three files cannot be written,
        // the first and third are still saved and a single box lists the error. Names no longer in
        // the list are skipped silently.
        connect(dialog, &QFileDialog::fileSelected, this, [this, names](const QString& folder) {
            QStringList errors;
            for (const QString& name : names) {
                const int row = m_session->rowOf(name);
                QString error;
                if (row >= 0 && !m_session->file(row).SaveToFile(folder, QString(), &error))
                    errors << error;
            }
            if (!errors.isEmpty())
                showError(errors.join(QLatin1Char('\n')));
        });
    }
    m_fileDialog = dialog;
    dialog->open();
}

// Returns at once and runs onYes later, only if Yes is pressed. A request made while a question is
// open is dropped, not queued. Callbacks must carry their own copies of local data, as the caller
// has long returned.
void TFormFileList::ask(const QString& text, std::function<void()> onYes)
{
    if (m_question)
        return;
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [onYes = std::move(onYes)](int result) {
        if (result == QMessageBox::Yes)
            onYes();
    });
    m_question = box;
    box->open();
}

// The box is not kept in m_question, so an error never blocks a later question.
void TFormFileList::showError(const QString& text)
{
    Memo1->Log(text);
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Receives keys the focused child did not consume. Enter closes as accepted and Escape as
// rejected, both by way of done().
void TFormFileList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
