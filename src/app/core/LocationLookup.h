#pragma once
// Finds the position of the PC without ever blocking: first the platform's position source (Qt
// Positioning), and where there is none, it fails or it stays silent, a web map search whose answer
// names the map's centre ("center=<latitude>%2C<longitude>&").
//
// The web request takes its time-out and proxy from the proxy dialog's settings, follows at most 5
// redirections, verifies TLS certificates and keeps at most kMaxAnswerBytes of the answer.
//
// One lookup at a time; it runs on the thread of the object and never waits there.

#include "ProxySettings.h"
#include "RecordingOptionsLogic.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class LocationLookup : public QObject
{
    Q_OBJECT
public:
    // The web map search; its host is ours to choose, its path and query are fixed.
    static QUrl defaultUrl() { return QUrl(QStringLiteral("https://www.google.com/maps/search/?api=1")); }
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
    // How long the "no sensors" notice stays before the web lookup starts.
    static constexpr int kNoSensorsPauseMs = 750;
    // How long the platform source may take before the web lookup is tried.
    static constexpr int kPlatformTimeoutMs = 15000;

    explicit LocationLookup(QObject* parent = nullptr);
    ~LocationLookup() override;

    void setUrl(const QUrl& url) { m_url = url; }
    QUrl url() const { return m_url; }
    // The proxy settings file (the proxy dialog's by default); read, with the keychain's password,
    // when the web request is about to start.
    void setProxySettingsFile(const QString& fileName) { m_proxyFile = fileName; }
    // Settings to use instead of the file.
    void setProxySettings(const TProxySettings& settings) { m_proxyOverride = settings; }
    // Without the platform source the web lookup runs at once (after the "no sensors" notice).
    void setPlatformSourceEnabled(bool enabled) { m_platformEnabled = enabled; }
    // The pause after the "no sensors" notice, in ms.
    void setNoSensorsPauseMs(int ms) { m_noSensorsPauseMs = ms; }
    // The web request's time-out in ms instead of the settings' seconds.
    void setTimeoutMs(int ms) { m_timeoutOverrideMs = ms; }
    // The most of the answer kept; a longer answer ends the request with an error.
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }

    bool isRunning() const { return m_running; }
    // "Готово": the state told when a lookup has ended.
    static QString doneText();

    // Starts a lookup; ignored while one runs.
    void start();
    // Ends a running lookup: the request is aborted, "Отмена" is told through stateText, finished is
    // not emitted.
    void cancel();

Q_SIGNALS:
    // The web client's state while the request runs ("Подключение отсутствует", "Подключен",
    // "Ожидание заголовка", "Ожидание контента", "Контент получен", "Готово", "Отмена").
    void stateText(const QString& text);
    // What the location label shows on the way ("Местоположение не определено\n(Сенсоры не
    // обнаружены!)", then "Пытаюсь определить\nместоположение на основе сети...").
    void progressText(const QString& text);
    // The end of a lookup: the position (ok false: none) and the label's text.
    void finished(const RecordingOptionsLogic::ParsedLocation& result, const QString& labelText);

private:
    void startPlatform();
    void platformPosition(const QGeoPositionInfo& info);
    void platformFailed(const QString& reason);
    void startWeb();
    void sendRequest(const TProxySettings& settings);
    void replyFinished();
    void touchTimeout();
    void timedOut();
    void finish(const RecordingOptionsLogic::ParsedLocation& result, const QString& labelText);
    void stopAll();

    QUrl m_url = defaultUrl();
    QString m_proxyFile;
    std::optional<TProxySettings> m_proxyOverride;
    bool m_platformEnabled = true;
    int m_noSensorsPauseMs = kNoSensorsPauseMs;
    int m_timeoutOverrideMs = 0;
    qint64 m_maxAnswerBytes = kMaxAnswerBytes;

    bool m_running = false;
    bool m_timedOut = false;
    bool m_tooLarge = false;
    quint64 m_generation = 0; // tells callbacks of an earlier lookup apart
    int m_timeoutMs = 0;
    QGeoPositionInfoSource* m_source = nullptr;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_pauseTimer = nullptr;
    QTimer* m_timeoutTimer = nullptr;
    QTimer* m_platformTimer = nullptr;
    QByteArray m_answer;
};
