// The web map answer's parser, and the location lookup against HTTP servers started by the test: a
// plain one answering canned HTTP/1.1 responses (also acting as the proxy) and a TLS one whose
// certificate nobody trusts.

#include "LocationLookup.h"
#include "ProxySettings.h"
#include "RecordingOptionsLogic.h"
#include "SecretStore.h"
#include "support/EventWait.h"

#include <QPointer>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using RecordingOptionsLogic::ParsedLocation;

namespace {

// A self-signed certificate for 127.0.0.1 that no trust store holds.
const char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBmzCCAUGgAwIBAgIUaHfnV60lTTf+mbSR1FZ4jwpcqgowCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNDIyMDcyM1oYDzIxMjYxMTIw
MjIwNzIzWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAATBqF8PsLuG7FVuWs+1x5AC5hidaXCewirf+mMUUOerqvj18Zr/d0Mw
3+lhB370weAfLdHZrRpUJRNcOqz9xLoto28wbTAdBgNVHQ4EFgQUmWzpNmRf8Wk8
7cYa8tZiVI6C4KQwHwYDVR0jBBgwFoAUmWzpNmRf8Wk87cYa8tZiVI6C4KQwDwYD
VR0TAQH/BAUwAwEB/zAaBgNVHREEEzARhwR/AAABgglsb2NhbGhvc3QwCgYIKoZI
zj0EAwIDSAAwRQIgUKXsud301J10Ft30nMkcBOe6EXJqGtqmORUg+o/Tr+MCIQDD
THPhcKF9M9ZDWtYFdznWUE9luqOeb/6Bfv65/oH0LQ==
-----END CERTIFICATE-----
)";
const char kPrivateKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgkG/tg0RuFTX2oWQO
ek2An3rIBgsCbWcyQ8hXiJKjIpChRANCAATBqF8PsLuG7FVuWs+1x5AC5hidaXCe
wirf+mMUUOerqvj18Zr/d0Mw3+lhB370weAfLdHZrRpUJRNcOqz9xLot
-----END PRIVATE KEY-----
)";

// What the server sends for one request: the parts are written one after the other with a pause
// between them (so the client reads the answer in pieces), then the connection is closed. A silent
// answer sends nothing and keeps the connection open.
struct CannedAnswer
{
    QList<QByteArray> parts;
    bool silent = false;
};

QByteArray httpAnswer(int status, const QByteArray& reason, const QByteArray& body,
                      const QByteArray& extraHeaders = QByteArray())
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

CannedAnswer answer(int status, const QByteArray& reason, const QByteArray& body,
                    const QByteArray& extraHeaders = QByteArray())
{
    return {{httpAnswer(status, reason, body, extraHeaders)}, false};
}

// A web map page: Cyrillic text around the marker, as the real pages have.
QByteArray mapPage(const QByteArray& center)
{
    return "<html><head><title>Карты — Москва</title><meta content=\"https://maps.example/maps?center=" +
           center + "&amp;zoom=11\" itemprop=\"image\"></head><body>Москва</body></html>";
}

// Canned HTTP/1.1 over a QTcpServer (or a QSslServer): every request head is recorded and answered
// by the handler.
class CannedHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<CannedAnswer(const QByteArray& target, const QByteArray& head)>;

    explicit CannedHttpServer(QTcpServer* server, Handler handler)
        : m_server(server), m_handler(std::move(handler))
    {
        m_server->setParent(this);
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &CannedHttpServer::accept);
        QVERIFY(m_server->listen(QHostAddress::LocalHost));
    }

    quint16 port() const { return m_server->serverPort(); }
    QUrl url(const QString& path, const QString& scheme = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path));
    }

    QList<QByteArray> targets() const { return m_targets; }
    QList<QByteArray> heads() const { return m_heads; }
    int openConnections() const { return m_open; }
    int closedByClient() const { return m_closedByClient; }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++m_open;
            auto buffer = std::make_shared<QByteArray>();
            auto answering = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answering] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || *answering)
                    return;
                *answering = true;
                const QByteArray head = buffer->left(end);
                const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
                m_heads.append(head);
                m_targets.append(target);
                const CannedAnswer canned = m_handler(target, head);
                if (!canned.silent)
                    send(socket, canned.parts, 0);
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --m_open;
                if (!socket->property("closedByServer").toBool())
                    ++m_closedByClient;
                socket->deleteLater();
            });
        }
    }

    void send(QTcpSocket* socket, const QList<QByteArray>& parts, int index)
    {
        QPointer<QTcpSocket> guard(socket);
        if (index >= parts.size()) {
            socket->setProperty("closedByServer", true);
            socket->disconnectFromHost();
            return;
        }
        socket->write(parts.at(index));
        socket->flush();
        QTimer::singleShot(50, this, [this, guard, parts, index] {
            if (guard)
                send(guard, parts, index + 1);
        });
    }

    QTcpServer* m_server;
    Handler m_handler;
    QList<QByteArray> m_targets;
    QList<QByteArray> m_heads;
    int m_open = 0;
    int m_closedByClient = 0;
};

