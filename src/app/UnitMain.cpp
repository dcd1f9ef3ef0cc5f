/*
 * Runs the main window around one device session: it builds the tabs, the connection area, the
 * value displays and the status bar, and turns clicks into requests. SendDeviceLink() hands a
 * request to the controller of the current connection frame; the controller's signals come back to
 * the slots that repaint the window, and its queued replies to DeviceLinkReply(). Windows that
 * need the port for themselves borrow it through the session's lend(). Controls must exist before
 * actions are bound and settings restored; the frame is created at the first show, and a close
 * while connected is delayed by one timer interval.
 */
#include "UnitMain.h"

#include "AppIcons.h"
#include "AppStartup.h"
#include "DeviceLinkCodes.h"
#include "FormBackupUnit.h"
#include "FormFileListUnit.h"
#include "FormStorage.h"
#include "FrameComUnit.h"
#include "LinkErrorBox.h"
#include "MainFormLogic.h"
#include "MainWidgets.h"
#include "MemoLog.h"
#include "StatusBarPanels.h"
#include "TrayBalloon.h"
#include "UiLanguage.h"
#include "UnitAbout.h"
#include "UnitDataModule.h"
#include "UnitFormProxySettings.h"
#include "ZIVAddons.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace MainFormLogic;

namespace {

// A QPointer turns null when the window is destroyed, so instance() then returns null and not a
// dangling pointer.
QPointer<TMainForm> g_mainForm;

// Live values are blue; values of a link that has not answered yet are grey.
const QColor kLiveValueColor(0x0d, 0x47, 0xa1);
const QColor kOldValueColor(0x9e, 0x9e, 0x9e);
// Only the error value is tested in ShowTrayBalloon(); any other kind is shown as information.
constexpr int kBalloonError = 1;
constexpr int kBalloonInformation = 2;

QToolButton* ribbonButton(QWidget* parent, const char* name, const QString& caption, AppIcon icon,
                          int tag = 0)
{
    auto* button = new TRibbonButton(caption, AppIcons::icon(icon), parent);
    button->setObjectName(QString::fromLatin1(name));
    setTag(button, tag);
    return button;
}

// A captioned group of buttons on a tab: the buttons in a row, the caption under them.
QWidget* group(QWidget* parent, const QString& caption, const QList<QWidget*>& controls,
               const char* name = nullptr)
{
    auto* panel = new QWidget(parent);
    if (name)
        panel->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    for (QWidget* control : controls) {
        // The buttons are created with the main window as parent and move into the group here, so
        // the panel owns them and hides or shows them with itself.
        control->setParent(panel);
        // Large buttons line up at the top, other controls sit in the middle of the row.
        row->addWidget(control, 0, qobject_cast<TRibbonButton*>(control) ? Qt::AlignTop : Qt::AlignVCenter);
    }
    // The row takes the spare height, which keeps the captions of neighbouring groups at the
    // bottom.
    layout->addLayout(row, 1);
    auto* label = new QLabel(caption, panel);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return panel;
}

QFrame* separator(QWidget* parent, const char* name = nullptr)
{
    auto* line = new QFrame(parent);
    if (name)
        line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A tab page: its groups side by side, separated by lines, left aligned.
QWidget* tabPage(const QList<QWidget*>& items)
{
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    for (QWidget* item : items) {
        item->setParent(page);
        layout->addWidget(item);
    }
    // Takes the leftover width. buildTabs() relies on this stretch being the last item when it
    // adds groups to a finished page.
    layout->addStretch();
    return page;
}

// On Unix an effective user id of 0 means root. Elsewhere the answer is false, so the window title
// gets no administrator mark there.
bool isAdministrator()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

// The last parameter is accepted for the callers' sake but has no effect.
void ShowTrayBalloon(const QString& title, const QString& text, int kind, int delay, bool cancelPrevious)
{
    Q_UNUSED(cancelPrevious);
    Notifier::instance().showBalloon(
        title, text, kind == kBalloonError ? Notifier::Kind::Error : Notifier::Kind::Information, delay);
}

QString TMainForm::notAvailableText()
{
    return tr("Эта функция будет доступна в следующей версии программы.");
}

TMainForm* TMainForm::instance()
{
    return g_mainForm.data();
}

// The order matters: bindActions() connects to controls made by buildControls(), the session needs
// the shared device state, and loadSettings() writes restored values into the controls, so it
// comes near the end. The device connection is not opened here; showEvent() creates its frame.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    g_mainForm = this;
    setWindowTitle(AppStartup::programTitle());
    setWindowIcon(AppIcons::icon(AppIcon::Application));
    setMinimumSize(1024, 768);

    buildControls();
    bindActions();

    m_notifier = new TTrayNotifier(this, AppIcons::icon(AppIcon::Application));
    // The notifier now serves the whole process. The one it replaces is kept so that the
    // destructor can put it back.
    m_previousNotifier = Notifier::setInstance(m_notifier);

    // Runs for the window's whole life, unlike TimerAmper, which SetLinkState() starts and stops
    // with the link.
    TimerIPP->start();
    m_sharedDeviceIR = std::make_shared<TDeviceIR>();
    m_session = new DeviceSession(m_sharedDeviceIR, this);
    // The signal reports changes, so the state the session starts with is drawn by the direct call
    // that follows.
    connect(m_session, &DeviceSession::indicatorChanged, this, &TMainForm::updateLinkView);
    updateLinkView();
    // The status bar keeps a weak pointer, so it does not hold the state alive; the window's own
    // shared pointer does.
    StatusBar1->setDeviceState(m_sharedDeviceIR);
    LastModeIPP.reset();
    LastTime = QDateTime::currentDateTime();
    TagAction = TagNone;

    loadSettings();
    // Without a stored placement: a comfortable size where the screen allows it, centred.
    if (!m_storage ||
        !TIniSettings(m_storage->fileName(), m_storage->section()).contains(QStringLiteral("Left"))) {
        // With 1920 by 1040 available the window gets 1200 by 840 at (360, 100). With 1100 by 800
        // available it shrinks to that size. The minimum is applied last, so it wins over a
        // smaller screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            resize(QSize(1200, 840).boundedTo(available.size()).expandedTo(minimumSize()));
            move(available.center() - rect().center());
        }
    }
}

// Timers stop first, so no tick sends a request during the teardown. Frames go before the session
// they were built on. The session is deleted by hand because Qt would delete it as a child only
// after this class's members, the shared device state among them, are gone.
TMainForm::~TMainForm()
{
    m_closing = true;
    setTag(ButtonUSB, 0);
    TimerIPP->stop();
    TimerAmper->stop();
    freeFrames();
    endJournal();
    delete m_session;
    // updateLinkView() tests this pointer and returns on null, so a late call does no harm.
    m_session = nullptr;
    StatusBar1->setDeviceState(nullptr);
    m_sharedDeviceIR.reset();
    // A notifier installed later by someone else is left in place; only our own is replaced.
    if (&Notifier::instance() == m_notifier)
        Notifier::setInstance(m_previousNotifier);
}

// Layout ---------------------------------------------------------------------------------------------

void TMainForm::buildControls()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(6);
    layout->addWidget(buildTabs());
    layout->addWidget(buildConnectionArea());
    // The stretch of 1 gives the spare height to the results; the tabs and the connection area
    // have a fixed vertical policy and keep the height they ask for.
    layout->addWidget(buildResultPanel(), 1);
    setCentralWidget(central);

    StatusBar1 = new TStatusBarPanels(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(StatusBar1, 1);
    LabelLinkState = new QLabel(this);
    LabelLinkState->setObjectName(QStringLiteral("LabelLinkState"));
    LabelLinkState->setContentsMargins(2, 0, 2, 0);
    // A permanent widget sits at the right end and is not covered by temporary status messages.
    statusBar()->addPermanentWidget(LabelLinkState);
    statusBar()->setSizeGripEnabled(true);

    TimerIPP = new QTimer(this);
    TimerIPP->setObjectName(QStringLiteral("TimerIPP"));
    TimerIPP->setInterval(250);
    TimerAmper = new QTimer(this);
    TimerAmper->setObjectName(QStringLiteral("TimerAmper"));
    // Four ticks a second. closeEvent() waits for this same interval, so changing it also changes
    // how long a close is delayed.
    TimerAmper->setInterval(250);
}

