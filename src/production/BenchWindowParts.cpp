/*
 * Builds and drives the widgets that bench windows share. buildBody lays out the table, log and
 * status bar under a window's tabs, while SettingsTab::build and buildViewTab make two of the tab
 * pages. Port state goes one way: the detection box, the refresh button and PortWatcher call the
 * window's refreshed() callback, and refreshPortLabel then works out the port through currentPort
 * and refills the list through fillPorts. Stored values come in through bindPortAndLog and should
 * be loaded before showPort, which puts the stored port into the list. SettingsTab's other methods
 * use the widgets directly, so build has to run first.
 */
#include "BenchWindowParts.h"

#include "AppIcons.h"
#include "DialogParts.h"
#include "InstrumentDrivers.h"
#include "MemoLog.h"
#include "PortWatcher.h"
#include "SettingsStorage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace BenchWindowParts {

namespace {

// Widths in pixels, by panel index. buildBody reads one for each entry of StatusPanels, so both
// arrays must keep the same length.
constexpr std::array<int, 6> kPanelWidths{130, 130, 220, 150, 180, 180};
constexpr int kHeaderHeight = 34;
constexpr int kRowHeight = 22;
constexpr int kPlainColumns = 2; // the channel and range columns

} // namespace

// The state is set before a caller can connect to toggled, so the initial value runs no handler.
QCheckBox* checkBox(const QString& text, const QString& name, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

// The reason "no answer" gives the heading with its colon, a line break, then "no answer!"; the
// exclamation mark belongs to the translated pattern, not to the reason.
QString errorText(const QString& reason)
{
    return QCoreApplication::translate("BenchWindowParts", "Произошла ошибка:%1!")
        .arg(QStringLiteral("\r\n") + reason);
}

// The table ------------------------------------------------------------------------------------------------

TableDelegate::TableDelegate(int groupStartRole, int unavailableRole, int markColumn, QObject* parent)
    : QStyledItemDelegate(parent), m_groupStartRole(groupStartRole), m_unavailableRole(unavailableRole),
      m_markColumn(markColumn)
{
}

// Works in three layers whose order matters: the background fill, the standard cell painting from
// the adjusted copy opt, then the group line on top. The fills and the selection test read the
// untouched option, because opt may have lost its selected state by then.
void TableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    // Clearing the state alone is not enough in these columns: the fill has to cover the selection
    // colour the view has already laid down.
    if (index.column() < kPlainColumns) {
        // The view has painted the selected row's panel under every cell already.
        opt.state &= ~QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
    } else if (m_unavailableRole != 0 && index.data(m_unavailableRole).toBool() &&
               !(option.state & QStyle::State_Selected)) {
        // Shading is skipped on a selected row so that the selection stays visible. Role 0 is
        // Qt::DisplayRole, which is why 0 can stand for "no such role": without that test the
        // cell's text would be read as a flag.
        painter->fillRect(option.rect, option.palette.brush(QPalette::Midlight));
    }
    // Without this the current cell would get a focus frame of its own, although selection works
    // by whole rows.
    opt.state &= ~QStyle::State_HasFocus;
    // The mark keeps its colour on a selected row.
    if (index.column() == m_markColumn) {
        // Styles draw the text of a selected cell with HighlightedText and not with the model's
        // foreground colour, so that colour is copied there. A markColumn of -1 matches no valid
        // index, so this step is then skipped.
        const QVariant colour = index.data(Qt::ForegroundRole);
        if (colour.isValid())
            opt.palette.setColor(QPalette::HighlightedText, colour.value<QColor>());
    }
    QStyledItemDelegate::paint(painter, opt, index);
    // Drawn last so that the cell's own content cannot cover it. Each cell draws only its own
    // stretch, so the line crosses the whole row only if the model answers this role in all its
    // columns. The painter is shared between cells, hence the save and restore of the pen.
    if (index.data(m_groupStartRole).toBool()) {
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1));
        painter->drawLine(option.rect.topLeft(), option.rect.topRight());
        painter->restore();
    }
}

