#include "FormTEUSBUnit.h"

#include "AppIcons.h"
#include "DialogParts.h"
#include "FormOptionUnit.h"
#include "MemoLog.h"
#include "PortWatcher.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "UnitDataModule.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using Model_DADO::TCheckKind;
using Model_DADO::TDotsClass;

namespace {

constexpr int kBoxesPerColumn = 4;
constexpr int kTagHZ = 1;
constexpr int kTagR = 2;
constexpr std::array<int, 6> kPanelWidths{130, 130, 220, 150, 180, 180};
constexpr int kHeaderHeight = 34;
constexpr int kRowHeight = 22;

QCheckBox* checkBox(const QString& text, const QString& name, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

bool textBool(const QString& text, bool fallback)
{
    return TIniSettings::parseBool(text).value_or(fallback);
}

// The key of a point in the calibrators' support answers: the value in volts and the frequency.
QString supportKey(double volts, int hz)
{
    return QString::number(volts, 'g', 17) + QLatin1Char('|') + QString::number(hz);
}

QString supportKey(const TDotsClass& dot)
{
    return supportKey(dot.GetDotVoltSupport(), dot.FHZ);
}

// Group lines above the first row of a table (column 0) or range (the others); columns 0 and 1 never
// drawn selected; the points the calibrator cannot produce shaded from column 2 on.
class TCheckDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        if (index.column() < TCheckTableModel::ColumnValue) {
            // The view has painted the selected row's panel under every cell already.
            opt.state &= ~QStyle::State_Selected;
            painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
        } else if (index.data(TCheckTableModel::UnavailableRole).toBool() &&
                   !(option.state & QStyle::State_Selected)) {
            painter->fillRect(option.rect, option.palette.brush(QPalette::Midlight));
        }
        opt.state &= ~QStyle::State_HasFocus;
        // The mark keeps its colour on a selected row.
        if (index.column() == TCheckTableModel::ColumnMark) {
            const QVariant colour = index.data(Qt::ForegroundRole);
            if (colour.isValid())
                opt.palette.setColor(QPalette::HighlightedText, colour.value<QColor>());
        }
        QStyledItemDelegate::paint(painter, opt, index);
        if (index.data(TCheckTableModel::GroupStartRole).toBool()) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1));
            painter->drawLine(option.rect.topLeft(), option.rect.topRight());
            painter->restore();
        }
    }
};

} // namespace

// Texts -----------------------------------------------------------------------------------------------------

QString TFormTEUSB::formName(Kind kind)
{
    switch (kind) {
    case Kind::Board:
        return QStringLiteral("FormTEBoardUSB");
    case Kind::InputBoard:
        return QStringLiteral("FormTEInputBoardUSB");
    case Kind::Device:
        break;
    }
    return QStringLiteral("FormTEUSB");
}

QString TFormTEUSB::captionOf(Kind kind)
{
    switch (kind) {
    case Kind::Board:
        return QStringLiteral("Проверка платы измерений");
    case Kind::InputBoard:
        return QStringLiteral("Проверка входной платы");
    case Kind::Device:
        break;
    }
    return QStringLiteral("Калибровка");
}

int TFormTEUSB::channelBoxCount(Kind kind)
{
    switch (kind) {
    case Kind::Board:
        return 9;
    case Kind::InputBoard:
        return 5;
    case Kind::Device:
        break;
    }
    return 21;
}

QString TFormTEUSB::configMissingText(const QString& path)
{
    return QStringLiteral("Не удается найти файл:%1!\r\nКалибровка невозможна!")
        .arg(QStringLiteral("\r\n") + path);
}

QString TFormTEUSB::closeQuestionText()
{
    return QStringLiteral("Выполняется калибровка, вы действительно хотите оставить калибровку?");
}

QString TFormTEUSB::templateMissingText(const QString& templatePath, const QString& folder)
{
    return QStringLiteral("Проверьте существование шаблона файла:\r\n") + templatePath +
           QStringLiteral("\r\n\r\n") + QStringLiteral("Выходной директории:") + QStringLiteral("\r\n") +
           folder;
}

// Window
// -----------------------------------------------------------------------------------------------------

TFormTEUSB::TFormTEUSB(const TDeviceIRState& device, QWidget* parent, const QString& storageFile)
    : TFormTEUSB(Kind::Device, device, parent, storageFile)
{
}

