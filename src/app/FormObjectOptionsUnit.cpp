/*
 * Collects the settings of a recording, namely start, end, period, four remarks, the AKB flag and
 * a position, or displays those of a running one without letting them be changed. Each edit of a
 * planner input reruns updatePlanner(), which shows how the recording fits the free memory.
 * accept() checks the times, asks about memory, saves the values and closes; options() reads the
 * widgets directly. TRemarkEdit puts keys, pastes, input-method text and loaded text through
 * shared character and length checks. While the editable dialog is shown an application-wide wheel
 * filter is active, and done() or the destructor removes it.
 */
#include "FormObjectOptionsUnit.h"
#include "DialogParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "LocationArea.h"
#include "MainFormLogic.h"
#include "MyDateTimePicker.h"
#include "Prompter.h"
#include "UnitMain.h"

using namespace RecordingOptionsLogic;

namespace {

// These keys are used both by the constructor's save entries and by loadLastSettings(); a change
// to one makes values already stored under the old key unreachable.
const QString kLastDateStart = QStringLiteral("LastDateStart");
const QString kLastDateEnd = QStringLiteral("LastDateEnd");
const QString kPeriodIndex = QStringLiteral("PeriodIndex");
const QString kAKB = QStringLiteral("AKB");
// The index counts from 0, so the field named Memo1 is stored under Remark0.
QString remarkKey(int index)
{
    return QStringLiteral("Remark%1").arg(index);
}

// Only marked for translation here; the lookup happens through tr() in the constructor, when a
// translator can already be installed.
const char* const kNowCaption = QT_TRANSLATE_NOOP("TFormObjectOptions", "Установить текущее время");
const QString kRunningFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
constexpr int kBalloonError = 1;
// The planner's verdicts: green when the chosen end fits, dark red when it does not.
const QString kFitsStyle = QStringLiteral("color: #2e7d32;");
// Also used for the duration label when the plan finds no room in memory.
const QString kNoFitStyle = QStringLiteral("color: #8b0000;");

// A free function has no tr() of its own, so the translation context is named explicitly.
void refuse(const QString& text, int durationMs)
{
    ShowTrayBalloon(QCoreApplication::translate("TFormObjectOptions", "Ошибка"), text, kBalloonError,
                    durationMs);
}

// Gives a null QChar when nothing is forbidden. The key handler calls it only after checkKey() has
// refused a character.
QChar firstForbidden(const QString& text)
{
    for (const QChar c : text) {
        if (isForbiddenRemarkChar(c))
            return c;
    }
    return {};
}

// Line ends as the remark keeps them.
QString plainLines(QString text)
{
    // The pair has to be replaced first. Taken the other way round, "a\r\nb" would turn into
    // "a\n\nb" and gain an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// A missing key and unreadable text both parse to an invalid date, so either one yields the
// current time.
QDateTime storedDateTime(const TIniSettings& ini, const QString& key)
{
    const QDateTime value = QDateTime::fromString(ini.readString(key), Qt::ISODate);
    return value.isValid() ? value : QDateTime::currentDateTime();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TRemarkEdit

TRemarkEdit::TRemarkEdit(int tag, QWidget* parent) : QPlainTextEdit(parent), m_tag(tag)
{
    // Tab moves on to the next field and never becomes part of a remark.
    setTabChangesFocus(true);
    const QFontMetrics fm(font());
    const int frame = 2 * frameWidth() + 2 * int(document()->documentMargin());
    // Room for exactly two lines plus the borders. With a line spacing of 16, a frame of 1 and a
    // document margin of 4 this gives 32 + 10 + 2 = 44 pixels.
    setFixedHeight(2 * fm.lineSpacing() + frame + 2);
}

// Replaces the whole text, hence the empty current text and selection in the fitting. Forbidden or
// excess characters are dropped without a balloon, unlike in typing and pasting.
void TRemarkEdit::setRemark(const QString& text)
{
    setPlainText(fitInsertion(QString(), QString(), plainLines(text), limit()).text);
}

// Decides before the base class sees the key, so a refused character never appears in the field
// and textChanged is not raised for it.
void TRemarkEdit::keyPressEvent(QKeyEvent* event)
{
    // Backspace carries a control character as its text; passing it on early keeps the checks
    // below from taking it for input, which matters when the field is full.
    if (event->key() == Qt::Key_Backspace) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Ctrl together with Alt is not treated as a shortcut, because AltGr can be reported that way
    // and does type characters, which have to be checked.
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Shortcuts (copy, paste, undo...) type nothing; a paste comes through insertFromMimeData.
    const bool shortcut = (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier);
    QString text = event->text();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keys that type nothing, such as arrows, go straight to the base class. Enter and forbidden
    // characters are exempt from the printable test, as they may be control characters and still
    // need a verdict.
    if (shortcut || text.isEmpty() ||
        (!enter && !text.at(0).isPrint() && !isForbiddenRemarkChar(text.at(0)))) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The key event may carry a carriage return, but the remark holds line feeds, so the check is
    // given what will really be stored.
    if (enter)
        text = QStringLiteral("\n");
    // The selection is passed along because typing replaces it: a full field with a selected part
    // can still take a character.
    switch (checkKey(toPlainText(), textCursor().selectedText(), text, false, limit())) {
    case KeyVerdict::RefuseCharacter:
        // Accepting marks the key as handled, so it does not travel on to the dialog.
        event->accept();
        refuse(refusedCharacterText(firstForbidden(text)), kRefusedCharacterBalloonMs);
        return;
    case KeyVerdict::RefuseLimit:
        event->accept();
        refuse(limitText(), kLimitBalloonMs);
        return;
    case KeyVerdict::Accept:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Paste and drop both arrive here. Only plain text is taken; other content is ignored.
void TRemarkEdit::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText())
        insertFitted(source->text());
}

// Inserts as much as the rules let through, replacing the selection. When nothing remains, the
// selection is left untouched. At most one balloon appears, and a forbidden character takes
// precedence over the length limit.
void TRemarkEdit::insertFitted(const QString& text)
{
    QTextCursor cursor = textCursor();
    const FittedText fitted = fitInsertion(toPlainText(), cursor.selectedText(), plainLines(text), limit());
    if (!fitted.text.isEmpty()) {
        cursor.insertText(fitted.text);
        // textCursor() returned a copy, so the moved cursor has to be set back on the field.
        setTextCursor(cursor);
    }
    if (fitted.removedForbidden)
        refuse(refusedCharacterText(fitted.firstForbidden), kRefusedCharacterBalloonMs);
    else if (fitted.cut)
        refuse(limitText(), kLimitBalloonMs);
}

// Input methods deliver finished text without a normal key press, so it would bypass
// keyPressEvent() and needs its own check.
void TRemarkEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    // An empty commit means that composition is still going on, and the unfinished text is not
    // checked.
    if (commit.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const FittedText fitted =
        fitInsertion(toPlainText(), textCursor().selectedText(), plainLines(commit), limit());
    // The comparison is with the raw commit, so a mere change of line ends also takes the rebuilt
    // event below.
    if (fitted.text == commit) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The rebuilt event keeps the preedit text, attributes and replacement range, so the input
    // method's state stays consistent while only the committed text differs.
    QInputMethodEvent fittedEvent(event->preeditString(), event->attributes());
    fittedEvent.setCommitString(fitted.text, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&fittedEvent);
    if (fitted.removedForbidden)
        refuse(refusedCharacterText(fitted.firstForbidden), kRefusedCharacterBalloonMs);
    else if (fitted.cut)
        refuse(limitText(), kLimitBalloonMs);
}

// ---------------------------------------------------------------------------------------------
// TFormObjectOptions

TFormObjectOptions::TFormObjectOptions(QWidget* parent, const QString& fileName, const QString& proxyFileName)
    : QDialog(parent), m_storage(this, formName(), TFormStorage::Placement::SizeAndState, fileName)
{
    setObjectName(formName());
    setWindowTitle(tr("Настройка записи"));

    // Location.
    m_location = new TLocationArea(this, proxyFileName);
    // These are shortcuts to widgets that belong to m_location.
    LabelLocation = m_location->LabelLocation;
    ButtonLocation = m_location->ButtonLocation;

    // Times and period.
    GP1 = new QGroupBox(tr("Дата регистрации"), this);
    GP1->setObjectName(QStringLiteral("GP1"));
    DateTimePickerStart = new TMyDateTimePicker(GP1);
    DateTimePickerStart->setObjectName(QStringLiteral("DateTimePickerStart"));
    DateTimePickerEnd = new TMyDateTimePicker(GP1);
    DateTimePickerEnd->setObjectName(QStringLiteral("DateTimePickerEnd"));
    ButtonNowStart = new QPushButton(tr(kNowCaption), GP1);
    ButtonNowStart->setObjectName(QStringLiteral("ButtonNowStart"));
    // The same numbering as in setNow(): 0 for the start, 1 for the end.
    ButtonNowStart->setProperty("tag", 0);
    ButtonNowEnd = new QPushButton(tr(kNowCaption), GP1);
    ButtonNowEnd->setObjectName(QStringLiteral("ButtonNowEnd"));
    ButtonNowEnd->setProperty("tag", 1);
    // Keeps Enter from pressing one of these buttons by way of the dialog's auto-default handling
    // and so overwriting a chosen time.
    for (QPushButton* b : {ButtonNowStart, ButtonNowEnd})
        b->setAutoDefault(false);
    ComboBoxPeriod = new QComboBox(GP1);
    ComboBoxPeriod->setObjectName(QStringLiteral("ComboBoxPeriod"));
    // The list shows translated texts; the period is taken from the chosen entry's place in it.
    ComboBoxPeriod->addItems(shownPeriodTexts());
    ComboBoxPeriod->setCurrentIndex(kDefaultPeriodIndex);
    auto* times = new QGridLayout(GP1);
    times->addWidget(new QLabel(tr("Начало регистрации"), GP1), 0, 0);
    times->addWidget(DateTimePickerStart, 0, 1);
    times->addWidget(ButtonNowStart, 0, 2);
    times->addWidget(new QLabel(tr("Окончание регистрации"), GP1), 1, 0);
    times->addWidget(DateTimePickerEnd, 1, 1);
    times->addWidget(ButtonNowEnd, 1, 2);
    times->addWidget(new QLabel(tr("Период регистрации"), GP1), 2, 0);
    times->addWidget(ComboBoxPeriod, 2, 1);
    times->setColumnStretch(1, 1);

    // Names.
    GP2 = new QGroupBox(tr("Описание объекта"), this);
    GP2->setObjectName(QStringLiteral("GP2"));
    // The tags 0 to 3 follow the order of memos(), which is also the order of the stored keys.
    Memo1 = new TRemarkEdit(0, GP2);
    Memo2 = new TRemarkEdit(1, GP2);
    Memo3 = new TRemarkEdit(2, GP2);
    Memo4 = new TRemarkEdit(3, GP2);
    const QStringList captions = {tr("Название объекта"), tr("Название Канал 1"), tr("Название Канал 2"),
                                  tr("Название Канал 3")};
    auto* names = new QGridLayout(GP2);
    // memos() can be used only from here on, once all four fields have been created.
    for (int i = 0; i < 4; ++i) {
        TRemarkEdit* memo = memos().at(i);
        memo->setObjectName(QStringLiteral("Memo%1").arg(i + 1));
        auto* label = new QLabel(captions.at(i), GP2);
        label->setBuddy(memo);
        names->addWidget(label, i, 0, Qt::AlignTop);
        names->addWidget(memo, i, 1);
    }
    names->setColumnStretch(1, 1);

    CBWriteAKB = new QCheckBox(tr("Записывать напряжение АКБ"), this);
    CBWriteAKB->setObjectName(QStringLiteral("CBWriteAKB"));

    const DialogParts::LastSettingsRow lastRow = DialogParts::lastSettingsRow(this);
    ButtonLastSettings = lastRow.lastSettings;
    ButtonOK = lastRow.ok;
    ButtonCancel = lastRow.cancel;
    QHBoxLayout* buttons = lastRow.row;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_location);
    layout->addWidget(GP1);
    layout->addWidget(GP2);
    layout->addWidget(CBWriteAKB);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Comes after the other widgets are built and GP1 is in the layout, because the planner reads
    // those widgets and takes its place from GP1.
    buildPlanner(layout);

    // A failed lookup leaves no earlier position behind: what is sent is what the label says.
    connect(m_location, &TLocationArea::positionChanged, this, [this](double latitude, double longitude) {
        Latitude = latitude;
        Longitude = longitude;
    });
    connect(ButtonNowStart, &QPushButton::clicked, this, [this] { setNow(0); });
    connect(ButtonNowEnd, &QPushButton::clicked, this, [this] { setNow(1); });
    connect(ButtonLastSettings, &QPushButton::clicked, this, &TFormObjectOptions::loadLastSettings);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormObjectOptions::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormObjectOptions::reject);

    // The values kept after OK; they come back only through ButtonLastSettings.
    m_storage.addValue(
        kLastDateStart, [this] { return DateTimePickerStart->value().toString(Qt::ISODate); },
        [](const QString&) {});
    m_storage.addValue(
        kLastDateEnd, [this] { return DateTimePickerEnd->value().toString(Qt::ISODate); },
        [](const QString&) {});
    m_storage.addValue(
        kPeriodIndex, [this] { return QString::number(ComboBoxPeriod->currentIndex()); },
        [](const QString&) {});
    // The getters run later, when the storage saves, so i is captured by value.
    for (int i = 0; i < 4; ++i) {
        m_storage.addValue(
            remarkKey(i), [this, i] { return RecordingOptionsLogic::storedRemark(memos().at(i)->remark()); },
            [](const QString&) {});
    }
    m_storage.addValue(
        kAKB, [this] { return TIniSettings::boolText(CBWriteAKB->isChecked()); }, [](const QString&) {});
    // Since the setters above are empty, restoring leaves the fields of the form unchanged.
    m_storage.restore();

    // The stored times hold only until the first showEvent(), which replaces them with current
    // ones unless showRunning() has made the dialog read-only.
    const TIniSettings ini(m_storage.fileName(), m_storage.section());
    DateTimePickerStart->setValue(storedDateTime(ini, kLastDateStart));
    DateTimePickerEnd->setValue(storedDateTime(ini, kLastDateEnd));
}

// Covers a dialog destroyed while still shown; after done() the hook is already off and the call
// returns at once.
TFormObjectOptions::~TFormObjectOptions()
{
    setWheelHook(false);
}

LocationLookup* TFormObjectOptions::locationLookup() const
{
    return m_location->locationLookup();
}

// The order is relied on in several places: entry i goes with caption i, key Remark<i> and record
// parameter 5 + i.
QList<TRemarkEdit*> TFormObjectOptions::memos() const
{
    return {Memo1, Memo2, Memo3, Memo4};
}

QStringList TFormObjectOptions::remarks() const
{
    QStringList texts;
    for (const TRemarkEdit* memo : memos())
        texts << memo->remark();
    return texts;
}

// The flag is coded as 2 for on and 1 for off, and showRunning() tests for the same 2.
int TFormObjectOptions::getWriteAKB() const
{
    return CBWriteAKB->isChecked() ? 2 : 1;
}

// Read from the widgets at the time of the call, so it reflects the current state even after the
// dialog has closed. The period comes from the entry's index, not from the translated text on
// screen.
TObjectOptions TFormObjectOptions::options() const
{
    return buildOptions(DateTimePickerStart->value(), DateTimePickerEnd->value(),
                        periodTextAt(ComboBoxPeriod->currentIndex()), remarks(), CBWriteAKB->isChecked(),
                        Latitude, Longitude);
}

// Used by accept() to decide on the memory question. It depends on m_activeChannels as well as on
// the form, so both must be current.
qint64 TFormObjectOptions::estimatedSize() const
{
    return estimateSize(DateTimePickerStart->value(), DateTimePickerEnd->value(),
                        getPeriod(periodTextAt(ComboBoxPeriod->currentIndex())), remarks(), m_activeChannels,
                        CBWriteAKB->isChecked());
}

// Turns the form into a display of a running recording. Record parameters are read by position: 0
// start, 1 period, 2 end, 3 latitude, 4 longitude, 5 to 8 the remarks, 9 the AKB flag. Called
// before the first show, it also keeps showEvent() from overwriting these times and from
// installing the wheel hook.
void TFormObjectOptions::showRunning(const TDeviceIRState& state, const QString& caption)
{
    // Set before any field is filled, so the change signals raised below find updatePlanner()
    // returning at once.
    m_readOnly = true;
    if (!caption.isEmpty())
        setWindowTitle(caption);
    m_location->setReadOnly(true);
    GPPlan->setVisible(false);
    for (QWidget* w : {static_cast<QWidget*>(GP1), static_cast<QWidget*>(GP2),
                       static_cast<QWidget*>(CBWriteAKB), static_cast<QWidget*>(ButtonLastSettings)})
        w->setEnabled(false);
    ButtonOK->setVisible(false);
    // With OK hidden, Enter closes the window through this button.
    ButtonCancel->setDefault(true);

    Latitude = state.getRecordParams(3);
    Longitude = state.getRecordParams(4);
    m_location->showCoordinates(Latitude, Longitude);
    // A recording may have started before today: the pickers show its real times.
    for (TMyDateTimePicker* picker : {DateTimePickerStart, DateTimePickerEnd}) {
        // Has to precede setValue(): the picker would otherwise not take a time earlier than its
        // minimum.
        picker->liftMinimum();
        picker->setDisplayFormat(kRunningFormat);
    }
    DateTimePickerStart->setValue(state.getRecordParamsDateTime(0));
    DateTimePickerEnd->setValue(state.getRecordParamsDateTime(2));
    // value() yields a default for a position the record lacks, so a short record gives empty
    // remarks and an unticked box instead of an out-of-range access.
    ComboBoxPeriod->setCurrentIndex(getPeriodIndex(state.FRecordParams.value(1)));
    for (int i = 0; i < 4; ++i)
        memos().at(i)->setRemark(state.FRecordParams.value(5 + i));
    CBWriteAKB->setChecked(state.FRecordParams.value(9) == QLatin1String("2"));
}

// Only the first show of an editable dialog sets the times, to now and one minute later: opened at
// 10:15:20, it proposes an end of 10:16:20. A later show keeps what was entered.
void TFormObjectOptions::showEvent(QShowEvent* event)
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (!m_readOnly) {
            const QDateTime now = QDateTime::currentDateTime();
            DateTimePickerStart->setValue(now);
            DateTimePickerEnd->setValue(now.addSecs(60));
        }
    }
    // Needed on each show, because done() took the hook off when the dialog was last closed.
    if (!m_readOnly)
        setWheelHook(true);
    QDialog::showEvent(event);
}

