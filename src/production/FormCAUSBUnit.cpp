/*
 * Drives the calibration window: it gathers ranges, port and calibrator into one configuration,
 * hands it to a background run and shows what the run reports. The run's signals fill a table
 * model, which the view draws and which can be exported as CSV. A second path writes one
 * coefficient by hand after a double click, over the same port, so the run and the hand write
 * exclude each other. Building the controls, binding the storage and restoring it must happen in
 * that order; the layout file, options and drivers are loaded only after the first show.
 */
#include "FormCAUSBUnit.h"

#include "AddChangeValueUnit.h"
#include "BenchWindowParts.h"
#include "CoefficientWrite.h"
#include "DataPaths.h"
#include "DevicePorts.h"
#include "DialogParts.h"
#include "FormOptionUnit.h"
#include "MemoLog.h"
#include "Model_DADO_CA.h"
#include "PortWatcher.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "WriteNumberUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using BenchWindowParts::checkBox;

namespace {

// Box i owns the five keys from 5 * i, so the nine boxes reach keys 0 to 44. Key 45 belongs to no
// box and changes only with the select-all box. Changing either count shifts which rows a box
// switches.
constexpr int kRangeBoxes = 9;
constexpr int kRowsPerRange = 5;
constexpr int kCheckedKeys = 46; // ListChecked starts with the keys 0 to 45
constexpr int kIppRangeKey = 30;
// The mark after the IPP range's caption: the CSV keeps it as it stands, the table shows it translated.
const char* const kIppMark = QT_TRANSLATE_NOOP("TCalibrationTableModel", " (ИПП)");

// The name must be present as well as the key, so a row that leaves its range cell empty does not
// end up showing the mark alone.
bool ippRange(const TTable_dado_kalib_consts& row)
{
    return row.Fid_dado_kalib_consts == kIppRangeKey && !row.getRangeName().isEmpty();
}

// Quotes a field only if it holds the separator, a quote or a line break, and doubles the inner
// quotes: a;"b" becomes "a;""b""". Plain text passes through unchanged.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Raw numbers go through the row type's own formatter, not the locale, so the export and the
// caption of the hand-write dialog format numbers alike.
QString num(double value)
{
    return TTable_dado_kalib_consts::formatG(value);
}

} // namespace

// TCalibrationTableModel ----------------------------------------------------------------------------------

