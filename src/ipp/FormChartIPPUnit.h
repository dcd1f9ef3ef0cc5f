#pragma once
// "График ИПП": the decay of the polarisation potential after the switch-off of one IPP cycle, its
// approximation, the six time-point values, the RMS deviation of the approximation and the export of the
// cycle as CSV and of the chart as PNG. The opener sets ModeIPP and calls open(); the window draws one
// snapshot of the model when it is first shown.
//
// Zoom and scrolling: the mouse wheel zooms the time axis around the cursor and a rubber band drawn
// with the left button zooms to its span (the right button steps back out). While zoomed the scroll bar
// pans the visible span; it counts samples (one step 300 samples = 120 ms, one page 3000 = 1.2 s) and is
// disabled while the whole series is visible. The thinned measured series is thinned again for the
// visible span, so zooming in shows the samples themselves.
//
// Settings: window placement and the two check boxes (arrChecked) in "FormChartIPP.ini", written
// whenever the window closes; the check boxes' choice is applied to the series when they are built.

#include "ChartIPPView.h"
#include "FormStorage.h"

#include <QDialog>
#include <QList>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;

QT_BEGIN_NAMESPACE
class QChartView;
QT_END_NAMESPACE

// Q_OBJECT for its own meta-object: qobject_cast and findChild must tell it from other dialogs.
class TFormChartIPP : public QDialog
{
    Q_OBJECT
public:
    explicit TFormChartIPP(QWidget* parent = nullptr);
    ~TFormChartIPP() override;

    // The cycle to draw, set by the opener before open(); the window reads one snapshot of it.
    std::shared_ptr<TModeIPP> ModeIPP;

    // The six time-point panels: name "Uпп[<time point>]" and value.
    QList<QLabel*> upp_name;
    QList<QLabel*> upp_value;
    // Whether the measured series (0) and the approximation (1) are shown.
    std::array<bool, 2> arrChecked{true, true};

    QChartView* Chart1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QCheckBox* CBU = nullptr;             // tag 0: the measured series
    QCheckBox* CBApproximation = nullptr; // tag 1: the approximation
    QLabel* LabelRms = nullptr;           // the RMS deviation under the chart
    QPushButton* ButtonSaveCsv = nullptr;
    QPushButton* ButtonSavePng = nullptr;

    // Builds the panels and the chart from a snapshot of ModeIPP (done once on the first show). A build
    // error is reported after the window is up: "Произошла ошибка!\r\n(<message>)" with the error icon.
    void BuildChart();
    // The series and axes as built (null members before BuildChart).
    const ChartIPPView::Parts& parts() const { return m_parts; }
    const ChartIPPLogic::ChartData& chartData() const { return m_chart; }

    // The export buttons: ask for a file through the prompter and write it on a pool thread (the buttons
    // are disabled meanwhile); a failure is reported through the prompter with the error icon.
    void SaveCsv();
    void SavePng();
    // A file is being written.
    bool isSaving() const;

    // Shows the x range [min, max] (clamped to the series), as the wheel and the scroll bar do.
    void ZoomTo(double min, double max);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CheckBoxClick(int tag, bool checked);
    void onRangeChanged(double min, double max);
    void onScroll(int value);
    void redrawMeasured(double min, double max);
    void reportError(const QString& message);
    QString chooseFile(const QString& caption, const QString& filter, const QString& suffix);
    // write() runs on a pool thread and returns the error text, empty on success.
    void writeInBackground(std::function<QString()> write);
    void saveFinished(const QString& error);

    TFormStorage m_storage;
    TModeIPPData m_data;
    ChartIPPLogic::ChartData m_chart;
    ChartIPPView::Parts m_parts;
    double m_fullMin = 0;
    double m_fullMax = 0;
    bool m_built = false;
    bool m_panning = false;
};