TFormTEUSB::TFormTEUSB(Kind kind, const TDeviceIRState& device, QWidget* parent, const QString& storageFile)
    : QDialog(parent), m_kind(kind), m_device(device),
      m_storage(this, formName(kind), TFormStorage::Placement::Full, storageFile)
{
    setObjectName(formName(kind));
    setWindowTitle(captionOf(kind));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    Path = TSettingsPaths::programFolder() + QStringLiteral("Templates/") + Model_DADO::checkFileName(kind);
    PathOption = TSettingsPaths::optionsFile();
    settings = TCheckSettings::defaults(TSettingsPaths::programFolder());
    settings.PathDLL.clear(); // as stored: empty is the default folder

    m_run = new TCheckRun(this);
    m_model = new TCheckTableModel(this);
    buildControls();

    connect(m_run, &TCheckRun::logLine, this, &TFormTEUSB::AddLog);
    connect(m_run, &TCheckRun::tableFilled, this, &TFormTEUSB::onTableFilled);
    connect(m_run, &TCheckRun::rowUpdated, m_model, &TCheckTableModel::setRow);
    connect(m_run, &TCheckRun::currentRow, this, &TFormTEUSB::onCurrentRow);
    connect(m_run, &TCheckRun::statusText, this, &TFormTEUSB::onStatusText);
    connect(m_run, &TCheckRun::finished, this, &TFormTEUSB::onFinished);

    bindStorage();
    m_storage.restore();

    // The program started with "-NoServerSQL" keeps the device check out of the database.
    if (CheckBoxNoSevrverSQL && QCoreApplication::arguments().value(1) == QLatin1String("-NoServerSQL"))
        CheckBoxNoSevrverSQL->setChecked(true);

    if (m_kind == Kind::Device) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
        shortcut->setObjectName(QStringLiteral("ShortcutProtocol"));
        connect(shortcut, &QShortcut::activated, this, &TFormTEUSB::saveProtocol);
    }
    SetRunState(false);
}

TFormTEUSB::~TFormTEUSB()
{
    if (TDataModule1* module = TDataModule1::instance())
        module->AutoStartTest = false;
    if (m_supportCancel)
        m_supportCancel->store(true);
    if (m_supportThread.joinable())
        m_supportThread.join();
    m_storage.save();
}