void TCalibrationTableModel::setHeaders(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

// A full reset, because the number of rows may change; views drop their selection on it, which is
// why the form selects row 0 again after filling.
void TCalibrationTableModel::setRows(const QList<TTable_dado_kalib_consts>& rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Connected directly to the run's rowUpdated, so an index that does not fit the present rows, for
// example after clear(), is ignored.
void TCalibrationTableModel::setRow(int index, const TTable_dado_kalib_consts& row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index] = row;
    // Without headers the model has no columns and the last column would be -1, an invalid range
    // to announce; the row itself is still stored.
    if (!m_headers.isEmpty())
        Q_EMIT dataChanged(this->index(index, 0), this->index(index, int(m_headers.size()) - 1));
}

void TCalibrationTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

// The untranslated text of a cell, used for the CSV. Columns 4 to 6 map to getPredValue(0) to
// getPredValue(2); a layout with more than seven headers gets empty cells beyond them.
QString TCalibrationTableModel::cellText(const TTable_dado_kalib_consts& row, int column)
{
    switch (column) {
    case 0:
        return row.getChannelName();
    case 1:
        return ippRange(row) ? row.getRangeName() + QString::fromUtf8(kIppMark) : row.getRangeName();
    case 2:
        return row.getDotName();
    case 3:
        return row.getACPName();
    case 4:
    case 5:
    case 6:
        return row.getPredValue(column - 4);
    default:
        return QString();
    }
}

// Differs from cellText() only in the IPP mark, which is translated here, so the interface
// language does not alter the mark in the exported file.
QString TCalibrationTableModel::shownText(const TTable_dado_kalib_consts& row, int column)
{
    if (column == 1 && ippRange(row))
        return row.getRangeName() + tr(kIppMark);
    return cellText(row, column);
}

// The order must match the twelve raw fields that toCsv() appends to each row; a name added or
// moved here needs the same change there.
QStringList TCalibrationTableModel::rawColumnNames()
{
    return {QStringLiteral("ch_number"), QStringLiteral("id_dado_kalib_consts"),
            QStringLiteral("pred"),      QStringLiteral("MeasureUnit"),
            QStringLiteral("Dot"),       QStringLiteral("ACP"),
            QStringLiteral("Zero_Old"),  QStringLiteral("Plus_Old"),
            QStringLiteral("Minus_Old"), QStringLiteral("Zero_New"),
            QStringLiteral("Plus_New"),  QStringLiteral("Minus_New")};
}

// Each line holds the shown columns followed by the raw fields, so with seven headers a line has 7
// + 12 = 19 fields. Before the headers are set only the raw part is written.
QByteArray TCalibrationTableModel::toCsv() const
{
    const QString lineEnd = QStringLiteral("\r\n");
    QStringList header;
    for (const QString& caption : m_headers)
        header << csvField(caption);
    for (const QString& name : rawColumnNames())
        header << name;
    QString text = header.join(QLatin1Char(';')) + lineEnd;
    for (const TTable_dado_kalib_consts& row : m_rows) {
        QStringList fields;
        for (int column = 0; column < m_headers.size(); ++column)
            fields << csvField(cellText(row, column));
        fields << QString::number(row.Fch_number) << QString::number(row.Fid_dado_kalib_consts)
               << num(row.Fpred) << csvField(row.FMeasureUnit) << num(row.FDot) << num(row.FACP)
               << num(row.FZero_Old) << num(row.FPlus_Old) << num(row.FMinus_Old) << num(row.FZero_New)
               << num(row.FPlus_New) << num(row.FMinus_New);
        text += fields.join(QLatin1Char(';')) + lineEnd;
    }
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of the Cyrillic captions.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

int TCalibrationTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TCalibrationTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

// Column 0 starts a group only where the channel changes; the other columns also do so where the
// range changes. Going from 1 B to 10 B on channel 1 therefore draws a line from column 1 on and
// leaves the channel cell undivided. Row 0 returns early because it has no predecessor to compare
// with.
bool TCalibrationTableModel::groupStart(int row, int column) const
{
    if (row == 0)
        return true;
    const TTable_dado_kalib_consts& a = m_rows.at(row - 1);
    const TTable_dado_kalib_consts& b = m_rows.at(row);
    if (a.Fch_number != b.Fch_number)
        return true;
    return column != 0 && (a.Fpred != b.Fpred || a.Fid_dado_kalib_consts != b.Fid_dado_kalib_consts);
}

QVariant TCalibrationTableModel::data(const QModelIndex& index, int role) const
{
    // The column is checked against the headers, not a fixed count, since columnCount() follows
    // them too.
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_headers.size())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return shownText(m_rows.at(index.row()), column);
    case Qt::TextAlignmentRole:
        // The flags are returned as int because the role's value is read as a number by the view;
        // column 2 is right-aligned, the others centred.
        return int((column == 2 ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter);
    case Qt::FontRole:
        if (column == 0 || column == 1) {
            QFont font = QGuiApplication::font();
            font.setBold(true);
            font.setPointSize(column == 0 ? 12 : 10);
            return font;
        }
        return {};
    case GroupStartRole:
        // Read by the table delegate, which draws the separating line above a cell for which this
        // is true.
        return groupStart(index.row(), column);
    default:
        return {};
    }
}

QVariant TCalibrationTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headers.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headers.at(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

// TFormCAUSB -----------------------------------------------------------------------------------------------

QStringList TFormCAUSB::rangeCaptions()
{
    // The position is the box number: the constructor disables 5 and 8 by index, and the key block
    // of a box is computed from it. Reordering the captions alone would make boxes switch the
    // wrong ranges.
    return {tr("1 DC 1 B"),        tr("1 DC 10 B"),  tr("1 DC 100 B"), tr("2 DC 1 B"),  tr("2 DC 10 B"),
            tr("2 DC 10 B (ИПП)"), tr("3 DC 0.1 B"), tr("3 DC 1 B"),   tr("3 DC 30 мА")};
}

QString TFormCAUSB::layoutMissingText(const QString& path)
{
    return tr("Не удается найти файл:%1!\r\nЮстировка невозможна!").arg(QStringLiteral("\r\n") + path);
}

QString TFormCAUSB::closeQuestionText()
{
    return tr("Выполняется юстировка, вы действительно хотите оставить юстировку?");
}

QString TFormCAUSB::finishedText()
{
    return tr("Юстировка завершена!");
}

QString TFormCAUSB::coefficientCaption(const TTable_dado_kalib_consts& row)
{
    // The unit is chosen from the whole part of the limit: 30 gives the milliampere text, while
    // 0.1, 1, 10 and 100 give the volt text.
    const bool current = std::trunc(row.Fpred) == 30;
    const QString format = current ? tr("Записать значения АЦП для %1 DC (%2 мА)")
                                   : tr("Записать значения АЦП для %1 DC (%2 B)");
    return format.arg(row.Fch_number).arg(TTable_dado_kalib_consts::formatG(row.Fpred));
}

TFormCAUSB::TFormCAUSB(const TDeviceIRState& device, QWidget* parent, const QString& storageFile)
    : QDialog(parent), m_device(device),
      m_storage(this, formName(), TFormStorage::Placement::Full, storageFile)
{
    setObjectName(formName());
    setWindowTitle(tr("Юстировка"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    Path = calibrationLayoutPath();
    PathOption = TSettingsPaths::optionsFile();
    // Filled before the controls exist, matching the boxes, which are created checked; creating a
    // box emits no toggled signal that would fill the map.
    for (int key = 0; key < kCheckedKeys; ++key)
        ListChecked.insert(key, true);

    // The model must exist before buildControls(), which hands it to the table. The three objects
    // are children of the form and are destroyed with it.
    m_run = new TCalibrationRun(this);
    m_model = new TCalibrationTableModel(this);
    m_write = new TCoefficientWrite(this);
    buildControls();

    connect(m_run, &TCalibrationRun::logLine, this, &TFormCAUSB::AddLog);
    connect(m_run, &TCalibrationRun::tableFilled, this, &TFormCAUSB::onTableFilled);
    connect(m_run, &TCalibrationRun::rowUpdated, m_model, &TCalibrationTableModel::setRow);
    connect(m_run, &TCalibrationRun::currentRow, this, &TFormCAUSB::onCurrentRow);
    connect(m_run, &TCalibrationRun::statusText, this, &TFormCAUSB::SetStatusText);
    connect(m_run, &TCalibrationRun::writeNumberRequested, this, &TFormCAUSB::onWriteNumberRequested);
    connect(m_run, &TCalibrationRun::finished, this, &TFormCAUSB::onFinished);
    connect(m_write, &TCoefficientWrite::logLine, this, &TFormCAUSB::AddLog);
    connect(m_write, &TCoefficientWrite::finished, this, &TFormCAUSB::onCoefficientWritten);

    bindStorage();
    // Restoring comes after the controls and connections are in place, so that a restored box runs
    // its handlers, such as showing or hiding the log.
    m_storage.restore();

    // Firmware without the IPP mode has neither the IPP range nor the current range.
    if (m_device.checkOldFirmwareDevice()) {
        // Disabling leaves the tick and the ListChecked entries as they are; the run learns about
        // the firmware separately, through oldFirmwareDevice in its configuration.
        cbChannels[5]->setEnabled(false);
        cbChannels[8]->setEnabled(false);
    }
    // Puts the button and the settings tab into the stopped state; the button's tag, which decides
    // between start and stop on a click, is set here for the first time.
    SetRunState(false);
    updateCalibratorControls();
}

TFormCAUSB::~TFormCAUSB()
{
    // Saving happens on destruction, so it covers closing by accept() as well as by reject(). The
    // bound getters read the form's fields and widgets, which still exist at this point.
    m_storage.save();
}

void TFormCAUSB::buildControls()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TabSheetParams = buildParamsTab();
    TabSheetSettings = buildSettingsTab();
    TabSheetView = buildViewTab();
    PageControl->addTab(TabSheetParams, tr("Параметры"));
    PageControl->addTab(TabSheetSettings, tr("Настройки"));
    PageControl->addTab(TabSheetView, tr("Вид"));
    PageControl->setCurrentIndex(0);
    PageControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The tabs must be built first: the body is laid out under them, and the connections below
    // need the log box from the view tab. The delegate gets 0 and -1, meaning no shading and no
    // mark column.
    const BenchWindowParts::Body body = BenchWindowParts::buildBody(
        this, PageControl, m_model,
        new BenchWindowParts::TableDelegate(TCalibrationTableModel::GroupStartRole, 0, -1, this));
    Table = body.table;
    MemoLog = body.log;
    StatusPanels = body.panels;
    Timer1 = body.timer;
    resize(1060, 720);
    connect(Timer1, &QTimer::timeout, this, &TFormCAUSB::Timer1Timer);
    connect(CheckBoxLog, &QCheckBox::toggled, this, [this](bool checked) { MemoLog->setVisible(checked); });
    connect(Table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { TableColumnDblClick(index.row(), index.column()); });
}

QWidget* TFormCAUSB::buildParamsTab()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheetParams"));

    GP = new QWidget(page);
    GP->setObjectName(QStringLiteral("GP"));
    auto* grid = new QGridLayout(GP);
    grid->setContentsMargins(0, 0, 0, 0);
    const QStringList captions = rangeCaptions();
    for (int i = 0; i < kRangeBoxes; ++i) {
        QCheckBox* box = checkBox(captions.at(i), QStringLiteral("cbChannel%1").arg(i), true, GP);
        // The first key of the box's block in ListChecked: box 5 gets 25 and so stands for keys 25
        // to 29. cbChannelsClick() reads it back.
        box->setProperty("tag", kRowsPerRange * i);
        // Fills the grid column by column, three boxes each: box 4 goes to row 1, column 1. Each
        // grid column thus holds one channel.
        grid->addWidget(box, i % 3, i / 3);
        cbChannels[size_t(i)] = box;
        connect(box, &QCheckBox::toggled, this, [this, i](bool checked) { cbChannelsClick(i, checked); });
    }
    CBSelectAllChannels = checkBox(tr("Выбрать все"), QStringLiteral("CBSelectAllChannels"), true, GP);
    grid->addWidget(CBSelectAllChannels, 0, 3);
    // Uses clicked, not toggled, so only the operator's own click spreads to the range boxes; a
    // change of this box from code would not.
    connect(CBSelectAllChannels, &QCheckBox::clicked, this, &TFormCAUSB::CBSelectAllChannelsClick);

    CheckBoxWriteSN =
        checkBox(tr("Записать номер при юстировке"), QStringLiteral("CheckBoxWriteSN"), false, page);
    CheckBoxAutoStartChecked = checkBox(tr("Запустить калибровку после юстировки"),
                                        QStringLiteral("CheckBoxAutoStartChecked"), false, page);
    ButtonCA = DialogParts::button(tr("Начать юстировку"), QStringLiteral("ButtonCA"), page);
    ButtonCA->setMinimumHeight(40);
    connect(ButtonCA, &QPushButton::clicked, this, &TFormCAUSB::ButtonCAClick);
    ButtonSaveTable = DialogParts::button(tr("Сохранить таблицу"), QStringLiteral("ButtonSaveTable"), page);
    ButtonSaveTable->setToolTip(tr("Сохранить строки таблицы с показаниями АЦП в файл CSV"));
    ButtonSaveTable->setEnabled(false);
    connect(ButtonSaveTable, &QPushButton::clicked, this, [this] { saveTable(); });

    auto* channels = new QVBoxLayout;
    auto* caption = new QLabel(tr("Каналы для юстировки"), page);
    caption->setObjectName(QStringLiteral("LabelChannels"));
    channels->addWidget(caption);
    channels->addWidget(GP);
    auto* options = new QVBoxLayout;
    options->addWidget(CheckBoxWriteSN);
    options->addWidget(CheckBoxAutoStartChecked);
    options->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ButtonCA);
    buttons->addWidget(ButtonSaveTable);
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(channels);
    layout->addSpacing(16);
    layout->addLayout(options);
    layout->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

QWidget* TFormCAUSB::buildSettingsTab()
{
    // The callback runs after each change of the port state and goes through the form, because
    // only the form knows the lent port.
    m_settingsTab.build(this, tr("Тип калибровки:"), [this] { RefreshPortLabel(); });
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

    connect(CheckBoxAutoCalibrator, &QCheckBox::toggled, this, [this] { updateCalibratorControls(); });
    connect(ButtonOptions, &QPushButton::clicked, this, [this] {
        auto* dialog = new TFormOption(this);
        dialog->setPathOption(PathOption);
        // The dialog writes the options file, so the values are read back from it. Drivers are
        // reloaded only for a changed folder and never during a run, since the run holds a plain
        // pointer into the loaded set.
        connect(dialog, &QDialog::accepted, this, [this] {
            const QString before = PathDLL;
            LoadOptions();
            if (PathDLL != before && !isRunning())
                loadDrivers();
        });
        DialogParts::openOwned(dialog);
    });
    return m_settingsTab.page;
}

QWidget* TFormCAUSB::buildViewTab()
{
    const BenchWindowParts::ViewTab view = BenchWindowParts::buildViewTab(
        this, tr("Показать сообщение после завершения юстировки"), QStringLiteral("CheckBoxCAFinish"));
    CheckBoxLog = view.log;
    CheckBoxTableWatch = view.tableWatch;
    CheckBoxCAFinish = view.finish;
    CheckBoxFlash = view.flash;
    return view.page;
}

void TFormCAUSB::bindStorage()
{
    // The storage key is built from the object name, for example "CheckBoxLog.Checked", so
    // renaming a box abandons its stored state. The range boxes are not stored and start checked
    // each time.
    for (QCheckBox* box : {CheckBoxAutoCom, CheckBoxLog, CheckBoxTableWatch, CheckBoxAutoCalibrator,
                           CheckBoxCAFinish, CheckBoxAutoStartChecked, CheckBoxWriteSN, CheckBoxFlash})
        m_storage.addProperty(box->objectName() + QStringLiteral(".Checked"), box, "checked");
    BenchWindowParts::bindPortAndLog(m_storage, ComboBoxComs, &m_storedPort, CheckBoxLog);
    m_storage.addValue(
        QStringLiteral("PathDLL"), [this] { return PathDLL; },
        [this](const QString& value) { PathDLL = value; });
    // The delays, point counts and driver folder restored from here are overwritten by
    // LoadOptions() at the first show and at each start. The V_ and A_ limits are not read there,
    // so their stored values stay in effect.
    const std::pair<const char*, int TCalibrationSettings::*> values[] = {
        {"Volt_Delay_Manual", &TCalibrationSettings::Volt_Delay_Manual},
        {"dot_count", &TCalibrationSettings::dot_count},
        {"Volt_Delay_Manual_ampere", &TCalibrationSettings::Volt_Delay_Manual_ampere},
        {"dot_count_ampere", &TCalibrationSettings::dot_count_ampere},
        {"V_CAL0MIN", &TCalibrationSettings::V_CAL0MIN},
        {"V_CAL0MAX", &TCalibrationSettings::V_CAL0MAX},
        {"V_CALMIN", &TCalibrationSettings::V_CALMIN},
        {"V_CALMAX", &TCalibrationSettings::V_CALMAX},
        {"V_CALMINMAXDELTA", &TCalibrationSettings::V_CALMINMAXDELTA},
        {"V_CALMINMAXDELTA0", &TCalibrationSettings::V_CALMINMAXDELTA0},
        {"V_CALMAXERROR", &TCalibrationSettings::V_CALMAXERROR},
        {"A_CAL0MIN", &TCalibrationSettings::A_CAL0MIN},
        {"A_CAL0MAX", &TCalibrationSettings::A_CAL0MAX},
        {"A_mK", &TCalibrationSettings::A_mK},
        {"A_CALMINMAXDELTA", &TCalibrationSettings::A_CALMINMAXDELTA},
        {"A_CALMINMAXDELTA0", &TCalibrationSettings::A_CALMINMAXDELTA0},
        {"A_CALMAXERROR", &TCalibrationSettings::A_CALMAXERROR},
    };
    BenchWindowParts::bindIntegers(m_storage, &settings, values);
    m_storage.addValue(
        QStringLiteral("PathSaveTable"), [this] { return m_tableFolder; },
        [this](const QString& value) { m_tableFolder = value; });
}

// m_running follows the button and drops as soon as stop is pressed, while the thread may still
// use the port. Anything that needs the port or the drivers must ask this method and not the flag.
bool TFormCAUSB::isRunning() const
{
    // A stopped run counts until its thread has ended.
    return m_running || m_run->isRunning();
}

void TFormCAUSB::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window that is hidden and shown again must not overwrite the port chosen meanwhile or
    // start the layout check a second time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_settingsTab.showPort(ExComPort, &m_storedPort);
    // A box shown from inside the show would come before the window is up.
    QMetaObject::invokeMethod(this, &TFormCAUSB::checkLayoutFile, Qt::QueuedConnection);
}

void TFormCAUSB::checkLayoutFile()
{
    if (!QFileInfo(Path).isFile()) {
        Prompter::instance().error(layoutMissingText(Path));
        // Calls the base class directly, because no run can be active yet and the form's own
        // reject() has nothing to ask or cancel. The timer and the drivers are then never started
        // or loaded.
        QDialog::reject();
        return;
    }
    LoadOptions();
    loadDrivers();
    Timer1->start();
}

// Reads the options file anew at the first show, after the options dialog is accepted and before
// each run, so an edit takes effect at the next start. A missing entry takes the default given
// with it.
void TFormCAUSB::LoadOptions()
{
    const QString defaultFolder = TOptions::defaults(TSettingsPaths::programFolder()).PathDLL;
    TIniSettings ini(PathOption, TOptions::section());
    PathDLL = ini.readString(QStringLiteral("PathDLL"), defaultFolder);
    settings.Volt_Delay_Manual = ini.readInteger(QStringLiteral("Volt_Delay_Manual"), 5000);
    settings.dot_count = ini.readInteger(QStringLiteral("dot_count"), 20);
    settings.Volt_Delay_Manual_ampere = ini.readInteger(QStringLiteral("Volt_Delay_Manual_ampere"), 15000);
    settings.dot_count_ampere = ini.readInteger(QStringLiteral("dot_count_ampere"), 20);
    settings.TimeOut_Delay_CA = ini.readInteger(QStringLiteral("TimeOut_Delay_CA"), 1000);
    // A hand-edited file must not leave a point without readings (the average divides by their count)
    // or a negative wait.
    settings.dot_count = qMax(1, settings.dot_count);
    settings.dot_count_ampere = qMax(1, settings.dot_count_ampere);
    settings.Volt_Delay_Manual = qMax(0, settings.Volt_Delay_Manual);
    settings.Volt_Delay_Manual_ampere = qMax(0, settings.Volt_Delay_Manual_ampere);
    settings.TimeOut_Delay_CA = qMax(0, settings.TimeOut_Delay_CA);
}

void TFormCAUSB::loadDrivers()
{
    // An entry that is present but empty passes the default in LoadOptions(), so the fallback
    // folder is needed here as well.
    const QString folder =
        PathDLL.isEmpty() ? TOptions::defaults(TSettingsPaths::programFolder()).PathDLL : PathDLL;
    m_drivers = LoadDrivers(folder);
    // Refilling the list returns the calibrator choice to its first entry, the manual one.
    m_settingsTab.setDrivers(m_drivers);
}

// Shared by the run and the hand write, so both address the same device under the same port
// settings.
QString TFormCAUSB::currentPort() const
{
    return m_settingsTab.currentPort(ExComPort);
}

void TFormCAUSB::RefreshPortLabel()
{
    m_settingsTab.refreshPortLabel(ExComPort);
}

void TFormCAUSB::Timer1Timer()
{
    // The ports are refreshed before the label, which would otherwise show the state of a second
    // ago.
    PortWatcher::instance()->refresh();
    RefreshPortLabel();
    // Asks isRunning(), so the clock goes on after stop is pressed until the thread has ended.
    if (isRunning())
        SetStatusText(2, tr("Время юстировки: ") + BenchWindowParts::elapsedText(LastUpdate));
}

void TFormCAUSB::SetStatusText(int index, const QString& text)
{
    BenchWindowParts::setStatusText(StatusPanels, index, text, tr("Юстировка: %1"));
}

QString TFormCAUSB::panelText(int index) const
{
    return BenchWindowParts::panelText(StatusPanels, index);
}

void TFormCAUSB::AddLog(const QString& text)
{
    MemoLog->Log(text);
}

void TFormCAUSB::cbChannelsClick(int index, bool checked)
{
    const int tag = cbChannels[size_t(index)]->property("tag").toInt();
    if (tag > 2147483643)
        return;
    // Uses operator[] on keys the constructor inserted; box 8 with tag 40 sets keys 40 to 44.
    for (int key = tag; key < tag + kRowsPerRange; ++key)
        ListChecked[key] = checked;
}

void TFormCAUSB::CBSelectAllChannelsClick(bool checked)
{
    // Each box that changes also passes through cbChannelsClick(); the pass over the map
    // afterwards reaches key 45 and the keys of boxes whose state did not change.
    BenchWindowParts::checkAll(cbChannels, ListChecked, checked);
}

void TFormCAUSB::updateCalibratorControls()
{
    m_settingsTab.updateCalibratorChoice(m_running);
}

void TFormCAUSB::SetRunState(bool running)
{
    m_running = running;
    // Sets the button's tag together with its text, and ButtonCAClick() decides by that tag, so
    // the run state should be changed only through this method.
    BenchWindowParts::setRunButton(ButtonCA, running, tr("Начать юстировку"), tr("Остановить юстировку"));
    m_settingsTab.setRunning(running);
}

void TFormCAUSB::ButtonCAClick()
{
    // The tag says what the click means: 0 starts, 1 stops.
    if (ButtonCA->property("tag").toInt() == 0) {
        // The port is the hand correction's until it has finished.
        if (m_write->isRunning())
            return;
        // The state is switched before the start, so that a finish reported while starting is not
        // overwritten by a late "running".
        SetRunState(true);
        StartCalibration();
    } else {
        // Both the state and the lock are set before stop() for the same reason: onFinished() has
        // the last word on the button.
        SetRunState(false);
        // Pressed again once the run has ended (finished() enables it).
        ButtonCA->setEnabled(false);
        m_run->stop();
    }
}

void TFormCAUSB::StartCalibration()
{
    LoadOptions();
    TCalibrationRun::Config config;
    config.ComPort = currentPort();
    config.settings = settings;
    config.modeSettleMs = ModeSettleMs;
    config.pacing = Pacing;
    config.writeSN = CheckBoxWriteSN->isChecked();
    config.oldFirmwareDevice = m_device.checkOldFirmwareDevice();
    config.ListChecked = ListChecked;
    config.calibrators = m_drivers.calibrators();
    // A plain pointer: m_drivers keeps ownership and must not be replaced until the run has ended.
    config.switchDriver = m_drivers.DLLSwitchClass.get();
    config.autoDetectCalibrator = CheckBoxAutoCalibrator->isChecked();
    // Entry 0 of the list is the manual choice, so it becomes -1 and the first driver, entry 1,
    // becomes index 0.
    config.calibratorIndex = ComboBoxCalibrations->currentIndex() - 1;
    // The path is copied into the function, so opening the database does not touch the form's
    // fields, whichever thread calls it.
    config.openDatabase = [file = PathOption] {
        return createKalibDatabase(TSqlServerSettings::read(file));
    };
    LastUpdate = QDateTime::currentDateTime();
    SetStatusText(2, tr("Время юстировки: 00:00:00"));
    // The old rows go before the start, and saving is locked with them until the run delivers new
    // ones.
    m_model->clear();
    ButtonSaveTable->setEnabled(false);
    m_run->start(config);
}

void TFormCAUSB::onTableFilled(const QList<TTable_dado_kalib_consts>& rows)
{
    QString error;
    const std::optional<TORNACAClass> layout = readCalibrationLayout(Path, &error);
    if (!layout) {
        Prompter::instance().error(BenchWindowParts::errorText(error));
        // Only asks the run to stop; the button stays in its running state until onFinished()
        // resets it.
        m_run->stop();
        return;
    }
    QStringList headers;
    for (const QString& caption : layout->FHeaders)
        headers << caption;
    // The headers define the columns, so they must be in the model before the widths are fitted.
    m_model->setHeaders(headers);
    m_model->setRows(rows);
    BenchWindowParts::fitColumns(Table, headers, layout->FHeadersWidth);
    if (!rows.isEmpty())
        Table->selectRow(0);
    ButtonSaveTable->setEnabled(!rows.isEmpty());
}

void TFormCAUSB::onCurrentRow(int index)
{
    BenchWindowParts::followRow(Table, CheckBoxTableWatch->isChecked(), index);
}

void TFormCAUSB::onWriteNumberRequested()
{
    auto* dialog = new TFormWriteNumber(this);
    // Listens to finished, not accepted, so that cancelling also sends an answer, with ok false;
    // the run asked for one and must get it either way.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        TWriteNumberAnswer answer;
        answer.ok = result == QDialog::Accepted;
        if (answer.ok) {
            bool ok = false;
            const int number = dialog->NumberEdit->text().trimmed().toInt(&ok);
            // Text that is no integer gives number 0, and an invalid date gives month 1 and year
            // 1. The year is cut to two digits: 2031 becomes 31.
            answer.NumberDevice = ok ? number : 0;
            const QDate date = dialog->DateEdit->date();
            answer.MonthDevice = date.isValid() ? date.month() : 1;
            answer.YearDevice = date.isValid() ? date.year() % 100 : 1;
            answer.isChangeName = dialog->cbChangeName->isChecked();
            answer.isChargeUSB = dialog->cbChargeUSB->isChecked();
            answer.isClearMemory = dialog->cbClearMemory->isChecked();
            answer.isSyncTime = dialog->cbSyncTime->isChecked();
        }
        m_run->answerWriteNumber(answer);
    });
    DialogParts::openOwned(dialog, WriteNumberCaption);
}

