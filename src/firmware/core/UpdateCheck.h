#pragma once
// The whole update check without a window: the update list from the update server, the decision
// whether the offered program or firmware is to be downloaded, the download and the unpacking of the
// archive's first file. It never blocks; everything runs on the object's thread through signals.
//
// The requests take their time-out and proxy from the proxy dialog's settings, follow at most 5
// redirections (never from https to http), verify the server's TLS certificate, and keep at most
// kMaxListBytes of the list and kMaxArchiveBytes of an archive. A "sha256" given in the list's section
// is checked against the archive before anything is unpacked.
//
// The file is unpacked into a private temporary folder made for this check (or into a folder given
// with setTargetFolder); the folder lives as long as downloadFolder() is held by someone.

#include "ProxySettings.h"
#include "UpdateList.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;
class QTimer;

// "v1." and the program's build time in local time as "yyMMdd.hhmmss".
QString programVersionText();

class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kMaxListBytes = 1024 * 1024;
    static constexpr qint64 kMaxArchiveBytes = 128 * 1024 * 1024;

    // The update server's address as set in FormCheckUpdate.ini ("UpdateServer"), or the default one.
    static QString defaultServer();
    static QString settingsFile();
    static QString serverKey() { return QStringLiteral("UpdateServer"); }

    explicit UpdateCheck(QObject* parent = nullptr);
    ~UpdateCheck() override;

    // What is looked for: ttuExe (the program) or ttuFirmware.
    void setType(TTypeUpdate what) { m_type = what; }
    TTypeUpdate type() const { return m_type; }
    // The device's firmware version; an empty one always downloads the offered firmware.
    void setFirmwareDevice(const QString& v) { m_firmwareDevice = v; }
    void setOldFirmwareDevice(bool old) { m_oldFirmwareDevice = old; }
    // The program's version compared with the list (programVersionText() unless set).
    void setProgramVersion(const QString& v) { m_programVersion = v; }
    QString currentVersion() const;
    // The server's base address ("https://host[:port]"); the list lies at UpdateList::listPath().
    void setServer(const QString& baseUrl) { m_server = baseUrl; }
    QString server() const { return m_server; }
    QUrl listUrl() const;

    // The proxy settings file (the proxy dialog's by default), read before every request.
    void setProxySettingsFile(const QString& fileName) { m_proxyFile = fileName; }
    // Settings to use instead of the file.
    void setProxySettings(const TProxySettings& settings) { m_proxyOverride = settings; }
    // Certificate authorities trusted for this check besides the system's.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates) { m_extraCa = certificates; }
    // A request's time-out in ms instead of the settings' seconds.
    void setTimeoutMs(int ms) { m_timeoutOverrideMs = ms; }
    // Without download the check ends after the decision ("Доступно обновление <version>").
    void setDownloadEnabled(bool enabled) { m_downloadEnabled = enabled; }
    // Unpack into this existing folder instead of a private temporary one.
    void setTargetFolder(const QString& folder) { m_targetFolder = folder; }

    // Always starts from the list; a running check is aborted first.
    void start();
    // Stops a running check; nothing more is emitted for it.
    void abort();
    bool isRunning() const { return m_running; }

    // The unpacked file; empty when nothing was obtained.
    QString downloadedFile() const { return m_downloadedFile; }
    // The private folder holding downloadedFile(); keep it to keep the file.
    std::shared_ptr<QTemporaryDir> downloadFolder() const { return m_tempDir; }
    // What the last list offered (empty before one was read).
    UpdateList::Entry offered() const { return m_offered; }
    // The outcome text of the last check ("Обновление успешно загружено", "Обновление не требуется", ...).
    QString outcome() const { return m_statusOperation; }
    // Whether the last check found a version to download.
    bool updateFound() const { return m_updateFound; }
    // Why the last check failed, in more words than the status (an error text, the unpacking's reason).
    QString detail() const { return m_detail; }
    // Whether the last check ended with a failed request (network, TLS, HTTP status, bad address).
    bool requestFailed() const { return m_requestFailed; }

Q_SIGNALS:
    // The status label's text, the progress "%s из %s [%d%%]" included.
    void statusChanged(const QString& text);
    void buttonsVisible(bool visible);
    // The end of a check; downloaded: downloadedFile() exists.
    void finished(bool downloaded);

private:
    void startRequest(TTypeUpdate kind, const QUrl& url);
    void sendRequest(const TProxySettings& settings);
    void replyProgress(qint64 received, qint64 total);
    void replyFinished();
    void documentComplete();
    void listComplete();
    void archiveComplete();
    void showState(const QString& state);
    void failRequest(const QString& text);
    void finish(bool downloaded);
    void stopReply();
    void touchTimeout();

    TTypeUpdate m_type = TTypeUpdate::ttuExe;
    QString m_firmwareDevice;
    bool m_oldFirmwareDevice = false;
    std::optional<QString> m_programVersion;
    QString m_server;
    QString m_proxyFile;
    std::optional<TProxySettings> m_proxyOverride;
    QList<QSslCertificate> m_extraCa;
    int m_timeoutOverrideMs = 0;
    QString m_targetFolder;
    bool m_downloadEnabled = true;

    bool m_running = false;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    bool m_proxyAuthTried = false;
    quint64 m_generation = 0; // tells callbacks of an earlier request apart
    TTypeUpdate m_innerType = TTypeUpdate::ttuChecked;
    QUrl m_url;
    QString m_statusOperation;
    QString m_downloadFileName;
    QString m_downloadedFile;
    QString m_detail;
    bool m_requestFailed = false;
    QStringList m_sslErrors;
    UpdateList::Entry m_offered;
    bool m_updateFound = false;
    int m_timeoutMs = 0;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_timeoutTimer = nullptr;
    QByteArray m_document;
    std::shared_ptr<QTemporaryDir> m_tempDir;
};
