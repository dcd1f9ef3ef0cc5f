/*
 * Shows a small dialog for changing one value through one of four stacked editors, of which Number
 * makes a single one visible. A parameter flow comes in through openForFlow(), which fills the
 * editor from the device state, opens the dialog without waiting and, when it finishes, submits
 * the value or cancels the edit. Number, Formats and FormatType have to be set before showing,
 * because the show event is what picks the editor, derives m_format and hooks the wheel. From then
 * on the event filter sees keys and wheel turns before the text field or the picker does.
 */
#include "AddChangeValueUnit.h"
#include "DialogParts.h"

#include "MyDateTimePicker.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ZIVAddons.h"

using ParameterDialogsLogic::TParameterKind;
using ParameterDialogsLogic::TValue;

namespace {

// The clock source caption is longer than the editor; the dialog is widened for it.
constexpr int kClockCaptionExtraWidth = 120;

QChar decimalSeparator()
{
    // The point stays in force if DetectDecimal() leaves its argument unchanged.
    QChar key = u'.';
    TRDX::DetectDecimal(key);
    return key;
}

} // namespace

TFormAUValue::TFormAUValue(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAUValue"));
    setWindowTitle(tr("Изменить значение"));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    DateTimePicker1 = new TMyDateTimePicker(this);
    // The editor takes any date; only the recording dialog keeps its pickers from the past.
    DateTimePicker1->liftMinimum();
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonCancel = new QPushButton(tr("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    for (QPushButton* b : {ButtonOK, ButtonCancel})
        b->setAutoDefault(false); // Enter is the dialog's

    auto* layout = new QVBoxLayout(this);
    // The editors share one column and start hidden; a hidden widget takes no room in the layout,
    // so the dialog fits the one prepareEditor() shows.
    for (QWidget* editor : std::initializer_list<QWidget*>{Edit1, ComboBox1, DateTimePicker1, SpinEdit1}) {
        editor->setMinimumWidth(200);
        editor->setVisible(false);
        layout->addWidget(editor);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);

    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormAUValue::~TFormAUValue() = default;

TValue TFormAUValue::DetectFormat(const QString& Val) const
{
    return ParameterDialogsLogic::DetectFormat(Val, FormatType);
}

// Only the list (1) and the spin edit (3) are used here, so the "d" format set below never starts
// the key filter or the clearing in done(), which both ask for Number 0.
void TFormAUValue::setupFor(TParameterKind kind, const TDeviceIRState& state, const QString& buttonCaption)
{
    Formats = QStringLiteral("d");
    FormatType = false;
    m_extraWidth = 0;
    switch (kind) {
    case TParameterKind::TimeOut:
        Number = 1;
        setWindowTitle(buttonCaption);
        ComboBox1->clear();
        ComboBox1->addItems(ParameterDialogsLogic::shownTimeOutTexts());
        // Filling an emptied box selects its first entry by itself, so the device's entry has to
        // be set after addItems().
        ComboBox1->setCurrentIndex(ParameterDialogsLogic::timeOutIndexFor(state.FTimeOutOFF));
        break;
    case TParameterKind::RegistrationPeriod:
        Number = 1;
        setWindowTitle(buttonCaption);
        ComboBox1->clear();
        ComboBox1->addItems(ParameterDialogsLogic::shownRegistrationPeriodTexts());
        ComboBox1->setCurrentIndex(ParameterDialogsLogic::registrationPeriodIndexFor(state.FTimeRangeReg));
        break;
    case TParameterKind::Clock: {
        Number = 3;
        const ParameterDialogsLogic::TClockSource source = ParameterDialogsLogic::clockSource(state);
        setWindowTitle(source.caption);
        // The range goes first because setValue() clamps to the range in force: with the spin
        // box's default of 0 to 99, a clock value of -100 would turn into 0.
        SpinEdit1->setRange(ParameterDialogsLogic::kClockValueMin, ParameterDialogsLogic::kClockValueMax);
        SpinEdit1->setValue(source.value);
        m_extraWidth = kClockCaptionExtraWidth;
        break;
    }
    case TParameterKind::ResistanceIPP:
        Number = 3;
        setWindowTitle(buttonCaption);
        SpinEdit1->setRange(ParameterDialogsLogic::kResistanceMin, ParameterDialogsLogic::kResistanceMax);
        SpinEdit1->setValue(state.FResistanceIPP);
        break;
    }
}

qint64 TFormAUValue::flowValue(TParameterKind kind) const
{
    // The lists show translated texts: the value comes from the chosen entry's place in the list.
    switch (kind) {
    case TParameterKind::TimeOut:
        return ParameterDialogsLogic::timeOutSecondsAt(ComboBox1->currentIndex());
    case TParameterKind::RegistrationPeriod:
        return ParameterDialogsLogic::registrationPeriodMsAt(ComboBox1->currentIndex());
    case TParameterKind::Clock:
    case TParameterKind::ResistanceIPP:
        return SpinEdit1->value();
    }
    return 0;
}

TFormAUValue* TFormAUValue::openForFlow(TParameterFlow* flow, TParameterKind kind,
                                        const QString& buttonCaption, QWidget* parent)
{
    auto* dialog = new TFormAUValue(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setupFor(kind, flow->editState(kind), buttonCaption);
    // The flow is the connection's context object, so if it is destroyed first the callback goes
    // with it. The dialog can still be read here, because deletion on close is deferred to the
    // event loop. Cancel and Esc both end in cancelEdit().
    connect(dialog, &QDialog::finished, flow, [flow, dialog, kind](int result) {
        const qint64 value = dialog->flowValue(kind);
        // A period list left without a choice has nothing to write.
        const bool writes =
            result == QDialog::Accepted && !(kind == TParameterKind::RegistrationPeriod && value <= 0);
        if (writes)
            flow->submit(kind, value);
        else
            flow->cancelEdit(kind);
    });
    // Returns at once, so the result arrives only through the connection made above. The returned
    // pointer is good until the dialog closes and deletes itself.
    dialog->open();
    return dialog;
}

// Runs on each programmatic show and relies on Number and Formats as they are at that moment;
// changing them while the dialog is open has no effect on m_format or on the visible editor.
void TFormAUValue::prepareEditor()
{
    Edit1->setVisible(Number == 0);
    ComboBox1->setVisible(Number == 1);
    DateTimePicker1->setVisible(Number == 2);
    SpinEdit1->setVisible(Number == 3);
    m_format = DetectFormat(Formats);
    // Filters installed by an earlier show are not removed; clearing this flag is what turns their
    // wheel handling off when the dialog is shown again with a list or spin edit.
    m_wheelHooked = false;
    switch (Number) {
    case 0:
        // The field starts empty on each show, so text put into it beforehand is lost.
        Edit1->clear();
        Edit1->setFocus();
        m_wheelHooked = true;
        break;
    case 1:
        ComboBox1->setFocus();
        break;
    case 2:
        DateTimePicker1->setDisplayFormat(Formats);
        DateTimePicker1->setFocus();
        m_wheelHooked = true;
        break;
    case 3:
        SpinEdit1->setFocus();
        break;
    default:
        break;
    }
    if (m_wheelHooked) {
        // The wheel acts on the focused editor wherever the pointer is over the dialog.
        installEventFilter(this);
        // The search is recursive, so widgets nested inside an editor are covered too. Installing
        // the same filter again is harmless, since Qt keeps it once per object.
        for (QWidget* child : findChildren<QWidget*>())
            child->installEventFilter(this);
    }
}

void TFormAUValue::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; preparing again then would wipe what the user has typed. The size is taken after the
    // editor is chosen, and the extra width is added last because adjustSize() would undo it.
    if (!event->spontaneous()) {
        prepareEditor();
        adjustSize();
        if (m_extraWidth > 0)
            resize(width() + m_extraWidth, height());
    }
    QDialog::showEvent(event);
}

void TFormAUValue::keyPressEvent(QKeyEvent* event)
{
    // The helper goes first because QDialog itself answers Esc with reject(), which would give
    // Rejected instead of CloseResult.
    if (!DialogParts::closeOnEnterOrEscape(this, event, QDialog::Accepted, CloseResult))
        QDialog::keyPressEvent(event);
}

bool TFormAUValue::stepsEdit() const
{
    return Number == 0 && (m_format == TValue::d || m_format == TValue::n);
}

void TFormAUValue::stepEdit(bool up)
{
    Edit1->setText(ParameterDialogsLogic::stepNumber(Edit1->text(), up));
}

// Returns true to swallow the key and false to let the field handle it. Up and Down are always
// swallowed here, since they step the number.
bool TFormAUValue::filterEditKey(QKeyEvent* event)
{
    if (!stepsEdit())
        return false;
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        stepEdit(event->key() == Qt::Key_Up);
        return true;
    }
    // Editing keys and shortcuts carry no printable text; only typed characters are filtered.
    const QString text = event->text();
    // Backspace arrives as a single control character, which isPrint() turns down, so it goes on
    // to the field.
    if (text.size() != 1 || !text.at(0).isPrint() || (event->modifiers() & Qt::ControlModifier))
        return false;
    const QChar key = text.at(0);
    // The d filter judges the key alone, while the n filter also gets the text already in the
    // field and the decimal separator.
    const std::optional<QChar> accepted =
        m_format == TValue::d ? ParameterDialogsLogic::DKeyPress(key)
                              : ParameterDialogsLogic::NKeyPress(Edit1->text(), key, decimalSeparator());
    if (!accepted)
        return true;
    // A replacement character is inserted here and the original key swallowed, or both would land
    // in the field. As with typing, insert() replaces a selection.
    if (*accepted != key) {
        Edit1->insert(QString(*accepted));
        return true;
    }
    return false;
}

void TFormAUValue::turnWheel(bool forward)
{
    // Focus decides, not the pointer: with a button focused, the turn changes nothing.
    QWidget* focused = focusWidget();
    if (focused == Edit1 && Edit1->isVisible()) {
        if (stepsEdit())
            stepEdit(forward);
    } else if (focused && DateTimePicker1->isVisible() &&
               (focused == DateTimePicker1 || DateTimePicker1->isAncestorOf(focused))) {
        // The turn becomes an Up or Down key press, sent to the picker even when the focus is on a
        // widget inside it. The event may live on the stack because sendEvent() delivers it before
        // returning.
        QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(DateTimePicker1, &key);
    }
}

bool TFormAUValue::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress &&
        filterEditKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (m_wheelHooked && event->type() == QEvent::Wheel) {
        // One event makes one step whatever its size: a delta of 120 and one of 240 both step
        // once. A purely horizontal turn has 0 here and steps nothing, but is swallowed as well.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0)
            turnWheel(delta > 0);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormAUValue::done(int result)
{
    // OK, Cancel and Esc all pass through here. In the d format a negative number is emptied, so
    // "-5" becomes "", while text that is no whole number stays. This comes before QDialog::done()
    // because that call emits finished(), whose receivers may read the field.
    if (Number == 0 && m_format == TValue::d) {
        bool ok = false;
        const qlonglong number = Edit1->text().trimmed().toLongLong(&ok);
        if (ok && number < 0)
            Edit1->clear();
    }
    QDialog::done(result);
}
