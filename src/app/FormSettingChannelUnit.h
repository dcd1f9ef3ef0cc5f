#pragma once
// The channel settings dialog ("Настройка диапазонов"): the range of each of the three channels and the
// shunt of channel 3. OK and Apply hand the choice to the opener's callback; Enter and Esc close without
// it. Its placement is kept in FormSettingChannel.ini, written when closed with OK or after an Apply
// (also when then closed from the title bar or with Esc), never after Cancel alone.

#include <QDialog>
#include <QList>

#include <array>
#include <functional>

#include "FormStorage.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceIR.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TFormSettingChannel : public QDialog
{
    Q_OBJECT
public:
    // Apply callback: reads the dialog's choice (options()) and sends it.
    using TProcButtonClick = std::function<void(TFormSettingChannel*)>;

    // The ranges and the shunt of the device state selected.
    explicit TFormSettingChannel(const TDeviceIRState& state, QWidget* parent = nullptr);
    // Range indexes of channels 1..3 (-1: none selected) and the device's shunt in amperes.
    TFormSettingChannel(int index1, int index2, int index3, double shunt, QWidget* parent = nullptr);
    ~TFormSettingChannel() override;

    // The choice as three channel options, channel 1 first; the shunt only while its list is enabled.
    QList<TChannelOption> options() const;

    // The selected range of channel numberCh (0..2), -1 when none.
    int rangeIndex(int numberCh) const;
    // Selects a range as the program (not a click): the shunt list follows, Apply does not.
    void setRangeIndex(int numberCh, int index);
    // Whether something was applied since the dialog opened (and not cancelled).
    bool applied() const { return m_applied; }

    void done(int result) override;

    TProcButtonClick ProcButtonClick;

    std::array<QGroupBox*, 3> RadioGroup{};
    std::array<QButtonGroup*, 3> RadioButtons{};
    QComboBox* ComboBoxAmper = nullptr;
    QLabel* LabelShuntNote = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonApply = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateShuntEnabled();
    void clickOK();
    void clickCancel();
    void clickApply();

    TFormStorage m_storage;
    bool m_applied = false;
};
