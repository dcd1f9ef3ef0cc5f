#pragma once
// The proxy settings dialog. Closed with OK it writes the proxy keys and its size and state to
// FormProxySettings.ini; the password goes to the keychain (or is kept for this run only); closed with
// Cancel it writes nothing.

#include <QDialog>

#include "FormStorage.h"
#include "ProxySettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TFormProxySettings : public QDialog
{
    Q_OBJECT
public:
    // fileName: the settings file; empty for FormProxySettings.ini in the per-user configuration folder.
    explicit TFormProxySettings(QWidget* parent = nullptr, const QString& fileName = QString());
    ~TFormProxySettings() override;

    QString fileName() const { return m_fileName; }
    // The values now in the controls.
    TProxySettings currentSettings() const;
    // The design values of the controls, shown for keys missing from the file.
    static TProxySettings designValues();

    void accept() override;

    QCheckBox* CheckBoxProxyOn = nullptr;
    QLineEdit* EditAddr = nullptr;
    QLineEdit* EditPort = nullptr;
    QLineEdit* EditUser = nullptr;
    QLineEdit* EditPassword = nullptr;
    QComboBox* ComboBoxAuth = nullptr;
    QLineEdit* EditTimeout = nullptr;
    QLabel* LabelSecretNotice = nullptr;
    QWidget* ButtonPanel = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillControls(const TProxySettings& settings);
    void applyEnabled();
    void updateNotice();

    QString m_fileName;
    TFormStorage m_storage;
    QList<QWidget*> m_proxyPanels; // enabled only while the proxy is switched on
    bool m_filled = false;
};
