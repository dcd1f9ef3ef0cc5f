/*
 * Lets the user pick a range for each channel and a shunt for the third, and passes the choice on
 * through ProcButtonClick. The constructor creates the controls from the ChannelSettingsLogic
 * texts, fills in the given state and only then connects the signals. A range change on the third
 * channel leads to updateShuntEnabled(), which decides whether the shunt list takes part in
 * options(). OK and Apply both run the callback while the dialog is still open, and done() decides
 * from the result and m_applied whether the placement is saved.
 */
#include "FormSettingChannelUnit.h"
#include "DialogParts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ChannelSettingsLogic.h"

namespace {

const QString kName = QStringLiteral("FormSettingChannel");

QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Enter belongs to the dialog (OK without the callback), not to the focused button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TFormSettingChannel::TFormSettingChannel(const TDeviceIRState& state, QWidget* parent)
    : TFormSettingChannel(state.getModeMeasureIndex(0), state.getModeMeasureIndex(1),
                          state.getModeMeasureIndex(2), state.getShuntValue(), parent)
{
}

TFormSettingChannel::TFormSettingChannel(int index1, int index2, int index3, double shunt, QWidget* parent)
    : QDialog(parent), m_storage(this, kName)
{
    setObjectName(kName);
    setWindowTitle(ChannelSettingsLogic::caption());

    auto* layout = new QVBoxLayout(this);
    auto* channels = new QHBoxLayout;
    layout->addLayout(channels);
    // RadioGroup and RadioButtons have three slots and each pass fills one, so kChannelCount must
    // not exceed 3. The pass with ch == 2 has to run as well, because the code after the loop uses
    // ComboBoxAmper.
    for (int ch = 0; ch < ChannelSettingsLogic::kChannelCount; ++ch) {
        auto* box = new QGroupBox(ChannelSettingsLogic::channelTitle(ch), this);
        box->setObjectName(QStringLiteral("RadioGroup%1").arg(ch + 1));
        auto* boxLayout = new QVBoxLayout(box);
        auto* group = new QButtonGroup(box);
        const QStringList ranges = ChannelSettingsLogic::rangeTexts(ch);
        for (int i = 0; i < ranges.size(); ++i) {
            auto* radio = new QRadioButton(ranges.at(i), box);
            radio->setObjectName(QStringLiteral("RadioGroup%1_%2").arg(ch + 1).arg(i));
            // The button's id is its position in the range list, so checkedId() serves as the
            // range index unchanged: the third radio of the first channel has id 2 and the object
            // name RadioGroup1_2.
            group->addButton(radio, i);
            boxLayout->addWidget(radio);
        }
        if (ch == 2) {
            ComboBoxAmper = new QComboBox(box);
            ComboBoxAmper->setObjectName(QStringLiteral("ComboBoxAmper"));
            ComboBoxAmper->addItems(ChannelSettingsLogic::shuntTexts());
            LabelShuntNote = new QLabel(ChannelSettingsLogic::shuntNote(), box);
            LabelShuntNote->setObjectName(QStringLiteral("LabelShuntNote"));
            LabelShuntNote->setStyleSheet(QStringLiteral("color: gray;"));
            boxLayout->addWidget(ComboBoxAmper);
            boxLayout->addWidget(LabelShuntNote);
        }
        boxLayout->addStretch(1);
        channels->addWidget(box, 1);
        RadioGroup[static_cast<size_t>(ch)] = box;
        RadioButtons[static_cast<size_t>(ch)] = group;
    }

    auto* buttons = new QHBoxLayout;
    ButtonOK = button(QStringLiteral("OK"), QStringLiteral("ButtonOK"), this);
    ButtonCancel = button(tr("Отмена"), QStringLiteral("ButtonCancel"), this);
    ButtonApply = button(tr("Применить"), QStringLiteral("ButtonApply"), this);
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonApply);
    layout->addLayout(buttons);

    // The initial values go in before the signals are connected, so they cannot enable Apply. The
    // shunt is chosen before updateShuntEnabled(), which falls back to the first entry only when
    // none is current.
    setRangeIndex(0, index1);
    setRangeIndex(1, index2);
    setRangeIndex(2, index3);
    ComboBoxAmper->setCurrentIndex(ChannelSettingsLogic::shuntIndexFor(shunt));
    updateShuntEnabled();

