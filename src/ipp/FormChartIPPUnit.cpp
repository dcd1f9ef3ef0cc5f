/*
 * Shows one recorded cycle as a chart with zoom, panning and export to CSV or PNG. The dialog is
 * assembled empty; the first show takes a snapshot of the data, and all later drawing and the CSV
 * export use that snapshot. The chart's X axis holds the visible span: wheel, rubber band and
 * scroll bar only change its range, and the range-changed handler then updates ticks, drawn points
 * and scroll bar. Files are written on a pool thread, and the result comes back to the GUI thread
 * through the event queue.
 */
#include "FormChartIPPUnit.h"
#include "DialogParts.h"

#include "Prompter.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

const QString kName = QStringLiteral("FormChartIPP");

// The scroll bar counts samples.
constexpr int kScrollSingleStep = 300;
constexpr int kScrollPageStep = 3000;
// The narrowest span the wheel zooms to, in ms (ten samples).
constexpr double kNarrowestSpan = 10 / ChartIPPLogic::SamplesPerMs;

QString storedBool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

} // namespace

// Creates the widgets only. ModeIPP is read at the first show, so it has to be set between
// construction and show().
TFormChartIPP::TFormChartIPP(QWidget* parent) : QDialog(parent), m_storage(this, kName)
{
    setObjectName(kName);
    setWindowTitle(tr("График ИПП"));
    // The dialog deletes itself when closed, so whatever may outlive it must hold a guarded
    // pointer, as writeInBackground does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);

    auto* panels = new QHBoxLayout;
    for (int i = 0; i < ChartIPPLogic::PanelCount; ++i) {
        auto* panel = new QFrame(this);
        panel->setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(panel);
        auto* name = new QLabel(tr("Uпп[200]"), panel);
        name->setObjectName(QStringLiteral("upp_name%1").arg(i));
        name->setAlignment(Qt::AlignCenter);
        auto* value = new QLabel(QStringLiteral("-"), panel);
        value->setObjectName(QStringLiteral("upp_value%1").arg(i));
        value->setAlignment(Qt::AlignCenter);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        column->addWidget(name);
        column->addWidget(value);
        panels->addWidget(panel);
        upp_name.append(name);
        upp_value.append(value);
    }

    Chart1 = new QChartView(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->setRubberBand(QChartView::HorizontalRubberBand);
    Chart1->setMinimumSize(400, 250);
    // A graphics view gets its wheel events on the viewport, so a filter on Chart1 itself would
    // miss them.
    Chart1->viewport()->installEventFilter(this);

    ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setSingleStep(kScrollSingleStep);
    ScrollBar1->setPageStep(kScrollPageStep);
    ScrollBar1->setRange(0, 0);
    ScrollBar1->setEnabled(false);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int value) { onScroll(value); });

    LabelRms = new QLabel(this);
    LabelRms->setObjectName(QStringLiteral("LabelRms"));
    LabelRms->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* left = new QVBoxLayout;
    left->addWidget(Chart1, 1);
    left->addWidget(ScrollBar1);
    left->addWidget(LabelRms);

    CBU = new QCheckBox(tr("U, В"), this);
    CBU->setObjectName(QStringLiteral("CBU"));
    CBU->setProperty("tag", 0);
    CBU->setStyleSheet(QStringLiteral("QCheckBox { color: blue; }"));
    CBApproximation = new QCheckBox(tr("Аппроксимация"), this);
    CBApproximation->setObjectName(QStringLiteral("CBApproximation"));
    CBApproximation->setProperty("tag", 1);
    CBApproximation->setStyleSheet(QStringLiteral("QCheckBox { color: red; }"));
    // The tag is the index into arrChecked. The box is checked before connecting, so this initial
    // state doesn't run CheckBoxClick. Both boxes stay hidden until BuildChart has a series for
    // them.
    for (QCheckBox* box : {CBU, CBApproximation}) {
        box->setChecked(true);
        box->setVisible(false);
        const int tag = box->property("tag").toInt();
        connect(box, &QCheckBox::toggled, this, [this, tag](bool checked) { CheckBoxClick(tag, checked); });
    }

    ButtonSaveCsv = new QPushButton(tr("Сохранить CSV..."), this);
    ButtonSaveCsv->setObjectName(QStringLiteral("ButtonSaveCsv"));
    // Without this a focused button would take Enter as a click, and the key would not reach
    // keyPressEvent, where it closes the dialog.
    ButtonSaveCsv->setAutoDefault(false);
    connect(ButtonSaveCsv, &QPushButton::clicked, this, &TFormChartIPP::SaveCsv);
    ButtonSavePng = new QPushButton(tr("Сохранить PNG..."), this);
    ButtonSavePng->setObjectName(QStringLiteral("ButtonSavePng"));
    ButtonSavePng->setAutoDefault(false);
    connect(ButtonSavePng, &QPushButton::clicked, this, &TFormChartIPP::SavePng);

    auto* right = new QVBoxLayout;
    right->addWidget(CBU);
    right->addWidget(CBApproximation);
    right->addStretch(1);
    right->addWidget(ButtonSaveCsv);
    right->addWidget(ButtonSavePng);

    auto* middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addLayout(right);

    auto* main = new QVBoxLayout(this);
    main->addLayout(panels);
    main->addLayout(middle, 1);
    resize(1000, 650);

    // The setters change arrChecked only; BuildChart later carries the values to the boxes and
    // series. Text that parseBool can't read leaves the current value.
    for (int tag = 0; tag < 2; ++tag) {
        m_storage.addValue(
            tag == 0 ? QStringLiteral("CBU.Checked") : QStringLiteral("CBApproximation.Checked"),
            [this, tag] { return storedBool(arrChecked[tag]); },
            [this, tag](const QString& text) {
                if (const auto value = TIniSettings::parseBool(text))
                    arrChecked[tag] = *value;
            });
    }
    m_storage.restore();
}

