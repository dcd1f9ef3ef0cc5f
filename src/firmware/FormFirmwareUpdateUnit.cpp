/*
 * Brings a firmware package into the window and passes its image to a FirmwareWriter. The file
 * dialog, the download dialog, a drop and the path remembered from the last run meet in
 * OpenFirmwarePackage(), which reads the package, has it judged against the device and keeps the
 * outcome in m_package, page_all and the labels. ButtonRecordClick() builds the write job from
 * that state, and the writer's signals then drive the status labels and buttons until
 * writerFinished() closes the window or leaves it open for a retry. isWriting() blocks a second
 * write, drops and closing meanwhile.
 */
#include "FormFirmwareUpdateUnit.h"

#include "DevicePorts.h"
#include "DialogParts.h"
#include "FirmwareDrop.h"
#include "FormCheckUpdateUnit.h"
#include "Prompter.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Kept without the dot: the file filter adds it, giving "*.dizuda", and the search through dropped
// paths takes the bare extension.
const QString kExtension = QStringLiteral("dizuda");

QLabel* valueLabel(const char* name, QWidget* parent)
{
    QLabel* label = DialogParts::valueLabel(QLatin1String(name), parent);
    label->setWordWrap(true);
    return label;
}

QPlainTextEdit* memo(const char* name, QWidget* parent)
{
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setMaximumHeight(80);
    return edit;
}

// The device's port after it has restarted: the lent port while it is there again (a pseudo-terminal
// comes back at the same path, the in-process emulator under its name), else the one found by the
// device's USB identity.
QString presentPort(const QString& lent)
{
    if (lent.isEmpty())
        return DMDetectNameOfComPortByVidPid();
    // A name such as "/dev/pts/3" has a slash and is tested as a path, while "COM5" has none and
    // must be in a freshly read port list. An empty result means that the port is not there at the
    // moment of the call.
    if (lent.contains(QLatin1Char('/')))
        return QFileInfo::exists(lent) ? lent : QString();
    return portNames(availablePortDescriptions()).contains(lent) ? lent : QString();
}

} // namespace

QString TFormFirmwareUpdate::captionFor(const QString& firmwareDevice)
{
    return tr("Обновление прошивки (текущая версия прошивки %1)").arg(firmwareDevice);
}

