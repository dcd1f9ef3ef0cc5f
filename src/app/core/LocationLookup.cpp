/*
 * Runs one position lookup as a chain of event-driven steps. start() asks the platform source; a
 * failure there goes through platformFailed, which shows the reason and arms a pause before
 * startWeb, and sendRequest then fetches the page that replyFinished reads the map centre from.
 * Success at either stage and failure of the web stage end in finish(), while cancel() ends the
 * run without a result. Both clean up through stopAll(), which also raises the generation count so
 * that proxy settings arriving late for an ended lookup are dropped.
 */
#include "LocationLookup.h"

#include <QCoreApplication>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>

using namespace RecordingOptionsLogic;

namespace {

QString networkErrorCode(QNetworkReply::NetworkError error)
{
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

QString platformErrorText(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QCoreApplication::translate("LocationLookup", "Нет доступа к сведениям о местоположении");
    case QGeoPositionInfoSource::ClosedError:
        return QCoreApplication::translate("LocationLookup", "Источник местоположения недоступен");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QCoreApplication::translate("LocationLookup",
                                           "Местоположение не получено за отведённое время");
    default:
        return QCoreApplication::translate("LocationLookup", "Ошибка источника местоположения");
    }
}

} // namespace

LocationLookup::LocationLookup(QObject* parent)
    : QObject(parent), m_proxyFile(TProxySettings::defaultFileName()), m_pauseTimer(new QTimer(this)),
      m_timeoutTimer(new QTimer(this)), m_platformTimer(new QTimer(this))
{
    qRegisterMetaType<RecordingOptionsLogic::ParsedLocation>();
    m_pauseTimer->setSingleShot(true);
    m_timeoutTimer->setSingleShot(true);
    m_platformTimer->setSingleShot(true);
    connect(m_pauseTimer, &QTimer::timeout, this, &LocationLookup::startWeb);
    connect(m_timeoutTimer, &QTimer::timeout, this, &LocationLookup::timedOut);
    connect(m_platformTimer, &QTimer::timeout, this,
            [this] { platformFailed(platformErrorText(QGeoPositionInfoSource::UpdateTimeoutError)); });
}

LocationLookup::~LocationLookup()
{
    stopAll();
}

QString LocationLookup::doneText()
{
    return tr("Готово");
}

void LocationLookup::start()
{
    if (m_running)
        return;
    m_running = true;
    ++m_generation;
    m_timedOut = false;
    m_tooLarge = false;
    m_answer.clear();
    if (m_platformEnabled)
        startPlatform();
    else
        platformFailed(noSensorsText());
}

void LocationLookup::cancel()
{
    if (!m_running)
        return;
    // The state is cleared before the signal goes out, so a slot that reacts to it can already
    // call start() again.
    stopAll();
    Q_EMIT stateText(tr("Отмена"));
}

void LocationLookup::stopAll()
{
    ++m_generation;
    m_running = false;
    m_pauseTimer->stop();
    m_timeoutTimer->stop();
    m_platformTimer->stop();
    if (m_source) {
        // This can run inside a signal of the source itself (platformPosition leads here through
        // finish), so the source is disconnected and deleted later rather than at once.
        m_source->disconnect(this);
        m_source->stopUpdates();
        m_source->deleteLater();
        m_source = nullptr;
    }
    if (m_reply) {
        // abort() emits finished before it returns. With m_reply cleared and the connections cut
        // first, replyFinished cannot run from here and report a result of its own.
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_answer.clear();
}

void LocationLookup::startPlatform()
{
    m_source = QGeoPositionInfoSource::createDefaultSource(this);
    if (!m_source) {
        platformFailed(noSensorsText());
        return;
    }
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, &LocationLookup::platformPosition);
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) { platformFailed(platformErrorText(error)); });
    // Some sources never report their own time-out; this one ends the wait in any case.
    m_platformTimer->start(kPlatformTimeoutMs + 1000);
    // Requested after the timer is armed: if the source fails inside this call, platformFailed
    // stops the timer and clears m_source. The timer's 16000 ms let the source's own 15000 ms
    // time-out come first.
    m_source->requestUpdate(kPlatformTimeoutMs);
}

void LocationLookup::platformPosition(const QGeoPositionInfo& info)
{
    const QGeoCoordinate c = info.coordinate();
    // An unusable position counts as a failure, so the web lookup still gets its turn.
    if (!info.isValid() || !c.isValid()) {
        platformFailed(platformErrorText(QGeoPositionInfoSource::UnknownSourceError));
        return;
    }
    finish({true, c.latitude(), c.longitude()}, locationFoundText(c.latitude(), c.longitude()));
}

void LocationLookup::platformFailed(const QString& reason)
{
    if (!m_running)
        return;
    // Timer and source are both silenced, so a failure of one cannot be followed by the other and
    // start the pause twice.
    m_platformTimer->stop();
    if (m_source) {
        m_source->disconnect(this);
        m_source->stopUpdates();
        m_source->deleteLater();
        m_source = nullptr;
    }
    Q_EMIT progressText(locationUnknownText(reason));
    m_pauseTimer->start(m_noSensorsPauseMs);
}

