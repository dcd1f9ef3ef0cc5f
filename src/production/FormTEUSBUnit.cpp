/*
 * Builds the calibration or board check window, fills its table from a check file, and runs a
 * TCheckRun whose signals feed the table, the log and the status panels. The constructor makes and
 * restores the controls; options, drivers and table rows are loaded after the first show, by
 * checkConfigFile. A second thread asks the calibrator drivers which points they can produce, and
 * the answer shades table rows. That query and a run must not use the drivers together, so a start
 * that meets a query cancels it and waits for onSupportQueried. Closing during a run stops it
 * first, and onFinished then closes the window.
 */
#include "FormTEUSBUnit.h"

#include "BenchWindowParts.h"
#include "DataPaths.h"
#include "DialogParts.h"
#include "FormOptionUnit.h"
#include "MemoLog.h"
#include "PortWatcher.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "UnitDataModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using BenchWindowParts::checkBox;
using Model_DADO::TCheckKind;
using Model_DADO::TDotsClass;

namespace {

constexpr int kBoxesPerColumn = 4;
// An option box carries one of these in its "tag" property, and a channel box gets its tag from
// the check file's rows. applyOptionBox links the two by equal tags; a channel box starts with 0,
// which matches neither option.
constexpr int kTagHZ = 1;
constexpr int kTagR = 2;
// The key of a point in the calibrators' support answers: the value in volts and the frequency.
QString supportKey(double volts, int hz)
{
    // Seventeen significant digits keep any two different finite doubles apart, so points share a
    // key only when voltage and frequency are both equal. For example, 0.5 V at 50 Hz gives
    // "0.5|50".
    return QString::number(volts, 'g', 17) + QLatin1Char('|') + QString::number(hz);
}

// Goes through the other overload because the query thread stores keys made from plain numbers
// while updateShading looks them up by dot. If the two texts differed, no row would be found.
QString supportKey(const TDotsClass& dot)
{
    return supportKey(dot.GetDotVoltSupport(), dot.FHZ);
}

} // namespace

// Texts -----------------------------------------------------------------------------------------------------

QString TFormTEUSB::formName(Kind kind)
{
    // The result serves both as the object name and as the name handed to the form storage. Device
    // leaves the switch and takes the last return, which also gives every path a value.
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
        return tr("Проверка платы измерений");
    case Kind::InputBoard:
        return tr("Проверка входной платы");
    case Kind::Device:
        break;
    }
    return tr("Калибровка");
}

// Sets how many ranges can be shown as boxes. FillTable still records a range beyond this number
// in ListChecked, but it gets no box of its own.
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
    // The line break is part of the argument, so the path starts on its own line and the
    // translated text needs only one placeholder.
    return tr("Не удается найти файл:%1!\r\nКалибровка невозможна!").arg(QStringLiteral("\r\n") + path);
}

QString TFormTEUSB::closeQuestionText()
{
    return tr("Выполняется калибровка, вы действительно хотите оставить калибровку?");
}

QString TFormTEUSB::templateMissingText(const QString& templatePath, const QString& folder)
{
    return tr("Проверьте существование шаблона файла:\r\n") + templatePath + QStringLiteral("\r\n\r\n") +
           tr("Выходной директории:") + QStringLiteral("\r\n") + folder;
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
    Path = TDataPaths().templatesFolder() + Model_DADO::checkFileName(kind);
    PathOption = TSettingsPaths::optionsFile();
    settings = TCheckSettings::defaults(TSettingsPaths::programFolder());
    settings.PathDLL.clear(); // as stored: empty is the default folder

    m_run = new TCheckRun(this);
    m_model = new TCheckTableModel(this);
    // Must come before bindStorage and SetRunState, which use the widgets made here. The model has
    // to exist already, because the table is built around it.
    buildControls();

    connect(m_run, &TCheckRun::logLine, this, &TFormTEUSB::AddLog);
    connect(m_run, &TCheckRun::tableFilled, this, &TFormTEUSB::onTableFilled);
    connect(m_run, &TCheckRun::rowUpdated, m_model, &TCheckTableModel::setRow);
    connect(m_run, &TCheckRun::currentRow, this, &TFormTEUSB::onCurrentRow);
    connect(m_run, &TCheckRun::statusText, this, &TFormTEUSB::onStatusText);
    connect(m_run, &TCheckRun::finished, this, &TFormTEUSB::onFinished);

    bindStorage();
    // Restoring comes after the connections are made, so a restored value that changes a box also
    // fires toggled. That is how the log's visibility and the PDF box's enabled state follow the
    // stored settings.
    m_storage.restore();

    // The program started with "-NoServerSQL" keeps the device check out of the database.
    if (CheckBoxNoSevrverSQL && QCoreApplication::arguments().value(1) == QLatin1String("-NoServerSQL"))
        CheckBoxNoSevrverSQL->setChecked(true);

    // The board windows get no shortcut, and saveProtocol tests the kind again before it does
    // anything.
    if (m_kind == Kind::Device) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
        shortcut->setObjectName(QStringLiteral("ShortcutProtocol"));
        connect(shortcut, &QShortcut::activated, this, &TFormTEUSB::saveProtocol);
    }
    SetRunState(false);
}

