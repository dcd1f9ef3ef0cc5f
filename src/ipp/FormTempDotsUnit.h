#pragma once
// "Изменить значение": the six time points of the IPP calculation (ms after the switch-off), each a
// label "Uпп[<ms>]" and a spin edit of 0..60000 in steps of 50.
//
// The opener sets the device's time points with setDotsValue, opens the dialog and, when it was
// accepted, takes dotsValue(). OK refuses a value that is not a multiple of 50 and keeps the dialog
// open with the offending field focused. Enter is OK, Esc closes. The window's placement is kept in
// FormTempDots.ini after OK.

#include <QDialog>
#include <QList>

#include <array>

#include "FormStorage.h"

class QLabel;
class QPushButton;
class QSpinBox;

class TFormTempDots : public QDialog
{
    Q_OBJECT
public:
    static QString formName() { return QStringLiteral("FormTempDots"); }
    static constexpr int kRows = 6;

    // fileName: the dialog's settings file (FormTempDots.ini in the per-user configuration folder when
    // empty).
    explicit TFormTempDots(QWidget* parent = nullptr, const QString& fileName = QString());
    ~TFormTempDots() override;

    // The device's time points: each row shows its point ("Uпп[200]" and 200), a row without one
    // "Uпп[-]" and 0.
    void setDotsValue(const QList<int>& dots);
    // The six spin values once the dialog was accepted; until then the points given to setDotsValue.
    QList<int> dotsValue() const { return m_dots; }

    std::array<QLabel*, kRows> upp_name{};
    std::array<QSpinBox*, kRows> upp_value{};
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

    // OK: every value a multiple of 50 within 0..60000, else the error and the dialog stays open.
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<int> spinValues() const;

    TFormStorage m_storage;
    QList<int> m_dots;
};