// Nothing refreshes m_device after construction, so version, power and battery checks use the
// state the window was opened with.
TFormFirmwareUpdate::TFormFirmwareUpdate(const TDeviceIRState& device, QWidget* parent,
                                         const QString& fileName)
    : QDialog(parent), m_device(device), m_storage(this, formName(), TFormStorage::Placement::Full, fileName)
{
    setObjectName(formName());
    setWindowTitle(captionFor(device.FFirmwareDevice));
    // Without this Qt delivers no drag or drop events to the window.
    setAcceptDrops(true);

    EditPathFirmware = valueLabel("EditPathFirmware", this);
    EditFirmwareVersion = valueLabel("EditFirmwareVersion", this);
    EditDevice = valueLabel("EditDevice", this);
    MemoComment = memo("MemoComment", this);
    MemoAllowDevice = memo("MemoAllowDevice", this);
    auto* fields = new QFormLayout;
    fields->addRow(tr("Файл прошивки:"), EditPathFirmware);
    fields->addRow(tr("Версия прошивки:"), EditFirmwareVersion);
    fields->addRow(tr("Прибор:"), EditDevice);
    fields->addRow(tr("Комментарий:"), MemoComment);
    fields->addRow(tr("Поддерживаемые версии:"), MemoAllowDevice);

    ButtonLoadFirmware =
        DialogParts::button(tr("Загрузить прошивку из файла"), QStringLiteral("ButtonLoadFirmware"), this);
    ButtonDownloadFirmware =
        DialogParts::button(tr("Скачать прошивку"), QStringLiteral("ButtonDownloadFirmware"), this);
    auto* loadRow = new QHBoxLayout;
    loadRow->addWidget(ButtonLoadFirmware);
    loadRow->addWidget(ButtonDownloadFirmware);
    loadRow->addStretch(1);

    LabelStatus = valueLabel("LabelStatus", this);
    LabelBootVersion = valueLabel("LabelBootVersion", this);

    // The tutorial, the warning and the write button share this panel, so hiding it withdraws the
    // write as a whole. LabelTutorial has its own visibility on top and is seen only when the
    // panel is shown too.
    PanelRecord = new QWidget(this);
    PanelRecord->setObjectName(QStringLiteral("PanelRecord"));
    LabelInfo = valueLabel("LabelInfo", PanelRecord);
    LabelInfo->setText(tr("Внимание! Во время прошивки не выключайте, \r\nне перезагружайте и не "
                          "отключайте прибор, поскольку эти действия могут повредить устройство!"));
    LabelInfo->setStyleSheet(QStringLiteral("color: #c00000;"));
    LabelTutorial = valueLabel("LabelTutorial", PanelRecord);
    LabelTutorial->setText(tr(
        "Инструкция по прошивке приборов без поддержки поляризационного потенциала.\r\n1. Отсоедините "
        "прибор от компьютера\r\n2. Выключите прибор (все светодиоды не горят)\r\n3. Нажмите одновременно "
        "кнопки питания и Bluetooth\r\n4. После этого прибор перейдет в режим перепрошивки (будут гореть все "
        "светодиоды)\r\n5. Соедините прибор с компьютером\r\n6. Нажмите кнопку «Перепрошить прибор»"));
    LabelTutorial->setStyleSheet(QStringLiteral("color: #007000;"));
    LabelTutorial->hide();
    ButtonRecord = DialogParts::button(tr("Перепрошить прибор"), QStringLiteral("ButtonRecord"), PanelRecord);
    auto* recordLayout = new QVBoxLayout(PanelRecord);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    recordLayout->addWidget(LabelTutorial);
    recordLayout->addWidget(LabelInfo);
    recordLayout->addWidget(ButtonRecord, 0, Qt::AlignLeft);
    PanelRecord->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(loadRow);
    layout->addLayout(fields);
    layout->addWidget(LabelStatus);
    layout->addWidget(LabelBootVersion);
    layout->addWidget(PanelRecord);
    layout->addStretch(1);
    resize(620, 480);

    m_writer = new FirmwareWriter(this);
    connect(m_writer, &FirmwareWriter::status, LabelStatus, &QLabel::setText);
    connect(m_writer, &FirmwareWriter::bootVersion, LabelBootVersion, &QLabel::setText);
    connect(m_writer, &FirmwareWriter::buttonsEnabled, this, &TFormFirmwareUpdate::setButtonsEnabled);
    connect(m_writer, &FirmwareWriter::finished, this, &TFormFirmwareUpdate::writerFinished);

    connect(ButtonLoadFirmware, &QPushButton::clicked, this, &TFormFirmwareUpdate::ButtonLoadFirmwareClick);
    connect(ButtonDownloadFirmware, &QPushButton::clicked, this,
            &TFormFirmwareUpdate::ButtonDownloadFirmwareClick);
    connect(ButtonRecord, &QPushButton::clicked, this, &TFormFirmwareUpdate::ButtonRecordClick);

    m_storage.addValue(
        QStringLiteral("PathFirmware"), [this] { return m_pathFirmware; },
        [this](const QString& value) { m_pathFirmware = value; });
    // Must follow addValue(), so that PathFirmware is already registered when the settings are
    // read, and resize(), so that the default size does not override a restored one.
    m_storage.restore();
}

TFormFirmwareUpdate::~TFormFirmwareUpdate() = default;

bool TFormFirmwareUpdate::isWriting() const
{
    return m_writer->isRunning();
}

// The values are copied into the job by ButtonRecordClick(), so a call during a write affects only
// the next one.
void TFormFirmwareUpdate::setWriterTimings(int restartWaitMs, int answerTimeoutMs, int silenceMs)
{
    m_restartWaitMs = restartWaitMs;
    m_answerTimeoutMs = answerTimeoutMs;
    m_silenceMs = silenceMs;
}