QWidget* TMainForm::buildTabs()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    PageControl1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // "Главная"
    ButtonUSB = ribbonButton(this, "ButtonUSB", QStringLiteral("USB"), AppIcon::Usb);
    ButtonUSB->setCheckable(true);
    ButtonUSB->setChecked(true);
    ButtonBluetooth = ribbonButton(this, "ButtonBluetooth", QStringLiteral("Bluetooth"), AppIcon::Bluetooth);
    ButtonBluetooth->setCheckable(true);
    ButtonRecord = ribbonButton(this, "ButtonRecord", recordButtonCaption(false), AppIcon::Record);
    ButtonTimeSynch = ribbonButton(this, "ButtonTimeSynch", tr("Синхронизировать время"), AppIcon::TimeSync);
    ButtonFileList = ribbonButton(this, "ButtonFileList", tr("Загрузить файлы"), AppIcon::FileList);
    ButtonModeWork =
        ribbonButton(this, "ButtonModeWork", modeWorkCaption(TModeWork::UNKNOWNMODE), AppIcon::ModeWork);
    PanelModeWork = group(this, tr("Режим работы"), {ButtonModeWork}, "PanelModeWork");
    // Kept as a member because it is hidden and shown together with its panel; a plain separator
    // stays visible.
    BevelModeWork = separator(this, "BevelModeWork");
    TabSheetMain =
        tabPage({group(this, tr("Тип подключения"), {ButtonUSB, ButtonBluetooth}), separator(this),
                 group(this, tr("Запись"), {ButtonRecord}), separator(this),
                 group(this, tr("Синхронизация"), {ButtonTimeSynch}), separator(this),
                 group(this, tr("Файлы на устройстве"), {ButtonFileList}), BevelModeWork, PanelModeWork});

    // "Инструменты"
    ButtonMemoryState =
        ribbonButton(this, "ButtonMemoryState", tr("Информация о памяти"), AppIcon::MemoryInfo);
    ButtonVersion = ribbonButton(this, "ButtonVersion", tr("Информация о приборе"), AppIcon::DeviceInfo);
    ButtonAKBDevice = ribbonButton(this, "ButtonAKBDevice", tr("Питание прибора"), AppIcon::Power);
    ButtonMemoryClear = ribbonButton(this, "ButtonMemoryClear", tr("Стереть память"), AppIcon::MemoryClear);
    ButtonTimeOutOFF = ribbonButton(this, "ButtonTimeOutOFF", tr("Таймаут отключения"), AppIcon::TimeOut);
    ButtonClockSource = ribbonButton(this, "ButtonClockSource", tr("Настройка часов"), AppIcon::ClockSource);
    ButtonTimeRegistration =
        ribbonButton(this, "ButtonTimeRegistration", tr("Период регистрации"), AppIcon::Period);
    ButtonTempDots = ribbonButton(this, "ButtonTempDots", tr("Временные точки"), AppIcon::TempDots);
    ButtonDurationRec =
        ribbonButton(this, "ButtonDurationRec", tr("Длительность записи"), AppIcon::DurationRec);
    PanelClock = group(this, tr("Тактирование"), {ButtonClockSource}, "PanelClock");
    PanelTempDots = group(this, tr("Расчет ИПП"), {ButtonTempDots}, "PanelTempDots");
    PanelDurationRec = group(this, tr("Запись с кнопки"), {ButtonDurationRec}, "PanelDurationRec");
    BevelDurationRec = separator(this, "BevelDurationRec");
    // The separator before the IPP group comes and goes with it: none is left at the end of the page.
    BevelTempDots = separator(this, "BevelTempDots");
    TabSheetTools = tabPage({group(this, tr("Данные"), {ButtonMemoryState, ButtonVersion, ButtonAKBDevice}),
                             separator(this), group(this, tr("Действия"), {ButtonMemoryClear}),
                             separator(this), group(this, tr("Таймаут"), {ButtonTimeOutOFF}), separator(this),
                             PanelClock, separator(this), group(this, tr("Период"), {ButtonTimeRegistration}),
                             BevelTempDots, PanelTempDots, BevelDurationRec, PanelDurationRec});

    // "Сеть"
    ButtonProxy = ribbonButton(this, "ButtonProxy", tr("Настройка прокси"), AppIcon::Proxy);
    TabSheetNet = tabPage({group(this, tr("Прокси-сервер"), {ButtonProxy})});

    // "Вид"
    CheckBoxLog = new QCheckBox(tr("Окно отладки"), this);
    CheckBoxLog->setObjectName(QStringLiteral("CheckBoxLog"));
    CheckBoxLog->setIcon(AppIcons::icon(AppIcon::Log));
    CheckBoxLog->setIconSize(QSize(24, 24));
    // The interface language; the choice is kept in Interface.ini and takes effect at the next start.
    ComboBoxLanguage = new QComboBox(this);
    ComboBoxLanguage->setObjectName(QStringLiteral("ComboBoxLanguage"));
    ComboBoxLanguage->addItem(tr("Как в системе"), int(UiLanguage::Choice::System));
    ComboBoxLanguage->addItem(QStringLiteral("Русский"), int(UiLanguage::Choice::Russian));
    ComboBoxLanguage->addItem(QStringLiteral("English"), int(UiLanguage::Choice::English));
    // Selected by the stored value and not by position, so the entries may be reordered. Nothing
    // is stored by this call, because onLanguageChosen() is bound to activated, which reports the
    // user's choices.
    ComboBoxLanguage->setCurrentIndex(ComboBoxLanguage->findData(int(UiLanguage::storedChoice())));
    TabSheetView = tabPage({group(this, tr("Показать"), {CheckBoxLog}), separator(this),
                            group(this, tr("Язык интерфейса"), {ComboBoxLanguage}, "PanelLanguage")});
    // The live values journal and the device traffic, after the page's other groups; each group's
    // controls one above the other.
    {
        const auto textButton = [this](const char* name, const QString& caption, AppIcon icon) {
            auto* button = new QToolButton(this);
            button->setObjectName(QString::fromLatin1(name));
            button->setText(caption);
            button->setIcon(AppIcons::icon(icon));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            return button;
        };
        const auto column = [this](const QList<QWidget*>& controls) {
            auto* box = new QWidget(this);
            auto* layout = new QVBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(2);
            for (QWidget* control : controls)
                layout->addWidget(control, 0, Qt::AlignLeft);
            return box;
        };
        CheckBoxValuesCsv = new QCheckBox(tr("Записывать значения в CSV"), this);
        CheckBoxValuesCsv->setObjectName(QStringLiteral("CheckBoxValuesCsv"));
        ButtonValuesCsvFolder = textButton("ButtonValuesCsvFolder", tr("Папка журнала…"), AppIcon::FileList);
        ButtonTrafficCapture =
            textButton("ButtonTrafficCapture", tr("Записать обмен в файл…"), AppIcon::Record);
        ButtonTrafficCapture->setCheckable(true);
        ButtonTrafficReplay =
            textButton("ButtonTrafficReplay", tr("Воспроизвести обмен из файла…"), AppIcon::Repeat);
        // The cast holds because tabPage() gives its page a QHBoxLayout.
        auto* viewLayout = static_cast<QBoxLayout*>(TabSheetView->layout());
        const QList<QWidget*> groups{
            separator(this),
            group(this, tr("Журнал значений"), {column({CheckBoxValuesCsv, ButtonValuesCsvFolder})},
                  "PanelValuesCsv"),
            separator(this),
            group(this, tr("Обмен с прибором"), {column({ButtonTrafficCapture, ButtonTrafficReplay})},
                  "PanelTraffic")};
        for (QWidget* item : groups) {
            item->setParent(TabSheetView);
            // The page starts with three items and the stretch, so count() is 4 and the first
            // widget goes to index 3, the next to 4, and so on. The list's order is kept and the
            // stretch stays last.
            viewLayout->insertWidget(viewLayout->count() - 1, item); // before the closing stretch
        }
    }

    // "Разработчик"
    ButtonWriteNumber =
        ribbonButton(this, "ButtonWriteNumber", tr("Записать номер и дату"), AppIcon::WriteNumber);
    ButtonRenameBluetooth =
        ribbonButton(this, "ButtonRenameBluetooth", tr("Переименовать Bluetooth"), AppIcon::Bluetooth);
    // Hidden explicitly, so it stays hidden when its page is shown. SetLinkState() still enables
    // and disables it with the others.
    ButtonRenameBluetooth->hide();
    ButtonCalibration =
        ribbonButton(this, "ButtonCalibration", tr("Запустить юстировку"), AppIcon::Calibration, 0);
    ButtonCalibration->setCheckable(true);
    ButtonTest = ribbonButton(this, "ButtonTest", tr("Запустить калибровку"), AppIcon::Check, 1);
    ButtonResistanceIPP = ribbonButton(this, "ButtonResistanceIPP", tr("Сопротивление"), AppIcon::Resistance);
    ButtonInputBoard = ribbonButton(this, "ButtonInputBoard", tr("Входная плата"), AppIcon::InputBoard, 1);
    // Tags 0 and 1 are also used by the calibration and test buttons; startStopThenOpen() adds 3
    // to the two board buttons' tags to tell them apart.
    ButtonBoard = ribbonButton(this, "ButtonBoard", tr("Плата измерений"), AppIcon::Board, 0);
    ButtonModeWorkGeneral = ribbonButton(this, "ButtonModeWorkGeneral", tr("Режим"), AppIcon::ModeWork);
    ButtonFirmwareUpdateGeneral =
        ribbonButton(this, "ButtonFirmwareUpdateGeneral", tr("Прошивка"), AppIcon::Firmware, 2);
    ButtonModeU = ribbonButton(this, "ButtonModeU", QStringLiteral("U"), AppIcon::ModeU, 0);
    // The click handler adds 1, so this button sets TimerAmperTag to 2, which asks for current,
    // and the U button sets it to 1, which asks for voltage.
    ButtonModeI = ribbonButton(this, "ButtonModeI", QStringLiteral("I"), AppIcon::ModeI, 1);
    TabSheetDeveloper = tabPage(
        {group(this, tr("Номер и дата производства"), {ButtonWriteNumber, ButtonRenameBluetooth}),
         separator(this), group(this, tr("Юстировка и калибровка"), {ButtonCalibration, ButtonTest}),
         separator(this), group(this, tr("Параметры реле ИПП"), {ButtonResistanceIPP}), separator(this),
         group(this, tr("Проверка платы"), {ButtonInputBoard, ButtonBoard}), separator(this),
         group(this, tr("Общее"), {ButtonModeWorkGeneral, ButtonFirmwareUpdateGeneral}), separator(this),
         group(this, tr("Mode"), {ButtonModeU, ButtonModeI})});
    TabSheetDeveloper->setObjectName(QStringLiteral("TabSheetDeveloper"));

    // "Отчеты" (not shown) and "Справка"
    TabSheetReports = new QWidget;
    ButtonAbout = ribbonButton(this, "ButtonAbout", tr("О программе"), AppIcon::About);
    ButtonFirmwareUpdate =
        ribbonButton(this, "ButtonFirmwareUpdate", tr("Обновить прошивку"), AppIcon::Firmware, 2);
    ButtonExeUpdate = ribbonButton(this, "ButtonExeUpdate", tr("Обновить программу"), AppIcon::ExeUpdate);
    PanelAbout = group(this, tr("Справочная информация"), {ButtonAbout}, "PanelAbout");
    TabSheetHelp = tabPage({PanelAbout, separator(this),
                            group(this, tr("Обновление прошивки прибора"), {ButtonFirmwareUpdate}),
                            separator(this), group(this, tr("Обновление программы"), {ButtonExeUpdate})});

    PageControl1->addTab(TabSheetMain, tr("Главная"));
    PageControl1->addTab(TabSheetTools, tr("Инструменты"));
    PageControl1->addTab(TabSheetNet, tr("Сеть"));
    PageControl1->addTab(TabSheetView, tr("Вид"));
    PageControl1->addTab(TabSheetDeveloper, tr("Разработчик"));
    PageControl1->addTab(TabSheetReports, tr("Отчеты"));
    PageControl1->addTab(TabSheetHelp, tr("Справка"));
    // The page keeps its place among the tabs although it is hidden, so the index is looked up and
    // not written as a number.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheetReports), false);
    PageControl1->setCurrentIndex(0);

    // Device buttons wait for the link; the mode panels for the device's mode of work.
    for (QToolButton* button : linkButtons())
        button->setEnabled(false);
    // These three are not in linkButtons(), because a link alone does not enable them: the
    // device's mode of work has a say too.
    ButtonRecord->setEnabled(false);
    ButtonModeWork->setEnabled(false);
    ButtonModeWorkGeneral->setEnabled(false);
    // The casts give the braced list one element type, as it mixes panels with separator lines.
    for (QWidget* w :
         {PanelModeWork, static_cast<QWidget*>(BevelModeWork), PanelTempDots,
          static_cast<QWidget*>(BevelTempDots), PanelDurationRec, static_cast<QWidget*>(BevelDurationRec)})
        w->hide();
    return PageControl1;
}