void TFormTEUSB::buildControls()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TabSheetParams = buildParamsTab();
    TabSheetSettings = buildSettingsTab();
    TabSheetView = buildViewTab();
    PageControl->addTab(TabSheetParams, QStringLiteral("Параметры и печать"));
    PageControl->addTab(TabSheetSettings, QStringLiteral("Настройки"));
    PageControl->addTab(TabSheetView, QStringLiteral("Вид"));
    PageControl->setCurrentIndex(0);
    PageControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setModel(m_model);
    Table->setItemDelegate(new TCheckDelegate(Table));
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setWordWrap(false);
    Table->setShowGrid(true);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = Table->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    header->setHighlightSections(false);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);

    MemoLog = new TMemoLog(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->hide();

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->addWidget(Table);
    splitter->addWidget(MemoLog);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(true);
    for (int i = 0; i < int(StatusPanels.size()); ++i) {
        auto* panel = new QLabel(statusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFixedWidth(kPanelWidths[size_t(i)]);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        statusBar->addWidget(panel);
        StatusPanels[size_t(i)] = panel;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(PageControl);
    layout->addWidget(splitter, 1);
    layout->addWidget(statusBar);
    resize(1100, 760);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFormTEUSB::Timer1Timer);
}

QWidget* TFormTEUSB::buildParamsTab()
{
    const bool device = m_kind == Kind::Device;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheetParams"));

    GroupParams = new QGroupBox(
        device ? QStringLiteral("Параметры калибровки") : QStringLiteral("Параметры проверки"), page);
    GroupParams->setObjectName(QStringLiteral("GroupParams"));
    CheckBoxDownHZ = checkBox(QStringLiteral("Проверка уровня подавления промышленных частот 50 и 100 Гц"),
                              QStringLiteral("CheckBoxDownHZ"), false, GroupParams);
    CheckBoxDownHZ->setProperty("tag", kTagHZ);
    CheckBoxCheckOM = checkBox(QStringLiteral("Проверка входного сопротивления"),
                               QStringLiteral("CheckBoxCheckOM"), false, GroupParams);
    CheckBoxCheckOM->setProperty("tag", kTagR);
    CheckBoxSaveReport = checkBox(QStringLiteral("Сохранение отчета"), QStringLiteral("CheckBoxSaveReport"),
                                  false, GroupParams);
    CheckBoxSavePDF =
        checkBox(QStringLiteral("Сохранять PDF"), QStringLiteral("CheckBoxSavePDF"), false, GroupParams);
    CheckBoxSavePDF->setEnabled(false);
    connect(CheckBoxSaveReport, &QCheckBox::toggled, CheckBoxSavePDF, &QWidget::setEnabled);
    CheckBoxPrintReport =
        checkBox(QStringLiteral("Печать отчета"), QStringLiteral("CheckBoxPrintReport"), false, GroupParams);
    auto* copiesLabel = new QLabel(QStringLiteral("Число копий:"), GroupParams);
    copiesLabel->setObjectName(QStringLiteral("LabelPrintCount"));
    SpinEditPrintCount = new QSpinBox(GroupParams);
    SpinEditPrintCount->setObjectName(QStringLiteral("SpinEditPrintCount"));
    SpinEditPrintCount->setRange(1, 99);
    SpinEditPrintCount->setValue(1);
    auto* params = new QGridLayout(GroupParams);
    params->addWidget(CheckBoxDownHZ, 0, 0, 1, 3);
    params->addWidget(CheckBoxCheckOM, 1, 0, 1, 3);
    params->addWidget(CheckBoxSaveReport, 2, 0);
    params->addWidget(CheckBoxSavePDF, 2, 1);
    params->addWidget(CheckBoxPrintReport, 2, 2);
    auto* copies = new QHBoxLayout;
    copies->addWidget(copiesLabel);
    copies->addWidget(SpinEditPrintCount);
    copies->addStretch(1);
    params->addLayout(copies, 3, 0, 1, 3);
    params->setRowStretch(4, 1);
    for (QCheckBox* box : {CheckBoxDownHZ, CheckBoxCheckOM}) {
        connect(box, &QCheckBox::clicked, this,
                [this, box](bool checked) { applyOptionBox(box->property("tag").toInt(), checked); });
        connect(box, &QCheckBox::toggled, this, [this] {
            if (m_run->isRunning())
                m_run->setOptionChecks(CheckBoxDownHZ->isChecked(), CheckBoxCheckOM->isChecked());
        });
    }

    GroupChannels = new QGroupBox(
        device ? QStringLiteral("Каналы для калибровки") : QStringLiteral("Каналы для проверки"), page);
    GroupChannels->setObjectName(QStringLiteral("GroupChannels"));
    GP = new QWidget(GroupChannels);
    GP->setObjectName(QStringLiteral("GP"));
    auto* grid = new QGridLayout(GP);
    grid->setContentsMargins(0, 0, 0, 0);
    const int count = channelBoxCount(m_kind);
    for (int i = 0; i < count; ++i) {
        QCheckBox* box = checkBox(QString(), QStringLiteral("cbChannel%1").arg(i), true, GP);
        box->setProperty("tag", 0);
        grid->addWidget(box, i % kBoxesPerColumn, i / kBoxesPerColumn);
        cbChannels << box;
        connect(box, &QCheckBox::clicked, this, [this, box](bool checked) {
            const QString key = box->property("key").toString();
            if (!key.isEmpty())
                ListChecked[key] = checked;
        });
    }
    CBSelectAllChannels =
        checkBox(QStringLiteral("Выбрать все"), QStringLiteral("CBSelectAllChannels"), true, GP);
    grid->addWidget(CBSelectAllChannels, 0, (count + kBoxesPerColumn - 1) / kBoxesPerColumn);
    connect(CBSelectAllChannels, &QCheckBox::clicked, this, &TFormTEUSB::CBSelectAllChannelsClick);
    auto* channels = new QVBoxLayout(GroupChannels);
    channels->addWidget(GP);
    channels->addStretch(1);

    ButtonTE = DialogParts::button(QStringLiteral("Начать калибровку"), QStringLiteral("ButtonTE"), page);
    ButtonTE->setMinimumHeight(40);
    connect(ButtonTE, &QPushButton::clicked, this, &TFormTEUSB::ButtonTEClick);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ButtonTE);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(page);
    layout->addWidget(GroupChannels);
    layout->addWidget(GroupParams);
    layout->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

QWidget* TFormTEUSB::buildSettingsTab()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheetSettings"));

    CheckBoxAutoCom = checkBox(QStringLiteral("Автоматические определение Com-порта"),
                               QStringLiteral("CheckBoxAutoCom"), true, page);
    LabelComs = new QLabel(QStringLiteral("Подключаться через:"), page);
    LabelComs->setObjectName(QStringLiteral("LabelComs"));
    ComboBoxComs = new QComboBox(page);
    ComboBoxComs->setObjectName(QStringLiteral("ComboBoxComs"));
    ComboBoxComs->setEditable(true);
    ComboBoxComs->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxComs->setMinimumWidth(160);
    ButtonRefresh = DialogParts::button(QStringLiteral("Обновить"), QStringLiteral("ButtonRefresh"), page);
    ButtonRefresh->setToolTip(QStringLiteral("Повторить попытку определения Com-порта"));
    PanelComPort = new QWidget(page);
    PanelComPort->setObjectName(QStringLiteral("PanelComPort"));
    LabelComPortName = new QLabel(PanelComPort);
    LabelComPortName->setObjectName(QStringLiteral("LabelComPortName"));
    auto* portPanel = new QHBoxLayout(PanelComPort);
    portPanel->setContentsMargins(0, 0, 0, 0);
    portPanel->addWidget(LabelComPortName);

    CheckBoxAutoCalibrator = checkBox(QStringLiteral("Автоматические определение калибратора"),
                                      QStringLiteral("CheckBoxAutoCalibrator"), true, page);
    LabelCalibrations = new QLabel(QStringLiteral("Тип проверки:"), page);
    LabelCalibrations->setObjectName(QStringLiteral("LabelCalibrations"));
    ComboBoxCalibrations = new QComboBox(page);
    ComboBoxCalibrations->setObjectName(QStringLiteral("ComboBoxCalibrations"));
    ComboBoxCalibrations->setMinimumWidth(200);
    ComboBoxCalibrations->addItem(QString::fromUtf8(kManualCalibratorText));
    ButtonOptions = DialogParts::button(QStringLiteral("Опции"), QStringLiteral("ButtonOptions"), page);
    if (m_kind == Kind::Device)
        CheckBoxNoSevrverSQL = checkBox(QStringLiteral("Игнорировать MS SERVER"),
                                        QStringLiteral("CheckBoxNoSevrverSQL"), false, page);

    auto* ports = new QHBoxLayout;
    ports->addWidget(LabelComs);
    ports->addWidget(ComboBoxComs);
    ports->addWidget(ButtonRefresh);
    ports->addStretch(1);
    auto* portColumn = new QVBoxLayout;
    portColumn->addWidget(CheckBoxAutoCom);
    portColumn->addLayout(ports);
    portColumn->addWidget(PanelComPort);
    portColumn->addStretch(1);
    auto* calibrators = new QHBoxLayout;
    calibrators->addWidget(LabelCalibrations);
    calibrators->addWidget(ComboBoxCalibrations);
    calibrators->addStretch(1);
    auto* calibratorColumn = new QVBoxLayout;
    calibratorColumn->addWidget(CheckBoxAutoCalibrator);
    calibratorColumn->addLayout(calibrators);
    calibratorColumn->addStretch(1);
    auto* optionsColumn = new QVBoxLayout;
    optionsColumn->addWidget(ButtonOptions);
    if (CheckBoxNoSevrverSQL)
        optionsColumn->addWidget(CheckBoxNoSevrverSQL);
    optionsColumn->addStretch(1);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(portColumn);
    layout->addSpacing(16);
    layout->addLayout(calibratorColumn);
    layout->addStretch(1);
    layout->addLayout(optionsColumn);

    connect(CheckBoxAutoCom, &QCheckBox::toggled, this, [this] { RefreshPortLabel(); });
    connect(ButtonRefresh, &QPushButton::clicked, this, [this] {
        PortWatcher::instance()->rescan();
        RefreshPortLabel();
    });
    connect(CheckBoxAutoCalibrator, &QCheckBox::toggled, this, [this] {
        updateCalibratorControls();
        updateShading();
    });
    connect(ComboBoxCalibrations, &QComboBox::currentIndexChanged, this, [this] { updateShading(); });
    connect(ButtonOptions, &QPushButton::clicked, this, [this] {
        auto* dialog = new TFormOption(this);
        dialog->setPathOption(PathOption);
        connect(dialog, &QDialog::accepted, this, [this] {
            const QString before = settings.PathDLL;
            LoadOptions();
            if (settings.PathDLL == before || isRunning())
                return;
            if (m_supportBusy) {
                // The drivers are being asked: they go once the question has ended.
                m_reloadDriversPending = true;
                m_supportCancel->store(true);
                return;
            }
            loadDrivers();
            querySupport();
        });
        DialogParts::openOwned(dialog);
    });
    connect(PortWatcher::instance(), &PortWatcher::portsChanged, this, [this] { RefreshPortLabel(); });
    return page;
}