TFormTEUSB::~TFormTEUSB()
{
    // The flag is cleared with the window, so a window opened later does not start a check by
    // itself because of it.
    if (TDataModule1* module = TDataModule1::instance())
        module->AutoStartTest = false;
    // Cancel first, then join: the thread looks at the flag before each point, so the wait lasts
    // no longer than the driver call in progress.
    if (m_supportCancel)
        m_supportCancel->store(true);
    // The thread uses this window and its drivers, so it must end before the members go.
    // Destroying a std::thread that is still joinable would also terminate the program.
    if (m_supportThread.joinable())
        m_supportThread.join();
    m_storage.save();
}

void TFormTEUSB::buildControls()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // The tabs are built before the body because the connections at the end need widgets from
    // both: CheckBoxLog comes from the view tab and MemoLog from the body.
    TabSheetParams = buildParamsTab();
    TabSheetSettings = buildSettingsTab();
    TabSheetView = buildViewTab();
    PageControl->addTab(TabSheetParams, tr("Параметры и печать"));
    PageControl->addTab(TabSheetSettings, tr("Настройки"));
    PageControl->addTab(TabSheetView, tr("Вид"));
    PageControl->setCurrentIndex(0);
    // With a Maximum vertical policy the tabs take no more than their size hint, which leaves
    // extra height to the other parts of the window.
    PageControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    const BenchWindowParts::Body body =
        BenchWindowParts::buildBody(this, PageControl, m_model,
                                    new BenchWindowParts::TableDelegate(TCheckTableModel::GroupStartRole,
                                                                        TCheckTableModel::UnavailableRole,
                                                                        TCheckTableModel::ColumnMark, this));
    Table = body.table;
    MemoLog = body.log;
    StatusPanels = body.panels;
    Timer1 = body.timer;
    resize(1100, 760);
    connect(Timer1, &QTimer::timeout, this, &TFormTEUSB::Timer1Timer);
    connect(CheckBoxLog, &QCheckBox::toggled, this, [this](bool checked) { MemoLog->setVisible(checked); });
}

