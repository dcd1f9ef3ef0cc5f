#pragma once
// "Настройка записи": what the operator says about a recording before it starts (times, period,
// object and channel names, battery voltage, position), and the same dialog read-only for the
// parameters of a running recording.
//
// The opener sets the device's free memory and the number of active channels, shows the dialog
// modally and, when it was accepted, takes options(). Closed with OK the dialog keeps its last values
// (LastDateStart, LastDateEnd, PeriodIndex, Remark0..Remark3, AKB) in FormObjectOptions.ini; any other
// way it writes nothing.

#include <QDialog>
#include <QPlainTextEdit>

#include "FormStorage.h"
#include "Model_DeviceIR.h"
#include "Model_ObjectOptions.h"
#include "RecordingOptionsLogic.h"

class LocationLookup;
class TLocationArea;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TMyDateTimePicker;

// A remark field: refuses ';', STX and ETX, and keeps the text within its limit of ANSI bytes, for typed
// keys (with an error balloon), pasted or dropped text and input-method text alike.
class TRemarkEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    // tag: 0 the object name (48 bytes), 1..3 a channel name (22 bytes).
    TRemarkEdit(int tag, QWidget* parent = nullptr);

    int tag() const { return m_tag; }
    int limit() const { return RecordingOptionsLogic::remarkLimit(m_tag); }
    // Replaces the text, without forbidden characters and cut at the limit.
    void setRemark(const QString& text);
    QString remark() const { return toPlainText(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Inserts text at the cursor as far as it may go; tells why when not all of it.
    void insertFitted(const QString& text);

    int m_tag;
};

class TFormObjectOptions : public QDialog
{
    Q_OBJECT
public:
    static QString formName() { return QStringLiteral("FormObjectOptions"); }

    // fileName: the dialog's settings file (FormObjectOptions.ini in the per-user configuration folder
    // when empty); proxyFileName: the proxy settings the location lookup uses (the proxy dialog's when
    // empty).
    explicit TFormObjectOptions(QWidget* parent = nullptr, const QString& fileName = QString(),
                                const QString& proxyFileName = QString());
    ~TFormObjectOptions() override;

    // The device's free memory in bytes, for the size check on OK and the planner (negative:
    // RecordingOptionsLogic::kUnknownFreeMemory, the device has not told it).
    void setFreeMemory(qint64 bytes)
    {
        m_freeMemory = bytes;
        updatePlanner();
    }
    qint64 freeMemory() const { return m_freeMemory; }
    // Channels whose range is not off in the last measuring answer.
    void setActiveChannels(int count)
    {
        m_activeChannels = count;
        updatePlanner();
    }
    int activeChannels() const { return m_activeChannels; }
    // The battery and power source the planner shows beside its figures (the device state's last
    // battery answer).
    void setPowerState(const TDeviceIRState& state);
    // The plan of the values now in the dialog.
    RecordingOptionsLogic::RecordingPlan plan() const;

    // Read-only: the parameters of a running recording (caption: the opener's button caption, kept
    // when empty). Call before showing.
    void showRunning(const TDeviceIRState& state, const QString& caption = QString());
    bool isReadOnlyView() const { return m_readOnly; }

    // The record of the values now in the dialog (what OK sends).
    TObjectOptions options() const;
    // 2 when the battery voltage is recorded, else 1.
    int getWriteAKB() const;
    // The size estimate of the values now in the dialog.
    qint64 estimatedSize() const;

    // The lookup behind ButtonLocation (its address and settings can be changed before the click).
    LocationLookup* locationLookup() const;

    // Degrees; 0 until determined.
    double Latitude = 0.0;
    double Longitude = 0.0;

    QLabel* LabelLocation = nullptr;
    QPushButton* ButtonLocation = nullptr;
    QGroupBox* GP1 = nullptr;
    TMyDateTimePicker* DateTimePickerStart = nullptr;
    TMyDateTimePicker* DateTimePickerEnd = nullptr;
    QPushButton* ButtonNowStart = nullptr; // tag 0
    QPushButton* ButtonNowEnd = nullptr;   // tag 1
    QComboBox* ComboBoxPeriod = nullptr;
    QGroupBox* GP2 = nullptr;
    TRemarkEdit* Memo1 = nullptr;
    TRemarkEdit* Memo2 = nullptr;
    TRemarkEdit* Memo3 = nullptr;
    TRemarkEdit* Memo4 = nullptr;
    QCheckBox* CBWriteAKB = nullptr;
    QPushButton* ButtonLastSettings = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    // The recording planner below the times: hidden in the read-only view, where the device's free
    // memory already lacks what the running recording has written.
    QGroupBox* GPPlan = nullptr;
    QLabel* LabelPlanSize = nullptr;
    QLabel* LabelPlanDuration = nullptr;
    QLabel* LabelPlanFullAt = nullptr;
    QLabel* LabelPlanEnd = nullptr;
    QPushButton* ButtonFitEnd = nullptr; // moves the end to the latest whole minute that fits
    QLabel* LabelBattery = nullptr;

    // OK: the time and memory checks, then the stored values are written and the dialog closes.
    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setNow(int tag);
    void loadLastSettings();
    QList<TRemarkEdit*> memos() const;
    QStringList remarks() const;
    void setWheelHook(bool on);
    void buildPlanner(QBoxLayout* layout);
    void updatePlanner();
    void fitEnd();

    TFormStorage m_storage;
    TLocationArea* m_location = nullptr;
    qint64 m_freeMemory = RecordingOptionsLogic::kUnknownFreeMemory;
    int m_activeChannels = 0;
    bool m_readOnly = false;
    bool m_shownOnce = false;
    bool m_wheelHooked = false;
};
