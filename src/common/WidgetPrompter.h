#pragma once
// The windows' prompter: QMessageBox with the fixed captions and QFileDialog. It may be called from any
// thread; calls from a worker wait for the UI thread to show the box (so the UI thread must never wait
// for that worker while a question can be pending).

#include <QPointer>
#include <QWidget>

#include "Prompter.h"
#include "ZIVAddons.h"

class WidgetPrompter : public Prompter
{
public:
    // parent owns the boxes (the main window); null: the active window.
    explicit WidgetPrompter(QWidget* parent = nullptr);

    void setParentWidget(QWidget* parent);

    int messageDialog(const QString& text, TRDX::TMesssageIcon icon, TRDX::TMessageButton buttons,
                      TRDX::TMessageLanguage language) override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;

    // The modal box itself, owned by parent (null: the active window); UI thread only.
    static int showMessageBox(QWidget* parent, const QString& text, TRDX::TMesssageIcon icon,
                              TRDX::TMessageButton buttons, TRDX::TMessageLanguage language);

private:
    QWidget* owner() const;

    QPointer<QWidget> m_parent;
};