// The widgets and the timer become children of window, which deletes them. The model is only
// referenced: it keeps its owner and must be kept alive by it. The window must not have a layout
// yet, since one is installed here.
Body buildBody(QDialog* window, QWidget* tabs, QAbstractItemModel* model, QStyledItemDelegate* delegate)
{
    Body body;
    QTableView* table = body.table = new QTableView(window);
    table->setObjectName(QStringLiteral("Table"));
    table->setModel(model);
    // setItemDelegate does not take ownership, so the parent link is what ties the delegate's
    // lifetime to the table.
    delegate->setParent(table);
    table->setItemDelegate(delegate);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setShowGrid(true);
    table->verticalHeader()->hide();
    // Fixed mode keeps the rows at the default height instead of letting users drag them or
    // contents resize them.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(kHeaderHeight);
    header->setHighlightSections(false);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);

    body.log = new TMemoLog(window);
    body.log->setObjectName(QStringLiteral("MemoLog"));
    body.log->setReadOnly(true);
    body.log->hide();

    auto* splitter = new QSplitter(Qt::Vertical, window);
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->addWidget(table);
    splitter->addWidget(body.log);
    // With the log shown, extra height is shared three to one in the table's favour; while it is
    // hidden the table has the whole splitter.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto* statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("StatusBar1"));
    statusBar->setSizeGripEnabled(true);
    for (int i = 0; i < int(body.panels.size()); ++i) {
        auto* panel = new QLabel(statusBar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFixedWidth(kPanelWidths[size_t(i)]);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        statusBar->addWidget(panel);
        body.panels[size_t(i)] = panel;
    }

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(tabs);
    layout->addWidget(splitter, 1);
    layout->addWidget(statusBar);

    // Only the interval is set; the window connects timeout and starts the timer itself.
    body.timer = new QTimer(window);
    body.timer->setObjectName(QStringLiteral("Timer1"));
    body.timer->setInterval(1000);
    return body;
}

// The caption is measured in the header's own font, which buildBody made bold. With a caption 50
// pixels wide and a header margin of 4, padding is 2 * 4 + 2 = 10 and the least width 60: a stored
// 45 becomes 60, a stored 90 stays. A column without a stored width counts as 0 and gets its least
// width.
void fitColumns(QTableView* table, const QStringList& headers, const QList<int>& widths)
{
    QHeaderView* header = table->horizontalHeader();
    // Puts all sections back to Interactive first: a column left stretching by an earlier call
    // would take its width from the header and not from setColumnWidth.
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics(header->font());
    const int padding = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
    for (int i = 0; i < headers.size(); ++i) {
        const int stored = i < widths.size() ? widths.at(i) : 0;
        const int least = metrics.horizontalAdvance(headers.at(i)) + padding;
        table->setColumnWidth(i, qMax(stored, least));
    }
    // The column before the last one takes what the others leave.
    if (headers.size() >= 2)
        header->setSectionResizeMode(int(headers.size()) - 2, QHeaderView::Stretch);
}

void followRow(QTableView* table, bool follow, int index)
{
    // The row is checked against the model as it is now, so an index from a longer table is
    // ignored: with 10 rows, 0 to 9 pass.
    if (!follow || index < 0 || index >= table->model()->rowCount())
        return;
    table->selectRow(index);
    table->scrollTo(table->model()->index(index, 0));
}

// The status bar and the run button ------------------------------------------------------------------------

void setStatusText(const StatusPanels& panels, int index, const QString& text, const QString& hintFormat)
{
    // The labels are dereferenced after this check, so panels must be the array buildBody filled;
    // a default Body holds null pointers.
    if (index < 0 || index >= int(panels.size()))
        return;
    QLabel* panel = panels[size_t(index)];
    panel->setText(text);
    // Panel 0 acts as a link. Text made of spaces alone counts as blank, which removes both the
    // hint and the hand cursor.
    if (index == 0) {
        const bool blank = text.trimmed().isEmpty();
        panel->setToolTip(blank ? QString() : hintFormat.arg(text));
        panel->setCursor(blank ? Qt::ArrowCursor : Qt::PointingHandCursor);
    } else {
        panel->setToolTip(text);
    }
}

// An index outside the panels gives an empty text, which a caller cannot tell from a panel that is
// blank.
QString panelText(const StatusPanels& panels, int index)
{
    if (index < 0 || index >= int(panels.size()))
        return QString();
    return panels[size_t(index)]->text();
}

