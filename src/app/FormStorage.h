#pragma once
// The stored values of a window together with its placement.

#include <QPointer>
#include <QWidget>

#include "SettingsStorage.h"

class QDialog;

class TFormStorage : public TPropertyStorage
{
public:
    enum class Placement
    {
        None,         // no placement kept
        Full,         // position, size and state
        SizeAndState, // size and state only; the window system places the window
    };

    // name: the window's name, which names its section and, without a file name, its file in the per-user
    // configuration folder (name + ".ini").
    TFormStorage(QWidget* form, const QString& name, Placement placement = Placement::Full,
                 const QString& fileName = QString());

    Placement placement() const { return m_placement; }

    // Saves when the dialog is accepted (closed with OK) and never otherwise.
    void saveWhenAccepted(QDialog* dialog);

protected:
    void restoreExtra(TIniSettings& ini) override;
    void saveExtra(TIniSettings& ini) override;

private:
    QPointer<QWidget> m_form;
    Placement m_placement;
};
