/*
 * Shows the connection to the device and lets the user choose its port, by detection or from an
 * editable list. Changes from the port watcher, the timer, the refresh button and the check box
 * all lead to UpdateAutoDetect(), which shows the detected port and refills the list through
 * fillPorts(). A connect hands the choice to the controller, whose signals then set the button and
 * panels, while the session's signal updates the status line. The session is either passed in or
 * owned by the frame, and the rest of the code uses it through m_session and m_controller without
 * telling the two cases apart.
 */
#include "FrameComUnit.h"

#include "AppIcons.h"
#include "DevicePorts.h"
#include "IniFile.h"
#include "LinkErrorBox.h"
#include "MainFormLogic.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "ZIVAddons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kAutoComSection = QStringLiteral("CheckBoxAutoCom");
const QString kAutoComKey = QStringLiteral("CheckBoxAutoCom.Checked");
const QString kComsSection = QStringLiteral("ComboBoxComs");
const QString kComsKey = QStringLiteral("ComboBoxComs.Text");

// Boolean ini values as the frame's older files hold them ("1"/"0") and in their spelled forms.
bool readBool(const QVariant& value, bool fallback)
{
    // A missing key arrives as an invalid QVariant and so as empty text, which matches neither
    // group below and yields the fallback. Case and outer blanks do not matter: " Yes " reads as
    // true.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes") ||
        text == QLatin1String("y"))
        return true;
    if (text == QLatin1String("0") || text == QLatin1String("false") || text == QLatin1String("no") ||
        text == QLatin1String("n"))
        return false;
    return fallback;
}

// A list that refills itself just before it drops down, so a port plugged in a moment ago is offered.
class PortComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;

    void showPopup() override
    {
        // The refill has to come before the base call, which opens the list with the entries
        // present at that moment.
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

} // namespace

TFrameCom::TFrameCom(DeviceSession* session, QWidget* parent, const QString& settingsFile)
    : QFrame(parent), m_session(session)
{
    // Without a session from the caller the frame makes its own; m_session then points into
    // m_ownSession, so the two must end together.
    if (!m_session) {
        m_ownSession = std::make_unique<DeviceSession>(nullptr);
        m_session = m_ownSession.get();
    }
    m_controller = m_session->controller();
    init(settingsFile);
}

TFrameCom::TFrameCom(std::shared_ptr<TDeviceIR> sharedDeviceIR, QWidget* parent, const QString& settingsFile)
    : QFrame(parent), m_ownSession(std::make_unique<DeviceSession>(std::move(sharedDeviceIR)))
{
    m_session = m_ownSession.get();
    m_controller = m_session->controller();
    init(settingsFile);
}

void TFrameCom::init(const QString& settingsFile)
{
    setObjectName(QStringLiteral("FrameCom"));
    Path = settingsFile.isEmpty() ? TSettingsPaths::frameComFile() : settingsFile;
    // The order matters: readSettings() needs the controls, and UpdateAutoDetect() needs both the
    // stored check box state and the detector that attachWatcher() gives the controller.
    buildControls();
    readSettings();
    attachWatcher(PortWatcher::instance());
    UpdateAutoDetect(CheckBoxAutoCom->isChecked());

    connect(m_controller, &DeviceLinkController::linkStateChanged, this, &TFrameCom::onLinkStateChanged);
    // The worker's end is reported after the controller has finished with it, never inside its handler.
    connect(
        m_controller, &DeviceLinkController::errorMessage, this,
        [](const QString& text) { LinkErrorBox::show(text); }, Qt::QueuedConnection);
    connect(m_session, &DeviceSession::indicatorChanged, this, &TFrameCom::updateIndicator);
    onLinkStateChanged(false);
    updateIndicator();
}

TFrameCom::~TFrameCom()
{
    Timer1->stop();
    // The settings are taken from the check box and the port box, so they are written here, while
    // the child widgets still exist.
    if (Tag == 1)
        writeSettings();
    // The frame's slots are cut off first, so a link that stops during the teardown below cannot
    // call into a frame half destroyed.
    m_controller->disconnect(this);
    // A session of its own stops the link and closes the port as it goes.
    m_ownSession.reset();
    m_controller = nullptr;
}