QWidget* TMainForm::buildConnectionArea()
{
    PageControl2 = new QStackedWidget(this);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setFrameShape(QFrame::StyledPanel);
    PageControl2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    TabSheetInfo = new QWidget(PageControl2);
    TabSheetInfo->setObjectName(QStringLiteral("TabSheetInfo"));
    auto* infoLayout = new QVBoxLayout(TabSheetInfo);
    auto* info = new QLabel(
        tr("Выберите тип подключения на вкладке «Главная», чтобы подключиться к устройству"), TabSheetInfo);
    info->setAlignment(Qt::AlignCenter);
    info->setWordWrap(true);
    infoLayout->addWidget(info);

    TabSheetUSB = new QWidget(PageControl2);
    TabSheetUSB->setObjectName(QStringLiteral("TabSheetUSB"));
    auto* usbLayout = new QVBoxLayout(TabSheetUSB);
    usbLayout->setContentsMargins(0, 0, 0, 0);
    // createFrame() puts the connection frame in here, and activeFrame() and freeFrames() find it
    // again by looking through this panel's direct children.
    FramePanel = new QWidget(TabSheetUSB);
    FramePanel->setObjectName(QStringLiteral("FramePanel"));
    auto* frameLayout = new QVBoxLayout(FramePanel);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    usbLayout->addWidget(FramePanel);

    PageControl2->addWidget(TabSheetInfo);
    PageControl2->addWidget(TabSheetUSB);
    PageControl2->setCurrentWidget(TabSheetInfo);
    return PageControl2;
}