// Handles completed, failed and stopped runs alike up to the reset of the buttons, then leaves at
// the first case that applies: closing, error, stop. Only a completed run reaches the message and
// the follow-up.
void TFormCAUSB::onFinished(const TCalibrationOutcome& outcome)
{
    ForceStartChecked = false;
    if (CheckBoxFlash->isChecked())
        BenchWindowParts::flash(this);
    SetRunState(false);
    // The button stays locked if a hand write is still using the port; onCoefficientWritten() then
    // releases it.
    ButtonCA->setEnabled(!m_write->isRunning());
    ButtonSaveTable->setEnabled(m_model->rowCount() > 0);
    // The operator has already chosen to close, so no error or finish box is raised over a
    // vanishing window.
    if (m_closeAfterStop) {
        QDialog::reject();
        return;
    }
    const QString error = outcome.errorBoxText();
    if (!error.isEmpty()) {
        Prompter::instance().error(error);
        return;
    }
    // A run the operator stopped has not finished the calibration: nothing to announce or to follow.
    if (!outcome.completed)
        return;
    if (CheckBoxCAFinish->isChecked())
        Prompter::instance().inform(finishedText());
    if (CheckBoxAutoStartChecked->isChecked()) {
        // Set before accept(), so the flag is already in place when the accepted signal is
        // handled.
        ForceStartChecked = true;
        accept();
    }
}

