#pragma once
// "Дамп памяти": copies the device's whole memory into a file. The work is DumpSession's; the window
// shows its progress, asks where to save and may hold the port lent by the device session.

#include "FormStorage.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class DeviceSession;
class DumpSession;
#include <QFileDialog>
class QLabel;
class QPushButton;
class TMemoLog;

class TFormBackup : public QDialog
{
    Q_OBJECT
public:
    // session: the device session that lent the port to owner; the window gives it back when it
    // closes. Null when nothing was lent.
    explicit TFormBackup(QWidget* parent = nullptr, DeviceSession* session = nullptr,
                         const QString& owner = QStringLiteral("Дамп памяти"));
    ~TFormBackup() override;

    // The port to use; empty: the device's port is found by detection.
    QString ExComPort;

    DumpSession* dump() const { return m_dump.get(); }
    // The open save dialog, if any (tests).
    QFileDialog* saveDialog() const { return m_saveDialog; }

    QPushButton* ButtonDownloadAll = nullptr;
    QPushButton* ButtonSave = nullptr;
    QLabel* LabelProgress = nullptr;
    QLabel* LabelInfo = nullptr;
    TMemoLog* MemoLog = nullptr;
    // The status bar's panels: 0 the last port event, 1 the elapsed time, 2 the firmware version.
    QList<QLabel*> StatusPanels;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startDump();
    void showProgress();
    // Opens the save dialog for the first `bytes` received (all when negative).
    void askAndSave(qint64 bytes);
    void giveBack();

    std::unique_ptr<DumpSession> m_dump;
    TFormStorage m_storage;
    QPointer<DeviceSession> m_session;
    QString m_owner;
    QPointer<QFileDialog> m_saveDialog;
};
