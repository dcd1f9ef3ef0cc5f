/*
 * Looks up an update on a server, downloads its archive and unpacks it, without blocking the
 * caller. start() requests the list; listComplete decides from it whether to send a second request
 * for the archive, and archiveComplete checks and unpacks that. Both requests share startRequest,
 * sendRequest and replyFinished, with m_innerType telling them apart and m_document collecting the
 * body. Each check ends in finish or failRequest, which emit finished, unless it is aborted.
 * m_generation rises whenever a request is dropped, so late callbacks can tell that they are
 * outdated.
 */
#include "UpdateCheck.h"

#include "SettingsStorage.h"
#include "Unpack.h"
#include "ZIVAddons.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString networkErrorCode(QNetworkReply::NetworkError error)
{
    // valueToKey gives null for a value the enum does not name; the bare number is shown then.
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

QString socketErrorText(const QString& code, const QString& text, int status, const QString& reason)
{
    return QCoreApplication::translate("UpdateCheck", "Произошла ошибка. Код ошибки %1 (%2)\n%3 - %4")
        .arg(code, text)
        .arg(status)
        .arg(reason);
}

QString httpStatusText(int status, const QString& reason)
{
    return QCoreApplication::translate("UpdateCheck", "Код ошибки: %1\n%2").arg(status).arg(reason);
}

QString sizeText(qint64 bytes)
{
    // A negative count would turn into a huge number in the unsigned cast, so it is raised to 0.
    return TRDX::ConvertBytesToMeasure(quint64(std::max<qint64>(bytes, 0)), true);
}

} // namespace

QString programVersionText()
{
    // The fields have fixed widths with leading zeros, so within a century the text sorts in the
    // order of link times.
    return QStringLiteral("v1.") + TRDX::LinkTime().toString(QStringLiteral("yyMMdd.HHmmss"));
}

QString UpdateCheck::settingsFile()
{
    return TSettingsPaths::windowFile(QStringLiteral("FormCheckUpdate"));
}

QString UpdateCheck::defaultServer()
{
    const TIniSettings ini(settingsFile(), QStringLiteral("FormCheckUpdate"));
    return ini.readString(serverKey(), QStringLiteral("https://updates.zorivurid.example")).trimmed();
}

UpdateCheck::UpdateCheck(QObject* parent)
    : QObject(parent), m_server(defaultServer()), m_proxyFile(TProxySettings::defaultFileName()),
      m_timeoutTimer(new QTimer(this))
{
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        // Set before abort(), which emits finished at once: replyFinished runs inside that call
        // and needs the flag to report a timeout, not a cancelled request.
        m_timedOut = true;
        m_reply->abort();
    });
}

UpdateCheck::~UpdateCheck()
{
    // Detaches the reply first, so that aborting it cannot call back into an object being
    // destroyed.
    stopReply();
}

QString UpdateCheck::currentVersion() const
{
    // A firmware check compares with the device's version; other checks use the program's, which
    // can be overridden through m_programVersion.
    if (m_type == TTypeUpdate::ttuFirmware)
        return m_firmwareDevice;
    return m_programVersion ? *m_programVersion : programVersionText();
}

QUrl UpdateCheck::listUrl() const
{
    QString base = m_server.trimmed();
    // Removes each trailing slash, so a base typed with one or several gives the same address as
    // one without.
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + UpdateList::listPath(), QUrl::TolerantMode);
}

void UpdateCheck::start()
{
    abort();
    // Set before the request starts, because the callbacks that continue it do nothing unless a
    // check is running.
    m_running = true;
    m_offered = {};
    m_updateFound = false;
    m_detail.clear();
    m_requestFailed = false;
    startRequest(TTypeUpdate::ttuChecked, listUrl());
}

void UpdateCheck::abort()
{
    // No signal goes out from here, so whoever aborts a check must not wait for finished.
    m_running = false;
    stopReply();
}