QWidget* TMainForm::buildResultPanel()
{
    PanelResult = new QWidget(this);
    PanelResult->setObjectName(QStringLiteral("PanelResult"));
    auto* layout = new QVBoxLayout(PanelResult);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // Recording strip: keeps its height while the recording panel inside it is hidden.
    PanelTable = new QWidget(PanelResult);
    PanelTable->setObjectName(QStringLiteral("PanelTable"));
    auto* tableLayout = new QHBoxLayout(PanelTable);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    PanelRecord = new QFrame(PanelTable);
    PanelRecord->setObjectName(QStringLiteral("PanelRecord"));
    static_cast<QFrame*>(PanelRecord)->setFrameShape(QFrame::StyledPanel);
    // The selector names the panel, so the border and the background do not spread to the label
    // and the button inside it.
    PanelRecord->setStyleSheet(QStringLiteral("#PanelRecord { background: #ffebee; border: 1px solid #ef9a9a;"
                                              " border-radius: 4px; }"));
    auto* recordLayout = new QHBoxLayout(PanelRecord);
    recordLayout->setContentsMargins(10, 2, 4, 2);
    LabelRecord = new QLabel(tr("Идёт запись..."), PanelRecord);
    LabelRecord->setObjectName(QStringLiteral("LabelRecord"));
    QFont bold = LabelRecord->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    LabelRecord->setFont(bold);
    LabelRecord->setStyleSheet(QStringLiteral("color: #c62828;"));
    ButtonRecordOption = new QToolButton(PanelRecord);
    ButtonRecordOption->setObjectName(QStringLiteral("ButtonRecordOption"));
    ButtonRecordOption->setText(tr("Параметры записи"));
    ButtonRecordOption->setIcon(AppIcons::icon(AppIcon::RecordOptions));
    ButtonRecordOption->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ButtonRecordOption->setAutoRaise(true);
    recordLayout->addWidget(LabelRecord, 1);
    recordLayout->addWidget(ButtonRecordOption);
    tableLayout->addWidget(PanelRecord);
    PanelRecord->hide();
    // Measured after the label and the button were added, since the hint depends on them. The
    // fixed height keeps the values below from jumping when a recording starts or stops.
    PanelTable->setFixedHeight(PanelRecord->sizeHint().height());
    layout->addWidget(PanelTable);

    PanelValue = new QWidget(PanelResult);
    PanelValue->setObjectName(QStringLiteral("PanelValue"));
    auto* valueLayout = new QVBoxLayout(PanelValue);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    LabelStale = new QLabel(PanelValue);
    LabelStale->setObjectName(QStringLiteral("LabelStale"));
    LabelStale->setAlignment(Qt::AlignCenter);
    LabelStale->setWordWrap(true);
    LabelStale->setStyleSheet(QStringLiteral("color: #5d4037; background: #fff8e1; border: 1px solid #ffe082;"
                                             " border-radius: 4px; padding: 2px;"));
    LabelStale->hide();
    valueLayout->addWidget(LabelStale);

    // GP: the three channels in equal columns.
    GP = new QWidget(PanelValue);
    GP->setObjectName(QStringLiteral("GP"));
    auto* gp = new QGridLayout(GP);
    gp->setContentsMargins(0, 0, 0, 0);
    gp->setSpacing(6);
    QFont valueFont(QStringLiteral("DejaVu Sans Mono"));
    valueFont.setPointSize(30);
    valueFont.setBold(true);
    // Channels are counted from 0 in the arrays and in updateChannelLabels(), but from 1 in object
    // names and captions: index 0 is PanelCH1.
    for (int ch = 0; ch < 3; ++ch) {
        auto* panel = new TClickPanel(GP);
        panel->setObjectName(QStringLiteral("PanelCH%1").arg(ch + 1));
        panel->setStyleSheet(
            QStringLiteral("#PanelCH%1 { background: palette(base); border: 1px solid palette(mid);"
                           " border-radius: 6px; } #PanelCH%1:hover { border-color: #1565c0; }")
                .arg(ch + 1));
        panel->setToolTip(tr("Настройки канала"));
        auto* column = new QVBoxLayout(panel);
        column->setSpacing(4);
        auto* title = new QLabel(tr("Канал %1").arg(ch + 1), panel);
        QFont titleFont = title->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
        titleFont.setBold(true);
        title->setFont(titleFont);
        title->setAlignment(Qt::AlignCenter);
        title->setForegroundRole(QPalette::PlaceholderText);
        auto* value = new TValueLabel(panel);
        value->setObjectName(QStringLiteral("LabelValueCH%1").arg(ch + 1));
        value->setFont(valueFont);
        value->setAlignment(Qt::AlignCenter);
        value->setTextColor(kLiveValueColor);
        auto* range = new QLabel(panel);
        range->setObjectName(QStringLiteral("LabelRangeCH%1").arg(ch + 1));
        QFont rangeFont = range->font();
        rangeFont.setPointSizeF(rangeFont.pointSizeF() * 1.1);
        range->setFont(rangeFont);
        range->setAlignment(Qt::AlignCenter);
        column->addStretch();
        column->addWidget(value);
        column->addWidget(title);
        column->addWidget(range);
        column->addStretch();
        gp->addWidget(panel, 0, ch);
        gp->setColumnStretch(ch, 1);
        // at() checks the index, so a loop bound larger than the array would throw and not write
        // past its end.
        PanelCH.at(size_t(ch)) = panel;
        LabelValueCH.at(size_t(ch)) = value;
        LabelRangeCH.at(size_t(ch)) = range;
    }
    valueLayout->addWidget(GP);

    // GPIPP: four values with their waiting marks over two columns, the buttons below.
    GPIPP = new QWidget(PanelValue);
    GPIPP->setObjectName(QStringLiteral("GPIPP"));
    auto* ipp = new QGridLayout(GPIPP);
    ipp->setContentsMargins(0, 0, 0, 0);
    ipp->setSpacing(6);
    // Parallel to timeNames and to ippValueCells(): one index selects the title, the value and the
    // waiting mark of a cell. The controller's ippLabel() and ippWaiting() are asked with the same
    // index, so the order must stay the same in all of them.
    static const char* const valueNames[4] = {"LabelUwithoutVE", "LabelUwithVE", "LabelIpp", "LabelUpp"};
    static const char* const timeNames[4] = {"LabelUwithoutVETime", "LabelUwithVETime", "LabelIppTime",
                                             "LabelUppTime"};
    QFont ippFont(QStringLiteral("DejaVu Sans Mono"));
    ippFont.setPointSize(26);
    ippFont.setBold(true);
    for (int i = 0; i < 4; ++i) {
        auto* cell = new QFrame(GPIPP);
        cell->setObjectName(QStringLiteral("CellIPP%1").arg(i + 1));
        cell->setStyleSheet(
            QStringLiteral("#CellIPP%1 { background: palette(base); border: 1px solid palette(mid);"
                           " border-radius: 6px; }")
                .arg(i + 1));
        auto* cellLayout = new QVBoxLayout(cell);
        auto* head = new QHBoxLayout;
        auto* title = new QLabel(ippValueCells().at(i).title, cell);
        QFont titleFont = title->font();
        titleFont.setBold(true);
        title->setFont(titleFont);
        auto* mark = new TClockMark(cell);
        mark->setObjectName(QString::fromLatin1(timeNames[i]));
        head->addWidget(title, 1);
        head->addWidget(mark);
        auto* value = new QLabel(cell);
        value->setObjectName(QString::fromLatin1(valueNames[i]));
        value->setFont(ippFont);
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("color: #0d47a1;"));
        cellLayout->addLayout(head);
        cellLayout->addWidget(value, 1);
        // The last cell also holds the chart button. updateIPPStages() shows it once the
        // controller no longer waits for this value.
        if (i == 3) {
            ButtonChartIPP = new QToolButton(cell);
            ButtonChartIPP->setObjectName(QStringLiteral("ButtonChartIPP"));
            ButtonChartIPP->setIcon(AppIcons::icon(AppIcon::Chart));
            ButtonChartIPP->setText(tr("График ИПП"));
            ButtonChartIPP->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            ButtonChartIPP->hide();
            cellLayout->addWidget(ButtonChartIPP, 0, Qt::AlignRight);
        }
        // Fills row by row: indexes 0 and 1 go to the first row, 2 and 3 to the second.
        ipp->addWidget(cell, i / 2, i % 2);
        LabelIPPValue.at(size_t(i)) = value;
        LabelIPPTime.at(size_t(i)) = mark;
    }
    // Built with an expanding policy in both directions, so the two buttons fill their whole grid
    // cells and not just the space their text needs.
    auto ippButton = [this](const char* name, const QString& caption, AppIcon icon) {
        auto* button = new QToolButton(GPIPP);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(caption);
        button->setIcon(AppIcons::icon(icon));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return button;
    };
    ButtonRecordIPP = ippButton("ButtonRecordIPP", tr("ЗАПИСАТЬ ИЗМЕРЕНИЯ"), AppIcon::Record);
    ButtonRecordIPP->setEnabled(false);
    ButtonIPPRepeatMeasures =
        ippButton("ButtonIPPRepeatMeasures", tr("ПОВТОРИТЬ ИЗМЕРЕНИЯ"), AppIcon::Repeat);
    ipp->addWidget(ButtonRecordIPP, 2, 0);
    ipp->addWidget(ButtonIPPRepeatMeasures, 2, 1);
    ipp->setColumnStretch(0, 1);
    ipp->setColumnStretch(1, 1);
    // The stretches add up to 100, so the two rows of values and the row of buttons share the
    // height at about 42, 42 and 16 percent.
    ipp->setRowStretch(0, 42);
    ipp->setRowStretch(1, 42);
    ipp->setRowStretch(2, 16);
    GPIPP->hide();
    valueLayout->addWidget(GPIPP);
    // Hidden until SetLinkState() reports a link. Which of the two displays inside it is seen is
    // decided by UpdateModeWorkPanel().
    PanelValue->hide();
    layout->addWidget(PanelValue, 1);
    // While the values are hidden the log and the strip stay at the top.
    layout->addStretch(0);

    MemoLog = new TMemoLog(PanelResult);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    // The fixed height keeps the log from competing with the values for the spare room when it is
    // switched on.
    MemoLog->setFixedHeight(122);
    MemoLog->hide();
    layout->addWidget(MemoLog);
    return PanelResult;
}