void TFrameCom::buildControls()
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(10);

    PanelButtonConnect = new QWidget(this);
    PanelButtonConnect->setObjectName(QStringLiteral("PanelButtonConnect"));
    auto* buttonLayout = new QVBoxLayout(PanelButtonConnect);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    ButtonDeviceConnect = new QPushButton(tr("Подключиться"), PanelButtonConnect);
    ButtonDeviceConnect->setObjectName(QStringLiteral("ButtonDeviceConnect"));
    ButtonDeviceConnect->setIconSize(QSize(28, 28));
    ButtonDeviceConnect->setMinimumSize(170, 48);
    QFont bold = ButtonDeviceConnect->font();
    bold.setBold(true);
    ButtonDeviceConnect->setFont(bold);
    buttonLayout->addWidget(ButtonDeviceConnect);
    buttonLayout->addStretch();
    outer->addWidget(PanelButtonConnect);

    GeneralPanel = new QWidget(this);
    GeneralPanel->setObjectName(QStringLiteral("GeneralPanel"));
    auto* general = new QVBoxLayout(GeneralPanel);
    general->setContentsMargins(0, 0, 0, 0);
    general->setSpacing(4);

    TopPanel = new QWidget(GeneralPanel);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    auto* top = new QHBoxLayout(TopPanel);
    top->setContentsMargins(0, 0, 0, 0);
    CheckBoxAutoCom = new QCheckBox(tr("Автоматические определение Com-порта"), TopPanel);
    CheckBoxAutoCom->setObjectName(QStringLiteral("CheckBoxAutoCom"));
    // This is also the default: readSettings() passes the current check state as the fallback when
    // the file holds no usable value.
    CheckBoxAutoCom->setChecked(true);
    Label1 = new QLabel(tr("Подключаться через:"), TopPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* combo = new PortComboBox(TopPanel);
    // Opening the list refreshes the watcher first, since fillPorts() takes the names from it
    // unless a lister is set.
    combo->beforePopup = [this] {
        if (m_watcher)
            m_watcher->refresh();
        fillPorts();
    };
    ComboBoxComs = combo;
    ComboBoxComs->setObjectName(QStringLiteral("ComboBoxComs"));
    // A port the system does not list (a pseudo-terminal, a path) can be typed; what is typed is not
    // added to the list.
    ComboBoxComs->setEditable(true);
    ComboBoxComs->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxComs->setMinimumWidth(160);
    ComboBoxComs->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    top->addWidget(CheckBoxAutoCom);
    top->addSpacing(16);
    top->addWidget(Label1);
    top->addWidget(ComboBoxComs);
    top->addStretch();
    general->addWidget(TopPanel);

    BottomPanel = new QWidget(GeneralPanel);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    auto* bottom = new QHBoxLayout(BottomPanel);
    bottom->setContentsMargins(0, 0, 0, 0);
    ButtonRefresh = new QPushButton(AppIcons::icon(AppIcon::Refresh), tr("Обновить"), BottomPanel);
    ButtonRefresh->setObjectName(QStringLiteral("ButtonRefresh"));
    ButtonRefresh->setToolTip(tr("Повторить попытку определения Com-порта"));
    LabelComPortName = new QLabel(BottomPanel);
    LabelComPortName->setObjectName(QStringLiteral("LabelComPortName"));
    LabelComPortName->setFont(bold);
    LabelComPortName->setAlignment(Qt::AlignCenter);
    bottom->addWidget(ButtonRefresh);
    bottom->addWidget(LabelComPortName, 1);
    general->addWidget(BottomPanel);
    LabelLinkState = new QLabel(GeneralPanel);
    LabelLinkState->setObjectName(QStringLiteral("LabelLinkState"));
    LabelLinkState->setWordWrap(true);
    LabelLinkState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    general->addWidget(LabelLinkState);
    general->addStretch();
    outer->addWidget(GeneralPanel, 1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Every two seconds, but only while the frame is visible: showEvent() starts the timer and
    // hideEvent() stops it.
    Timer1->setInterval(2000);

    connect(ButtonDeviceConnect, &QPushButton::clicked, this, &TFrameCom::ButtonDeviceConnectClick);
    // clicked fires for the user alone, not for setChecked(). Code that changes the box itself,
    // such as connectThrough(), therefore has to call UpdateAutoDetect() on its own.
    connect(CheckBoxAutoCom, &QCheckBox::clicked, this,
            [this] { UpdateAutoDetect(CheckBoxAutoCom->isChecked()); });
    // The user asks to look again: a real scan, whatever the watcher has seen.
    connect(ButtonRefresh, &QPushButton::clicked, this, [this] {
        if (m_watcher)
            m_watcher->rescan();
        UpdateAutoDetect(CheckBoxAutoCom->isChecked());
    });
    // The periodic refresh reads the watcher's list; it scans only where changes cannot be watched.
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (m_watcher)
            m_watcher->refresh();
        UpdateAutoDetect(CheckBoxAutoCom->isChecked());
    });
}