// The targets asked for, a request sent again at once counted once: Qt's network stack sends a request
// again on a new connection when the one it chose closes under it (the server closes each connection after
// its answer), so under load a hop can reach the server twice.
QList<QByteArray> hops(const QList<QByteArray>& targets)
{
    QList<QByteArray> result;
    for (const QByteArray& target : targets) {
        if (result.isEmpty() || result.constLast() != target)
            result.append(target);
    }
    return result;
}

// The answers of the plain server, by request target.
CannedAnswer route(const QByteArray& target, const QByteArray&)
{
    if (target == "/found")
        return answer(200, "OK", mapPage("55.751244%2C37.618423"));
    if (target == "/split") {
        // The marker and the numbers arrive in different reads.
        const QByteArray all = httpAnswer(200, "OK", mapPage("-33.868820%2C151.209290"));
        const qsizetype cut = all.indexOf("cent") + 3;
        return {{all.left(cut), all.mid(cut, 6), all.mid(cut + 6)}, false};
    }
    if (target == "/nomarker")
        return answer(200, "OK", "<html><body>Ничего не найдено</body></html>");
    if (target == "/empty")
        return answer(200, "OK", QByteArray());
    if (target == "/missing")
        return answer(404, "Not Found", "<html>нет</html>");
    if (target == "/nocontent")
        return answer(204, "No Content", QByteArray());
    if (target == "/big")
        return answer(200, "OK", QByteArray(4096, 'x') + mapPage("1%2C2"));
    if (target == "/silent")
        return {{}, true};
    if (target.startsWith("/hop")) {
        // /hopN redirects to /hop(N-1); /hop0 is the page.
        const int n = target.mid(4).toInt();
        if (n == 0)
            return answer(200, "OK", mapPage("10.5%2C20.25"));
        return answer(302, "Found", QByteArray(), "Location: /hop" + QByteArray::number(n - 1) + "\r\n");
    }
    return answer(500, "Internal Server Error", QByteArray());
}

QString unknown(const QString& reason = QString())
{
    return RecordingOptionsLogic::locationUnknownText(reason);
}

} // namespace

class TestLocation : public QObject
{
    Q_OBJECT

    std::unique_ptr<CannedHttpServer> m_server;
    std::unique_ptr<LocationLookup> m_lookup;
    std::unique_ptr<QSignalSpy> m_finished;
    std::unique_ptr<QSignalSpy> m_states;
    std::unique_ptr<QSignalSpy> m_progress;

    // Starts the lookup on the path of the plain server and waits for its end.
    void lookUp(const QString& path)
    {
        m_lookup->setUrl(m_server->url(path));
        m_lookup->start();
        WAIT_COMPARE(m_finished->count(), 1, 30000);
    }
    ParsedLocation result() const { return m_finished->at(0).at(0).value<ParsedLocation>(); }
    QString label() const { return m_finished->at(0).at(1).toString(); }
    QStringList states() const
    {
        QStringList texts;
        for (const QList<QVariant>& args : *m_states)
            texts << args.at(0).toString();
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<CannedHttpServer>(new QTcpServer, route);
        m_lookup = std::make_unique<LocationLookup>();
        m_lookup->setPlatformSourceEnabled(false);
        m_lookup->setNoSensorsPauseMs(0);
        TProxySettings direct;
        direct.useProxy = false;
        m_lookup->setProxySettings(direct);
        m_lookup->setTimeoutMs(20000);
        m_finished = std::make_unique<QSignalSpy>(m_lookup.get(), &LocationLookup::finished);
        m_states = std::make_unique<QSignalSpy>(m_lookup.get(), &LocationLookup::stateText);
        m_progress = std::make_unique<QSignalSpy>(m_lookup.get(), &LocationLookup::progressText);
    }

    void cleanup()
    {
        m_finished.reset();
        m_states.reset();
        m_progress.reset();
        m_lookup.reset();
        m_server.reset();
    }