// Does nothing when the state already matches, so repeated calls are harmless, or when the
// application object is gone, as it can be during shutdown.
void TFormObjectOptions::setWheelHook(bool on)
{
    if (on == m_wheelHooked || !qApp)
        return;
    m_wheelHooked = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Installed on the application, so it sees events of all its widgets and must let through
// everything but a wheel turn meant for a picker of this dialog.
bool TFormObjectOptions::eventFilter(QObject* watched, QEvent* event)
{
    if (m_wheelHooked && event->type() == QEvent::Wheel) {
        // The wheel steps the field of the focused picker wherever the pointer is.
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            // Focus may sit on a child inside the picker, so the search climbs through the
            // parents.
            auto* picker = qobject_cast<TMyDateTimePicker*>(w);
            if (!picker)
                continue;
            // A focused picker in another window is not ours to step; the event continues
            // normally.
            if (picker->window() != this)
                break;
            // One event makes one step whatever its size: 120 gives +1 and -240 gives -1. Purely
            // horizontal movement has a delta of 0 and steps nothing.
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (delta != 0)
                picker->stepFocusedField(delta > 0 ? 1 : -1);
            // Stopping the event keeps the widget under the pointer, such as the period list, from
            // changing as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Builds the group, places it and connects its inputs. Called once from the constructor, after the
// fields it watches exist.
void TFormObjectOptions::buildPlanner(QBoxLayout* layout)
{
    GPPlan = new QGroupBox(tr("Планировщик записи"), this);
    GPPlan->setObjectName(QStringLiteral("GPPlan"));
    LabelPlanSize = new QLabel(GPPlan);
    LabelPlanSize->setObjectName(QStringLiteral("LabelPlanSize"));
    LabelPlanDuration = new QLabel(GPPlan);
    LabelPlanDuration->setObjectName(QStringLiteral("LabelPlanDuration"));
    LabelPlanFullAt = new QLabel(GPPlan);
    LabelPlanFullAt->setObjectName(QStringLiteral("LabelPlanFullAt"));
    LabelPlanEnd = new QLabel(GPPlan);
    LabelPlanEnd->setObjectName(QStringLiteral("LabelPlanEnd"));
    ButtonFitEnd = new QPushButton(tr("Подогнать окончание"), GPPlan);
    ButtonFitEnd->setObjectName(QStringLiteral("ButtonFitEnd"));
    ButtonFitEnd->setToolTip(tr("Перенести окончание на последнюю минуту, до которой хватит памяти"));
    ButtonFitEnd->setAutoDefault(false);
    LabelBattery = new QLabel(GPPlan);
    LabelBattery->setObjectName(QStringLiteral("LabelBattery"));
    auto* grid = new QGridLayout(GPPlan);
    grid->addWidget(LabelPlanSize, 0, 0, 1, 2);
    grid->addWidget(LabelPlanDuration, 1, 0, 1, 2);
    grid->addWidget(LabelPlanFullAt, 2, 0, 1, 2);
    grid->addWidget(LabelPlanEnd, 3, 0);
    grid->addWidget(ButtonFitEnd, 3, 1);
    grid->addWidget(LabelBattery, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // Placed relative to GP1: with the location at 0 and GP1 at 1, the planner is inserted at 2
    // and the remarks move down.
    layout->insertWidget(layout->indexOf(GP1) + 1, GPPlan);
    // A default state gives the battery label a defined look until a real one is passed in.
    setPowerState(TDeviceIRState());

    // These are the form's inputs to plan(). A further input would need its own connection here,
    // or the labels would go stale.
    connect(DateTimePickerStart, &QDateTimeEdit::dateTimeChanged, this, &TFormObjectOptions::updatePlanner);
    connect(DateTimePickerEnd, &QDateTimeEdit::dateTimeChanged, this, &TFormObjectOptions::updatePlanner);
    connect(ComboBoxPeriod, &QComboBox::currentIndexChanged, this, &TFormObjectOptions::updatePlanner);
    connect(CBWriteAKB, &QCheckBox::toggled, this, &TFormObjectOptions::updatePlanner);
    for (TRemarkEdit* memo : memos())
        connect(memo, &QPlainTextEdit::textChanged, this, &TFormObjectOptions::updatePlanner);
    connect(ButtonFitEnd, &QPushButton::clicked, this, &TFormObjectOptions::fitEnd);
    // The signals fire only on changes, so the first texts have to be computed explicitly.
    updatePlanner();
}

// Shared by updatePlanner() and fitEnd(), so the button moves the end to the same limit the labels
// were computed from.
RecordingPlan TFormObjectOptions::plan() const
{
    RecordingPlanInput input;
    input.start = DateTimePickerStart->value();
    input.end = DateTimePickerEnd->value();
    input.periodMs = periodAt(ComboBoxPeriod->currentIndex());
    input.remarks = remarks();
    input.activeChannels = m_activeChannels;
    input.writeAKB = CBWriteAKB->isChecked();
    input.freeBytes = m_freeMemory;
    return planRecording(input);
}

// Returns early while the group does not exist yet and for a running recording, whose planner is
// hidden.
void TFormObjectOptions::updatePlanner()
{
    if (!GPPlan || m_readOnly)
        return;
    const RecordingPlan p = plan();
    LabelPlanSize->setText(planSizeText(p));
    LabelPlanDuration->setText(planDurationText(p));
    LabelPlanDuration->setStyleSheet(p.memory == PlanMemory::NoRoom ? kNoFitStyle : QString());
    LabelPlanFullAt->setText(planFullAtText(p));
    LabelPlanEnd->setText(planEndText(p));
    // A verdict that is neither Fits nor DoesNotFit clears the colour, so the one from an earlier
    // plan does not linger.
    LabelPlanEnd->setStyleSheet(p.end == PlanEnd::Fits         ? kFitsStyle
                                : p.end == PlanEnd::DoesNotFit ? kNoFitStyle
                                                               : QString());
    ButtonFitEnd->setEnabled(p.canAdjustEnd);
}

// A negative percentage means the level is unknown: colour and tooltip are then cleared, so
// nothing from an earlier state remains.
void TFormObjectOptions::setPowerState(const TDeviceIRState& state)
{
    LabelBattery->setText(batteryText(state));
    const int percent = batteryPercent(state);
    LabelBattery->setStyleSheet(
        percent < 0 ? QString()
                    : QStringLiteral("color: %1;").arg(MainFormLogic::levelColor(percent).name()));
    LabelBattery->setToolTip(percent < 0 ? QString() : MainFormLogic::batteryHint(state));
}

// Plans afresh and checks canAdjustEnd again instead of relying on the button's state. Setting the
// new end raises dateTimeChanged, which refreshes the labels.
void TFormObjectOptions::fitEnd()
{
    const RecordingPlan p = plan();
    if (p.canAdjustEnd)
        DateTimePickerEnd->setValue(p.latestEnd);
}

// Tag 0 is the start; anything else means the end.
void TFormObjectOptions::setNow(int tag)
{
    (tag == 0 ? DateTimePickerStart : DateTimePickerEnd)->setValue(QDateTime::currentDateTime());
}

// Overwrites the form with the values of the last accepted dialog, but only after Yes; any other
// answer changes nothing.
void TFormObjectOptions::loadLastSettings()
{
    if (Prompter::instance().messageDialog(lastSettingsQuestionText(), TMessageKinds::ICONWARNING,
                                           TMessageKinds::YESNO, TMessageKinds::RUS) != TMessageKinds::mrYes)
        return;
    // Read straight from the settings file, because the storage's own setters for these values are
    // empty.
    const TIniSettings ini(m_storage.fileName(), m_storage.section());
    for (const auto& [picker, key] :
         {std::pair{DateTimePickerStart, kLastDateStart}, std::pair{DateTimePickerEnd, kLastDateEnd}}) {
        QDateTime value = storedDateTime(ini, key);
        // A time at or before the picker's minimum cannot be used again, so the current time takes
        // its place.
        if (value <= picker->minimumDateTime())
            value = QDateTime::currentDateTime();
        picker->setValue(value);
    }
    const int period = ini.readInteger(kPeriodIndex, kDefaultPeriodIndex);
    // An index outside the list falls back to the default: a stored -1 does, and so does a number
    // equal to the entry count.
    ComboBoxPeriod->setCurrentIndex(period >= 0 && period < ComboBoxPeriod->count() ? period
                                                                                    : kDefaultPeriodIndex);
    // remarkFromStored() is the counterpart of storedRemark() used when saving; setRemark() then
    // applies the character and length rules again, which also covers a file edited by hand.
    for (int i = 0; i < 4; ++i)
        memos().at(i)->setRemark(RecordingOptionsLogic::remarkFromStored(ini.readString(remarkKey(i))));
    CBWriteAKB->setChecked(ini.readBool(kAKB, false));
}

// The steps run from refusal to commitment: times, memory question, saving, closing. Each return
// before the save leaves the dialog open and the stored values untouched.
void TFormObjectOptions::accept()
{
    // A running recording is only displayed, so even an accept closes as rejected and saves
    // nothing.
    if (m_readOnly) {
        done(QDialog::Rejected);
        return;
    }
    const QString timesError = checkTimes(DateTimePickerStart->value(), DateTimePickerEnd->value());
    if (!timesError.isEmpty()) {
        Prompter::instance().messageDialog(timesError, TMessageKinds::ICONERROR, TMessageKinds::OK,
                                           TMessageKinds::RUS);
        return;
    }
    // The question appears only if the estimate calls for it, and any answer but OK returns to the
    // form so the settings can be changed.
    if (needsMemoryQuestion(estimatedSize(), m_freeMemory) &&
        Prompter::instance().messageDialog(memoryQuestionText(), TMessageKinds::ICONWARNING,
                                           TMessageKinds::OKCANCEL,
                                           TMessageKinds::RUS) != TMessageKinds::mrOk)
        return;
    if (!m_storage.save()) {
        // The recording still starts; only the values for the next time are lost.
        Prompter::instance().error(
            tr("Не удалось сохранить настройки в файл:\r\n%1").arg(m_storage.fileName()));
    }
    // Ends in done(), where the lookup is cancelled and the wheel hook removed.
    QDialog::accept();
}

// Accepting and rejecting both pass through here, so the cleanup is needed only once. It comes
// before the base call, while the dialog has not yet finished.
void TFormObjectOptions::done(int result)
{
    m_location->cancel();
    setWheelHook(false);
    QDialog::done(result);
}
