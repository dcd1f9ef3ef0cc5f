#pragma once
// What the bench windows ("Юстировка" and the check windows) share: the results table with its delegate,
// the log under it and the status bar of six panels; the "Настройки" tab with the port and the calibrator
// choice and the options button; the "Вид" tab; the run button's two states; the stored entries both
// keep. Each window lays its own tabs and runs over these.

#include "FormStorage.h"

#include <QCheckBox>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

#include <array>
#include <functional>
#include <utility>

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QDateTime;
class QDialog;
class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class QVBoxLayout;
class QWidget;
struct TInstrumentDrivers;
class TMemoLog;

namespace BenchWindowParts {

using StatusPanels = std::array<QLabel*, 6>;

QCheckBox* checkBox(const QString& text, const QString& name, bool checked, QWidget* parent);

// "Произошла ошибка:" with the reason on the next line and "!" after it.
QString errorText(const QString& reason);

// Draws the results table: a line above the first row of a group (the model's groupStartRole), columns 0
// and 1 never drawn selected, and, where the model has them, the points shaded from column 2 on that the
// calibrator cannot produce (unavailableRole) and a mark column that keeps its colour on a selected row.
class TableDelegate : public QStyledItemDelegate
{
public:
    // unavailableRole 0: no shading; markColumn -1: no mark column.
    TableDelegate(int groupStartRole, int unavailableRole, int markColumn, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    int m_groupStartRole;
    int m_unavailableRole;
    int m_markColumn;
};

// Everything under the tabs: the table over the log (hidden until "Окно отладки" asks for it), the
// status bar, and the one-second timer (stopped) that refreshes the port state.
struct Body
{
    QTableView* table = nullptr;
    TMemoLog* log = nullptr;
    StatusPanels panels{};
    QTimer* timer = nullptr;
};
// Lays out the window: tabs over the body. The delegate goes to the table, which shows model.
Body buildBody(QDialog* window, QWidget* tabs, QAbstractItemModel* model, QStyledItemDelegate* delegate);

// Column widths: the stored width of each column, at least its caption's; the column before the last
// takes what the others leave.
void fitColumns(QTableView* table, const QStringList& headers, const QList<int>& widths);
// With "Слежение за таблицей" (follow) the row a run works on is selected and scrolled to.
void followRow(QTableView* table, bool follow, int index);

// A status bar panel's text; an index outside the panels is ignored. The hint shows the text; panel 0's
// hint is hintFormat with the text for %1 and the cursor a hand while it holds text.
void setStatusText(const StatusPanels& panels, int index, const QString& text, const QString& hintFormat);
QString panelText(const StatusPanels& panels, int index);
// The time since `since` as "hh:mm:ss", within a day.
QString elapsedText(const QDateTime& since);

// The run button: its text, icon and tag (0 stopped, 1 running).
void setRunButton(QPushButton* button, bool running, const QString& startText, const QString& stopText);
// The window's frame flashes in the task bar (the owner's when there is one).
void flash(QWidget* window);

// "Настройки": the port (automatic detection, the list, "Обновить" and the detected port's label), the
// calibrator (automatic detection and the list headed by the manual choice) and "Опции".
class SettingsTab
{
public:
    // The page with its widgets; the port state follows the automatic detection box, "Обновить" and the
    // ports present as long as `window` lives. refreshed() runs after each of these.
    void build(QWidget* window, const QString& calibratorLabel, const std::function<void()>& refreshed);

    QWidget* page = nullptr;
    QCheckBox* autoCom = nullptr;
    QLabel* portsLabel = nullptr;
    QComboBox* ports = nullptr;
    QPushButton* refresh = nullptr;
    QWidget* portPanel = nullptr;
    QLabel* portName = nullptr;
    QCheckBox* autoCalibrator = nullptr;
    QLabel* calibratorsLabel = nullptr;
    QComboBox* calibrators = nullptr;
    QPushButton* options = nullptr;
    QVBoxLayout* optionsColumn = nullptr; // "Опции" and what a window adds under it

    // The port a run uses now: the list's text without automatic detection; with it the lent port while
    // it is there (a pseudo-terminal by its path, the emulator by its name), else the device found by its
    // USB identity.
    QString currentPort(const QString& lent) const;
    // The port label and list as the automatic detection box says, the list refilled from the ports.
    void refreshPortLabel(const QString& lent);
    // The list refilled from the ports present; a port chosen or typed by hand stays.
    void fillPorts();
    // The first show: the lent port replaces the stored one in the list.
    void showPort(const QString& lent, QString* storedPort);
    // The calibrator list after the drivers were loaded: the manual choice and the drivers, the first
    // chosen, with no signal.
    void setDrivers(const TInstrumentDrivers& drivers);
    // The controls a run locks, and the calibrator choice.
    void setRunning(bool running);
    // The calibrator list and its label: enabled while no run is on and automatic detection is off.
    void updateCalibratorChoice(bool running);
};

// "Вид": "Окно отладки", "Слежение за таблицей", the finish message box and "Мигание окна рамки после
// завершения".
struct ViewTab
{
    QWidget* page = nullptr;
    QCheckBox* log = nullptr;
    QCheckBox* tableWatch = nullptr;
    QCheckBox* finish = nullptr;
    QCheckBox* flash = nullptr;
};
ViewTab buildViewTab(QWidget* parent, const QString& finishText, const QString& finishName);

// The stored entries both windows keep: the port list's text (storedPort takes it until the first show)
// and the log's visibility as the "Окно отладки" box says.
void bindPortAndLog(TFormStorage& storage, QComboBox* ports, QString* storedPort, QCheckBox* logBox);

// Stores the integer fields of settings under their names; a stored text that is no integer leaves the
// field as it is.
template <class Settings, size_t N>
void bindIntegers(TFormStorage& storage, Settings* settings,
                  const std::pair<const char*, int Settings::*> (&values)[N])
{
    for (const auto& [name, field] : values) {
        storage.addValue(
            QLatin1String(name), [settings, field = field] { return QString::number(settings->*field); },
            [settings, field = field](const QString& value) {
                bool ok = false;
                const int number = value.trimmed().toInt(&ok);
                if (ok)
                    settings->*field = number;
            });
    }
}

// "Выбрать все": every box and every entry of the checked map as the box says.
template <class Boxes, class Map> void checkAll(const Boxes& boxes, Map& checkedMap, bool checked)
{
    for (QCheckBox* box : boxes)
        box->setChecked(checked);
    for (auto it = checkedMap.begin(); it != checkedMap.end(); ++it)
        it.value() = checked;
}

} // namespace BenchWindowParts
