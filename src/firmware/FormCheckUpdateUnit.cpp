/*
 * Runs an UpdateCheck behind a small dialog and hands its result to whoever opened it. Showing the
 * window queues startCheck(), which clears the last result, copies the caller's public fields into
 * the check and starts it, so those fields must be set before the event loop runs again. Status
 * texts come back by signal to the label and the hidden log. A successful finish stores the file
 * and its folder and accepts the dialog, while a failed one leaves it open for another try.
 */
#include "FormCheckUpdateUnit.h"

#include "UnitFormProxySettings.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

TFormCheckUpdate::TFormCheckUpdate(QWidget* parent, const QString& proxyFile)
    : QDialog(parent), m_check(new UpdateCheck(this)),
      m_proxyFile(proxyFile.isEmpty() ? TProxySettings::defaultFileName() : proxyFile)
{
    setWindowTitle(tr("Обновление"));
    // The check and the proxy dialog get the same file name, so what the user saves there is what
    // the next check reads.
    m_check->setProxySettingsFile(m_proxyFile);

    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setAlignment(Qt::AlignCenter);
    LabelStatus->setWordWrap(true);
    LabelStatus->setMinimumSize(360, 80);
    LabelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonRepeat = new QPushButton(tr("Повторить"), ButtonPanel);
    ButtonRepeat->setObjectName(QStringLiteral("ButtonRepeat"));
    ButtonProxy = new QPushButton(tr("Настройка прокси"), ButtonPanel);
    ButtonProxy->setObjectName(QStringLiteral("ButtonProxy"));
    auto* buttons = new QHBoxLayout(ButtonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(ButtonRepeat);
    buttons->addWidget(ButtonProxy);
    buttons->addStretch();
    ButtonPanel->setVisible(false);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelStatus, 1);
    layout->addWidget(ButtonPanel);
    layout->addWidget(Memo1);

    // The label keeps just the latest text, while the log collects them until startCheck() clears
    // it.
    connect(m_check, &UpdateCheck::statusChanged, this, [this](const QString& text) {
        LabelStatus->setText(text);
        Memo1->appendPlainText(text);
    });
    connect(m_check, &UpdateCheck::buttonsVisible, ButtonPanel, &QWidget::setVisible);
    connect(m_check, &UpdateCheck::finished, this, &TFormCheckUpdate::checkFinished);
    connect(ButtonRepeat, &QPushButton::clicked, this, &TFormCheckUpdate::startCheck);
    connect(ButtonProxy, &QPushButton::clicked, this, &TFormCheckUpdate::ButtonProxyClick);
}

TFormCheckUpdate::~TFormCheckUpdate() = default;

void TFormCheckUpdate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example after minimising, and must
    // not restart the check. The zero timer lets the show finish first.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, &TFormCheckUpdate::startCheck);
}

void TFormCheckUpdate::startCheck()
{
    // The queued call can arrive after the dialog was closed; no check may start then.
    if (!isVisible())
        return;
    ExDownloadedFile.clear();
    Memo1->clear();
    // Without a kind set by the caller the program's update is looked for.
    m_check->setType(ExTypeUpdate == TTypeUpdate::ttuFirmware ? TTypeUpdate::ttuFirmware
                                                              : TTypeUpdate::ttuExe);
    m_check->setFirmwareDevice(ExFirmwareDevice);
    m_check->setOldFirmwareDevice(OldFirmwareDevice);
    m_check->start();
}

void TFormCheckUpdate::checkFinished(bool downloaded)
{
    if (!downloaded)
        return;
    // Both results are stored before accept(), because handlers of accepted() read them during
    // that call.
    ExDownloadedFile = m_check->downloadedFile();
    m_folder = m_check->downloadFolder();
    accept();
}

void TFormCheckUpdate::ButtonProxyClick()
{
    auto* dialog = new TFormProxySettings(this, m_proxyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(ButtonProxy->text());
    // The next check reads the saved settings; nothing else to do here.
    dialog->open();
}

void TFormCheckUpdate::reject()
{
    m_check->abort();
    QDialog::reject();
}

void TFormCheckUpdate::closeEvent(QCloseEvent* event)
{
    // QDialog::closeEvent() calls reject() on a visible dialog, so abort() can run twice on this
    // path.
    m_check->abort();
    QDialog::closeEvent(event);
}