TFormChartIPP::~TFormChartIPP() = default;

// A show event can come more than once in a window's life; m_built limits the building to the
// first.
void TFormChartIPP::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_built)
        BuildChart();
}

void TFormChartIPP::BuildChart()
{
    // Set before the work starts, so a failed build is reported once and not repeated at the next
    // show.
    m_built = true;
    QString failure;
    try {
        // The copy keeps the chart and a later CSV export on the same data. Without a ModeIPP the
        // dialog works on empty data.
        m_data = ModeIPP ? ModeIPP->snapshot() : TModeIPPData();
        for (int i = 0; i < ChartIPPLogic::PanelCount; ++i) {
            upp_name[i]->setText(ChartIPPLogic::panelName(m_data, i));
            upp_value[i]->setText(ChartIPPLogic::panelValue(m_data, i));
        }
        LabelRms->setText(ChartIPPLogic::rmsText(m_data));

        if (!Chart1->chart()) // QChartView makes its own chart; the check only guards a replaced one
            Chart1->setChart(new QChart);
        m_chart = ChartIPPLogic::build(m_data);
        m_parts = ChartIPPView::prepare(Chart1->chart());
        // The measured series and its box are made visible before the approximation is attempted,
        // so an exception there still leaves the measured curve on screen.
        ChartIPPView::addMeasured(m_parts, m_chart);
        m_parts.measured->setVisible(arrChecked[0]);
        CBU->setChecked(arrChecked[0]);
        CBU->setVisible(true);
        ChartIPPView::attachHoverLabel(Chart1, m_parts);

        ChartIPPView::addApproximation(m_parts, m_chart);
        if (m_parts.approximation) {
            m_parts.approximation->setVisible(arrChecked[1]);
            CBApproximation->setChecked(arrChecked[1]);
            CBApproximation->setVisible(true);
        }
        // These limits bound every later zoom and pan. They are taken before connecting, because
        // onRangeChanged compares against them.
        m_fullMin = m_parts.axisX->min();
        m_fullMax = m_parts.axisX->max();
        connect(m_parts.axisX, &QValueAxis::rangeChanged, this,
                [this](qreal min, qreal max) { onRangeChanged(min, max); });
        failure = m_chart.error;
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    if (!failure.isEmpty())
        reportError(ChartIPPLogic::errorMessage(failure));
}

// The dialog is the timer's context object, so the message is dropped if the dialog is deleted
// before the timer fires.
void TFormChartIPP::reportError(const QString& message)
{
    // After the window is up, so the operator sees the chart that was built behind the message.
    QTimer::singleShot(0, this, [message] {
        Prompter::instance().messageDialog(message, TMessageKinds::ICONERROR, TMessageKinds::OK,
                                           TMessageKinds::RUS);
    });
}

// The choice is remembered even when there is no series to show or hide, so it is still saved on
// closing.
void TFormChartIPP::CheckBoxClick(int tag, bool checked)
{
    if (tag < 0 || tag > 1)
        return;
    arrChecked[tag] = checked;
    QLineSeries* series = tag == 0 ? m_parts.measured : m_parts.approximation;
    if (series)
        series->setVisible(checked);
}

// Shows the requested span, limited to the series. A range running over an edge is shifted, not
// cut: with limits 0..100, a request for 90..130 keeps its span of 40 and becomes 60..100.
void TFormChartIPP::ZoomTo(double min, double max)
{
    if (!m_parts.axisX)
        return;
    const double full = m_fullMax - m_fullMin;
    // The inner min keeps clamp's lower bound from exceeding its upper one when the whole series
    // is shorter than kNarrowestSpan.
    double span = std::clamp(max - min, std::min(kNarrowestSpan, full), full);
    min = std::clamp(min, m_fullMin, m_fullMax - span);
    m_parts.axisX->setRange(min, min + span);
}

void TFormChartIPP::onRangeChanged(double min, double max)
{
    // Qt Charts' own zoom out (right button) doubles the span: keep it within the series.
    const double slack = (m_fullMax - m_fullMin) * 1e-9;
    if (min < m_fullMin - slack || max > m_fullMax + slack) {
        ZoomTo(min, max); // clamps, and comes back here with a range inside
        return;
    }
    ChartIPPLogic::ChartData visible;
    visible.axisMin = min;
    visible.axisMax = max;
    visible.axisIncrement = 1 / ChartIPPLogic::SamplesPerMs;
    m_parts.axisX->setTickInterval(ChartIPPLogic::tickInterval(visible));
    redrawMeasured(min, max);
    // While panning, the scroll bar is the source of the change, so its range and value must not
    // be rewritten under the user's hand.
    if (m_panning)
        return;

    const double full = m_fullMax - m_fullMin;
    const double span = max - min;
    // Otherwise setRange and setValue would fire onScroll, which would move the axis again to a
    // position rounded to whole samples.
    const QSignalBlocker block(ScrollBar1);
    if (span >= full * (1 - 1e-9)) {
        ScrollBar1->setRange(0, 0);
        ScrollBar1->setEnabled(false);
        return;
    }
    // The bar's value is the number of samples left of the view, so its maximum is the hidden
    // part. If there were 10 samples per ms, a span of 40 ms out of 100 would give 600. At least 1
    // is used below, so that an enabled bar has room to move.
    const int last = int(std::lround((full - span) * ChartIPPLogic::SamplesPerMs));
    ScrollBar1->setRange(0, std::max(last, 1));
    ScrollBar1->setValue(int(std::lround((min - m_fullMin) * ChartIPPLogic::SamplesPerMs)));
    ScrollBar1->setEnabled(true);
}

void TFormChartIPP::onScroll(int value)
{
    if (!m_parts.axisX)
        return;
    const double span = m_parts.axisX->max() - m_parts.axisX->min();
    // Turns the sample count back into ms, the reverse of onRangeChanged. The upper limit absorbs
    // the rounding of the bar's maximum, so the view can't pass the end of the series.
    const double min = std::min(m_fullMin + value / ChartIPPLogic::SamplesPerMs, m_fullMax - span);
    // setRange emits rangeChanged synchronously, so the flag covers exactly the onRangeChanged
    // call made from here.
    m_panning = true;
    m_parts.axisX->setRange(min, min + span);
    m_panning = false;
}

// Always thins from the full m_chart.measured, never from the points already drawn, so zooming in
// brings detail back. A series small enough to be drawn whole is left alone. The binary searches
// need the points sorted by x.
void TFormChartIPP::redrawMeasured(double min, double max)
{
    // Thin the visible part only: with few samples in view they are drawn one by one.
    const QList<QPointF>& all = m_chart.measured;
    if (!m_parts.measured || all.size() <= 2 * ChartIPPView::DrawnBuckets + 2)
        return;
    auto first =
        std::lower_bound(all.begin(), all.end(), min, [](const QPointF& p, double x) { return p.x() < x; });
    auto last =
        std::upper_bound(all.begin(), all.end(), max, [](double x, const QPointF& p) { return x < p.x(); });
    // One point beyond each edge keeps the line running to the border.
    if (first != all.begin())
        --first;
    if (last != all.end())
        ++last;
    const QList<QPointF> slice(first, last);
    m_parts.measured->replace(ChartIPPLogic::decimate(slice, ChartIPPView::DrawnBuckets));
}

bool TFormChartIPP::eventFilter(QObject* watched, QEvent* event)
{
    if (Chart1 && watched == Chart1->viewport() && event->type() == QEvent::Wheel && m_parts.axisX) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0) {
            const double min = m_parts.axisX->min();
            const double max = m_parts.axisX->max();
            // The factors are reciprocal, so one step in and one step out restore the span unless
            // ZoomTo limits it.
            const double factor = delta > 0 ? 0.8 : 1.25;
            const QPointF scene = Chart1->mapToScene(wheel->position().toPoint());
            const double at =
                std::clamp(m_parts.chart->mapToValue(m_parts.chart->mapFromScene(scene)).x(), min, max);
            // Scaling both sides about the cursor keeps the point under it in place: for 0..100
            // with the cursor at 25, zooming in gives 5..85, and 25 still lies a quarter of the
            // way along.
            ZoomTo(at - (at - min) * factor, at + (max - at) * factor);
        }
        // The event is consumed even without vertical movement, so the view doesn't scroll its
        // scene.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Returns an empty path on cancel, which the callers take as "do nothing". The suffix is added
// only when the name has none: "cycle" becomes "cycle.csv", while "cycle.txt" stays.
QString TFormChartIPP::chooseFile(const QString& caption, const QString& filter, const QString& suffix)
{
    QString path = Prompter::instance().chooseSaveFile(caption, QDir::homePath(), filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += suffix;
    return path;
}

void TFormChartIPP::SaveCsv()
{
    const QString path = chooseFile(tr("Сохранить цикл ИПП (CSV)"), tr("Файлы CSV (*.csv);;Все файлы (*)"),
                                    QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    // The task gets its own copy of the data and doesn't touch the dialog, which may be closed
    // while the file is being written.
    writeInBackground([path, data = m_data] {
        QString error;
        return ChartIPPLogic::writeCsv(path, data, &error) ? QString() : error;
    });
}

// The picture is grabbed here on the GUI thread and converted to QImage, because a QPixmap isn't
// meant for use on a pool thread.
void TFormChartIPP::SavePng()
{
    const QString path = chooseFile(tr("Сохранить график ИПП (PNG)"),
                                    tr("Изображения PNG (*.png);;Все файлы (*)"), QStringLiteral(".png"));
    if (path.isEmpty())
        return;
    // The chart as the operator sees it: zoomed span and hidden series included.
    writeInBackground([path, image = Chart1->grab().toImage()] {
        QString error;
        return ChartIPPView::writeImage(path, image, &error) ? QString() : error;
    });
}

// The disabled button doubles as the "saving" flag, so nothing else may disable ButtonSaveCsv.
bool TFormChartIPP::isSaving() const
{
    return !ButtonSaveCsv->isEnabled();
}

// Runs write on a pool thread; it returns an error text, or an empty one on success, and must not
// use widgets.
void TFormChartIPP::writeInBackground(std::function<QString()> write)
{
    // A long series makes a CSV of tens of MB: the file is written on a pool thread, the buttons wait.
    ButtonSaveCsv->setEnabled(false);
    ButtonSavePng->setEnabled(false);
    QPointer<TFormChartIPP> self(this);
    QThreadPool::globalInstance()->start([self, write = std::move(write)] {
        const QString error = write();
        // Posted to qApp because the dialog may be gone by now. The guarded pointer is tested
        // inside the queued call, on the GUI thread where the dialog is deleted, so it can't
        // vanish between the test and the use.
        QMetaObject::invokeMethod(
            qApp,
            [self, error] {
                if (self)
                    self->saveFinished(error);
            },
            Qt::QueuedConnection);
    });
}

void TFormChartIPP::saveFinished(const QString& error)
{
    // The buttons come back before the message is shown, and after a failure too, so the save can
    // be repeated. Success is silent.
    ButtonSaveCsv->setEnabled(true);
    ButtonSavePng->setEnabled(true);
    if (!error.isEmpty())
        Prompter::instance().messageDialog(error, TMessageKinds::ICONERROR, TMessageKinds::OK,
                                           TMessageKinds::RUS);
}

void TFormChartIPP::keyPressEvent(QKeyEvent* event)
{
    if (!DialogParts::closeOnEnterOrEscape(this, event))
        QDialog::keyPressEvent(event);
}

// Closing the window, Escape and accepting all end here in a QDialog. The state is saved first,
// before the base class hides the window.
void TFormChartIPP::done(int result)
{
    // A viewer: its placement and check boxes are kept however it is closed.
    m_storage.save();
    QDialog::done(result);
}