void UpdateCheck::stopReply()
{
    // Outdates the pending proxy lookup and the queued documentComplete call, both of which
    // compare the number they captured with this one.
    ++m_generation;
    m_timeoutTimer->stop();
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        // The member is cleared and the signals are cut before abort(), which would otherwise run
        // replyFinished from inside this call. deleteLater is needed because this may itself run
        // within one of the reply's signals.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_document.clear();
}

void UpdateCheck::startRequest(TTypeUpdate kind, const QUrl& url)
{
    stopReply();
    m_downloadedFile.clear();
    Q_EMIT buttonsVisible(false);
    m_downloadFileName.clear();
    m_innerType = kind;
    m_url = url;
    m_sslErrors.clear();
    m_timedOut = false;
    m_tooLarge = false;
    m_statusOperation =
        kind == TTypeUpdate::ttuChecked ? tr("Поиск обновления...") : tr("Загрузка обновления...");
    Q_EMIT statusChanged(m_statusOperation);

    const QString scheme = url.scheme().toLower();
    // The archive address comes from the downloaded list, so it passes the same test as the
    // configured server: a host, and http or https.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        failRequest(tr("Произошла ошибка:\nНеверный адрес: %1").arg(url.toString()));
        return;
    }
    if (scheme == QLatin1String("https") && !QSslSocket::supportsSsl()) {
        failRequest(tr("Произошла ошибка:\nTLS недоступен (") + QSslSocket::sslLibraryBuildVersionString() +
                    u')');
        return;
    }
    if (m_proxyOverride) {
        sendRequest(*m_proxyOverride);
        return;
    }
    // Taken after stopReply has raised the number. The settings may arrive after an abort or a
    // newer start, and sendRequest must not run for them then.
    const quint64 generation = m_generation;
    TProxySettings::load(m_proxyFile, this, [this, generation](const TProxySettings& settings) {
        if (generation == m_generation && m_running)
            sendRequest(settings);
    });
}