// Qt routes Escape and the window's close button here too. During a run the close is postponed:
// the stop is requested, the window stays, and onFinished() completes the closing.
void TFormCAUSB::reject()
{
    if (m_closeAfterStop)
        return; // closes as soon as the run has stopped
    if (isRunning()) {
        // Stopping already: nothing left to ask.
        if (m_running && !Prompter::instance().askYesNo(closeQuestionText()))
            return;
        // Set before stop(), so that onFinished() finds it however soon the run ends.
        m_closeAfterStop = true;
        m_run->stop();
        return;
    }
    m_write->cancel();
    QDialog::reject();
}

// Writing one coefficient by hand ---------------------------------------------------------------------------

void TFormCAUSB::TableColumnDblClick(int row, int column)
{
    // Only columns 4 to 6 hold coefficients, and neither a run nor another hand write may be using
    // the port.
    if (isRunning() || m_write->isRunning() || column < 4 || column > 6 || row < 0 ||
        row >= m_model->rowCount())
        return;
    const TTable_dado_kalib_consts record = m_model->rows().at(row);
    if (record.getCode() == 0)
        return; // the range has no coefficients on the device
    auto* dialog = new TFormAUValue(this);
    dialog->Number = 0;
    dialog->Formats = QStringLiteral("d");
    // The row is remembered by index, so writeCoefficient() checks the range and the running state
    // again when the dialog closes.
    connect(dialog, &QDialog::finished, this, [this, dialog, row, column](int result) {
        if (result != QDialog::Accepted)
            return;
        bool ok = false;
        const int value = dialog->Edit1->text().trimmed().toInt(&ok);
        // Text that is no integer is written as 0.
        writeCoefficient(row, column, ok ? value : 0);
    });
    DialogParts::openOwned(dialog, coefficientCaption(record));
}