QString elapsedText(const QDateTime& since)
{
    // A clock set back during a run would make the difference negative, so it is held at 0. The
    // remainder by 86400000, the milliseconds of a day, makes 25 hours show as "01:00:00" and
    // keeps the value within int.
    const qint64 elapsed = qMax<qint64>(0, since.msecsTo(QDateTime::currentDateTime()));
    return QTime(0, 0).addMSecs(int(elapsed % 86400000)).toString(QStringLiteral("hh:mm:ss"));
}

void setRunButton(QPushButton* button, bool running, const QString& startText, const QString& stopText)
{
    button->setText(running ? stopText : startText);
    button->setIcon(AppIcons::recordButtonIcon(running ? 10 : 9));
    // The tag is a dynamic property, so code holding only the button can read the state back from
    // it.
    button->setProperty("tag", running ? 1 : 0);
}

void flash(QWidget* window)
{
    // A duration of 0 keeps the alert going until the window becomes active; a window that is
    // already active gets none.
    QApplication::alert(window->parentWidget() ? window->parentWidget()->window() : window, 0);
}

// "Настройки" ----------------------------------------------------------------------------------------------

void SettingsTab::build(QWidget* window, const QString& calibratorLabel,
                        const std::function<void()>& refreshed)
{
    // Widgets are children of page, so they live as long as it does. The port list is left empty
    // and refreshed() is not called here: the window has to ask for the first fill, for instance
    // through showPort.
    page = new QWidget(window);
    page->setObjectName(QStringLiteral("TabSheetSettings"));

    autoCom =
        checkBox(QCoreApplication::translate("BenchWindowParts", "Автоматические определение Com-порта"),
                 QStringLiteral("CheckBoxAutoCom"), true, page);
    portsLabel = new QLabel(QCoreApplication::translate("BenchWindowParts", "Подключаться через:"), page);
    portsLabel->setObjectName(QStringLiteral("LabelComs"));
    ports = new QComboBox(page);
    ports->setObjectName(QStringLiteral("ComboBoxComs"));
    // Editable so that a port missing from the list can be typed; NoInsert stops Enter from adding
    // the typed text as an item, which would make the list differ from the ports present.
    ports->setEditable(true);
    ports->setInsertPolicy(QComboBox::NoInsert);
    ports->setMinimumWidth(160);
    refresh = DialogParts::button(QCoreApplication::translate("BenchWindowParts", "Обновить"),
                                  QStringLiteral("ButtonRefresh"), page);
    refresh->setToolTip(
        QCoreApplication::translate("BenchWindowParts", "Повторить попытку определения Com-порта"));
    portPanel = new QWidget(page);
    portPanel->setObjectName(QStringLiteral("PanelComPort"));
    portName = new QLabel(portPanel);
    portName->setObjectName(QStringLiteral("LabelComPortName"));
    auto* portPanelLayout = new QHBoxLayout(portPanel);
    portPanelLayout->setContentsMargins(0, 0, 0, 0);
    portPanelLayout->addWidget(portName);

    autoCalibrator =
        checkBox(QCoreApplication::translate("BenchWindowParts", "Автоматические определение калибратора"),
                 QStringLiteral("CheckBoxAutoCalibrator"), true, page);
    calibratorsLabel = new QLabel(calibratorLabel, page);
    calibratorsLabel->setObjectName(QStringLiteral("LabelCalibrations"));
    calibrators = new QComboBox(page);
    calibrators->setObjectName(QStringLiteral("ComboBoxCalibrations"));
    calibrators->setMinimumWidth(200);
    // Gives the list a valid choice until setDrivers replaces its contents.
    calibrators->addItem(QCoreApplication::translate("InstrumentDrivers", kManualCalibratorText));
    options = DialogParts::button(QCoreApplication::translate("BenchWindowParts", "Опции"),
                                  QStringLiteral("ButtonOptions"), page);

    auto* portRow = new QHBoxLayout;
    portRow->addWidget(portsLabel);
    portRow->addWidget(ports);
    portRow->addWidget(refresh);
    portRow->addStretch(1);
    auto* portColumn = new QVBoxLayout;
    portColumn->addWidget(autoCom);
    portColumn->addLayout(portRow);
    portColumn->addWidget(portPanel);
    portColumn->addStretch(1);
    auto* calibratorRow = new QHBoxLayout;
    calibratorRow->addWidget(calibratorsLabel);
    calibratorRow->addWidget(calibrators);
    calibratorRow->addStretch(1);
    auto* calibratorColumn = new QVBoxLayout;
    calibratorColumn->addWidget(autoCalibrator);
    calibratorColumn->addLayout(calibratorRow);
    calibratorColumn->addStretch(1);
    // The stretch ends the column, so a widget meant to sit right under the button must be
    // inserted before it; addWidget would put it below the stretch.
    optionsColumn = new QVBoxLayout;
    optionsColumn->addWidget(options);
    optionsColumn->addStretch(1);

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(portColumn);
    layout->addSpacing(16);
    layout->addLayout(calibratorColumn);
    layout->addStretch(1);
    layout->addLayout(optionsColumn);

    // window is the context object of these connections, so they end when it is destroyed. Each
    // lambda holds its own copy of refreshed, but whatever that function captures must live as
    // long as window.
    QObject::connect(autoCom, &QCheckBox::toggled, window, [refreshed] { refreshed(); });
    QObject::connect(refresh, &QPushButton::clicked, window, [refreshed] {
        // The rescan comes first so that refreshed() reads the state after it. If the rescan emits
        // portsChanged, refreshed() runs for that as well, so it must tolerate repeated calls.
        PortWatcher::instance()->rescan();
        refreshed();
    });
    QObject::connect(PortWatcher::instance(), &PortWatcher::portsChanged, window,
                     [refreshed] { refreshed(); });
}

