#pragma once
// "Настройка записи" of an IPP measurement: the object's name, a comment and the position of the PC,
// before the device records the cycle the panel shows.
//
// The opener sets the device's free memory and lenMeasures, opens the dialog and, when it was accepted,
// takes options(). Closed with OK the dialog keeps Remark0 and Remark1 in FormObjectOptionsIPP.ini; any
// other way it writes nothing.

#include <QDialog>

#include "FormObjectOptionsUnit.h"
#include "FormStorage.h"
#include "Model_ObjectOptions.h"

class LocationLookup;
class QGroupBox;
class QLabel;
class QPushButton;
class TLocationArea;

class TFormObjectOptionsIPP : public QDialog
{
    Q_OBJECT
public:
    static QString formName() { return QStringLiteral("FormObjectOptionsIPP"); }

    // fileName: the dialog's settings file (FormObjectOptionsIPP.ini in the per-user configuration
    // folder when empty); proxyFileName: the proxy settings the location lookup uses (the proxy
    // dialog's when empty).
    explicit TFormObjectOptionsIPP(QWidget* parent = nullptr, const QString& fileName = QString(),
                                   const QString& proxyFileName = QString());
    ~TFormObjectOptionsIPP() override;

    // The device's free memory in bytes, for the size check on OK.
    void setFreeMemory(qint64 bytes) { m_freeMemory = bytes; }
    qint64 freeMemory() const { return m_freeMemory; }
    // The character count of the cycle's sample series (IppDialogsLogic::lenMeasures), set by the opener.
    qint64 lenMeasures = 0;

    // The record of the values now in the dialog (what OK sends): the two remarks and the position.
    TObjectOptions options() const;
    // The size estimate of the values now in the dialog.
    qint64 estimatedSize() const;

    // The lookup behind ButtonLocation (its address and settings can be changed before the click).
    LocationLookup* locationLookup() const;

    // Degrees; 0 until determined.
    double Latitude = 0.0;
    double Longitude = 0.0;

    QLabel* LabelLocation = nullptr;
    QPushButton* ButtonLocation = nullptr;
    QGroupBox* GP2 = nullptr;
    TRemarkEdit* Memo1 = nullptr; // tag 0, the object's name
    TRemarkEdit* Memo2 = nullptr; // tag 1, the comment
    QPushButton* ButtonLastSettings = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

    // OK: the memory check, then the stored values are written and the dialog closes.
    void accept() override;
    void done(int result) override;

private:
    void loadLastSettings();

    TFormStorage m_storage;
    TLocationArea* m_location = nullptr;
    qint64 m_freeMemory = 0;
};