void UpdateCheck::sendRequest(const TProxySettings& settings)
{
    // One manager serves all requests of this object, so the proxy login handler is connected only
    // once.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                [this](const QNetworkProxy& proxy, QAuthenticator* auth) {
                    // The saved credentials once; asked again, they were refused.
                    if (m_proxyAuthTried || proxy.user().isEmpty())
                        return;
                    m_proxyAuthTried = true;
                    auth->setUser(proxy.user());
                    auth->setPassword(proxy.password());
                });
    }
    // A failed handshake or another proxy would otherwise stick to the cached connections.
    m_manager->clearConnectionCache();
    m_manager->setProxy(settings.networkProxy());
    // Allows the saved credentials one try in the new request; the handler above sets the flag to
    // avoid an endless login loop.
    m_proxyAuthTried = false;

    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/4.0"));
    request.setRawHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    // Follows redirects but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_extraCa.isEmpty())
        tls.addCaCertificates(m_extraCa);
    request.setSslConfiguration(tls);
    // The settings hold seconds and the timer takes milliseconds; a positive override is already
    // in milliseconds.
    m_timeoutMs = m_timeoutOverrideMs > 0 ? m_timeoutOverrideMs : settings.timeoutSeconds() * 1000;
    const qint64 limit = m_innerType == TTypeUpdate::ttuChecked ? kMaxListBytes : kMaxArchiveBytes;

    showState(tr("Подключение отсутствует"));
    m_reply = m_manager->get(request);
    QNetworkReply* reply = m_reply;
    // The errors are only collected for the message. Nothing ignores them, so a certificate that
    // fails verification still ends the connection.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& e : errors)
            m_sslErrors << e.errorString();
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        touchTimeout();
        showState(tr("Подключен"));
        showState(tr("Ожидание заголовка"));
    });
    connect(reply, &QNetworkReply::redirected, this, [this] { touchTimeout(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        touchTimeout();
        // Taken from the reply, not from m_url, so after a redirect it is the name at the final
        // address.
        m_downloadFileName = reply->url().fileName();
        showState(tr("Ожидание контента"));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit] {
        touchTimeout();
        // Reads at most one byte beyond the limit, enough to prove an overrun without buffering
        // the rest. With a limit of 10 and 8 bytes held, up to 3 are read, and 11 held bytes count
        // as too large.
        m_document += reply->read(limit + 1 - m_document.size());
        if (m_document.size() > limit) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdateCheck::replyProgress);
    connect(reply, &QNetworkReply::finished, this, &UpdateCheck::replyFinished);
    // Started here too, so a connection that never produces a signal also times out.
    touchTimeout();
}

void UpdateCheck::touchTimeout()
{
    // Restarting the single-shot timer at each sign of life makes it measure silence, not total
    // duration: a slow but steady download is not cut off.
    m_timeoutTimer->start(m_timeoutMs);
}

void UpdateCheck::showState(const QString& state)
{
    Q_EMIT statusChanged(m_statusOperation + u'\n' + u'[' + state + u']');
}

void UpdateCheck::replyProgress(qint64 received, qint64 total)
{
    if (received <= 0 || m_tooLarge)
        return;
    QString text = m_downloadFileName + u'\n';
    // The total is -1 when the server gives no length; only the file name is shown then. Otherwise
    // 512 of 2048 bytes gives 25 percent.
    if (total > 0) {
        const qint64 percent = std::min<qint64>(received * 100 / total, 100);
        text += tr("%1 из %2 [%3%]").arg(sizeText(received), sizeText(total)).arg(percent);
    }
    Q_EMIT statusChanged(text);
}

void UpdateCheck::replyFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // Cleared before anything below can call stopReply, which would otherwise abort and release
    // the same reply again.
    m_reply = nullptr;
    reply->deleteLater();
    m_timeoutTimer->stop();

    const qint64 limit = m_innerType == TTypeUpdate::ttuChecked ? kMaxListBytes : kMaxArchiveBytes;
    // Without an HTTP answer the attribute is missing and this becomes 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason =
        QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    // Picks up bytes that were still buffered when the reply ended, under the same one-byte-over
    // rule as in readyRead.
    if (!m_tooLarge && reply->error() == QNetworkReply::NoError && reply->bytesAvailable() > 0)
        m_document += reply->read(limit + 1 - m_document.size());
    if (m_document.size() > limit)
        m_tooLarge = true;

    // Our own two reasons for aborting come before the reply's error, which would only say that
    // the operation was cancelled.
    if (m_timedOut) {
        failRequest(socketErrorText(networkErrorCode(QNetworkReply::TimeoutError),
                                    tr("Время ожидания ответа истекло"), status, reason));
        return;
    }
    if (m_tooLarge) {
        failRequest(socketErrorText(networkErrorCode(QNetworkReply::UnknownContentError),
                                    tr("Ответ длиннее %1 байт").arg(limit), status, reason));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A status of 400 and above is the server's own answer; anything else failed on the way.
        if (status >= 400) {
            failRequest(httpStatusText(status, reason));
            return;
        }
        QString text =
            socketErrorText(networkErrorCode(reply->error()), reply->errorString(), status, reason);
        if (reply->error() == QNetworkReply::SslHandshakeFailedError || !m_sslErrors.isEmpty()) {
            text += tr("\nСертификат сервера не прошёл проверку, соединение не установлено");
            if (!m_sslErrors.isEmpty())
                text += QStringLiteral(": ") + m_sslErrors.join(QStringLiteral("; "));
        }
        failRequest(text);
        return;
    }
    // Only 200 counts as a complete document; other success codes such as 204 or 206 are reported
    // as failures.
    if (status != 0 && status != 200) {
        failRequest(httpStatusText(status, reason));
        return;
    }
    showState(tr("Контент получен"));
    // The next step (which may start another request) runs after the reply's signal has returned.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // An abort or a new start can come in before the queued call runs; either one changes
            // the number or the running flag.
            if (generation == m_generation && m_running)
                documentComplete();
        },
        Qt::QueuedConnection);
}