// EditDevice is left alone because OpenFirmwarePackage() sets it for every package, matching or
// not.
void TFormFirmwareUpdate::clearFields(bool status)
{
    for (QLabel* label : {EditPathFirmware, EditFirmwareVersion, LabelBootVersion})
        label->clear();
    MemoComment->clear();
    MemoAllowDevice->clear();
    if (status)
        LabelStatus->clear();
    // A version made of blanks counts as unknown. It is worked out again here because
    // writerFinished() may have replaced the flag with the writer's finding.
    isUnknownVersion = m_device.FFirmwareDevice.trimmed().isEmpty();
}

void TFormFirmwareUpdate::OpenFirmwarePackage(const QString& path)
{
    // Each package is extracted into a folder of its own, removed with the window.
    m_folder = std::make_unique<QTemporaryDir>();
    // Reassigning m_folder has removed the previous package's extracted files. If the new
    // temporary folder could not be created, an empty folder name is passed instead.
    m_package = readFirmwarePackage(path, m_folder->isValid() ? m_folder->path() : QString());
    const PackageVerdict verdict =
        checkPackage(m_package, QFileInfo(path).fileName(), m_device.FFirmwareDevice, isUnknownVersion,
                     m_device.checkOldFirmwareDevice(), page_all);
    LabelTutorial->setVisible(verdict.showTutorial);
    EditDevice->setText(m_package.deviceFull);
    // The details are filled in only for a package meant for this device; EditDevice is set before
    // the test, so a mismatch still shows which device the package names.
    if (m_package.deviceMatches) {
        EditPathFirmware->setText(verdict.pathText);
        EditFirmwareVersion->setText(m_package.firmwareVersion);
        MemoComment->setPlainText(m_package.comment);
        MemoAllowDevice->setPlainText(m_package.allowDeviceFirmware);
    }
    firmwarePath = m_package.deviceMatches ? m_package.imagePath : QString();
    MaxFileSize = verdict.maxPages;
    // Becomes the page count of the write job, and is also passed to checkPackage() when the next
    // package is opened.
    page_all = verdict.pages;
    LabelStatus->setText(verdict.status);
    PanelRecord->setVisible(verdict.offerWrite);
}

void TFormFirmwareUpdate::ButtonLoadFirmwareClick()
{
    // The dialog starts in the folder of the last chosen package: "/home/u/fw/a.dizuda" gives
    // "/home/u/fw".
    const QString path =
        Prompter::instance().chooseOpenFile(tr("Выберите прошивку"), QFileInfo(m_pathFirmware).absolutePath(),
                                            tr("Все поддерживаемые файлы (*.%1)").arg(kExtension));
    // A cancelled dialog keeps the loaded package and the remembered path.
    if (path.isEmpty())
        return;
    clearFields(true);
    OpenFirmwarePackage(path);
    // The path is saved whatever the verdict was. Downloaded and dropped packages do not pass
    // here, so the next run reopens the last file chosen through this dialog.
    m_pathFirmware = path;
    m_storage.save();
}

void TFormFirmwareUpdate::ButtonDownloadFirmwareClick()
{
    auto* check = new TFormCheckUpdate(this);
    check->setAttribute(Qt::WA_DeleteOnClose);
    check->ExTypeUpdate = TTypeUpdate::ttuFirmware;
    check->ExFirmwareDevice = m_device.FFirmwareDevice.trimmed();
    // The old-firmware flag is raised only along with a known version; with a blank one the check
    // gets an empty version and false.
    check->OldFirmwareDevice =
        m_device.checkOldFirmwareDevice() && !m_device.FFirmwareDevice.trimmed().isEmpty();
    // open() returns at once, so the result is handled here. The package is read while the check
    // dialog still holds the download's folder, and its contents are extracted into m_folder.
    connect(check, &QDialog::accepted, this, [this, check] {
        const QString file = check->ExDownloadedFile;
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        clearFields(true);
        OpenFirmwarePackage(file);
    });
    check->open();
}