// A subset of linkButtons(), kept apart because the controller can enable or disable these four on
// their own while the link is up.
QList<QToolButton*> TMainForm::productionButtons() const
{
    return {ButtonBoard, ButtonInputBoard, ButtonCalibration, ButtonTest};
}

// The buttons that follow the link directly. ButtonRecord and the two mode buttons are left out,
// because SetLinkState() and UpdateModeWorkPanel() set them by the mode of work as well.
QList<QToolButton*> TMainForm::linkButtons() const
{
    return {ButtonBoard,           ButtonInputBoard,
            ButtonCalibration,     ButtonTest,
            ButtonAKBDevice,       ButtonMemoryState,
            ButtonVersion,         ButtonTimeSynch,
            ButtonMemoryClear,     ButtonWriteNumber,
            ButtonRenameBluetooth, ButtonResistanceIPP,
            ButtonTimeOutOFF,      ButtonTimeRegistration,
            ButtonDurationRec,     ButtonClockSource,
            ButtonTempDots,        ButtonFileList,
            ButtonModeU,           ButtonModeI,
            ButtonFirmwareUpdate,  ButtonFirmwareUpdateGeneral};
}

void TMainForm::bindActions()
{
    connect(ButtonAKBDevice, &QToolButton::clicked, this, [this] { SendDeviceLink(kLinkAKBState); });
    connect(ButtonVersion, &QToolButton::clicked, this, [this] { SendDeviceLink(kLinkVersion); });
    connect(ButtonMemoryState, &QToolButton::clicked, this, [this] { SendDeviceLink(kLinkMemoryState); });
    connect(ButtonFileList, &QToolButton::clicked, this, &TMainForm::onFileListClick);
    // The lambda holds its own copy of the button pointer, so one handler serves all six and still
    // knows which was clicked.
    for (QToolButton* button : {ButtonCalibration, ButtonTest, ButtonBoard, ButtonInputBoard,
                                ButtonFirmwareUpdate, ButtonFirmwareUpdateGeneral})
        connect(button, &QToolButton::clicked, this, [this, button] { startStopThenOpen(button); });
    // The calibration button shows its pressed state only through its tag.
    connect(ButtonCalibration, &QToolButton::toggled, this,
            [this] { ButtonCalibration->setChecked(tagOf(ButtonCalibration) == 1); });
    // The click sends nothing itself. It sets TimerAmperTag, and the next tick of onTimerAmper()
    // sends the request, at most one interval later.
    for (QToolButton* button : {ButtonModeU, ButtonModeI})
        connect(button, &QToolButton::clicked, this, [this, button] { TimerAmperTag = tagOf(button) + 1; });
    connect(ButtonProxy, &QToolButton::clicked, this, &TMainForm::showProxySettings);
    connect(ButtonAbout, &QToolButton::clicked, this, &TMainForm::showAbout);
    connect(CheckBoxLog, &QCheckBox::toggled, this, [this](bool checked) {
        MemoLog->setVisible(checked);
        update();
    });
    // activated comes from the user's choice and not from setCurrentIndex(), so showing the stored
    // language does not store it again.
    connect(ComboBoxLanguage, &QComboBox::activated, this, &TMainForm::onLanguageChosen);
    connect(ButtonRenameBluetooth, &QAbstractButton::clicked, this, &TMainForm::notAvailable);
    connect(ButtonExeUpdate, &QToolButton::clicked, this, &TMainForm::onExeUpdateClick);
    bindDeviceActions();
    bindIppActions();
    bindJournalActions();
    connect(StatusBar1, &TStatusBarPanels::panelClicked, this, &TMainForm::onStatusPanelClick);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMainForm::onPageChanged);
    connect(TimerAmper, &QTimer::timeout, this, &TMainForm::onTimerAmper);
    connect(TimerIPP, &QTimer::timeout, this, &TMainForm::onTimerIPP);
    auto* dump = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F1), this);
    connect(dump, &QShortcut::activated, this, &TMainForm::onMemoryDumpShortcut);
}

void TMainForm::onLanguageChosen()
{
    const auto choice = UiLanguage::Choice(ComboBoxLanguage->currentData().toInt());
    // Stored before anything else is said; when that fails, the error is the only message and no
    // restart is announced.
    if (!UiLanguage::storeChoice(choice)) {
        TRDX::MessageDialog(tr("Не удалось сохранить выбор языка."), TRDX::ICONERROR, TRDX::OK);
        return;
    }
    // The windows are built once; a new language shows from the next start.
    if (UiLanguage::languageFor(choice, UiLanguage::systemUiLanguages()) != UiLanguage::current()) {
        TRDX::MessageDialog(tr("Язык интерфейса изменится после перезапуска программы."),
                            TRDX::ICONINFORMATION, TRDX::OK);
    }
}

// Settings -------------------------------------------------------------------------------------------

void TMainForm::loadSettings()
{
    // The object lives as long as the window, so saveSettings() writes the same entries that are
    // registered here. They must be registered before the restore below, which is what hands the
    // stored values to them.
    m_storage = std::make_unique<TFormStorage>(this, objectName(), TFormStorage::Placement::Full);
    m_storage->addProperty(QStringLiteral("CheckBoxLog.Checked"), CheckBoxLog, "checked");
    m_storage->addProperty(QStringLiteral("CheckBoxValuesCsv.Checked"), CheckBoxValuesCsv, "checked");
    m_storage->addValue(
        QStringLiteral("ValuesCsvFolder"), [this] { return m_valuesCsvFolder; },
        [this](const QString& v) {
            // A blank stored value is ignored, so the folder set before stays in force and the
            // button's hint is not emptied.
            if (v.trimmed().isEmpty())
                return;
            m_valuesCsvFolder = v.trimmed();
            ButtonValuesCsvFolder->setToolTip(QDir::toNativeSeparators(m_valuesCsvFolder));
        });
    m_storage->addProperty(QStringLiteral("ButtonUSB.Down"), ButtonUSB, "checked");
    m_storage->addProperty(QStringLiteral("ButtonBluetooth.Down"), ButtonBluetooth, "checked");
    // A tag is not a Qt property of the button, so it is stored through a getter and a setter and
    // converted to text.
    m_storage->addValue(
        QStringLiteral("ButtonUSB.Tag"), [this] { return QString::number(tagOf(ButtonUSB)); },
        [this](const QString& v) { setTag(ButtonUSB, v.toInt()); });
    m_storage->addValue(
        QStringLiteral("ButtonBluetooth.Tag"), [this] { return QString::number(tagOf(ButtonBluetooth)); },
        [this](const QString& v) { setTag(ButtonBluetooth, v.toInt()); });
    // When the data module exists, it loads the settings through this storage object; without it
    // the storage restores itself.
    if (TDataModule1* dm = TDataModule1::instance())
        dm->SettingsLoad(objectName(), *m_storage);
    else
        m_storage->restore();
    // The restored check is applied as a click would.
    MemoLog->setVisible(CheckBoxLog->isChecked());
}

void TMainForm::saveSettings()
{
    // The storage is created by loadSettings(); before that there is nothing to save.
    if (m_storage)
        m_storage->save();
}

// Connection page ------------------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later show events, for example after the window was hidden, must not add the administrator
    // mark twice or set up the connection again.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (isAdministrator())
        setWindowTitle(QStringLiteral("%1 [%2]").arg(windowTitle(), tr("Администратор")));
    // Only the USB connection exists: whatever the settings restored, the window starts on the USB page.
    ButtonBluetooth->hide();
    ButtonUSB->setChecked(true);
    ButtonUSB->setEnabled(false);
    // The check and the tag are both set before ApplyConnectionType(), which opens the USB page
    // only when the two agree.
    setTag(ButtonUSB, 1);
    ApplyConnectionType();
}