// The job carries the three coefficients together: the edited column takes the new value, the
// other two are taken from the row. Editing column 5 thus sends the new zero with the row's
// present minus and plus.
void TFormCAUSB::writeCoefficient(int row, int column, int value)
{
    if (isRunning() || m_write->isRunning() || row < 0 || row >= m_model->rowCount())
        return;
    const TTable_dado_kalib_consts& record = m_model->rows().at(row);
    // Rounds to a whole number with ties going to the even one: 2.5 gives 2 and 3.5 gives 4.
    const auto rounded = [](double v) {
        return double(TTable_dado_kalib_consts::roundHalfEven(v));
    };
    TCoefficientWrite::Job job;
    job.ComPort = currentPort();
    job.Code = record.getCode();
    job.CALM = column == 4 ? value : rounded(record.FMinus_New);
    job.CAL0 = column == 5 ? value : rounded(record.FZero_New);
    job.CALP = column == 6 ? value : rounded(record.FPlus_New);
    // Kept for onCoefficientWritten(), whose signal tells only success and error text; they must
    // be set before the write starts.
    m_pendingRow = row;
    m_pendingColumn = column;
    m_pendingValue = value;
    AddLog(QStringLiteral("Save new measure ADC..."));
    ButtonCA->setEnabled(false);
    m_write->start(job);
}