void TFormFirmwareUpdate::ButtonRecordClick()
{
    // Tested here as well as through the disabled button, because the method is public and can be
    // called directly.
    if (isWriting() || !m_package.deviceMatches || m_package.image.isEmpty())
        return;
    FirmwareWriter::Job job;
    job.image = m_package.image;
    job.pageCount = page_all;
    job.unknownVersion = isUnknownVersion;
    job.oldFirmwareDevice = m_device.checkOldFirmwareDevice();
    job.allowedVersions = m_package.allowedVersions;
    // The port name is copied into the lambda, so the writer can call it off the UI thread without
    // touching the dialog. Each call looks at the ports anew, as the device may vanish and return
    // during a restart.
    job.detectPort = [port = ExComPort] {
        return presentPort(port);
    };
    job.restartWaitMs = m_restartWaitMs;
    job.answerTimeoutMs = m_answerTimeoutMs;
    job.silenceMs = m_silenceMs;
    // -1 stands for a charge the device did not report, which keeps it apart from a real 0. Any
    // power source other than TSourcePower::A counts as external.
    job.batteryPercent = m_device.FPercentAKB.trimmed().isEmpty() ? -1 : m_device.GetPercentAKB();
    job.externalPower = m_device.FSourcePower != TSourcePower::A;
    m_writer->start(job);
}

void TFormFirmwareUpdate::setButtonsEnabled(bool enabled)
{
    for (QPushButton* b : {ButtonLoadFirmware, ButtonDownloadFirmware, ButtonRecord})
        b->setEnabled(enabled);
}

void TFormFirmwareUpdate::writerFinished(bool ok, const QString& message, bool unknownVersion, bool alert)
{
    // The writer's finding is kept so that a retry of the same package starts from it; loading
    // through the buttons resets it in clearFields().
    isUnknownVersion = unknownVersion;
    setButtonsEnabled(true);
    if (ok) {
        Prompter::instance().messageDialog(message, TMessageKinds::ICONINFORMATION, TMessageKinds::OK,
                                           TMessageKinds::RUS);
        accept();
        return;
    }
    // An alert gets a message box; otherwise the text goes to the status label, and an empty
    // message leaves the last status standing.
    if (alert)
        Prompter::instance().messageDialog(message, TMessageKinds::ICONERROR, TMessageKinds::OK,
                                           TMessageKinds::RUS);
    else if (!message.isEmpty())
        LabelStatus->setText(message);
}

void TFormFirmwareUpdate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Later show events, such as a return from minimised, must not reload the remembered file over
    // the package now open.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    isUnknownVersion = m_device.FFirmwareDevice.trimmed().isEmpty();
    // A remembered file that has since been moved or deleted is passed over without a message.
    if (!m_pathFirmware.isEmpty() && QFileInfo(m_pathFirmware).isFile()) {
        clearFields(false);
        OpenFirmwarePackage(m_pathFirmware);
    }
}

void TFormFirmwareUpdate::reject()
{
    // Nothing closes the window while the device is being written.
    if (!isWriting())
        QDialog::reject();
}

void TFormFirmwareUpdate::closeEvent(QCloseEvent* event)
{
    // The window frame's close button arrives here, while Escape goes to reject(), so both need
    // the test.
    if (isWriting()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFormFirmwareUpdate::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no drop unless the drag was accepted on entry. Web links pass this test too and are
    // filtered out in dropEvent().
    if (!isWriting() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFormFirmwareUpdate::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    openDropped(paths);
}

void TFormFirmwareUpdate::openDropped(const QStringList& paths)
{
    // Asked again because a write may have begun after the drag entered, and because callers can
    // use this method directly.
    if (isWriting())
        return;
    const QStringList candidates = FirmwareDrop::packageCandidates(paths, kExtension);
    // Only the first candidate is opened; with none, the window stays as it was.
    if (!candidates.isEmpty())
        OpenFirmwarePackage(candidates.first());
}