void LocationLookup::startWeb()
{
    // A slot on progressText may have cancelled before the pause timer was armed, so the flag is
    // checked again here.
    if (!m_running)
        return;
    Q_EMIT progressText(tryingNetworkText());
    if (m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        !QSslSocket::supportsSsl()) {
        finish({},
               tr("Произошла ошибка:\nTLS недоступен (") + QSslSocket::sslLibraryBuildVersionString() + u')');
        return;
    }
    if (m_proxyOverride) {
        sendRequest(*m_proxyOverride);
        return;
    }
    // m_running alone is not enough: on a new object, start, cancel and start take the count
    // through 1, 2 and 3 and the flag is true again, yet settings loaded for run 1 must not send a
    // request in run 3.
    const quint64 generation = m_generation;
    TProxySettings::load(m_proxyFile, this, [this, generation](const TProxySettings& settings) {
        if (generation == m_generation && m_running)
            sendRequest(settings);
    });
}

void LocationLookup::sendRequest(const TProxySettings& settings)
{
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    m_manager->setProxy(settings.networkProxy());

    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/4.0"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    m_timeoutMs = m_timeoutOverrideMs > 0 ? m_timeoutOverrideMs : settings.timeoutSeconds() * 1000;

    Q_EMIT stateText(tr("Подключение отсутствует"));
    m_reply = m_manager->get(request);
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        touchTimeout();
        Q_EMIT stateText(tr("Подключен"));
        Q_EMIT stateText(tr("Ожидание заголовка"));
    });
    connect(reply, &QNetworkReply::redirected, this, [this] { touchTimeout(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        touchTimeout();
        Q_EMIT stateText(tr("Ожидание контента"));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        touchTimeout();
        // One byte beyond the limit is enough to detect an answer that is too long: with a limit
        // of 10 and 8 bytes held, at most 3 are read, and 11 exceeds 10.
        m_answer += reply->read(m_maxAnswerBytes + 1 - m_answer.size());
        if (m_answer.size() > m_maxAnswerBytes) {
            // Set before abort(), which runs replyFinished before it returns.
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &LocationLookup::replyFinished);
    touchTimeout();
}

void LocationLookup::touchTimeout()
{
    // Each sign of progress restarts the full interval, so the limit is on silence, not on the
    // whole transfer.
    m_timeoutTimer->start(m_timeoutMs);
}

void LocationLookup::timedOut()
{
    if (!m_reply)
        return;
    // abort() leaves a cancellation error in the reply; the flag lets replyFinished report a
    // time-out instead.
    m_timedOut = true;
    m_reply->abort();
}

void LocationLookup::replyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Cleared first, so stopAll() inside finish() leaves this reply alone; deleteLater keeps it
    // readable until this method has returned.
    m_reply = nullptr;
    reply->deleteLater();
    m_timeoutTimer->stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason =
        QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    if (!m_tooLarge && reply->error() == QNetworkReply::NoError && reply->bytesAvailable() > 0)
        m_answer += reply->read(m_maxAnswerBytes + 1 - m_answer.size());
    if (m_answer.size() > m_maxAnswerBytes)
        m_tooLarge = true;

    // Tested before reply->error(), because the aborts made by this class would otherwise show up
    // there as a cancelled request.
    if (m_timedOut) {
        finish({},
               locationUnknownText(requestErrorReason(networkErrorCode(QNetworkReply::TimeoutError),
                                                      tr("Время ожидания ответа истекло"), status, reason)));
        return;
    }
    if (m_tooLarge) {
        finish({}, locationUnknownText(requestErrorReason(
                       networkErrorCode(QNetworkReply::UnknownContentError),
                       tr("Ответ длиннее %1 байт").arg(m_maxAnswerBytes), status, reason)));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A status of 400 and above is the server's own answer; anything else failed on the way.
        if (status >= 400)
            finish({}, locationUnknownText(httpStatusReason(status, reason)));
        else
            finish({}, locationUnknownText(requestErrorReason(networkErrorCode(reply->error()),
                                                              reply->errorString(), status, reason)));
        return;
    }
    // Answers without a network error but with a status other than 200, such as 204, are not
    // parsed; 0 means there was no HTTP status and goes on.
    if (status != 0 && status != 200) {
        finish({}, locationUnknownText(httpStatusReason(status, reason)));
        return;
    }
    Q_EMIT stateText(tr("Контент получен"));
    const ParsedLocation result = parseCenter(QString::fromUtf8(m_answer));
    m_answer.clear();
    if (result.ok)
        finish(result, locationFoundText(result.latitude, result.longitude));
    else
        finish({}, locationUnknownText());
}

void LocationLookup::finish(const ParsedLocation& result, const QString& labelText)
{
    // Stopping first means m_running is already false when the signals go out, so a slot on
    // finished can start the next lookup.
    stopAll();
    Q_EMIT stateText(doneText());
    Q_EMIT finished(result, labelText);
}