void TFormCAUSB::onCoefficientWritten(bool ok, const QString& LastErrorDesc)
{
    ButtonCA->setEnabled(true);
    const int row = m_pendingRow;
    // Cleared at once, so a finish without a pending write cannot change a row.
    m_pendingRow = -1;
    if (ok && row >= 0 && row < m_model->rowCount()) {
        // The table is changed only after the write succeeded, so it does not show a value the
        // device refused. A copy is edited and passed to setRow(), which notifies the view.
        TTable_dado_kalib_consts record = m_model->rows().at(row);
        if (m_pendingColumn == 4)
            record.FMinus_New = m_pendingValue;
        else if (m_pendingColumn == 5)
            record.FZero_New = m_pendingValue;
        else
            record.FPlus_New = m_pendingValue;
        m_model->setRow(row, record);
        return;
    }
    // A failure without a description ends silently, leaving the row as it was.
    if (!ok && !LastErrorDesc.isEmpty())
        Prompter::instance().error(tr("Произошла ошибка:%1").arg(QStringLiteral("\r\n") + LastErrorDesc));
}

// Saving the table ------------------------------------------------------------------------------------------

bool TFormCAUSB::saveTableTo(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an earlier table intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray csv = m_model->toCsv();
    // A short write counts as a failure and skips the commit; the file object then discards the
    // temporary data on destruction.
    if (file.write(csv) != csv.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool TFormCAUSB::saveTable()
{
    // The time is written with hyphens because Windows does not allow a colon in file names.
    const QString name =
        QStringLiteral("Юстировка %1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")));
    const QString folder = m_tableFolder.isEmpty() ? TDataPaths().outputFolder() : m_tableFolder;
    QString path = Prompter::instance().chooseSaveFile(tr("Сохранить таблицу"), QDir(folder).filePath(name),
                                                       tr("Файлы CSV (*.csv)"));
    if (path.isEmpty())
        return false;
    // "table" becomes "table.csv", while a name with its own extension, such as "table.txt", is
    // kept.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    QString error;
    if (!saveTableTo(path, &error)) {
        Prompter::instance().error(
            tr("Не удалось сохранить таблицу:\r\n%1\r\n%2").arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    // Remembered only after a successful save; it is offered next time and stored under
    // PathSaveTable when the form is destroyed.
    m_tableFolder = QFileInfo(path).absolutePath();
    AddLog(QStringLiteral("Table saved: ") + QDir::toNativeSeparators(path));
    return true;
}