QWidget* TFormTEUSB::buildViewTab()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheetView"));
    CheckBoxLog = checkBox(QStringLiteral("Окно отладки"), QStringLiteral("CheckBoxLog"), false, page);
    CheckBoxTableWatch =
        checkBox(QStringLiteral("Слежение за таблицей"), QStringLiteral("CheckBoxTableWatch"), true, page);
    CheckBoxTEFinish =
        checkBox(m_kind == Kind::Device ? QStringLiteral("Показать сообщение после завершения калибровки")
                                        : QStringLiteral("Показать сообщение после завершения проверки"),
                 QStringLiteral("CheckBoxTEFinish"), true, page);
    CheckBoxFlash = checkBox(QStringLiteral("Мигание окна рамки после завершения"),
                             QStringLiteral("CheckBoxFlash"), true, page);
    auto* layout = new QGridLayout(page);
    layout->addWidget(CheckBoxLog, 0, 0);
    layout->addWidget(CheckBoxTableWatch, 1, 0);
    layout->addWidget(CheckBoxTEFinish, 0, 1);
    layout->addWidget(CheckBoxFlash, 1, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(2, 1);
    connect(CheckBoxLog, &QCheckBox::toggled, this, [this](bool checked) { MemoLog->setVisible(checked); });
    return page;
}