void UpdateCheck::failRequest(const QString& text)
{
    stopReply();
    // The state is settled before the signals, and finished goes last, so a slot connected to it
    // can start a new check.
    m_running = false;
    m_requestFailed = true;
    m_detail = text;
    Q_EMIT statusChanged(text);
    Q_EMIT buttonsVisible(true);
    Q_EMIT finished(false);
}

void UpdateCheck::documentComplete()
{
    if (m_innerType == TTypeUpdate::ttuChecked)
        listComplete();
    else
        archiveComplete();
}

void UpdateCheck::listComplete()
{
    // The local copy keeps the bytes while the member is emptied for the next request.
    const QByteArray list = m_document;
    m_document.clear();
    m_offered = UpdateList::readEntry(list, m_type, m_oldFirmwareDevice);
    const UpdateList::Decision decision = UpdateList::decide(m_offered, currentVersion());
    m_statusOperation = decision.status;
    // An empty path means there is nothing to download; the status from the decision explains why.
    if (decision.path.isEmpty()) {
        finish(false);
        return;
    }
    m_updateFound = true;
    // Ends with finished(false) although an update exists; m_updateFound is what tells this case
    // from having none.
    if (!m_downloadEnabled) {
        m_statusOperation = tr("Доступно обновление %1").arg(m_offered.version);
        finish(false);
        return;
    }
    if (m_targetFolder.isEmpty()) {
        // A private folder for this check; an earlier one goes when its last holder lets it go.
        m_tempDir = std::make_shared<QTemporaryDir>();
        if (!m_tempDir->isValid()) {
            const QString path = m_tempDir->path();
            m_tempDir.reset();
            m_statusOperation = tr("Ошибка создания директории!\n") + path;
            finish(false);
            return;
        }
    }
    // The kind is now the update type instead of ttuChecked, so the next complete document goes to
    // archiveComplete and gets the larger archive limit.
    startRequest(m_type, QUrl(decision.path, QUrl::TolerantMode));
}

void UpdateCheck::archiveComplete()
{
    const QByteArray archive = m_document;
    m_document.clear();
    // Compared when the list entry carries a hash. It covers the archive as downloaded, before
    // unpacking; toHex gives lower case, so the listed value is lowered to match.
    if (!m_offered.sha256.isEmpty()) {
        const QByteArray actual = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
        if (QString::fromLatin1(actual) != m_offered.sha256.toLower()) {
            m_statusOperation =
                tr("Контрольная сумма загруженного файла не совпадает с указанной в списке обновлений");
            m_detail = QStringLiteral("sha256: %1").arg(QString::fromLatin1(actual));
            finish(false);
            return;
        }
    }
    // A configured folder takes precedence over the temporary one that listComplete made.
    const QString folder =
        m_targetFolder.isEmpty() ? (m_tempDir ? m_tempDir->path() : QString()) : m_targetFolder;
    const Unpack::Result result = Unpack::unpackFirstEntry(archive, folder);
    if (!result.file.isEmpty() && QFileInfo::exists(result.file)) {
        m_downloadedFile = result.file;
        m_statusOperation = tr("Обновление успешно загружено");
        finish(true);
        return;
    }
    m_statusOperation = tr("Не удалось загрузить обновление");
    m_detail = result.error;
    finish(false);
}

// The regular end of a check, also when nothing newer was offered or unpacking failed;
// m_requestFailed stays false here, unlike in failRequest. downloaded is true only when an
// unpacked file is ready in m_downloadedFile.
void UpdateCheck::finish(bool downloaded)
{
    stopReply();
    m_running = false;
    QString text = tr("Готово\n[") + m_statusOperation + u']';
    if (!m_detail.isEmpty())
        text += u'\n' + m_detail;
    Q_EMIT statusChanged(text);
    Q_EMIT buttonsVisible(true);
    Q_EMIT finished(downloaded);
}