// Asks for the state anew on each call, so the answer can change when a port appears or goes. An
// empty result means no port.
QString SettingsTab::currentPort(const QString& lent) const
{
    if (!autoCom->isChecked())
        return ports->currentText().trimmed();
    PortWatcher* watcher = PortWatcher::instance();
    if (!lent.isEmpty()) {
        // A slash marks a path: "/dev/pts/3" is looked up in the file system, while "COM5" must be
        // among the watcher's names. A lent port that is gone falls through to the detected one.
        const bool present =
            lent.contains(QLatin1Char('/')) ? QFileInfo::exists(lent) : watcher->names().contains(lent);
        if (present)
            return lent;
    }
    return watcher->detectedPort();
}

void SettingsTab::refreshPortLabel(const QString& lent)
{
    const bool autoDetect = autoCom->isChecked();
    portsLabel->setEnabled(!autoDetect);
    ports->setEnabled(!autoDetect);
    portPanel->setVisible(autoDetect);
    if (autoDetect) {
        const QString port = currentPort(lent);
        portName->setText(
            port.isEmpty()
                ? QCoreApplication::translate("BenchWindowParts", "Не удалось определить Com-порт!")
                : QCoreApplication::translate("BenchWindowParts", "Текущий Com-порт: %1").arg(port));
    } else {
        portName->clear();
    }
    // Runs in both modes, so the disabled list is already current when automatic detection is
    // switched off.
    fillPorts();
}

void SettingsTab::fillPorts()
{
    const QStringList names = PortWatcher::instance()->names();
    QStringList current;
    for (int i = 0; i < ports->count(); ++i)
        current << ports->itemText(i);
    // A port chosen or typed by hand stays as it is; the list only changes under it.
    const QString text = ports->currentText();
    // An unchanged list is left alone. Otherwise clear() drops the edit text and the first item
    // added becomes current, which is why text was saved above. The blocker hides these passing
    // states from listeners and ends with this block, so the selection below does emit signals.
    if (current != names) {
        const QSignalBlocker block(ports);
        ports->clear();
        ports->addItems(names);
    }
    // With the ports COM3 and COM5, a saved "COM5" gives 1 and is selected again after the refill
    // put 0 in place; a saved "COM9" gives -1 and goes back as typed text.
    const int index = names.indexOf(text);
    if (index >= 0) {
        if (ports->currentIndex() != index)
            ports->setCurrentIndex(index);
    } else if (!text.isEmpty()) {
        if (ports->currentText() != text) {
            // The index is reset before the text is written, because dropping the current item
            // also clears the edit line.
            ports->setCurrentIndex(-1);
            ports->setEditText(text);
        }
    } else {
        // With nothing chosen or typed the first port is taken, or no item when there are no
        // ports.
        ports->setCurrentIndex(names.isEmpty() ? -1 : 0);
    }
}