void TFrameCom::readSettings()
{
    QSettings ini(Path, IniFile::format());
    CheckBoxAutoCom->setChecked(readBool(ini.value(IniFile::storedKey(ini, kAutoComSection, kAutoComKey)),
                                         CheckBoxAutoCom->isChecked()));
    // The list is still empty here, so a stored COM7 stands in the box as plain text. fillPorts()
    // then treats it as the user's own text: with COM3 and COM7 listed it selects index 1, with
    // only COM3 listed it puts COM7 back after the refill.
    ComPort =
        ini.value(IniFile::storedKey(ini, kComsSection, kComsKey), ComboBoxComs->currentText()).toString();
    // The first fill selects it when it is listed, and keeps it as typed when it is not.
    ComboBoxComs->setEditText(ComPort);
}

void TFrameCom::writeSettings() const
{
    // A file that could not be read (too large) stays as it is.
    if (!IniFile::fitsLimit(Path))
        return;
    QSettings ini(Path, IniFile::format());
    // Written as "1" or "0", both of which readBool() understands.
    ini.setValue(IniFile::storedKey(ini, kAutoComSection, kAutoComKey),
                 CheckBoxAutoCom->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    ini.setValue(IniFile::storedKey(ini, kComsSection, kComsKey), ComboBoxComs->currentText());
    ini.sync();
}

void TFrameCom::setPortLister(std::function<QStringList()> lister)
{
    // An empty function is valid and makes listedPorts() fall back to the watcher. The list is
    // refilled at once, so it does not show names from the former source until the next timer
    // tick.
    m_portLister = std::move(lister);
    fillPorts();
}

void TFrameCom::setPortWatcher(PortWatcher* watcher)
{
    attachWatcher(watcher);
    UpdateAutoDetect(CheckBoxAutoCom->isChecked());
}

void TFrameCom::attachWatcher(PortWatcher* watcher)
{
    // Without this the former watcher would go on triggering updates next to the new one.
    if (m_watcher)
        m_watcher->disconnect(this);
    m_watcher = watcher;
    if (m_watcher) {
        connect(m_watcher, &PortWatcher::portsChanged, this,
                [this] { UpdateAutoDetect(CheckBoxAutoCom->isChecked()); });
    }
    // Connecting detects on the same list; the controller may outlive the frame, not the watcher.
    m_controller->setDetector([source = QPointer<PortWatcher>(watcher)] {
        return source ? source->detectedPort() : DMDetectNameOfComPortByVidPid();
    });
}

QStringList TFrameCom::listedPorts() const
{
    // The lister wins over the watcher, and the direct listing is used only when there is neither.
    if (m_portLister)
        return m_portLister();
    return m_watcher ? m_watcher->names() : FillListComPorts();
}

void TFrameCom::fillPorts()
{
    const QStringList names = listedPorts();
    QStringList current;
    for (int i = 0; i < ComboBoxComs->count(); ++i)
        current << ComboBoxComs->itemText(i);
    // The box holds a port of the list, or text of the user's own (a typed port, or nothing after the user
    // cleared it). A listed port stays chosen while it is listed, the user's text stays as it is; a port
    // that went away, or no choice yet, gives the list's first port.
    const QString text = ComboBoxComs->currentText();
    // This has to be worked out before the refill, while the old entries are still there. With
    // COM3 and COM5 listed, a typed COM9 or a cleared box is the user's own text. COM5 is not, so
    // when it disappears the first port of the new list is taken. An empty box over an empty list
    // counts as no choice yet.
    const bool ownText = ComboBoxComs->findText(text) < 0 && !(text.isEmpty() && current.isEmpty());
    const int cursor = ComboBoxComs->lineEdit()->cursorPosition();
    // An unchanged list is left alone, so the regular refresh does not disturb the box. During a
    // rebuild clear() and addItems() change the current entry for a moment, and the blocker hides
    // that from listeners.
    if (current != names) {
        const QSignalBlocker block(ComboBoxComs);
        ComboBoxComs->clear();
        ComboBoxComs->addItems(names);
    }
    const int index = names.indexOf(text);
    if (index >= 0) {
        // After a rebuild the current entry may be another port, so the former one is looked up by
        // name, not by its old position.
        if (ComboBoxComs->currentIndex() != index)
            ComboBoxComs->setCurrentIndex(index);
    } else if (ownText) {
        // Untouched unless the refill replaced it, so typing is not disturbed.
        if (ComboBoxComs->currentText() != text) {
            // Index -1 keeps the typed text from passing for a list entry, but it also empties the
            // box, so the text is set afterwards. Setting the text moves the cursor to the end,
            // hence the saved position.
            ComboBoxComs->setCurrentIndex(-1);
            ComboBoxComs->setEditText(text);
            ComboBoxComs->lineEdit()->setCursorPosition(cursor);
        }
    } else {
        // Reached by a listed port that went away and by a first fill without stored text; an
        // empty list leaves nothing selected.
        ComboBoxComs->setCurrentIndex(names.isEmpty() ? -1 : 0);
    }
}

void TFrameCom::UpdateAutoDetect(bool autoDetect)
{
    Label1->setEnabled(!autoDetect);
    ComboBoxComs->setEnabled(!autoDetect);
    BottomPanel->setVisible(autoDetect);
    if (autoDetect) {
        // Asks the controller and not the watcher, so the label names the port that a connect with
        // detection would look up in the same way.
        const QString port = m_controller->detectPort();
        LabelComPortName->setText(port.isEmpty() ? tr("Не удалось определить Com-порт!")
                                                 : tr("Текущий Com-порт: %1").arg(port));
    } else {
        LabelComPortName->clear();
    }
    // The list is refilled in both modes, so it is up to date when the user turns detection off.
    fillPorts();
}

void TFrameCom::ButtonDeviceConnectClick()
{
    // The port choice is handed over only before a connect. While connected the same click
    // disconnects, and the settings of the running link stay untouched.
    if (!m_controller->isConnected()) {
        const bool autoDetect = CheckBoxAutoCom->isChecked();
        m_controller->setAutoDetect(autoDetect);
        if (!autoDetect)
            m_controller->setComPort(ComboBoxComs->currentText());
    }
    m_controller->ButtonDeviceConnectClick();
    // Read back from the controller because with detection on the frame did not choose the port
    // itself.
    ComPort = m_controller->ComPort();
}

void TFrameCom::connectThrough(const QString& portName)
{
    // The button works as a toggle, so going on while connected would end the link instead of
    // opening one.
    if (m_controller->isConnected())
        return;
    // Detection stays on only if it already leads to the wanted port. If it finds COM4 and COM7 is
    // asked for, the box is unchecked and COM7 is put in the port box, from which
    // ButtonDeviceConnectClick() reads it.
    if (!(CheckBoxAutoCom->isChecked() && m_controller->detectPort() == portName)) {
        CheckBoxAutoCom->setChecked(false);
        // Must come before findText(), since it refills the list that is searched, and a refill
        // afterwards could meet an outdated choice.
        UpdateAutoDetect(false);
        const int index = ComboBoxComs->findText(portName);
        if (index >= 0) {
            ComboBoxComs->setCurrentIndex(index);
        } else {
            ComboBoxComs->setCurrentIndex(-1);
            ComboBoxComs->setEditText(portName);
        }
    }
    ButtonDeviceConnectClick();
}

void TFrameCom::onLinkStateChanged(bool connected)
{
    ButtonDeviceConnect->setText(connected ? tr("Отключиться") : tr("Подключиться"));
    ButtonDeviceConnect->setIcon(AppIcons::connectButtonIcon(connected ? 5 : 4));
    // The port cannot be changed during a connection. The connect button sits in a panel of its
    // own and stays usable for disconnecting.
    TopPanel->setEnabled(!connected);
    BottomPanel->setEnabled(!connected);
}

void TFrameCom::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    Timer1->start();
}

void TFrameCom::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Timer1->stop();
}

void TFrameCom::updateIndicator()
{
    // Text and colour are both taken from the session anew on each call, so the slot needs no
    // arguments and also serves for the first display in init().
    LabelLinkState->setText(m_session->indicatorLine());
    LabelLinkState->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;")
                                      .arg(MainFormLogic::linkStateColor(m_session->state()).name()));
}