    for (QButtonGroup* group : RadioButtons)
        connect(group, &QButtonGroup::buttonClicked, this, [this] { ButtonApply->setEnabled(true); });
    // idToggled also fires when setRangeIndex() changes the selection, while buttonClicked reports
    // user clicks alone. A range set by the program therefore updates the shunt list and leaves
    // Apply as it was.
    connect(RadioButtons[2], &QButtonGroup::idToggled, this, [this] { updateShuntEnabled(); });
    connect(ComboBoxAmper, &QComboBox::currentIndexChanged, this, [this] { ButtonApply->setEnabled(true); });
    connect(ButtonOK, &QPushButton::clicked, this, &TFormSettingChannel::clickOK);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormSettingChannel::clickCancel);
    connect(ButtonApply, &QPushButton::clicked, this, &TFormSettingChannel::clickApply);

    m_storage.restore();
}

TFormSettingChannel::~TFormSettingChannel() = default;

int TFormSettingChannel::rangeIndex(int numberCh) const
{
    if (numberCh < 0 || numberCh >= ChannelSettingsLogic::kChannelCount)
        return -1;
    return RadioButtons[static_cast<size_t>(numberCh)]->checkedId();
}

void TFormSettingChannel::setRangeIndex(int numberCh, int index)
{
    if (numberCh < 0 || numberCh >= ChannelSettingsLogic::kChannelCount)
        return;
    QButtonGroup* group = RadioButtons[static_cast<size_t>(numberCh)];
    // button() gives null for an id the group does not have, such as -1, which leads to the
    // clearing branch.
    if (QAbstractButton* radio = group->button(index)) {
        radio->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
        // No valid range: nothing selected, as the device reported nothing this list has.
        group->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // this one call.
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

QList<TChannelOption> TFormSettingChannel::options() const
{
    return ChannelSettingsLogic::buildOptions(
        rangeIndex(0), rangeIndex(1), rangeIndex(2), ComboBoxAmper->isEnabled(),
        ChannelSettingsLogic::shuntCurrentAt(ComboBoxAmper->currentIndex()));
}

void TFormSettingChannel::updateShuntEnabled()
{
    const bool enabled = ChannelSettingsLogic::shuntEnabledFor(rangeIndex(2));
    ComboBoxAmper->setEnabled(enabled);
    if (enabled && ComboBoxAmper->currentIndex() < 0) {
        // Signals are blocked because this default is not the user's choice; currentIndexChanged
        // would otherwise enable Apply.
        const QSignalBlocker quiet(ComboBoxAmper);
        ComboBoxAmper->setCurrentIndex(0);
    }
}

void TFormSettingChannel::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, for example when a minimized window
    // returns, and changes not yet applied must keep Apply enabled then.
    if (!event->spontaneous())
        ButtonApply->setEnabled(false);
    QDialog::showEvent(event);
}

void TFormSettingChannel::keyPressEvent(QKeyEvent* event)
{
    if (!DialogParts::closeOnEnterOrEscape(this, event))
        QDialog::keyPressEvent(event);
}

void TFormSettingChannel::clickOK()
{
    // The callback runs before done(), so it reads the choice from a dialog still open, and it
    // runs even if Apply has just sent the same choice.
    if (ProcButtonClick)
        ProcButtonClick(this);
    done(QDialog::Accepted);
}

void TFormSettingChannel::clickCancel()
{
    // Clearing the flag makes applied() return false and keeps done() from saving, even after an
    // earlier Apply. What the callback has already done is not taken back here.
    m_applied = false;
    done(QDialog::Rejected);
}

void TFormSettingChannel::clickApply()
{
    ButtonApply->setEnabled(false);
    m_applied = true;
    if (ProcButtonClick)
        ProcButtonClick(this);
}

// The title bar arrives here through QDialog::reject(), so this override covers it along with the
// buttons.
void TFormSettingChannel::done(int result)
{
    // The placement is taken while the window is still where the user left it.
    if (isVisible() && (result == QDialog::Accepted || m_applied))
        m_storage.save();
    QDialog::done(result);
}
