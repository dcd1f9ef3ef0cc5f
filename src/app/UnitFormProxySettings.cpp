/*
 * Edits the proxy settings of one file: the constructor puts design values into the controls, the
 * first show replaces them with the file's values, and accept() writes them back. When the session
 * holds no password yet, the first show also asks for it, and a callback fills the field later.
 * The check box enables or disables the rows from address to authentication; the timeout row stays
 * usable, because it is not in that list.
 */
#include "UnitFormProxySettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "Prompter.h"

namespace {

const QString kName = QStringLiteral("FormProxySettings");

// Puts a caption and its field into a panel of their own, so that applyEnabled() can switch both
// with one call. The field arrives without an owner and is given to the panel.
QWidget* row(QWidget* parent, const QString& name, const QString& labelName, const QString& caption,
             QWidget* field)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, panel);
    label->setObjectName(labelName);
    // Rows have separate layouts, so a common least width is what lines their fields up in one
    // column.
    label->setMinimumWidth(200);
    label->setBuddy(field);
    field->setParent(panel);
    layout->addWidget(label);
    layout->addWidget(field, 1);
    return panel;
}

// A wrapped text that claims the height its lines take at its width. A window's layout gives word-wrapped
// labels only one line of least height, so without this the dialog can show the notice cut off: it
// appears after the dialog has taken its size, and the stored size may be smaller still.
class WrappedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // Uses the height measured by the last resizeEvent(). Until one is measured m_linesHeight is 0
    // and the base value stands.
    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        size.setHeight(qMax(size.height(), m_linesHeight));
        return size;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // The size a label has before its layout first places it says nothing.
        if (!testAttribute(Qt::WA_Resized))
            return;
        // A narrower label wraps into more lines and so needs more height; updateGeometry() makes
        // the layout ask for the new minimum.
        const int height = heightForWidth(width());
        // The layout's answer may be another resize. Comparing with the stored height ends that
        // cycle once the height no longer changes.
        if (height != m_linesHeight) {
            m_linesHeight = height;
            updateGeometry();
        }
    }

private:
    int m_linesHeight = 0;
};

QLineEdit* edit(const QString& name)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

} // namespace

// m_fileName is declared before m_storage and so is initialised first; m_storage is built from it.
TFormProxySettings::TFormProxySettings(QWidget* parent, const QString& fileName)
    : QDialog(parent), m_fileName(fileName.isEmpty() ? TProxySettings::defaultFileName() : fileName),
      m_storage(this, kName, TFormStorage::Placement::SizeAndState, m_fileName)
{
    setObjectName(kName);
    setWindowTitle(tr("Настройка прокси"));

    // One validator, owned by the dialog, serves the port and the timeout. It also accepts an
    // empty field, which accept() fills in for the timeout.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);

    CheckBoxProxyOn = new QCheckBox(tr("Использовать прокси-сервер для соединения с Интернет"), this);
    CheckBoxProxyOn->setObjectName(QStringLiteral("CheckBoxProxyOn"));

    EditAddr = edit(QStringLiteral("EditAddr"));
    EditPort = edit(QStringLiteral("EditPort"));
    EditPort->setValidator(digits);
    EditUser = edit(QStringLiteral("EditUser"));
    EditPassword = edit(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
    ComboBoxAuth = new QComboBox;
    ComboBoxAuth->setObjectName(QStringLiteral("ComboBoxAuth"));
    // An item's position is the value kept in ProxyAuth, so the order of this list must not change
    // on its own.
    ComboBoxAuth->addItems(
        {QStringLiteral("None"), QStringLiteral("Basic"), QStringLiteral("Ntlm"), QStringLiteral("Digest")});
    EditTimeout = edit(QStringLiteral("EditTimeout"));
    EditTimeout->setValidator(digits);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckBoxProxyOn);
    m_proxyPanels = {
        row(this, QStringLiteral("PanelAddr"), QStringLiteral("LabelAddr"), tr("Адрес сервера:"), EditAddr),
        row(this, QStringLiteral("PanelPort"), QStringLiteral("LabelPort"), tr("Порт:"), EditPort),
        row(this, QStringLiteral("PanelUser"), QStringLiteral("LabelUser"), tr("Пользователь:"), EditUser),
        row(this, QStringLiteral("PanelPassword"), QStringLiteral("LabelPassword"), tr("Пароль:"),
            EditPassword),
        row(this, QStringLiteral("PanelAuth"), QStringLiteral("LabelAuth"), tr("Тип аутентификации:"),
            ComboBoxAuth),
    };
    for (QWidget* panel : std::as_const(m_proxyPanels))
        layout->addWidget(panel);
    layout->addWidget(row(this, QStringLiteral("PanelTimeout"), QStringLiteral("LabelTimeout"),
                          tr("Тайм-аут соединения в секундах:"), EditTimeout));

    LabelSecretNotice = new WrappedLabel(TSecretStore::unavailableNotice(), this);
    LabelSecretNotice->setObjectName(QStringLiteral("LabelSecretNotice"));
    LabelSecretNotice->setWordWrap(true);
    LabelSecretNotice->setVisible(false);
    layout->addWidget(LabelSecretNotice);
    layout->addStretch(1);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    auto* buttons = new QHBoxLayout(ButtonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    ButtonOK = new QPushButton(tr("ОК"), ButtonPanel);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true); // Enter
    ButtonCancel = new QPushButton(tr("Отмена"), ButtonPanel);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addWidget(ButtonPanel);

    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject); // Esc as well, by QDialog
    connect(CheckBoxProxyOn, &QCheckBox::toggled, this, &TFormProxySettings::applyEnabled);

    // Runs before restore(), so that the stored state is applied over the design values and not
    // the other way round.
    fillControls(designValues());
    m_storage.restore();
}