void SettingsTab::showPort(const QString& lent, QString* storedPort)
{
    // The port the main window lent is the one to use; a port chosen by hand otherwise.
    if (!lent.isEmpty())
        *storedPort = lent;
    // The text goes in before the refresh, since fillPorts keeps whatever the edit line holds at
    // that moment.
    ports->setEditText(*storedPort);
    refreshPortLabel(lent);
}

void SettingsTab::setDrivers(const TInstrumentDrivers& drivers)
{
    // Lasts to the end of the method, so the final setCurrentIndex is silent too. An earlier
    // choice is dropped, and a window that reacts to the choice must update itself after this
    // call.
    const QSignalBlocker block(calibrators);
    calibrators->clear();
    calibrators->addItems(drivers.choiceList());
    calibrators->setCurrentIndex(0);
}

void SettingsTab::setRunning(bool running)
{
    for (QWidget* w : std::initializer_list<QWidget*>{refresh, autoCom, autoCalibrator, options})
        w->setEnabled(!running);
    // Locking leaves the check boxes' values alone, so when the run ends the calibrator list
    // returns to what automatic detection allows.
    updateCalibratorChoice(running);
}

void SettingsTab::updateCalibratorChoice(bool running)
{
    const bool choose = !running && !autoCalibrator->isChecked();
    calibrators->setEnabled(choose);
    calibratorsLabel->setEnabled(choose);
}

// "Вид" and the stored entries -----------------------------------------------------------------------------

ViewTab buildViewTab(QWidget* parent, const QString& finishText, const QString& finishName)
{
    // The log box starts unchecked to match the log buildBody hides; the other three start
    // checked.
    ViewTab tab;
    tab.page = new QWidget(parent);
    tab.page->setObjectName(QStringLiteral("TabSheetView"));
    tab.log = checkBox(QCoreApplication::translate("BenchWindowParts", "Окно отладки"),
                       QStringLiteral("CheckBoxLog"), false, tab.page);
    tab.tableWatch = checkBox(QCoreApplication::translate("BenchWindowParts", "Слежение за таблицей"),
                              QStringLiteral("CheckBoxTableWatch"), true, tab.page);
    tab.finish = checkBox(finishText, finishName, true, tab.page);
    tab.flash =
        checkBox(QCoreApplication::translate("BenchWindowParts", "Мигание окна рамки после завершения"),
                 QStringLiteral("CheckBoxFlash"), true, tab.page);
    auto* layout = new QGridLayout(tab.page);
    layout->addWidget(tab.log, 0, 0);
    layout->addWidget(tab.tableWatch, 1, 0);
    layout->addWidget(tab.finish, 0, 1);
    layout->addWidget(tab.flash, 1, 1);
    // The empty third column and row take the spare space and keep the boxes together in the top
    // left corner.
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(2, 1);
    return tab;
}

// The closures hold the bare pointers, so the widgets and the string must outlive any load or save
// of storage.
void bindPortAndLog(TFormStorage& storage, QComboBox* ports, QString* storedPort, QCheckBox* logBox)
{
    // Loading writes the value to both places: the list shows it at once, and storedPort keeps it
    // for showPort, which a lent port may then override.
    storage.addValue(
        QStringLiteral("ComboBoxComs.Text"), [ports] { return ports->currentText(); },
        [ports, storedPort](const QString& value) {
            *storedPort = value;
            ports->setEditText(value);
        });
    // The log is shown exactly when "Окно отладки" is checked; a hidden window reports its children
    // hidden, so the box tells.
    storage.addValue(
        QStringLiteral("MemoLog.Visible"), [logBox] { return TIniSettings::boolText(logBox->isChecked()); },
        [logBox](const QString& value) {
            // A stored text that is not a boolean leaves the box as it is. setChecked emits
            // toggled only on a change, so a value equal to the current state runs no handler.
            logBox->setChecked(TIniSettings::parseBool(value).value_or(logBox->isChecked()));
        });
}

} // namespace BenchWindowParts