// A tag other than 1 or an unchecked button leads to the information page, which also frees the
// connection frame.
void TMainForm::ApplyConnectionType()
{
    showConnectionPage(tagOf(ButtonUSB) == 1 && ButtonUSB->isChecked());
}

// Going to the USB page creates a frame only when there is none, so repeated calls keep the
// running link. Going to the information page ends the link, because it frees the frames.
void TMainForm::showConnectionPage(bool usb)
{
    if (usb) {
        PageControl2->setCurrentWidget(TabSheetUSB);
        if (!activeFrame())
            createFrame();
    } else {
        PageControl2->setCurrentWidget(TabSheetInfo);
        freeFrames();
    }
}

void TMainForm::createFrame()
{
    TFrameCom* frame = nullptr;
    try {
        frame = new TFrameCom(m_session, FramePanel);
        frame->Tag = 1;
        FramePanel->layout()->addWidget(frame);
        // Connected before the frame is shown, so that what the frame reports from then on reaches
        // the window.
        attachFrame(frame);
        frame->show();
    } catch (const std::exception& e) {
        // If the constructor threw, the pointer is still null and the delete does nothing. If a
        // later step threw, this removes the frame, so activeFrame() does not find a half-attached
        // one.
        delete frame;
        Log(QString::fromLocal8Bit(e.what()));
        showError(tr("Произошла ошибка при загрузке USB настроек!"));
    }
}

void TMainForm::freeFrames()
{
    const QList<TFrameCom*> frames =
        FramePanel->findChildren<TFrameCom*>(QString(), Qt::FindDirectChildrenOnly);
    for (TFrameCom* frame : frames) {
        // Cuts all connections from the controller to the window, those made with lambdas
        // included, since they were made with the window as context. Signals sent while the frame
        // is being deleted then do not call back into it.
        frame->controller()->disconnect(this);
        delete frame;
    }
    // The link signal can no longer arrive, because the connections are gone; that is why
    // SetLinkState(false) is called directly below. With no frame to free, both steps are skipped.
    if (!frames.isEmpty())
        m_session->disconnectDevice();
    // Freeing a frame ends its link: the window returns to the disconnected state.
    if (!frames.isEmpty())
        SetLinkState(false);
}

// Null before the panel is built or while no frame exists, so callers must test the result. With
// several frames the last one added counts.
TFrameCom* TMainForm::activeFrame() const
{
    if (!FramePanel)
        return nullptr;
    const QList<TFrameCom*> frames =
        FramePanel->findChildren<TFrameCom*>(QString(), Qt::FindDirectChildrenOnly);
    return frames.isEmpty() ? nullptr : frames.last();
}

void TMainForm::attachFrame(TFrameCom* frame)
{
    DeviceLinkController* c = frame->controller();
    // The page signal reports changes only, so a new controller is told here which page is open
    // already.
    c->setDeveloperPageActive(PageControl1->currentWidget() == TabSheetDeveloper);
    connect(c, &DeviceLinkController::linkStateChanged, this, &TMainForm::SetLinkState);
    connect(c, &DeviceLinkController::statusPanelChanged, this, &TMainForm::UpdateStatusBar);
    connect(c, &DeviceLinkController::modeWorkChanged, this, &TMainForm::UpdateModeWorkPanel);
    connect(c, &DeviceLinkController::recordStateChanged, this, &TMainForm::UpdateRecordState);
    connect(c, &DeviceLinkController::channelLabelsChanged, this, &TMainForm::updateChannelLabels);
    connect(c, &DeviceLinkController::ippStagesChanged, this, &TMainForm::updateIPPStages);
    connect(c, &DeviceLinkController::ippLabelsChanged, this, &TMainForm::updateIPPLabels);
    // Besides switching the button, this keeps the device's current IPP mode in LastModeIPP, as
    // updateIPPStages() does.
    connect(c, &DeviceLinkController::ippRecordEnabledChanged, this, [this, c](bool enabled) {
        ButtonRecordIPP->setEnabled(enabled);
        LastModeIPP = c->DeviceUSB()->DeviceIR()->getModeIPP();
    });
    // Queued because showError() opens a message box that waits for the user; a direct call would
    // hold the controller inside its own signal until the box is closed.
    connect(c, &DeviceLinkController::ippError, this, &TMainForm::showError, Qt::QueuedConnection);
    connect(c, &DeviceLinkController::productionButtonsEnabled, this,
            &TMainForm::setProductionButtonsEnabled);
    // The tag is cleared here when the controller reports the list idle, and also by
    // SetLinkState() at each change of the link.
    connect(c, &DeviceLinkController::fileListIdle, this, [this] { setTag(ButtonFileList, 0); });
    connect(c, &DeviceLinkController::log, this, &TMainForm::Log);
    // Queued for the same reason as the IPP error: the error box must not open in the middle of a
    // request.
    connect(
        c, &DeviceLinkController::requestFailed, this,
        [](int, const QString& text) { LinkErrorBox::show(tr("Произошла ошибка:\n%1").arg(text)); },
        Qt::QueuedConnection);
    connect(c, &DeviceLinkController::balloon, this,
            [](const QString& title, const QString& text, bool error, int ms) {
                ShowTrayBalloon(title, text, error ? kBalloonError : kBalloonInformation, ms);
            });
    attachDeviceFlows(c);
    attachJournal(c);
    // Replies are posted: the window acts on them after the request has returned.
    connect(c, &DeviceLinkController::reply, this, &TMainForm::DeviceLinkReply, Qt::QueuedConnection);
}

// Requests and replies -------------------------------------------------------------------------------

void TMainForm::SendDeviceLink(int code, const QVariant& lParam)
{
    // Without a frame the request is dropped silently, so callers need not test for a link first.
    if (TFrameCom* frame = activeFrame())
        frame->controller()->request(code, lParam);
}

// For callers that must return before the request goes out. The code and the parameter are copied,
// and the frame is looked up when the posted call runs, so one freed in the meantime is not used.
void TMainForm::PostDeviceLink(int code, const QVariant& lParam)
{
    QMetaObject::invokeMethod(
        this, [this, code, lParam] { SendDeviceLink(code, lParam); }, Qt::QueuedConnection);
}