TFormProxySettings::~TFormProxySettings() = default;

// Besides filling the new dialog, these values are the defaults handed to read() and load() in
// showEvent().
TProxySettings TFormProxySettings::designValues()
{
    TProxySettings values;
    values.useProxy = true;
    values.ProxyAuth = TProxySettings::AuthBasic;
    values.Timeout = QString::number(TProxySettings::kDefaultTimeout);
    return values;
}

TProxySettings TFormProxySettings::currentSettings() const
{
    TProxySettings settings;
    settings.useProxy = CheckBoxProxyOn->isChecked();
    settings.Proxy = EditAddr->text();
    settings.ProxyPort = EditPort->text();
    settings.ProxyUsername = EditUser->text();
    settings.ProxyPassword = EditPassword->text();
    settings.ProxyAuth = ComboBoxAuth->currentIndex();
    settings.Timeout = EditTimeout->text();
    return settings;
}

void TFormProxySettings::fillControls(const TProxySettings& settings)
{
    CheckBoxProxyOn->setChecked(settings.useProxy);
    EditAddr->setText(settings.Proxy);
    EditPort->setText(settings.ProxyPort);
    EditUser->setText(settings.ProxyUsername);
    EditPassword->setText(settings.ProxyPassword);
    // An index outside the list, such as -1 or 7, leaves the current choice as it is.
    if (settings.ProxyAuth >= 0 && settings.ProxyAuth < ComboBoxAuth->count())
        ComboBoxAuth->setCurrentIndex(settings.ProxyAuth);
    EditTimeout->setText(settings.Timeout);
    // setChecked() emits nothing when the state stays the same, so the rows are updated by a
    // direct call.
    applyEnabled();
}

void TFormProxySettings::showEvent(QShowEvent* event)
{
    // Only the first show reads the file; hiding the dialog and showing it again keeps what the
    // user has typed.
    if (!m_filled) {
        m_filled = true;
        fillControls(TProxySettings::read(m_fileName, designValues()));
        updateNotice();
        if (!TSessionSecrets::value(TProxySettings::passwordKey())) {
            // The keychain answers later; the field stays editable meanwhile and a typed password wins.
            TProxySettings::load(
                m_fileName, this,
                [this](const TProxySettings& loaded) {
                    // setText() clears the modified flag, so the filling above does not count as
                    // typing. A password typed and then erased does count, and the field then
                    // stays empty.
                    if (!EditPassword->isModified() && EditPassword->text().isEmpty())
                        EditPassword->setText(loaded.ProxyPassword);
                    updateNotice();
                },
                designValues());
        }
    }
    applyEnabled();
    QDialog::showEvent(event);
}

void TFormProxySettings::applyEnabled()
{
    const bool on = CheckBoxProxyOn->isChecked();
    for (QWidget* panel : std::as_const(m_proxyPanels))
        panel->setEnabled(on);
}

void TFormProxySettings::updateNotice()
{
    // Evaluated on the first show and again after the password has been loaded, since the answer
    // may have changed by then.
    LabelSecretNotice->setVisible(TSessionSecrets::storageUnavailable());
}

void TFormProxySettings::accept()
{
    // The default goes into the field itself, so currentSettings() picks it up and the user sees
    // it if saving fails.
    if (EditTimeout->text().trimmed().isEmpty())
        EditTimeout->setText(QString::number(TProxySettings::kDefaultTimeout));
    const TProxySettings settings = currentSettings();
    // The form's state is saved only after the proxy keys were written. If either fails the dialog
    // stays open and the password is not stored.
    if (!settings.write(m_fileName) || !m_storage.save()) {
        Prompter::instance().error(tr("Не удалось сохранить настройки в файл:\r\n%1").arg(m_fileName));
        return;
    }
    settings.storePassword();
    QDialog::accept();
}