    void parseCenter_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");

        QTest::newRow("point decimals")
            << "x?center=55.751244%2C37.618423&zoom=3" << true << 55.751244 << 37.618423;
        QTest::newRow("comma decimals") << "center=55,75%2C37,5&" << true << 55.75 << 37.5;
        QTest::newRow("negative, spaces around the parts")
            << "  center= -33.5 %2C -70.25 &z" << true << -33.5 << -70.25;
        QTest::newRow("first marker counts") << "center=1%2C2&center=3%2C4&" << true << 1.0 << 2.0;
        QTest::newRow("trailing parts ignored") << "center=1.5%2C2.5%2C7&" << true << 1.5 << 2.5;
        QTest::newRow("bounds") << "center=-90%2C180&" << true << -90.0 << 180.0;
        QTest::newRow("no marker") << "<html>zoom=3&x=1</html>" << false << 0.0 << 0.0;
        QTest::newRow("empty") << "" << false << 0.0 << 0.0;
        QTest::newRow("no ampersand after the marker") << "center=1%2C2" << false << 0.0 << 0.0;
        QTest::newRow("one part") << "center=55.75&" << false << 0.0 << 0.0;
        QTest::newRow("literal comma, not %2C") << "center=55.75,37.61&" << false << 0.0 << 0.0;
        QTest::newRow("empty latitude") << "center=%2C37.5&" << false << 0.0 << 0.0;
        QTest::newRow("letters") << "center=abc%2C37.5&" << false << 0.0 << 0.0;
        QTest::newRow("number with a tail") << "center=55.7x%2C37.5&" << false << 0.0 << 0.0;
        QTest::newRow("two separators") << "center=55.7.1%2C37.5&" << false << 0.0 << 0.0;
        QTest::newRow("latitude beyond 90") << "center=90.5%2C37.5&" << false << 0.0 << 0.0;
        QTest::newRow("longitude beyond 180") << "center=10%2C-180.01&" << false << 0.0 << 0.0;
        QTest::newRow("infinity") << "center=inf%2C1&" << false << 0.0 << 0.0;
        QTest::newRow("nan") << "center=nan%2C1&" << false << 0.0 << 0.0;
    }

    void parseCenter()
    {
        QFETCH(QString, body);
        QFETCH(bool, ok);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const ParsedLocation parsed = RecordingOptionsLogic::parseCenter(body);
        QCOMPARE(parsed.ok, ok);
        if (ok) {
            QCOMPARE(parsed.latitude, latitude);
            QCOMPARE(parsed.longitude, longitude);
        }
    }

    void labelTexts()
    {
        QCOMPARE(RecordingOptionsLogic::locationFoundText(55.751244, -37.6184231),
                 QStringLiteral("Местоположение определено\nШирота: 55.751244\nДолгота: -37.618423"));
        QCOMPARE(RecordingOptionsLogic::coordinatesText(0, 0),
                 QStringLiteral("Широта: 0.000000\nДолгота: 0.000000"));
        QCOMPARE(unknown(), QStringLiteral("Местоположение не определено"));
        QCOMPARE(unknown(QStringLiteral("Сенсоры не обнаружены!")),
                 QStringLiteral("Местоположение не определено\n(Сенсоры не обнаружены!)"));
        // A decimal comma locale does not reach the label.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(RecordingOptionsLogic::coordinatesText(1.5, 2.25),
                 QStringLiteral("Широта: 1.500000\nДолгота: 2.250000"));
        QLocale::setDefault(previous);
    }

    void foundPositionWithStatesInOrder()
    {
        lookUp(QStringLiteral("/found"));
        QVERIFY(result().ok);
        QCOMPARE(result().latitude, 55.751244);
        QCOMPARE(result().longitude, 37.618423);
        QCOMPARE(label(), QStringLiteral("Местоположение определено\nШирота: 55.751244\nДолгота: 37.618423"));
        QCOMPARE(states(), (QStringList{"Подключение отсутствует", "Подключен", "Ожидание заголовка",
                                        "Ожидание контента", "Контент получен", "Готово"}));
        // Without a platform source: the notice, then the web lookup.
        QCOMPARE(m_progress->count(), 2);
        QCOMPARE(m_progress->at(0).at(0).toString(), unknown(QStringLiteral("Сенсоры не обнаружены!")));
        QCOMPARE(m_progress->at(1).at(0).toString(),
                 QStringLiteral("Пытаюсь определить\nместоположение на основе сети..."));
        // One GET with the agent the map service expects.
        QCOMPARE(m_server->targets(), QList<QByteArray>{"/found"});
        const QByteArray head = m_server->heads().at(0);
        QVERIFY2(head.startsWith("GET /found HTTP/1.1\r\n"), head.constData());
        QVERIFY2(head.contains("\r\nUser-Agent: Mozilla/4.0\r\n"), head.constData());
        QVERIFY(!m_lookup->isRunning());
    }

    void answerReadInPieces()
    {
        lookUp(QStringLiteral("/split"));
        QVERIFY(result().ok);
        QCOMPARE(result().latitude, -33.86882);
        QCOMPARE(result().longitude, 151.20929);
    }

    void answersWithoutPosition_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("200 without center=") << "/nomarker" << unknown();
        QTest::newRow("200 empty") << "/empty" << unknown();
        QTest::newRow("404") << "/missing" << unknown(QStringLiteral("404 - Not Found"));
        QTest::newRow("204") << "/nocontent" << unknown(QStringLiteral("204 - No Content"));
        QTest::newRow("500") << "/nothing-here" << unknown(QStringLiteral("500 - Internal Server Error"));
    }

    void answersWithoutPosition()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        lookUp(path);
        QVERIFY(!result().ok);
        QCOMPARE(result().latitude, 0.0);
        QCOMPARE(result().longitude, 0.0);
        QCOMPARE(this->label(), label);
        QCOMPARE(states().constLast(), QStringLiteral("Готово"));
    }

    void redirections()
    {
        // Two hops are followed to the page.
        lookUp(QStringLiteral("/hop2"));
        QVERIFY(result().ok);
        QCOMPARE(result().latitude, 10.5);
        QCOMPARE(result().longitude, 20.25);
        QCOMPARE(hops(m_server->targets()), (QList<QByteArray>{"/hop2", "/hop1", "/hop0"}));

        // Six hops are one too many: five are followed, the sixth is refused.
        m_finished->clear();
        lookUp(QStringLiteral("/hop6"));
        QVERIFY(!result().ok);
        QVERIFY2(label().startsWith(unknown().append(QStringLiteral("\n(Произошла ошибка. Код ошибки "
                                                                    "TooManyRedirectsError ("))),
                 qPrintable(label()));
        QVERIFY2(label().endsWith(QStringLiteral(")\n302 - Found)")), qPrintable(label()));
        QCOMPARE(hops(m_server->targets()), (QList<QByteArray>{"/hop2", "/hop1", "/hop0", "/hop6", "/hop5",
                                                               "/hop4", "/hop3", "/hop2", "/hop1"}));
    }

    void silentServerTimesOut()
    {
        m_lookup->setTimeoutMs(300);
        lookUp(QStringLiteral("/silent"));
        QVERIFY(!result().ok);
        QCOMPARE(label(), unknown(QStringLiteral(
                              "Произошла ошибка. Код ошибки TimeoutError (Время ожидания ответа истекло)")));
        WAIT_COMPARE(m_server->openConnections(), 0, 10000);
    }

    void answerOverTheCapEndsTheRequest()
    {
        m_lookup->setMaxAnswerBytes(1024);
        lookUp(QStringLiteral("/big"));
        QVERIFY(!result().ok);
        QCOMPARE(label(),
                 unknown(QStringLiteral("Произошла ошибка. Код ошибки UnknownContentError (Ответ длиннее "
                                        "1024 байт)\n200 - OK")));
    }

    void refusedConnection()
    {
        const quint16 port = m_server->port();
        m_server.reset(); // nobody listens there now
        m_lookup->setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/found").arg(port)));
        m_lookup->start();
        WAIT_COMPARE(m_finished->count(), 1, 30000);
        QVERIFY(!result().ok);
        QVERIFY2(label().startsWith(unknown().append(
                     QStringLiteral("\n(Произошла ошибка. Код ошибки ConnectionRefusedError ("))),
                 qPrintable(label()));
        QVERIFY2(!label().contains(QStringLiteral(" - ")), qPrintable(label())); // no HTTP status came
    }

    void cancelAbortsTheRequest()
    {
        m_lookup->setUrl(m_server->url(QStringLiteral("/silent")));
        m_lookup->start();
        WAIT_COMPARE(m_server->targets().size(), 1, 10000);
        QVERIFY(m_lookup->isRunning());
        m_lookup->cancel();
        QVERIFY(!m_lookup->isRunning());
        QCOMPARE(states().constLast(), QStringLiteral("Отмена"));
        WAIT_COMPARE(m_server->closedByClient(), 1, 10000);
        QTest::qWait(200);
        QCOMPARE(m_finished->count(), 0);

        // A new lookup runs normally afterwards.
        lookUp(QStringLiteral("/found"));
        QVERIFY(result().ok);
    }

    void cancelDuringTheNoSensorsPause()
    {
        m_lookup->setNoSensorsPauseMs(100);
        m_lookup->setUrl(m_server->url(QStringLiteral("/found")));
        m_lookup->start();
        m_lookup->cancel();
        QTest::qWait(400);
        QCOMPARE(m_server->targets().size(), 0);
        QCOMPARE(m_finished->count(), 0);
    }

    void destroyingARunningLookupAbortsIt()
    {
        m_lookup->setUrl(m_server->url(QStringLiteral("/silent")));
        m_lookup->start();
        WAIT_COMPARE(m_server->targets().size(), 1, 10000);
        m_finished.reset();
        m_states.reset();
        m_progress.reset();
        m_lookup.reset();
        WAIT_COMPARE(m_server->closedByClient(), 1, 10000);
    }

    void proxyFromTheSettingsWithItsPassword()
    {
        // The plain server acts as the proxy: a request without the right credentials gets 407.
        const QByteArray credentials = "Basic " + QByteArray("ivan:p@ss").toBase64();
        m_server = std::make_unique<CannedHttpServer>(
            new QTcpServer, [credentials](const QByteArray& target, const QByteArray& head) {
                if (!target.startsWith("http://maps.example.invalid/maps/search/"))
                    return answer(400, "Bad Request", QByteArray());
                if (!head.contains(QByteArray("\r\nProxy-Authorization: " + credentials)))
                    return answer(407, "Proxy Authentication Required", QByteArray(),
                                  "Proxy-Authenticate: Basic realm=\"test\"\r\n");
                return answer(200, "OK", mapPage("48.8566%2C2.3522"));
            });

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("FormProxySettings.ini"));
        TProxySettings stored;
        stored.useProxy = true;
        stored.Proxy = QStringLiteral("127.0.0.1");
        stored.ProxyPort = QString::number(m_server->port());
        stored.ProxyAuth = TProxySettings::AuthBasic;
        stored.ProxyUsername = QStringLiteral("ivan");
        QVERIFY(stored.write(file));
        TMemorySecretStore keychain;
        keychain.setEntry(TProxySettings::passwordKey(), QStringLiteral("p@ss"));
        TSecretStore* previous = TSecretStore::setInstance(&keychain);
        TSessionSecrets::clear();

        m_lookup = std::make_unique<LocationLookup>();
        m_lookup->setPlatformSourceEnabled(false);
        m_lookup->setNoSensorsPauseMs(0);
        m_lookup->setProxySettingsFile(file);
        m_lookup->setUrl(QUrl(QStringLiteral("http://maps.example.invalid/maps/search/?api=1")));
        QSignalSpy finished(m_lookup.get(), &LocationLookup::finished);
        m_lookup->start();
        WAIT_COMPARE(finished.count(), 1, 30000);
        TSecretStore::setInstance(previous);
        TSessionSecrets::clear();

        QCOMPARE(finished.at(0).at(1).toString(),
                 QStringLiteral("Местоположение определено\nШирота: 48.856600\nДолгота: 2.352200"));
        QVERIFY(
            m_server->heads().constLast().contains(QByteArray("\r\nProxy-Authorization: " + credentials)));
    }

    void untrustedCertificateIsRefused()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        auto* tls = new QSslServer;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
        config.setPrivateKey(QSslKey(QByteArray(kPrivateKey), QSsl::Ec));
        QVERIFY(!config.privateKey().isNull());
        tls->setSslConfiguration(config);
        m_server = std::make_unique<CannedHttpServer>(tls, route);

        m_lookup->setUrl(m_server->url(QStringLiteral("/found"), QStringLiteral("https")));
        m_lookup->start();
        WAIT_COMPARE(m_finished->count(), 1, 30000);
        QVERIFY(!result().ok);
        QVERIFY2(label().startsWith(unknown().append(
                     QStringLiteral("\n(Произошла ошибка. Код ошибки SslHandshakeFailedError ("))),
                 qPrintable(label()));
        QCOMPARE(m_server->targets().size(), 0); // no request went over the untrusted link
    }
};

QTEST_GUILESS_MAIN(TestLocation)
#include "tst_location.moc"