QWidget* TFormTEUSB::buildParamsTab()
{
    const bool device = m_kind == Kind::Device;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheetParams"));

    GroupParams = new QGroupBox(device ? tr("Параметры калибровки") : tr("Параметры проверки"), page);
    GroupParams->setObjectName(QStringLiteral("GroupParams"));
    CheckBoxDownHZ = checkBox(tr("Проверка уровня подавления промышленных частот 50 и 100 Гц"),
                              QStringLiteral("CheckBoxDownHZ"), false, GroupParams);
    CheckBoxDownHZ->setProperty("tag", kTagHZ);
    CheckBoxCheckOM = checkBox(tr("Проверка входного сопротивления"), QStringLiteral("CheckBoxCheckOM"),
                               false, GroupParams);
    CheckBoxCheckOM->setProperty("tag", kTagR);
    CheckBoxSaveReport =
        checkBox(tr("Сохранение отчета"), QStringLiteral("CheckBoxSaveReport"), false, GroupParams);
    CheckBoxSavePDF = checkBox(tr("Сохранять PDF"), QStringLiteral("CheckBoxSavePDF"), false, GroupParams);
    // Starts disabled to match the unticked report box, then follows its toggled signal. The box
    // may stay ticked while disabled; StartCheck asks for a PDF only when saving is on as well.
    CheckBoxSavePDF->setEnabled(false);
    connect(CheckBoxSaveReport, &QCheckBox::toggled, CheckBoxSavePDF, &QWidget::setEnabled);
    CheckBoxPrintReport =
        checkBox(tr("Печать отчета"), QStringLiteral("CheckBoxPrintReport"), false, GroupParams);
    auto* copiesLabel = new QLabel(tr("Число копий:"), GroupParams);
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
    // The two signals differ on purpose: clicked comes only from the user, so restoring a value
    // does not enable or disable channel boxes, while toggled comes with every change. During a
    // run both options are sent together, whichever box changed.
    for (QCheckBox* box : {CheckBoxDownHZ, CheckBoxCheckOM}) {
        connect(box, &QCheckBox::clicked, this,
                [this, box](bool checked) { applyOptionBox(box->property("tag").toInt(), checked); });
        connect(box, &QCheckBox::toggled, this, [this] {
            if (m_run->isRunning())
                m_run->setOptionChecks(CheckBoxDownHZ->isChecked(), CheckBoxCheckOM->isChecked());
        });
    }

    GroupChannels = new QGroupBox(device ? tr("Каналы для калибровки") : tr("Каналы для проверки"), page);
    GroupChannels->setObjectName(QStringLiteral("GroupChannels"));
    GP = new QWidget(GroupChannels);
    GP->setObjectName(QStringLiteral("GP"));
    auto* grid = new QGridLayout(GP);
    grid->setContentsMargins(0, 0, 0, 0);
    const int count = channelBoxCount(m_kind);
    for (int i = 0; i < count; ++i) {
        QCheckBox* box = checkBox(QString(), QStringLiteral("cbChannel%1").arg(i), true, GP);
        box->setProperty("tag", 0);
        // Fills column by column: box 6 goes to row 2 (6 % 4) of column 1 (6 / 4).
        grid->addWidget(box, i % kBoxesPerColumn, i / kBoxesPerColumn);
        cbChannels << box;
        // The choice is stored by range key, not by box number, so it still fits when the table is
        // filled again. Boxes without a range have an empty key and record nothing. FillTable's
        // setChecked fires no clicked signal, so it does not write back here.
        connect(box, &QCheckBox::clicked, this, [this, box](bool checked) {
            const QString key = box->property("key").toString();
            if (!key.isEmpty())
                ListChecked[key] = checked;
        });
    }
    CBSelectAllChannels = checkBox(tr("Выбрать все"), QStringLiteral("CBSelectAllChannels"), true, GP);
    // Rounding up gives the first column after the channel boxes. With 21 boxes, (21 + 3) / 4 is
    // 6, and the last box, number 20, stands in column 5.
    grid->addWidget(CBSelectAllChannels, 0, (count + kBoxesPerColumn - 1) / kBoxesPerColumn);
    connect(CBSelectAllChannels, &QCheckBox::clicked, this, &TFormTEUSB::CBSelectAllChannelsClick);
    auto* channels = new QVBoxLayout(GroupChannels);
    channels->addWidget(GP);
    channels->addStretch(1);

    ButtonTE = DialogParts::button(tr("Начать калибровку"), QStringLiteral("ButtonTE"), page);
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
    m_settingsTab.build(this, tr("Тип проверки:"), [this] { RefreshPortLabel(); });
    CheckBoxAutoCom = m_settingsTab.autoCom;
    LabelComs = m_settingsTab.portsLabel;
    ComboBoxComs = m_settingsTab.ports;
    ButtonRefresh = m_settingsTab.refresh;
    PanelComPort = m_settingsTab.portPanel;
    LabelComPortName = m_settingsTab.portName;
    CheckBoxAutoCalibrator = m_settingsTab.autoCalibrator;
    LabelCalibrations = m_settingsTab.calibratorsLabel;
    ComboBoxCalibrations = m_settingsTab.calibrators;
    ButtonOptions = m_settingsTab.options;
    // Only the device window makes this box, which is why the constructor, bindStorage and
    // StartCheck test the pointer before using it.
    if (m_kind == Kind::Device) {
        CheckBoxNoSevrverSQL = checkBox(tr("Игнорировать MS SERVER"), QStringLiteral("CheckBoxNoSevrverSQL"),
                                        false, m_settingsTab.page);
        m_settingsTab.optionsColumn->insertWidget(1, CheckBoxNoSevrverSQL);
    }

    // Switching detection on or off changes which calibrator counts as chosen, so the row shading
    // has to be worked out again along with the controls.
    connect(CheckBoxAutoCalibrator, &QCheckBox::toggled, this, [this] {
        updateCalibratorControls();
        updateShading();
    });
    connect(ComboBoxCalibrations, &QComboBox::currentIndexChanged, this, [this] { updateShading(); });
    connect(ButtonOptions, &QPushButton::clicked, this, [this] {
        auto* dialog = new TFormOption(this);
        dialog->setPathOption(PathOption);
        connect(dialog, &QDialog::accepted, this, [this] {
            // The old folder is kept for comparison because LoadOptions overwrites settings.
            // Drivers are reloaded only when the folder really changed, and not during a run,
            // which holds plain pointers to the loaded ones.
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
    return m_settingsTab.page;
}

QWidget* TFormTEUSB::buildViewTab()
{
    const BenchWindowParts::ViewTab view = BenchWindowParts::buildViewTab(
        this,
        m_kind == Kind::Device ? tr("Показать сообщение после завершения калибровки")
                               : tr("Показать сообщение после завершения проверки"),
        QStringLiteral("CheckBoxTEFinish"));
    CheckBoxLog = view.log;
    CheckBoxTableWatch = view.tableWatch;
    CheckBoxTEFinish = view.finish;
    CheckBoxFlash = view.flash;
    return view.page;
}

void TFormTEUSB::bindStorage()
{
    QList<QCheckBox*> boxes{CheckBoxAutoCom,    CheckBoxLog,     CheckBoxTableWatch, CheckBoxAutoCalibrator,
                            CheckBoxTEFinish,   CheckBoxFlash,   CheckBoxDownHZ,     CheckBoxCheckOM,
                            CheckBoxSaveReport, CheckBoxSavePDF, CheckBoxPrintReport};
    if (CheckBoxNoSevrverSQL)
        boxes << CheckBoxNoSevrverSQL;
    // The stored key comes from the object name, for example "CheckBoxLog.Checked". Renaming a
    // box's object therefore cuts it off from its saved value.
    for (QCheckBox* box : boxes)
        m_storage.addProperty(box->objectName() + QStringLiteral(".Checked"), box, "checked");
    m_storage.addProperty(QStringLiteral("SpinEditPrintCount.Value"), SpinEditPrintCount, "value");
    BenchWindowParts::bindPortAndLog(m_storage, ComboBoxComs, &m_storedPort, CheckBoxLog);
    m_storage.addValue(
        QStringLiteral("PathDLL"), [this] { return settings.PathDLL; },
        [this](const QString& value) { settings.PathDLL = value; });
    // Pairs each stored name with a member pointer, so one routine can bind them all. The names
    // are separate from the members: "Volt_Delay_Manual_Ampere" belongs to
    // Volt_Delay_Manual_ampere, with a different letter case.
    const std::pair<const char*, int TCheckSettings::*> values[] = {
        {"Volt_Delay_Manual", &TCheckSettings::Volt_Delay_Manual},
        {"dot_count", &TCheckSettings::dot_count},
        {"Volt_Delay_Manual_Ampere", &TCheckSettings::Volt_Delay_Manual_ampere},
        {"dot_count_Ampere", &TCheckSettings::dot_count_ampere},
    };
    BenchWindowParts::bindIntegers(m_storage, &settings, values);
}

// Both flags are needed. m_running is set at the press of the button, when the start may still be
// waiting for the calibrators, and is cleared at a stop, when the run's own thread may still be
// working.
bool TFormTEUSB::isRunning() const
{
    // A stopped run counts until its thread has ended.
    return m_running || m_run->isRunning();
}

void TFormTEUSB::showEvent(QShowEvent* event)
{
    // A window can be shown more than once, for example after being hidden. The flag keeps the
    // loading below to the first time.
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_settingsTab.showPort(ExComPort, &m_storedPort);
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
    // The order matters: the options give the driver folder, loadDrivers uses it, and querySupport
    // further down needs both the drivers and the table's points.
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
    // An automatic start takes the same path as a press of the button. If the query just begun is
    // still going, StartCheck cancels it and waits, and the answer is asked for again when the run
    // finishes.
    const TDataModule1* module = TDataModule1::instance();
    if (filled && module && module->AutoStartTest && !isRunning())
        ButtonTEClick();
}

void TFormTEUSB::LoadOptions()
{
    // An empty PathDLL means the default folder. It is turned into a real path here, so
    // loadDrivers and the comparison after the options dialog do not have to deal with the empty
    // form.
    settings = TCheckSettings::LoadOptions(PathOption, settings);
    if (settings.PathDLL.isEmpty())
        settings.PathDLL = TCheckSettings::defaults(TSettingsPaths::programFolder()).PathDLL;
}

// Call only when neither a query nor a run is using the old drivers, since they are replaced here.
// The support answers and the detected calibrator are indexes into the old list, so they are
// dropped with it.
void TFormTEUSB::loadDrivers()
{
    m_drivers = LoadDrivers(settings.PathDLL);
    m_unsupported.clear();
    m_supportKnown = false;
    m_detectedDriver = -1;
    m_settingsTab.setDrivers(m_drivers);
    updateShading();
}

// On an unreadable file it shows the error and returns false before touching the rows or boxes, so
// the table keeps what it had.
bool TFormTEUSB::FillTable()
{
    QString error;
    const std::optional<Model_DADO::TORNAClass> file = Model_DADO::readCheckFile(Path, &error);
    if (!file) {
        Prompter::instance().error(BenchWindowParts::errorText(error));
        return false;
    }
    m_checkRows = Model_DADO::buildCheckRows(*file);
    m_model->setHeaders(file->FHeaders);
    m_model->setRows(m_checkRows.rows, m_checkRows.rowDC, m_checkRows.rowCH);

    BenchWindowParts::fitColumns(Table, file->FHeaders, file->FHeadersWidth);

    // One channel box per range, in row order, four to a column; boxes without a range are hidden.
    for (int i = 0; i < m_checkRows.keys.size(); ++i) {
        const QString& key = m_checkRows.keys.at(i);
        // A range met for the first time starts as checked; one already known keeps the user's
        // choice.
        if (!ListChecked.contains(key))
            ListChecked.insert(key, true);
        // Continues instead of breaking, so ranges past the last box still get their entry in
        // ListChecked.
        if (i >= cbChannels.size())
            continue;
        QCheckBox* box = cbChannels.at(i);
        box->setText(key);
        box->setProperty("key", key);
        // A missing tag reads as 0, which leaves the box independent of both option boxes.
        box->setProperty("tag", m_checkRows.keyTags.value(i));
        box->setChecked(ListChecked.value(key));
        box->show();
    }
    for (int i = int(m_checkRows.keys.size()); i < cbChannels.size(); ++i) {
        // Clearing the key removes the link to a range from an earlier fill, so the box can no
        // longer change that range's choice.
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
    return m_settingsTab.currentPort(ExComPort);
}

void TFormTEUSB::RefreshPortLabel()
{
    m_settingsTab.refreshPortLabel(ExComPort);
}

void TFormTEUSB::Timer1Timer()
{
    PortWatcher::instance()->refresh();
    RefreshPortLabel();
    if (isRunning())
        SetStatusText(2, tr("Время калибровки: ") + BenchWindowParts::elapsedText(LastUpdate));
}

void TFormTEUSB::SetStatusText(int index, const QString& text)
{
    BenchWindowParts::setStatusText(StatusPanels, index, text, tr("Калибровка: %1"));
}

QString TFormTEUSB::panelText(int index) const
{
    return BenchWindowParts::panelText(StatusPanels, index);
}

void TFormTEUSB::AddLog(const QString& text)
{
    MemoLog->Log(text);
}

void TFormTEUSB::CBSelectAllChannelsClick(bool checked)
{
    // ListChecked is handed over with the boxes because ticking a box from code fires no clicked
    // signal, and the choice would otherwise not be recorded.
    BenchWindowParts::checkAll(cbChannels, ListChecked, checked);
}

// Only enables or disables the boxes; their ticks and ListChecked stay as they are. The run gets
// the option's own state separately. For example, unticking CheckBoxDownHZ greys the boxes with
// tag 1 and keeps their choices.
void TFormTEUSB::applyOptionBox(int tag, bool checked)
{
    for (QCheckBox* box : cbChannels) {
        if (box->property("tag").toInt() == tag)
            box->setEnabled(checked);
    }
}

void TFormTEUSB::updateCalibratorControls()
{
    m_settingsTab.updateCalibratorChoice(m_running);
}

// Changes only what the window shows and remembers; starting and stopping the run is left to the
// callers.
void TFormTEUSB::SetRunState(bool running)
{
    m_running = running;
    BenchWindowParts::setRunButton(ButtonTE, running, tr("Начать калибровку"), tr("Остановить калибровку"));
    m_settingsTab.setRunning(running);
}

void TFormTEUSB::ButtonTEClick()
{
    if (ButtonTE->property("tag").toInt() == 0) {
        // The state is set before the start because StartCheck sets it back when it fails. In the
        // other order, a failed start would leave the window looking busy.
        SetRunState(true);
        StartCheck(false);
    } else {
        SetRunState(false);
        // Drops a start that is still waiting for the calibrators, so their answer does not begin
        // a check the user has just stopped.
        m_startPending = 0;
        // Pressed again once the run has ended (finished() enables it).
        ButtonTE->setEnabled(!m_run->isRunning());
        m_run->stop();
    }
}

void TFormTEUSB::saveProtocol()
{
    // The protocol is made from the rows now in the table, so there must be some, and no run or
    // waiting start may be in progress.
    if (m_kind != Kind::Device || isRunning() || m_startPending || m_model->rowCount() == 0)
        return;
    SetRunState(true);
    StartCheck(true);
}

// Expects the caller to have set the run state already. An exit with an error resets it, while the
// exit that waits for the calibrators keeps it, so the window stays busy until the start is taken
// up again.
void TFormTEUSB::StartCheck(bool protocolOnly)
{
    LoadOptions();
    const bool save = CheckBoxSaveReport->isChecked();
    const bool print = CheckBoxPrintReport->isChecked();
    // The template and the output folder matter only when a report is saved or printed, so a plain
    // check runs without them.
    if ((save || print) &&
        (!QFileInfo(settings.TemplatesPath).isFile() || !QFileInfo(settings.SavePath).isDir())) {
        SetRunState(false);
        Prompter::instance().error(templateMissingText(settings.TemplatesPath, settings.SavePath));
        return;
    }
    // The waiting start is remembered as 2 for a protocol and 1 for a check; 0 means that nothing
    // waits.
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
    // The check file is read again at each start, so changes made since the table was filled reach
    // the run. Its row count may then differ from the table's, which onTableFilled allows for.
    if (!protocolOnly) {
        QString error;
        const std::optional<Model_DADO::TORNAClass> file = Model_DADO::readCheckFile(Path, &error);
        if (!file) {
            SetRunState(false);
            Prompter::instance().error(BenchWindowParts::errorText(error));
            return;
        }
        config.table = *file;
    }
    config.ListChecked = ListChecked;
    config.checkHZ = CheckBoxDownHZ->isChecked();
    config.checkOM = CheckBoxCheckOM->isChecked();
    config.isNoServerSQL = CheckBoxNoSevrverSQL && CheckBoxNoSevrverSQL->isChecked();
    config.calibrators = m_drivers.calibrators();
    // A plain pointer, like the calibrators above: m_drivers keeps ownership and must not be
    // reloaded while the run uses it.
    config.switchDriver = m_drivers.DLLSwitchClass.get();
    config.autoDetectCalibrator = CheckBoxAutoCalibrator->isChecked();
    // The list's first item is not a driver, so it becomes -1 and item 1 becomes driver 0. A
    // negative index means that none is chosen.
    config.calibratorIndex = ComboBoxCalibrations->currentIndex() - 1;
    if (m_kind == Kind::Device) {
        // The connection settings are read when the function is called, not now. It carries its
        // own copy of the path and so needs nothing from the window.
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
        // Panel 3 shows the number the last check read after a caption in the interface's language
        // ("Серийный номер: N"), so only its trailing digits are taken; before any check, the number of
        // the device state the window was opened with.
        static const QRegularExpression trailingNumber(QStringLiteral("(\\d+)\\s*$"));
        const QString shown = trailingNumber.match(panelText(3)).captured(1);
        config.serialNumber = shown.isEmpty() ? m_device.GetNumberDevice(true) : shown;
    } else {
        // Only a real check restarts the clock; the timer measures the elapsed time from this
        // moment.
        LastUpdate = QDateTime::currentDateTime();
        SetStatusText(2, tr("Время калибровки: 00:00:00"));
    }
    m_run->start(config);
}

// The calibrators' support ----------------------------------------------------------------------------------

void TFormTEUSB::querySupport()
{
    // Plain pointers into m_drivers, used by the thread below. They stay valid because the drivers
    // are not reloaded until the query has ended.
    const QList<TCalibratorDriver*> drivers = m_drivers.calibrators();
    if (m_supportBusy || isRunning() || drivers.isEmpty())
        return;
    // Each pair of voltage and frequency is asked once per driver, however many rows share it:
    // three rows at 10 V and 50 Hz make one question. Rows with a negative GetDot() are left out.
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
    // Every query has its own flag, shared by the window and the thread, so cancelling one cannot
    // affect the next.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_supportCancel = cancel;
    m_supportBusy = true;
    // Assigning over a std::thread that is still joinable would terminate the program. It cannot
    // happen here, because m_supportBusy is cleared only after the join. The thread works on
    // copies of the lists, not on the window's members.
    m_supportThread = std::thread([this, drivers, points, cancel] {
        // Holds only refusals: a driver that supports every point gets no entry, which
        // updateShading reads as nothing to shade.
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
        // The queued call moves the result to the window's thread, so m_unsupported and the
        // widgets are touched only there.
        QMetaObject::invokeMethod(
            this, [this, unsupported, complete] { onSupportQueried(unsupported, complete); },
            Qt::QueuedConnection);
    });
}

void TFormTEUSB::onSupportQueried(const QHash<int, QSet<QString>>& unsupported, bool complete)
{
    if (m_supportThread.joinable())
        m_supportThread.join(); // its last step was to post this
    // Cleared before anything below runs, because querySupport and StartCheck both turn back while
    // it is set.
    m_supportBusy = false;
    // A cancelled answer is thrown away, since the points not yet asked would look supported.
    // m_supportKnown then stays false, and onFinished asks again.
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
    // Nothing is shaded when no calibrator is chosen or found, when the answer is not in yet, or
    // when the driver refused no point.
    if (driver < 0 || !m_unsupported.contains(driver)) {
        m_model->setUnavailable(nullptr);
        return;
    }
    // The function keeps the driver's index from this moment, so each change of calibrator or
    // driver list has to come through here again.
    m_model->setUnavailable([this, driver](const TDotsClass& dot) {
        return m_unsupported.value(driver).contains(supportKey(dot));
    });
}

// The run's signals -----------------------------------------------------------------------------------------

void TFormTEUSB::onTableFilled(const QList<TDotsClass>& rows)
{
    // The group ends worked out from the file are reused while the row count is the same. With
    // another count they would point at the wrong rows, so they are computed from the new rows.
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
    BenchWindowParts::followRow(Table, CheckBoxTableWatch->isChecked(), index);
}

void TFormTEUSB::onStatusText(int panel, const QString& text)
{
    SetStatusText(panel, text);
    if (panel != 0)
        return;
    // Panel 0 names the calibrator the check uses ("Ручная" for none).
    m_detectedDriver = -1;
    // The name is matched against the loaded drivers and the first match wins. With no match the
    // index stays -1, so under automatic detection the shading goes away.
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
        BenchWindowParts::flash(this);
    // Comes first so that isRunning no longer counts this run through m_running; querySupport
    // below would turn back otherwise. The button is enabled separately because a stop disables it
    // until the run has ended.
    SetRunState(false);
    ButtonTE->setEnabled(true);
    // A close asked for during the run is done before any message, so no box appears over a window
    // that is going away.
    if (m_closeAfterStop) {
        QDialog::reject();
        return;
    }
    // A start cut the calibrators' answer short: ask for it now that the drivers are free again.
    if (!m_supportKnown)
        querySupport();
    // An error takes the place of the end message, so the user gets one or the other.
    const QString error = outcome.errorBoxText();
    if (!error.isEmpty()) {
        Prompter::instance().error(error);
        return;
    }
    // A check the operator stopped, or a protocol on demand, has nothing to announce.
    if (!outcome.completed || m_protocolRun || !CheckBoxTEFinish->isChecked())
        return;
    // For the device the end text is a question, and ChitStr is shown only after a yes. The board
    // windows just show the text.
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
    // Asks only while the run is still wanted. After a stop m_running is false, so closing just
    // waits for the thread to end.
    if (isRunning()) {
        // Stopping already: nothing left to ask.
        if (m_running && !Prompter::instance().askYesNo(closeQuestionText()))
            return;
        m_closeAfterStop = true;
        // Without this, the calibrators' answer could start a check in a window that has been
        // closed.
        m_startPending = 0;
        // The run may have ended while the question was open, or may not have begun because its
        // start was waiting. In either case no later finished signal will close the window, so it
        // closes now.
        if (m_run->isRunning())
            m_run->stop();
        else
            QDialog::reject();
        return;
    }
    QDialog::reject();
}