// Outside listeners hear of a reply first. Then deviceReply() and ippReply() are asked in turn;
// the first one that returns true ends the handling, so the switch sees just the codes that
// neither has taken.
void TMainForm::DeviceLinkReply(int code, const QVariant& lParam)
{
    Q_EMIT replyReceived(code, lParam);
    if (deviceReply(code, lParam) || ippReply(code, lParam))
        return;
    switch (code) {
    case kReplyPortReleased:
        break; // the windows borrow the port through the session (startStopThenOpen)
    case kLinkFileListRelease: {
        // The port was released by the request itself (not through the session): the file list window
        // opens on it (lParam: its name, empty for detection) and the link comes back when it closes.
        m_notifier->hideBalloon();
        auto* dialog = new TFormFileList(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->ExComPort = lParam.toString();
        // This dialog was not given the session, unlike the one in onFileListClick(), so the
        // window asks for the reconnection itself when it closes.
        connect(dialog, &QDialog::finished, this, [this] { SendDeviceLink(kLinkReconnect); });
        dialog->open();
        break;
    }
    default:
        break;
    }
}

// States applied from the link -------------------------------------------------------------------------

bool TMainForm::isConnected() const
{
    // Having a frame is not enough: it exists from the first show on, whether or not a device
    // answers.
    const TFrameCom* frame = activeFrame();
    return frame && frame->isConnected();
}

// Returns 0 when there is no frame.
int TMainForm::activeChannels() const
{
    const TFrameCom* frame = activeFrame();
    return frame ? frame->controller()->activeChannels() : 0;
}

void TMainForm::SetButtonCalibrationTag(int Tag)
{
    const int tag = calibrationTag(Tag);
    setTag(ButtonCalibration, tag);
    // Without the blocker setChecked() would fire toggled, and its handler would set the check
    // from the tag a second time.
    const QSignalBlocker block(ButtonCalibration);
    ButtonCalibration->setChecked(tag == 1);
}

void TMainForm::setRecordButton(bool recording)
{
    // Every measurement answer restates the recording state: only a change touches the button.
    if (m_recordButtonState == int(recording))
        return;
    m_recordButtonState = int(recording);
    ButtonRecord->setText(recordButtonCaption(recording));
    ButtonRecord->setIcon(AppIcons::recordButtonIcon(recordButtonImage(recording)));
    // The two captions may differ in width, so the layout has to measure the button again.
    ButtonRecord->updateGeometry();
}

// Puts the window into the starting state for a link or for none. The mode panels are hidden in
// both cases: after a connection they come back when the controller reports the mode of work to
// UpdateModeWorkPanel(). Repainting of the results is off meanwhile, so the intermediate states
// are not seen.
void TMainForm::SetLinkState(bool connected)
{
    PanelResult->setUpdatesEnabled(false);
    for (QToolButton* button : productionButtons())
        button->setEnabled(connected);
    SetButtonCalibrationTag(1);
    PanelValue->setVisible(connected);
    // Must follow the change of PanelValue's visibility, because the notice about a missing link
    // is shown only along with that panel.
    updateLinkView();
    for (QToolButton* button : linkButtons())
        button->setEnabled(connected);
    const TFrameCom* frame = activeFrame();
    const bool ipp = frame && frame->controller()->modeWork() == TModeWork::IPP;
    // Recording by this button is offered on a link in modes other than IPP, which has its own
    // record button.
    ButtonRecord->setEnabled(connected && !ipp);
    setTag(ButtonFileList, 0);
    for (QWidget* w :
         {PanelModeWork, static_cast<QWidget*>(BevelModeWork), PanelTempDots,
          static_cast<QWidget*>(BevelTempDots), PanelDurationRec, static_cast<QWidget*>(BevelDurationRec)})
        w->hide();
    for (QToolButton* button : {ButtonModeWork, ButtonModeWorkGeneral}) {
        setTag(button, 0);
        button->setEnabled(false);
    }
    // On a new link the value 1 makes the next timer tick ask for voltage once; 0 means the ticks
    // send nothing.
    TimerAmperTag = connected ? 1 : 0;
    // ButtonModeU is one of the link buttons set above, so the timer runs while the link is up and
    // stops with it.
    if (ButtonModeU->isEnabled())
        TimerAmper->start();
    else
        TimerAmper->stop();
    // When recording is not possible here, that is without a link or in IPP mode, any trace of an
    // earlier recording is removed from the button and the strip.
    if (!ButtonRecord->isEnabled()) {
        setRecordButton(false);
        PanelRecord->hide();
    }
    PanelResult->setUpdatesEnabled(true);
}

void TMainForm::updateLinkView()
{
    // The constructor creates the controls before the session, and the destructor deletes the
    // session before the controls, so either may be absent.
    if (!m_session || !LabelLinkState)
        return;
    const DeviceSession::State state = m_session->state();
    const QString text = m_session->indicatorLine();
    // The six panels take the bar's width: the indicator here is a coloured mark with the text as its
    // hint; the connection frame spells it out.
    LabelLinkState->setText(QStringLiteral("●"));
    LabelLinkState->setAccessibleName(text);
    // In the error state the hint gives the failure's message, which says more than the state
    // line; the accessible name keeps the line.
    LabelLinkState->setToolTip(state == DeviceSession::State::Error ? m_session->failure().message() : text);
    LabelLinkState->setStyleSheet(QStringLiteral("color: %1;").arg(linkStateColor(state).name()));

    // Values are live only while the device answers on this link; until then they are greyed.
    const bool live = m_session->isLive();
    StatusBar1->setStale(!live);
    const QColor valueColor = live ? kLiveValueColor : kOldValueColor;
    // The channel labels are a class of their own with a text colour setter; the four IPP values
    // are plain labels and get the same colour through a style sheet.
    for (TValueLabel* label : LabelValueCH)
        label->setTextColor(valueColor);
    const QString valueStyle = QStringLiteral("color: %1;").arg(valueColor.name());
    for (QLabel* label : LabelIPPValue)
        label->setStyleSheet(valueStyle);
    if (live) {
        LabelStale->hide();
    } else {
        // Waiting for a first answer is worded differently from having no link, although the
        // values are grey in both cases.
        LabelStale->setText(state == DeviceSession::State::Connecting
                                ? tr("Нет связи с прибором: ожидание первого ответа…")
                                : tr("Нет связи с прибором"));
        // isVisibleTo() asks whether the panel itself is switched on within its parent.
        // isVisible() would say no whenever the whole window is not on screen yet, and the notice
        // would then be missing when it appears.
        LabelStale->setVisible(PanelValue->isVisibleTo(PanelResult));
    }
}

void TMainForm::UpdateModeWorkPanel(TModeWork mode)
{
    for (QWidget* w :
         {PanelModeWork, static_cast<QWidget*>(BevelModeWork), PanelTempDots,
          static_cast<QWidget*>(BevelTempDots), PanelDurationRec, static_cast<QWidget*>(BevelDurationRec)})
        w->show();
    for (QToolButton* button : {ButtonModeWork, ButtonModeWorkGeneral}) {
        setTag(button, int(mode));
        // The panels appear even for an unknown mode, but the buttons stay disabled until the mode
        // is known.
        button->setEnabled(mode != TModeWork::UNKNOWNMODE);
    }
    // Repeats the rule of SetLinkState(), since the mode can arrive or change after the link was
    // reported.
    ButtonRecord->setEnabled(isConnected() && mode != TModeWork::IPP);
    ButtonModeWork->setText(modeWorkCaption(mode));
    ButtonModeWork->updateGeometry();
    // REGISTRATOR shows the three channels and IPP the four values; in any other mode both
    // displays are hidden.
    GP->setVisible(mode == TModeWork::REGISTRATOR);
    GPIPP->setVisible(mode == TModeWork::IPP);
    if (mode == TModeWork::IPP) {
        // The marks start hidden and come back through updateIPPStages(), so none is left over
        // from an earlier measurement.
        for (TClockMark* mark : LabelIPPTime)
            mark->hide();
    }
    ButtonModeWorkGeneral->setText(ButtonModeWork->text());
    ButtonModeWorkGeneral->updateGeometry();
}

void TMainForm::UpdateRecordState(bool recording, const QString& line, bool labelVisible)
{
    PanelRecord->setVisible(recording);
    LabelRecord->setText(line);
    setRecordButton(recording);
    // The label blinks while the device records; the controller paces the blinking.
    const bool visible = !recording || labelVisible;
    // Records the time of a real change of the blinking label only. It must be tested before the
    // visibility is set below, or the old and the new state would be equal.
    if (recording && LabelRecord->isVisibleTo(PanelRecord) != visible)
        LastTime = QDateTime::currentDateTime();
    // Once recording ends the label is switched on again whatever the blinking phase was, so the
    // next recording does not begin with it hidden.
    LabelRecord->setVisible(visible);
}

void TMainForm::setProductionButtonsEnabled(bool enabled)
{
    for (QToolButton* button : productionButtons())
        button->setEnabled(enabled);
}

void TMainForm::updateChannelLabels(int channel, const QString& range, const QString& value)
{
    // An unknown channel is ignored; at() would throw for it.
    if (channel < 0 || channel >= 3)
        return;
    LabelRangeCH.at(size_t(channel))->setText(range);
    LabelValueCH.at(size_t(channel))->setText(value);
}

void TMainForm::updateIPPLabels()
{
    const TFrameCom* frame = activeFrame();
    if (!frame)
        return;
    // The signal carries no values, so all four are read again from the controller.
    for (int i = 0; i < 4; ++i)
        LabelIPPValue.at(size_t(i))->setText(frame->controller()->ippLabel(i));
}

void TMainForm::updateIPPStages()
{
    const TFrameCom* frame = activeFrame();
    if (!frame)
        return;
    const DeviceLinkController* c = frame->controller();
    LastModeIPP = c->DeviceUSB()->DeviceIR()->getModeIPP();
    for (int i = 0; i < 4; ++i)
        LabelIPPTime.at(size_t(i))->setVisible(c->ippWaiting(i));
    // The chart belongs to the last value, so its button is offered when that one is no longer
    // awaited.
    ButtonChartIPP->setVisible(!c->ippWaiting(3));
}

void TMainForm::UpdateStatusBar(int Index, const QString& Text)
{
    StatusBar1->setPanelText(Index, Text);
}

void TMainForm::Log(const QString& S)
{
    MemoLog->Log(S);
}

// Flows --------------------------------------------------------------------------------------------------

void TMainForm::startStopThenOpen(QToolButton* button)
{
    // The firmware and board buttons take the other branch below: no mode request is sent for
    // them, and the firmware button is the one disabled.
    const bool calibration = button == ButtonCalibration || button == ButtonTest;
    int tag = tagOf(button);
    // The boards' own tags 0 and 1 become 3 and 4. With 0 and 1 for calibration and test and 2 for
    // firmware, the five tasks have different tags.
    if (button == ButtonBoard || button == ButtonInputBoard)
        tag += 3;
    if (!actionWindowAvailable(tag)) {
        // Nothing to hand the port to: the device keeps streaming and the link stays as it was.
        notAvailable();
        return;
    }
    // Sent while the link is still up; after the port has been lent there would be no one to send
    // it.
    if (calibration)
        SendDeviceLink(kLinkSetModeWork, 1);
    TagAction = tag;
    ShowTrayBalloon(tr("Информация"), stopTransferText(tag), kBalloonInformation, 2000);
    (calibration ? ButtonCalibration : ButtonFirmwareUpdate)->setEnabled(false);
    // The link stops after this click has returned; the window opens once the port is handed over.
    QMetaObject::invokeMethod(
        this,
        [this, tag] {
            // The callback runs when the port is free and brings its name. The tag is captured by
            // value, so a later click does not change which window opens.
            m_session->lend(actionOwnerName(tag), [this, tag](const QString& port) {
                // Taken out here because openActionWindow() knows only the calibration window and
                // the check windows.
                if (tag == TagFirmware) {
                    TagAction = TagNone;
                    Q_EMIT maintenanceWindowOpening(tag);
                    openFirmwareWindow(port);
                    return;
                }
                openActionWindow(tag, port);
            });
        },
        Qt::QueuedConnection);
}

void TMainForm::openActionWindow(int tag, const QString& port)
{
    // The test relies on the order of the tags: the first and last tasks bound the range, and
    // anything outside it is ignored.
    if (tag < TagCalibration || tag > TagInputBoardCheck)
        return;
    // Cleared before the signal and the window, so that neither sees the task as still pending.
    TagAction = TagNone;
    Q_EMIT maintenanceWindowOpening(tag);
    if (tag == TagCalibration)
        openCalibrationWindow(port);
    else
        openCheckWindow(tag, port);
}

void TMainForm::onFileListClick()
{
    // The rule works on a snapshot of the device state. An empty text means there is no objection;
    // otherwise the text is shown and the port is not touched.
    const QString refusal = fileListRefusal(m_sharedDeviceIR->snapshot());
    if (!refusal.isEmpty()) {
        TRDX::MessageDialog(refusal, TRDX::ICONINFORMATION, TRDX::OK);
        return;
    }
    // A minute is an upper limit: the balloon is taken away as soon as the window opens or the
    // port is refused.
    ShowTrayBalloon(tr("Информация"), tr("Выполняется загрузка списка файлов, пожалуйста подождите..."),
                    kBalloonInformation, 60000);
    // The file list window borrows the port and gives it back when it closes; the link then comes back.
    const QString owner = tr("Список файлов");
    const bool lent = m_session->lend(
        owner,
        [this, owner](const QString& port) {
            m_notifier->hideBalloon();
            // The dialog gets the session and the same owner name that was used for borrowing, and
            // deletes itself when closed.
            auto* dialog = new TFormFileList(this, m_session, owner);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->ExComPort = port;
            dialog->open();
        },
        true);
    // When the port is not lent no window opens, so the waiting message is removed here.
    if (!lent)
        m_notifier->hideBalloon();
}

void TMainForm::onStatusPanelClick(int index)
{
    if (!m_sharedDeviceIR)
        return;
    // A code of 0 means that the panel has no request, and the click does nothing.
    if (const int code = statusPanelRequest(index))
        SendDeviceLink(code);
}

void TMainForm::onPageChanged(int index)
{
    // The pages are compared by pointer, so hiding or moving tabs does not break the test.
    const bool developer = PageControl1->widget(index) == TabSheetDeveloper;
    if (TFrameCom* frame = activeFrame())
        frame->controller()->setDeveloperPageActive(developer);
    if (developer)
        update();
    else
        PanelValue->setVisible(isConnected());
}

void TMainForm::onTimerAmper()
{
    // 1: voltage once; 2: current on every tick until another mode is chosen.
    if (TimerAmperTag == 1) {
        SendDeviceLink(kLinkModeUI, 0);
        TimerAmperTag = 0;
    } else if (TimerAmperTag == 2) {
        SendDeviceLink(kLinkModeUI, 1);
    }
}

void TMainForm::onTimerIPP()
{
    // The four marks show the same character, so they move in step. They are updated while hidden
    // as well, and a mark that appears later already fits the others.
    for (TClockMark* mark : LabelIPPTime)
        mark->setCharCode(TimeCharIcon);
    TimeCharIcon = nextTimeCharIcon(TimeCharIcon);
    stepIppRecordBlend();
}

void TMainForm::onMemoryDumpShortcut()
{
    // The dump window borrows the port from a live link and gives it back when it closes; without a link
    // it opens the port itself. No production window follows.
    TagAction = TagNone;
    const QString owner = tr("Дамп памяти");
    // The flag tells whether the port came from the session. If so the dialog receives the session
    // to give the port back to; otherwise it gets null and works on its own.
    const auto open = [this, owner](const QString& port, bool lent) {
        auto* dialog = new TFormBackup(this, lent ? m_session : nullptr, owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->ExComPort = port;
        dialog->open();
    };
    // A successful loan opens the dialog through the callback, so the rest is skipped; otherwise
    // it would open twice.
    if (m_session->lend(owner, [open](const QString& port) { open(port, true); }))
        return;
    const DeviceLinkController* c = m_session->controller();
    // With automatic detection there is no fixed port, so an empty name is passed; otherwise the
    // controller's configured port is used.
    open(c->autoDetect() ? QString() : c->ComPort(), false);
}

void TMainForm::showProxySettings()
{
    // The dialog lives on the stack, and exec() returns when it is closed, so nothing has to be
    // deleted.
    TFormProxySettings dialog(this);
    dialog.setWindowTitle(ButtonProxy->text());
    dialog.exec();
}

void TMainForm::showAbout()
{
    TAboutBox box(this);
    box.exec();
}

void TMainForm::notAvailable()
{
    TRDX::MessageDialog(notAvailableText(), TRDX::ICONINFORMATION, TRDX::OK);
}

void TMainForm::showError(const QString& text)
{
    TRDX::MessageDialog(text, TRDX::ICONERROR, TRDX::OK);
}

// Closing ------------------------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* event)
{
    // While connected the first close is refused and repeated later by the timer. On that second
    // pass m_closeReady is set, and the window closes even though the link is still up. Without a
    // link it closes at once.
    if (!m_closeReady && isConnected()) {
        // The device goes back to measuring voltage before the link closes: one more tick of the U/I timer.
        TimerAmperTag = 1;
        event->ignore();
        // Further close attempts during the wait are refused too, but this flag keeps them from
        // starting a second timer.
        if (!m_closing) {
            m_closing = true;
            // One interval, 250 ms, lets the running timer tick and send the voltage request. The
            // window is the context object, so the call is dropped if it is destroyed earlier.
            QTimer::singleShot(TimerAmper->interval(), this, [this] {
                m_closeReady = true;
                close();
            });
        }
        return;
    }
    m_closing = true;
    // Settings are saved on the accepted close only, so a delayed close does not write them twice.
    saveSettings();
    event->accept();
    QMainWindow::closeEvent(event);
}