void TFormTEUSB::bindStorage()
{
    QList<QCheckBox*> boxes{CheckBoxAutoCom,    CheckBoxLog,     CheckBoxTableWatch, CheckBoxAutoCalibrator,
                            CheckBoxTEFinish,   CheckBoxFlash,   CheckBoxDownHZ,     CheckBoxCheckOM,
                            CheckBoxSaveReport, CheckBoxSavePDF, CheckBoxPrintReport};
    if (CheckBoxNoSevrverSQL)
        boxes << CheckBoxNoSevrverSQL;
    for (QCheckBox* box : boxes)
        m_storage.addProperty(box->objectName() + QStringLiteral(".Checked"), box, "checked");
    m_storage.addProperty(QStringLiteral("SpinEditPrintCount.Value"), SpinEditPrintCount, "value");
    m_storage.addValue(
        QStringLiteral("ComboBoxComs.Text"), [this] { return ComboBoxComs->currentText(); },
        [this](const QString& value) {
            m_storedPort = value;
            ComboBoxComs->setEditText(value);
        });
    // The log is shown exactly when "Окно отладки" is checked; a hidden window reports its children
    // hidden, so the box tells.
    m_storage.addValue(
        QStringLiteral("MemoLog.Visible"),
        [this] { return TIniSettings::boolText(CheckBoxLog->isChecked()); },
        [this](const QString& value) { CheckBoxLog->setChecked(textBool(value, CheckBoxLog->isChecked())); });
    m_storage.addValue(
        QStringLiteral("PathDLL"), [this] { return settings.PathDLL; },
        [this](const QString& value) { settings.PathDLL = value; });
    const std::pair<const char*, int TCheckSettings::*> values[] = {
        {"Volt_Delay_Manual", &TCheckSettings::Volt_Delay_Manual},
        {"dot_count", &TCheckSettings::dot_count},
        {"Volt_Delay_Manual_Ampere", &TCheckSettings::Volt_Delay_Manual_ampere},
        {"dot_count_Ampere", &TCheckSettings::dot_count_ampere},
    };
    for (const auto& [name, field] : values) {
        m_storage.addValue(
            QLatin1String(name), [this, field] { return QString::number(settings.*field); },
            [this, field](const QString& value) {
                bool ok = false;
                const int number = value.trimmed().toInt(&ok);
                if (ok)
                    settings.*field = number;
            });
    }
}

bool TFormTEUSB::isRunning() const
{
    // A stopped run counts until its thread has ended.
    return m_running || m_run->isRunning();
}

void TFormTEUSB::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // The port the main window lent is the one to use; a port chosen by hand otherwise.
    if (!ExComPort.isEmpty())
        m_storedPort = ExComPort;
    ComboBoxComs->setEditText(m_storedPort);
    RefreshPortLabel();
    // A box shown from inside the show would come before the window is up.
    QMetaObject::invokeMethod(this, &TFormTEUSB::checkConfigFile, Qt::QueuedConnection);
}

void TFormTEUSB::checkConfigFile()
{
    if (!QFileInfo(Path).isFile()) {
        Prompter::instance().error(configMissingText(Path));
        QDialog::reject();
        return;
    }
    LoadOptions();
    loadDrivers();
    Timer1->start();
    const bool filled = FillTable();
    // The device check follows its two boxes from the start; the board windows only on their clicks.
    if (m_kind == Kind::Device) {
        applyOptionBox(kTagHZ, CheckBoxDownHZ->isChecked());
        applyOptionBox(kTagR, CheckBoxCheckOM->isChecked());
    }
    querySupport();
    const TDataModule1* module = TDataModule1::instance();
    if (filled && module && module->AutoStartTest && !isRunning())
        ButtonTEClick();
}

void TFormTEUSB::LoadOptions()
{
    settings = TCheckSettings::LoadOptions(PathOption, settings);
    if (settings.PathDLL.isEmpty())
        settings.PathDLL = TCheckSettings::defaults(TSettingsPaths::programFolder()).PathDLL;
}

void TFormTEUSB::loadDrivers()
{
    m_drivers = LoadDrivers(settings.PathDLL);
    m_unsupported.clear();
    m_supportKnown = false;
    m_detectedDriver = -1;
    const QSignalBlocker block(ComboBoxCalibrations);
    ComboBoxCalibrations->clear();
    ComboBoxCalibrations->addItems(m_drivers.choiceList());
    ComboBoxCalibrations->setCurrentIndex(0);
    updateShading();
}

bool TFormTEUSB::FillTable()
{
    QString error;
    const std::optional<Model_DADO::TORNAClass> file = Model_DADO::readCheckFile(Path, &error);
    if (!file) {
        Prompter::instance().error(
            QStringLiteral("Произошла ошибка:%1!").arg(QStringLiteral("\r\n") + error));
        return false;
    }
    m_checkRows = Model_DADO::buildCheckRows(*file);
    m_model->setHeaders(file->FHeaders);
    m_model->setRows(m_checkRows.rows, m_checkRows.rowDC, m_checkRows.rowCH);

    QHeaderView* header = Table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics(header->font());
    const int padding = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
    for (int i = 0; i < file->FHeaders.size(); ++i) {
        const int stored = i < file->FHeadersWidth.size() ? file->FHeadersWidth.at(i) : 0;
        const int least = metrics.horizontalAdvance(file->FHeaders.at(i)) + padding;
        Table->setColumnWidth(i, qMax(stored, least));
    }
    // The column before the last one takes what the others leave.
    if (file->FHeaders.size() >= 2)
        header->setSectionResizeMode(int(file->FHeaders.size()) - 2, QHeaderView::Stretch);

    // One channel box per range, in row order, four to a column; boxes without a range are hidden.
    for (int i = 0; i < m_checkRows.keys.size(); ++i) {
        const QString& key = m_checkRows.keys.at(i);
        if (!ListChecked.contains(key))
            ListChecked.insert(key, true);
        if (i >= cbChannels.size())
            continue;
        QCheckBox* box = cbChannels.at(i);
        box->setText(key);
        box->setProperty("key", key);
        box->setProperty("tag", m_checkRows.keyTags.value(i));
        box->setChecked(ListChecked.value(key));
        box->show();
    }
    for (int i = int(m_checkRows.keys.size()); i < cbChannels.size(); ++i) {
        cbChannels.at(i)->setProperty("key", QString());
        cbChannels.at(i)->hide();
    }
    if (!m_checkRows.rows.isEmpty())
        Table->selectRow(0);
    AddLog(QStringLiteral("Fill Table is ok!"));
    return true;
}

