#pragma once
// The generic value editor ("Изменить значение"): one of a text field, a drop-down list, a date-time
// picker or a spin edit, chosen by Number before showing. The text field filters keys by the format text
// and steps its number with Up/Down and the mouse wheel. Enter closes with OK, Esc with the Close result
// (neither OK nor Cancel). The editors of the read-edit-verify flows are set up by setupFor().

#include <QDialog>

#include "Model_DeviceIR.h"
#include "MyDateTimePicker.h"
#include "ParameterDialogsLogic.h"

class QComboBox;
class QDateTimeEdit;

class QLineEdit;
class QPushButton;
class QSpinBox;

class TFormAUValue : public QDialog
{
    Q_OBJECT
public:
    // The result of Esc: neither Accepted nor Rejected.
    static constexpr int CloseResult = 8;

    explicit TFormAUValue(QWidget* parent = nullptr);
    ~TFormAUValue() override;

    // The editor of a read-edit-verify flow, from the device state of its first reply: the time-out or
    // period list with the device's entry selected, or the clock spin edit (-255..255) at the active
    // source's value with the source as caption, the dialog widened by 120 px. buttonCaption is the caption
    // of the list editors.
    void setupFor(ParameterDialogsLogic::TParameterKind kind, const TDeviceIRState& state,
                  const QString& buttonCaption);
    // The value the flow writes after OK: the chosen time-out in seconds (10 min when nothing is chosen),
    // the chosen period in ms (0 when nothing is chosen), the spin edit's value.
    qint64 flowValue(ParameterDialogsLogic::TParameterKind kind) const;

    // Opens the flow's editor (window-modal to parent, not waiting) and hands its result to the flow:
    // submit() on OK with a value to write, cancelEdit() otherwise. The dialog deletes itself.
    static TFormAUValue* openForFlow(TParameterFlow* flow, ParameterDialogsLogic::TParameterKind kind,
                                     const QString& buttonCaption, QWidget* parent);

    // What the format text asks for (FormatType wins).
    ParameterDialogsLogic::TValue DetectFormat(const QString& Val) const;

    void done(int result) override;

    // Editor kind: 0 text field, 1 drop-down list, 2 date-time picker, 3 spin edit.
    int Number = 0;
    // The text field's key filter, or the picker's display format.
    QString Formats;
    // The format counts as a date regardless of Formats.
    bool FormatType = false;

    QLineEdit* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    TMyDateTimePicker* DateTimePicker1 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prepareEditor();
    bool filterEditKey(QKeyEvent* event);
    bool stepsEdit() const;
    void stepEdit(bool up);
    void turnWheel(bool forward);

    ParameterDialogsLogic::TValue m_format = ParameterDialogsLogic::TValue::s;
    bool m_wheelHooked = false;
    int m_extraWidth = 0; // widens the dialog for a long caption
};
