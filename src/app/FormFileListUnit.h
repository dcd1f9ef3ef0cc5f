#pragma once
// "Список файлов в приборе": the device's files in a table, downloaded one after the other into
// memory and saved to disk on request. The work is TFileListSession's over its own port link; the
// window shows the table and the status bar, asks its questions and opens its dialogs without
// waiting for them.

#include "FormStorage.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class DeviceSession;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class TFileListPortLink;
class TFileListSession;
class TMemoLog;

class TFormFileList : public QDialog
{
    Q_OBJECT
public:
    // session: the device session that lent the port to owner; the window gives it back when it
    // closes. Null when nothing was lent.
    explicit TFormFileList(QWidget* parent = nullptr, DeviceSession* session = nullptr,
                           const QString& owner = QStringLiteral("Список файлов"));
    ~TFormFileList() override;

    // The port to use; empty: the device's port is found by detection.
    QString ExComPort;

    TFileListSession* session() const { return m_session.get(); }
    // The question or dialog open now, if any (tests).
    QMessageBox* question() const { return m_question; }
    QFileDialog* fileDialog() const { return m_fileDialog; }

    QTableWidget* Table = nullptr;
    QPushButton* ButtonRefreshFileList = nullptr;
    QPushButton* ButtonDownloadAll = nullptr;
    QPushButton* ButtonShared = nullptr;
    QCheckBox* CBAutoScroll = nullptr;
    TMemoLog* Memo1 = nullptr;
    // 0 the port, 1 the last port event, 2 the device time, 3 the progress, 4 the current file.
    QList<QLabel*> StatusPanels;

    void SetStatusText(int index, const QString& text);
    // A click on the action column or a double click: download, cancel or save the row's file.
    void ToggleFile(int row);
    // One row: the save dialog; several: a folder for all of them.
    void SaveFiles(const QList<int>& rows);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void start();
    void fillTable();
    void updateRow(int row);
    void ask(const QString& text, std::function<void()> onYes);
    void showError(const QString& text);
    void giveBack();

    std::unique_ptr<TFileListSession> m_session;
    std::unique_ptr<TFileListPortLink> m_link;
    TFormStorage m_storage;
    QPointer<DeviceSession> m_deviceSession;
    QString m_owner;
    QPointer<QMessageBox> m_question;
    QPointer<QFileDialog> m_fileDialog;
    bool m_started = false;
};