QString TFormTEUSB::currentPort() const
{
    if (!CheckBoxAutoCom->isChecked())
        return ComboBoxComs->currentText().trimmed();
    // The lent port while it is there (a pseudo-terminal by its path, the emulator by its name), else the
    // device found by its USB identity.
    PortWatcher* watcher = PortWatcher::instance();
    if (!ExComPort.isEmpty()) {
        const bool present = ExComPort.contains(QLatin1Char('/')) ? QFileInfo::exists(ExComPort)
                                                                  : watcher->names().contains(ExComPort);
        if (present)
            return ExComPort;
    }
    return watcher->detectedPort();
}

void TFormTEUSB::RefreshPortLabel()
{
    const bool autoDetect = CheckBoxAutoCom->isChecked();
    LabelComs->setEnabled(!autoDetect);
    ComboBoxComs->setEnabled(!autoDetect);
    PanelComPort->setVisible(autoDetect);
    if (autoDetect) {
        const QString port = currentPort();
        LabelComPortName->setText(port.isEmpty() ? QStringLiteral("Не удалось определить Com-порт!")
                                                 : QStringLiteral("Текущий Com-порт: %1").arg(port));
    } else {
        LabelComPortName->clear();
    }
    fillPorts();
}

void TFormTEUSB::fillPorts()
{
    const QStringList names = PortWatcher::instance()->names();
    QStringList current;
    for (int i = 0; i < ComboBoxComs->count(); ++i)
        current << ComboBoxComs->itemText(i);
    // A port chosen or typed by hand stays as it is; the list only changes under it.
    const QString text = ComboBoxComs->currentText();
    if (current != names) {
        const QSignalBlocker block(ComboBoxComs);
        ComboBoxComs->clear();
        ComboBoxComs->addItems(names);
    }
    const int index = names.indexOf(text);
    if (index >= 0) {
        if (ComboBoxComs->currentIndex() != index)
            ComboBoxComs->setCurrentIndex(index);
    } else if (!text.isEmpty()) {
        if (ComboBoxComs->currentText() != text) {
            ComboBoxComs->setCurrentIndex(-1);
            ComboBoxComs->setEditText(text);
        }
    } else {
        ComboBoxComs->setCurrentIndex(names.isEmpty() ? -1 : 0);
    }
}

void TFormTEUSB::Timer1Timer()
{
    PortWatcher::instance()->refresh();
    RefreshPortLabel();
    if (isRunning()) {
        const qint64 elapsed = qMax<qint64>(0, LastUpdate.msecsTo(QDateTime::currentDateTime()));
        SetStatusText(2,
                      QStringLiteral("Время калибровки: ") +
                          QTime(0, 0).addMSecs(int(elapsed % 86400000)).toString(QStringLiteral("hh:mm:ss")));
    }
}

void TFormTEUSB::SetStatusText(int index, const QString& text)
{
    if (index < 0 || index >= int(StatusPanels.size()))
        return;
    QLabel* panel = StatusPanels[size_t(index)];
    panel->setText(text);
    if (index == 0) {
        const bool blank = text.trimmed().isEmpty();
        panel->setToolTip(blank ? QString() : QStringLiteral("Калибровка: %1").arg(text));
        panel->setCursor(blank ? Qt::ArrowCursor : Qt::PointingHandCursor);
    } else {
        panel->setToolTip(text);
    }
}

QString TFormTEUSB::panelText(int index) const
{
    if (index < 0 || index >= int(StatusPanels.size()))
        return QString();
    return StatusPanels[size_t(index)]->text();
}

void TFormTEUSB::AddLog(const QString& text)
{
    MemoLog->Log(text);
}

void TFormTEUSB::CBSelectAllChannelsClick(bool checked)
{
    for (QCheckBox* box : cbChannels)
        box->setChecked(checked);
    for (auto it = ListChecked.begin(); it != ListChecked.end(); ++it)
        it.value() = checked;
}

void TFormTEUSB::applyOptionBox(int tag, bool checked)
{
    for (QCheckBox* box : cbChannels) {
        if (box->property("tag").toInt() == tag)
            box->setEnabled(checked);
    }
}

void TFormTEUSB::updateCalibratorControls()
{
    const bool choose = !m_running && !CheckBoxAutoCalibrator->isChecked();
    ComboBoxCalibrations->setEnabled(choose);
    LabelCalibrations->setEnabled(choose);
}

void TFormTEUSB::SetRunState(bool running)
{
    m_running = running;
    ButtonTE->setText(running ? QStringLiteral("Остановить калибровку")
                              : QStringLiteral("Начать калибровку"));
    ButtonTE->setIcon(AppIcons::recordButtonIcon(running ? 10 : 9));
    ButtonTE->setProperty("tag", running ? 1 : 0);
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonRefresh, CheckBoxAutoCom, CheckBoxAutoCalibrator,
                                                      ButtonOptions})
        w->setEnabled(!running);
    updateCalibratorControls();
}

void TFormTEUSB::ButtonTEClick()
{
    if (ButtonTE->property("tag").toInt() == 0) {
        SetRunState(true);
        StartCheck(false);
    } else {
        SetRunState(false);
        m_startPending = 0;
        // Pressed again once the run has ended (finished() enables it).
        ButtonTE->setEnabled(!m_run->isRunning());
        m_run->stop();
    }
}

void TFormTEUSB::saveProtocol()
{
    if (m_kind != Kind::Device || isRunning() || m_startPending || m_model->rowCount() == 0)
        return;
    SetRunState(true);
    StartCheck(true);
}

void TFormTEUSB::StartCheck(bool protocolOnly)
{
    LoadOptions();
    const bool save = CheckBoxSaveReport->isChecked();
    const bool print = CheckBoxPrintReport->isChecked();
    if ((save || print) &&
        (!QFileInfo(settings.TemplatesPath).isFile() || !QFileInfo(settings.SavePath).isDir())) {
        SetRunState(false);
        Prompter::instance().error(templateMissingText(settings.TemplatesPath, settings.SavePath));
        return;
    }
    if (m_supportBusy) {
        // The calibrators are being asked what they produce: the check starts once they answered.
        m_startPending = protocolOnly ? 2 : 1;
        m_supportCancel->store(true);
        return;
    }
    m_startPending = 0;

    TCheckRun::Config config;
    config.kind = m_kind;
    config.ComPort = currentPort();
    config.settings = settings;
    if (!protocolOnly) {
        QString error;
        const std::optional<Model_DADO::TORNAClass> file = Model_DADO::readCheckFile(Path, &error);
        if (!file) {
            SetRunState(false);
            Prompter::instance().error(
                QStringLiteral("Произошла ошибка:%1!").arg(QStringLiteral("\r\n") + error));
            return;
        }
        config.table = *file;
    }
    config.ListChecked = ListChecked;
    config.checkHZ = CheckBoxDownHZ->isChecked();
    config.checkOM = CheckBoxCheckOM->isChecked();
    config.isNoServerSQL = CheckBoxNoSevrverSQL && CheckBoxNoSevrverSQL->isChecked();
    config.calibrators = m_drivers.calibrators();
    config.switchDriver = m_drivers.DLLSwitchClass.get();
    config.autoDetectCalibrator = CheckBoxAutoCalibrator->isChecked();
    config.calibratorIndex = ComboBoxCalibrations->currentIndex() - 1;
    if (m_kind == Kind::Device) {
        config.openDatabase = [file = PathOption] {
            return createKalibDatabase(TSqlServerSettings::read(file));
        };
    }
    config.oldFirmwareDevice = m_device.checkOldFirmwareDevice();
    config.protocol.save = save;
    config.protocol.print = print;
    config.protocol.pdf = save && CheckBoxSavePDF->isChecked();
    config.protocol.CountPrint = SpinEditPrintCount->value();
    config.protocol.TemplatesPath = settings.TemplatesPath;
    config.protocol.SavePath = settings.SavePath;
    m_protocolRun = protocolOnly;
    if (protocolOnly) {
        config.protocolOnly = true;
        config.rows = m_model->rows();
        // Panel 3 shows the number the last check read ("Серийный номер: N"); before any check, the
        // number of the device state the window was opened with.
        const QString shown = panelText(3).section(QLatin1Char(':'), -1).trimmed();
        config.serialNumber = shown.isEmpty() ? m_device.GetNumberDevice(true) : shown;
    } else {
        LastUpdate = QDateTime::currentDateTime();
        SetStatusText(2, QStringLiteral("Время калибровки: 00:00:00"));
    }
    m_run->start(config);
}

// The calibrators' support ----------------------------------------------------------------------------------

void TFormTEUSB::querySupport()
{
    const QList<TCalibratorDriver*> drivers = m_drivers.calibrators();
    if (m_supportBusy || isRunning() || drivers.isEmpty())
        return;
    QList<std::pair<double, int>> points;
    QSet<QString> keys;
    for (const TDotsClass& dot : m_model->rows()) {
        const QString key = supportKey(dot);
        if (dot.GetDot() >= 0 && !keys.contains(key)) {
            keys.insert(key);
            points.append({dot.GetDotVoltSupport(), dot.FHZ});
        }
    }
    if (points.isEmpty())
        return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_supportCancel = cancel;
    m_supportBusy = true;
    m_supportThread = std::thread([this, drivers, points, cancel] {
        QHash<int, QSet<QString>> unsupported;
        for (int i = 0; i < drivers.size() && !cancel->load(); ++i) {
            for (const auto& [volts, hz] : points) {
                if (cancel->load())
                    break;
                if (!drivers.at(i)->VoltageSupport(volts, hz))
                    unsupported[i].insert(supportKey(volts, hz));
            }
        }
        // The window joins this thread before it goes, so it is still there to take the answer.
        const bool complete = !cancel->load();
        QMetaObject::invokeMethod(
            this, [this, unsupported, complete] { onSupportQueried(unsupported, complete); },
            Qt::QueuedConnection);
    });
}

void TFormTEUSB::onSupportQueried(const QHash<int, QSet<QString>>& unsupported, bool complete)
{
    if (m_supportThread.joinable())
        m_supportThread.join(); // its last step was to post this
    m_supportBusy = false;
    if (complete) {
        m_unsupported = unsupported;
        m_supportKnown = true;
    }
    if (m_reloadDriversPending) {
        m_reloadDriversPending = false;
        loadDrivers();
        querySupport();
        return;
    }
    if (m_startPending) {
        const bool protocolOnly = m_startPending == 2;
        m_startPending = 0;
        StartCheck(protocolOnly);
        return;
    }
    updateShading();
}

void TFormTEUSB::updateShading()
{
    // The chosen calibrator: the list's item without automatic detection, else the one the last check
    // found.
    const int driver =
        CheckBoxAutoCalibrator->isChecked() ? m_detectedDriver : ComboBoxCalibrations->currentIndex() - 1;
    if (driver < 0 || !m_unsupported.contains(driver)) {
        m_model->setUnavailable(nullptr);
        return;
    }
    m_model->setUnavailable([this, driver](const TDotsClass& dot) {
        return m_unsupported.value(driver).contains(supportKey(dot));
    });
}

// The run's signals -----------------------------------------------------------------------------------------

void TFormTEUSB::onTableFilled(const QList<TDotsClass>& rows)
{
    QList<int> rowDC = m_checkRows.rowDC;
    QList<int> rowCH = m_checkRows.rowCH;
    if (rows.size() != m_checkRows.rows.size())
        TCheckTableModel::groupEnds(rows, &rowDC, &rowCH);
    m_model->setRows(rows, rowDC, rowCH);
    if (!rows.isEmpty())
        Table->selectRow(0);
}

void TFormTEUSB::onCurrentRow(int index)
{
    if (!CheckBoxTableWatch->isChecked() || index < 0 || index >= m_model->rowCount())
        return;
    Table->selectRow(index);
    Table->scrollTo(m_model->index(index, 0));
}

void TFormTEUSB::onStatusText(int panel, const QString& text)
{
    SetStatusText(panel, text);
    if (panel != 0)
        return;
    // Panel 0 names the calibrator the check uses ("Ручная" for none).
    m_detectedDriver = -1;
    const QList<TCalibratorDriver*> drivers = m_drivers.calibrators();
    for (int i = 0; i < drivers.size(); ++i) {
        if (drivers.at(i)->ProductName() == text) {
            m_detectedDriver = i;
            break;
        }
    }
    updateShading();
}

void TFormTEUSB::onFinished(const TCheckOutcome& outcome)
{
    if (CheckBoxFlash->isChecked())
        QApplication::alert(parentWidget() ? parentWidget()->window() : this, 0);
    SetRunState(false);
    ButtonTE->setEnabled(true);
    if (m_closeAfterStop) {
        QDialog::reject();
        return;
    }
    // A start cut the calibrators' answer short: ask for it now that the drivers are free again.
    if (!m_supportKnown)
        querySupport();
    const QString error = outcome.errorBoxText();
    if (!error.isEmpty()) {
        Prompter::instance().error(error);
        return;
    }
    // A check the operator stopped, or a protocol on demand, has nothing to announce.
    if (!outcome.completed || m_protocolRun || !CheckBoxTEFinish->isChecked())
        return;
    const QString text = outcome.endBoxText(m_kind);
    if (m_kind == Kind::Device) {
        if (Prompter::instance().askYesNo(text))
            Prompter::instance().inform(outcome.ChitStr);
    } else {
        Prompter::instance().warn(text);
    }
}

void TFormTEUSB::reject()
{
    if (m_closeAfterStop)
        return; // closes as soon as the run has stopped
    if (isRunning()) {
        // Stopping already: nothing left to ask.
        if (m_running && !Prompter::instance().askYesNo(closeQuestionText()))
            return;
        m_closeAfterStop = true;
        m_startPending = 0;
        if (m_run->isRunning())
            m_run->stop();
        else
            QDialog::reject();
        return;
    }
    QDialog::reject();
}
