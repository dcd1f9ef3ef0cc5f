// The update check and its window: the update list's reading and the version decision as a table, the
// unpacking of the archive's first file (entry names, sizes, broken archives), and the whole flow against an
// HTTPS server started by the test with its own certificate authority (made with the openssl command), a
// second server whose certificate that authority did not sign, and a CONNECT proxy with Basic
// authentication. The command line's "update check" runs against the same server.

#include "CliCommands.h"
#include "CliUpdateCommands.h"
#include "FormCheckUpdateUnit.h"
#include "ProxySettings.h"
#include "SecretStore.h"
#include "SettingsStorage.h"
#include "UnitFormProxySettings.h"
#include "Unpack.h"
#include "UpdateCheck.h"
#include "UpdateList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <functional>
#include <memory>

namespace {

// A zip archive in memory with the given entries, each deflated.
QByteArray makeZip(const QList<std::pair<QString, QByteArray>>& entries)
{
    // QuaZip writes through the buffer into this array, which is complete only after zip.close():
    // that call adds the central directory, and without it a reader finds no entries.
    QByteArray data;
    QBuffer buffer(&data);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    // The order of the list is the order in the archive, so the first pair given is the one
    // Unpack::unpackFirstEntry should find.
    for (const auto& [name, content] : entries) {
        QuaZipFile file(&zip);
        // Only the name goes into the entry's info and it is stored as given, which lets the tests
        // build entries such as "../escaped.dizuda". A failure here returns an empty array, and
        // the test using it then fails on its expected text or content.
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
            return {};
        file.write(content);
        file.close();
    }
    zip.close();
    return data;
}

// The firmware package the archives carry: bytes of every value.
QByteArray packageBytes()
{
    // The content depends on the index alone, so a test can call this again to get the bytes it
    // compares a written file with.
    QByteArray bytes;
    // As 7 is odd, i * 7 runs through all 256 byte values in each block of 256, and i / 256 shifts
    // each block by one more: index 0 gives 0, index 256 gives 1792 + 1 = 1793, which is 1 after
    // the mask. Neighbouring blocks therefore differ, and a lost or swapped block would show in a
    // comparison.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char((i * 7 + i / 256) & 0xff));
    return bytes;
}

// Each line in extraHeaders must bring its own "\r\n", because the blank line that ends the head
// is added straight after it.
QByteArray httpAnswer(int status, const QByteArray& reason, const QByteArray& body,
                      const QByteArray& extraHeaders = QByteArray())
{
    // Content-Length counts bytes, not characters: the body "нет" is 6 in UTF-8. "Connection:
    // close" announces what HttpsServer does after each answer, so a client has to open a new
    // connection for its next request.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" +
           extraHeaders + "\r\n" + body;
}

bool runOpenssl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // With the channels merged, the readAll() in the warning also holds what openssl wrote to its
    // error output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished() also returns false when the program could not be started, so a machine
    // without the openssl command ends here as well, with the warning, and TestPki::make() fails.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "openssl" << args << p.readAll();
        return false;
    }
    return true;
}

// A certificate authority and a server certificate for 127.0.0.1 and localhost signed by it.
struct TestPki
{
    // The authority's PEM file is kept as a path too, because the command line takes it as a file
    // (--ca-file) while UpdateCheck takes the certificate object.
    QString caFile;
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;

    // Runs three openssl steps that build on each other: the self-signed authority, the server's
    // key and signing request, then the certificate signed with the authority's key. The files are
    // prefixed with the name, so two authorities can be made in one folder. False means that a
    // step failed or that a result could not be read back.
    bool make(const QString& dir, const QString& name)
    {
        const QString ext = dir + u'/' + name + QStringLiteral("-ext.cnf");
        QFile f(ext);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "extendedKeyUsage=serverAuth\n");
        f.close();
        // This local name hides the member of the same name, which is why the certificate is
        // stored through this->ca further down.
        const QString ca = name + QStringLiteral("-ca");
        const QString srv = name + QStringLiteral("-server");
        // Used for both keys. "-nodes" leaves the private keys unencrypted, so openssl does not
        // ask for a passphrase and QSslKey can read the file without one.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The authority needs CA:TRUE and the keyCertSign usage, otherwise a verifier would reject
        // it as the issuer of the server's certificate.
        if (!runOpenssl(
                dir,
                QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                    QStringList{
                        QStringLiteral("-keyout"), ca + QStringLiteral(".key"), QStringLiteral("-out"),
                        ca + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("3"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=") + name + QStringLiteral(" test CA"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
            return false;
        if (!runOpenssl(dir, QStringList{QStringLiteral("req")} + ec +
                                 QStringList{QStringLiteral("-keyout"), srv + QStringLiteral(".key"),
                                             QStringLiteral("-out"), srv + QStringLiteral(".csr"),
                                             QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}))
            return false;
        // This needs the authority's certificate and key and the request from the two steps
        // before. Both certificates are valid for three days, which is enough because they are
        // made anew on each run.
        if (!runOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                              srv + QStringLiteral(".csr"), QStringLiteral("-CA"),
                              ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                              ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-out"), srv + QStringLiteral(".pem"), QStringLiteral("-days"),
                              QStringLiteral("3"), QStringLiteral("-extfile"), ext}))
            return false;
        caFile = dir + u'/' + ca + QStringLiteral(".pem");
        // fromPath() returns a list, and value(0) turns an empty one into a null certificate
        // instead of reading past its end. The check in the return statement then reports the
        // failure.
        this->ca = QSslCertificate::fromPath(caFile).value(0);
        server = QSslCertificate::fromPath(dir + u'/' + srv + QStringLiteral(".pem")).value(0);
        QFile key(dir + u'/' + srv + QStringLiteral(".key"));
        if (!key.open(QIODevice::ReadOnly))
            return false;
        // The algorithm has to be named for QSslKey and must match the "ec" key type requested
        // above; with another one the key would come out null.
        serverKey = QSslKey(key.readAll(), QSsl::Ec);
        return !this->ca.isNull() && !server.isNull() && !serverKey.isNull();
    }
};

// HTTPS with canned answers by request path; every request path is recorded.
class HttpsServer : public QObject
{
public:
    using Handler = std::function<QByteArray(const QByteArray& path)>;

    // The handler is called when a request arrives, not here, so whatever it refers to must
    // outlive the server. A failed listen() is only remembered, and the caller has to ask
    // isListening().
    HttpsServer(const TestPki& pki, Handler handler) : m_handler(std::move(handler))
    {
        // The certificate and key are set before listen(), so that the first connection already
        // finds them.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(pki.server);
        config.setPrivateKey(pki.serverKey);
        m_server.setSslConfiguration(config);
        // QSslServer hands a connection over once its TLS handshake is done. A client that rejects
        // the certificate therefore gets no further, and its request path is not recorded.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::accept);
        // No port is given, so the system picks a free one. base() reads it back, and parallel
        // runs do not collide.
        m_listening = m_server.listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_listening; }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    QList<QByteArray> paths() const { return m_paths; }
    void clearPaths() { m_paths.clear(); }

private:
    // Takes the waiting connections and gives each one its own buffer and a single answer. The
    // handler runs in the event loop of the test, so a test must keep that loop turning while it
    // waits for an answer.
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // The lambda holds the buffer by shared pointer, so it lasts as long as the
            // connection's signal handler does and is separate for each socket.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                // A request can arrive in several pieces; until the blank line that ends its head
                // is there, the bytes are only collected.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || socket->property("answered").toBool())
                    return;
                // Set before the answer is written, so later bytes on the same connection cannot
                // trigger a second answer or a second recorded path.
                socket->setProperty("answered", true);
                // The second word of the request line is the path: "GET /pkg.zip HTTP/1.1" gives
                // "/pkg.zip". For a malformed line value(1) gives an empty array, which route()
                // answers with 404.
                const QByteArray path = buffer->left(buffer->indexOf("\r\n")).split(' ').value(1);
                m_paths.append(path);
                socket->write(m_handler(path));
                // disconnectFromHost() waits until the pending bytes are written, so even the
                // large archive answer is not cut off.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QSslServer m_server;
    Handler m_handler;
    QList<QByteArray> m_paths;
    bool m_listening = false;
};

// An HTTP proxy that only tunnels (CONNECT) and wants Basic authentication with the given user.
class ConnectProxy : public QObject
{
public:
    // The expected header value is built once, "Basic " and the base64 of "user:password", and
    // compared as a whole with what the client sends, so the scheme's spelling must match too.
    ConnectProxy(const QByteArray& user, const QByteArray& password)
        : m_expected("Basic " + QByteArray(user + ':' + password).toBase64())
    {
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &ConnectProxy::accept);
        m_listening = m_server.listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }
    int refused() const { return m_refused; }
    QList<QByteArray> tunnels() const { return m_tunnels; }

private:
    void accept()
    {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            // This handler reads only the CONNECT head. Once the tunnel flag is set it returns
            // without reading, which leaves the bytes in the socket for the forwarding handler
            // connected later.
            connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
                if (client->property("tunnel").toBool())
                    return;
                *buffer += client->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                // Bytes that came in the same read as the CONNECT head already belong to the
                // tunnel; they are kept and sent on once the upstream connection stands.
                const QByteArray rest = buffer->mid(end + 4);
                buffer->clear();
                const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
                QByteArray auth;
                // Splitting at "\n" leaves a "\r" at the end of each line, and trimmed() removes
                // it together with the blank after the colon. The header name is compared in lower
                // case because HTTP names ignore case, while the value keeps its case for the
                // base64.
                for (const QByteArray& line : head.split('\n')) {
                    if (line.toLower().startsWith("proxy-authorization:"))
                        auth = line.mid(line.indexOf(':') + 1).trimmed();
                }
                // A request without credentials is refused in the same way as one with wrong ones,
                // so refused() also counts a first attempt in which the client has not yet sent
                // any.
                if (request.value(0) != "CONNECT" || auth != m_expected) {
                    ++m_refused;
                    // The Basic challenge tells the client which scheme to answer with. The
                    // connection is closed after it, so a retry comes in on a new one, with its
                    // own empty buffer.
                    client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"updates\"\r\nContent-Length: 0\r\n"
                                  "Proxy-Connection: close\r\nConnection: close\r\n\r\n");
                    client->disconnectFromHost();
                    return;
                }
                // Recorded after the authentication check and before connecting, so tunnels()
                // lists the targets that were accepted, in the order they were asked for.
                m_tunnels.append(request.value(1));
                const QList<QByteArray> hostPort = request.value(1).split(':');
                // The upstream socket is a child of the client socket, so deleting the client
                // after its disconnect takes the upstream with it.
                auto* upstream = new QTcpSocket(client);
                // Set before the upstream connects. What the client sends in between stays unread
                // in its socket and is picked up in the connected handler.
                client->setProperty("tunnel", true);
                connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
                    // The 200 answer has to be the first thing the client sees; after it both
                    // directions carry raw TLS bytes that the proxy does not look at.
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                    if (!rest.isEmpty())
                        upstream->write(rest);
                    // Forwarding towards the server starts only now, because before this point the
                    // upstream socket has no connection to write to.
                    connect(client, &QTcpSocket::readyRead, upstream,
                            [client, upstream] { upstream->write(client->readAll()); });
                    // Bytes that arrived while the upstream was connecting have already raised
                    // their readyRead, so without this they would wait until the client sends
                    // more. They go after "rest", which came earlier, and the order of the stream
                    // is kept.
                    if (client->bytesAvailable() > 0)
                        upstream->write(client->readAll());
                });
                connect(upstream, &QTcpSocket::readyRead, client,
                        [client, upstream] { client->write(upstream->readAll()); });
                // Closing either side closes the other, so the end of HttpsServer's answer reaches
                // the client through the tunnel.
                connect(upstream, &QTcpSocket::disconnected, client,
                        [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::disconnected, upstream,
                        [upstream] { upstream->disconnectFromHost(); });
                upstream->connectToHost(QString::fromLatin1(hostPort.value(0)), hostPort.value(1).toUShort());
            });
        }
    }

    QTcpServer m_server;
    QByteArray m_expected;
    QList<QByteArray> m_tunnels;
    int m_refused = 0;
    bool m_listening = false;
};

// Builds a list with a program section and a firmware section that share one path. The sha256 line
// is appended last and so belongs to the firmware section.
QString listText(const QString& firmwareVersion, const QString& path, const QString& sha256 = QString())
{
    // Both arguments are put in by one arg() call, which does not look at inserted text again. A
    // path such as "%1/pkg.zip" therefore keeps its "%1", and flowOutcomes() can fill in the
    // server's address later.
    QString text = QStringLiteral("[win32 DeveloperRelease]\r\nversion=v1.990101.000000\r\npath=%1\r\n\r\n"
                                  "[firmware]\r\nversion=%2\r\npath=%1\r\n")
                       .arg(path, firmwareVersion);
    if (!sha256.isEmpty())
        text += QStringLiteral("sha256=%1\r\n").arg(sha256);
    return text;
}

QStringList filesBelow(const QString& dir)
{
    QStringList files;
    // Hidden files and subfolders are included, so a leftover temporary file would be noticed as
    // well as a misplaced result.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

// The tests share one HTTPS server for the whole run and change what it gives through m_list and
// m_archive. route() reads these at the time of the request, so a test may change them between two
// requests; init() puts the defaults back before each test function and each data row.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir m_pkiDir;
    // The authority the checks are told to accept; m_rogue is a second one that is not handed to a
    // check, so its server has to be refused.
    TestPki m_pki;
    TestPki m_rogue;
    std::unique_ptr<HttpsServer> m_server;
    QString m_list;       // the update list the server gives
    QByteArray m_archive; // what "/pkg.zip" and "/r/0" give
    std::unique_ptr<QTemporaryDir> m_configDir;
    TMemorySecretStore m_keychain;
    // Kept so that cleanupTestCase() can put back the store that was active before the in-memory
    // one.
    TSecretStore* m_previousStore = nullptr;

    // A null m_list means that the list is missing and gives 404, whereas an empty but non-null
    // string would be served as an empty list with 200.
    QByteArray route(const QByteArray& path)
    {
        if (path == "/firmware/DADO/updates.txt")
            return m_list.isNull() ? httpAnswer(404, "Not Found", "нет")
                                   : httpAnswer(200, "OK", m_list.toUtf8());
        if (path == "/pkg.zip")
            return httpAnswer(200, "OK", m_archive);
        if (path.startsWith("/r/")) {
            // /r/N redirects to /r/(N-1); /r/0 is the archive.
            const int n = path.mid(3).toInt();
            if (n == 0)
                return httpAnswer(200, "OK", m_archive);
            return httpAnswer(302, "Found", QByteArray(),
                              "Location: " + m_server->base().toLatin1() + "/r/" + QByteArray::number(n - 1) +
                                  "\r\n");
        }
        // Redirects from HTTPS to plain HTTP. The target does not have to answer, since the check
        // is expected to stop before requesting it.
        if (path == "/plain")
            return httpAnswer(302, "Found", QByteArray(), "Location: http://127.0.0.1:9/pkg.zip\r\n");
        return httpAnswer(404, "Not Found", "нет");
    }

    // Gives a check that is configured but not started: it talks to the test server, accepts the
    // test authority and goes without a proxy. The caller adds what differs, such as the device's
    // version or a proxy, before runCheck().
    std::unique_ptr<UpdateCheck> makeCheck(TTypeUpdate type = TTypeUpdate::ttuFirmware)
    {
        auto check = std::make_unique<UpdateCheck>();
        check->setType(type);
        check->setServer(m_server->base());
        check->setExtraCaCertificates({m_pki.ca});
        TProxySettings direct;
        direct.useProxy = false;
        check->setProxySettings(direct);
        check->setTimeoutMs(20000);
        return check;
    }

    // Runs a check to its end; the status texts on the way are returned.
    QStringList runCheck(UpdateCheck& check, bool* downloaded)
    {
        QStringList texts;
        // The lambda writes into a local list by reference, so the connection must be gone before
        // this function returns; the disconnect at the end sees to that, as the check outlives the
        // call.
        connect(&check, &UpdateCheck::statusChanged, this, [&texts](const QString& t) { texts << t; });
        QSignalSpy finished(&check, &UpdateCheck::finished);
        check.start();
        // On failure the QTRY macro executes a plain "return;", which would not compile in a
        // function that returns a list. Inside this lambda it leaves only the lambda, and a check
        // that timed out is then reported as not downloaded.
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        }();
        *downloaded = !finished.isEmpty() && finished.at(0).at(0).toBool();
        // Gives a second finished signal time to show up. If one does, an extra text is appended,
        // and the callers that look at the last status text fail on it.
        QTest::qWait(50);
        if (finished.count() != 1)
            texts << QStringLiteral("finished %1 times").arg(finished.count());
        check.disconnect(this);
        return texts;
    }

private Q_SLOTS:
    // The order matters: the certificates are made first, then the server that uses them. A
    // failure or skip here makes Qt Test leave out the test functions.
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        QVERIFY(m_pkiDir.isValid());
        QVERIFY(m_pki.make(m_pkiDir.path(), QStringLiteral("good")));
        // Both authorities use the same folder; their files do not clash because the name is part
        // of each file name.
        QVERIFY(m_rogue.make(m_pkiDir.path(), QStringLiteral("rogue")));
        m_server =
            std::make_unique<HttpsServer>(m_pki, [this](const QByteArray& path) { return route(path); });
        QVERIFY(m_server->isListening());
        // Passwords written during the tests go to memory instead of the user's real keychain.
        m_previousStore = TSecretStore::setInstance(&m_keychain);
    }

    void cleanupTestCase() { TSecretStore::setInstance(m_previousStore); }

    // Runs before each data row as well. The settings folders point into a new temporary folder,
    // so nothing written by one test is read by the next or touches the user's own configuration.
    void init()
    {
        m_configDir = std::make_unique<QTemporaryDir>();
        TRDX::ConfigFolders folders;
        folders.programFolder = m_configDir->path();
        folders.userConfigFolder = m_configDir->path() + QStringLiteral("/user");
        TSettingsPaths::setFolders(folders);
        TSessionSecrets::clear();
        m_archive = makeZip({{QStringLiteral("DADO_v2.dizuda"), packageBytes()}});
        // By default the list offers firmware 2.05. A check for a device with 2.04 therefore
        // downloads, and tests that need another outcome replace the list or the archive.
        m_list = listText(QStringLiteral("2.05"), m_server->base() + QStringLiteral("/pkg.zip"));
        // The server lives through the whole run, so the recorded paths are cleared here; the
        // tests compare the complete list of requests.
        m_server->clearPaths();
    }

    // Puts default-constructed folders back, so the settings paths no longer refer to this test's
    // temporary folder.
    void cleanup() { TSettingsPaths::setFolders(TRDX::ConfigFolders()); }

    void parseUpdateList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("oldFirmware");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("path");   // the entry's path
        QTest::addColumn<QString>("status"); // the decision's outcome text

        // The type travels through the table as an int column and is turned back into TTypeUpdate
        // in the test.
        const int exe = int(TTypeUpdate::ttuExe);
        const int fw = int(TTypeUpdate::ttuFirmware);
        // One list for many rows. It mixes "\n" and "\r\n", puts path before version in one
        // section, and has a key with blanks before it that must not win over the real one. The
        // first section's name begins like "firmware", so a search by prefix would pick the wrong
        // section.
        const QString all = QStringLiteral(
            "[firmware_v1]\nversion=1.10\npath=https://h/v1.zip\n\n"
            "[firmware]\r\nnote=first\r\npath=https://h/fw.zip?a=1&b=2\r\n   "
            "version=ignored\r\nversion=2.05\r\n\r\n"
            "[win32 DeveloperRelease]\nversion=v1.250101.120000\nextra=x\npath=https://h/exe.zip\n");
        QTest::newRow("firmware in any order, extra keys, path with '='")
            << all << fw << false << QStringLiteral("2.04") << QStringLiteral("2.05")
            << QStringLiteral("https://h/fw.zip?a=1&b=2") << QString();
        QTest::newRow("old firmware reads its own section")
            << all << fw << true << QStringLiteral("1.00") << QStringLiteral("1.10")
            << QStringLiteral("https://h/v1.zip") << QString();
        QTest::newRow("program, newer on the list")
            << all << exe << false << QStringLiteral("v1.240101.120000") << QStringLiteral("v1.250101.120000")
            << QStringLiteral("https://h/exe.zip") << QString();
        // The decision is a test for inequality, not an ordering: the running v1.260101.120000 is
        // later than the listed v1.250101.120000, and the listed one is still downloaded.
        QTest::newRow("program, older on the list also downloads")
            << all << exe << false << QStringLiteral("v1.260101.120000") << QStringLiteral("v1.250101.120000")
            << QStringLiteral("https://h/exe.zip") << QString();
        // The entry is still read in full; only the decision withholds the path and gives the "not
        // needed" text instead.
        QTest::newRow("program, equal version")
            << all << exe << false << QStringLiteral("v1.250101.120000") << QStringLiteral("v1.250101.120000")
            << QStringLiteral("https://h/exe.zip") << UpdateList::notNeededText();
        QTest::newRow("firmware, equal version")
            << all << fw << false << QStringLiteral("2.05") << QStringLiteral("2.05")
            << QStringLiteral("https://h/fw.zip?a=1&b=2") << UpdateList::notNeededText();
        QTest::newRow("comparison is case-sensitive")
            << QStringLiteral("[firmware]\nversion=2.05a\npath=p") << fw << false << QStringLiteral("2.05A")
            << QStringLiteral("2.05a") << QStringLiteral("p") << QString();
        // An empty current version differs from any listed one, so the download is offered.
        QTest::newRow("unknown firmware version always downloads")
            << all << fw << false << QString() << QStringLiteral("2.05")
            << QStringLiteral("https://h/fw.zip?a=1&b=2") << QString();
        // The header is followed directly by another header, so the section counts as absent, and
        // the keys of the next section must not be taken for it.
        QTest::newRow("header without keys does not match")
            << QStringLiteral("[firmware]\n[win32 DeveloperRelease]\nversion=1\npath=p\n") << fw << false
            << QString() << QString() << QString() << UpdateList::notFoundText();
        QTest::newRow("header alone at the end")
            << QStringLiteral("[win32 DeveloperRelease]\nversion=1\npath=p\n[firmware]") << fw << false
            << QString() << QString() << QString() << UpdateList::notFoundText();
        // The path is read, but the version is not, because its key does not begin the line. An
        // entry without a version offers nothing, even though a path is there.
        QTest::newRow("key with blanks before it is not found")
            << QStringLiteral("[firmware]\n  version=2.05\npath=p\n") << fw << false << QString() << QString()
            << QStringLiteral("p") << UpdateList::notFoundText();
        QTest::newRow("key case matters")
            << QStringLiteral("[firmware]\nVersion=2.05\npath=p\n") << fw << false << QString() << QString()
            << QStringLiteral("p") << UpdateList::notFoundText();
        QTest::newRow("section name case matters")
            << QStringLiteral("[Firmware]\nversion=2.05\npath=p\n") << fw << false << QString() << QString()
            << QString() << UpdateList::notFoundText();
        // The path stands in the following section, so only the version is found and the outcome
        // is "not found".
        QTest::newRow("the next section ends the section")
            << QStringLiteral("[firmware]\nversion=2\n[other]\npath=p\n") << fw << false << QString()
            << QStringLiteral("2") << QString() << UpdateList::notFoundText();
        QTest::newRow("values are trimmed, UTF-8 BOM and blanks around the list")
            << QStringLiteral("\uFEFF  \n[firmware]\nversion=  2.06 \t\npath= https://h/a b.zip  \n") << fw
            << false << QStringLiteral("2.05") << QStringLiteral("2.06")
            << QStringLiteral("https://h/a b.zip") << QString();
        QTest::newRow("empty list") << QString() << exe << false << QString() << QString() << QString()
                                    << UpdateList::notFoundText();
        // The versions differ, which alone would mean a download, but without a path there is
        // nothing to fetch.
        QTest::newRow("no path offers nothing")
            << QStringLiteral("[firmware]\nversion=2.06\n") << fw << false << QStringLiteral("2.05")
            << QStringLiteral("2.06") << QString() << UpdateList::notFoundText();
    }

    void parseUpdateList()
    {
        QFETCH(QString, list);
        QFETCH(int, type);
        QFETCH(bool, oldFirmware);
        QFETCH(QString, current);
        QFETCH(QString, version);
        QFETCH(QString, path);
        QFETCH(QString, status);
        // readEntry() gets bytes, as they would come from the server. Its result is checked apart
        // from the decision, so a failing row shows which of the two steps went wrong.
        const UpdateList::Entry entry = UpdateList::readEntry(list.toUtf8(), TTypeUpdate(type), oldFirmware);
        QCOMPARE(entry.version, version);
        const UpdateList::Decision decision = UpdateList::decide(entry, current);
        QCOMPARE(decision.status, status);
        QCOMPARE(entry.path, path);
        // A path is handed on only when there is no outcome text.
        QCOMPARE(decision.path, status.isEmpty() ? path : QString());
    }

    void programVersionFollowsTheBuildTime()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^v1\\.\\d{6}\\.\\d{6}$"))
                    .match(programVersionText())
                    .hasMatch());
        // No type is set on this check, so its initial one must report the program's version and
        // not a firmware version.
        UpdateCheck check;
        QCOMPARE(check.currentVersion(), programVersionText());
    }

    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << QStringLiteral("DADO_v2.dizuda") << true;
        QTest::newRow("cyrillic") << QStringLiteral("Прошивка 2.05.dizuda") << true;
        // Two dots are refused only where they are the whole name or part of a path, not inside an
        // ordinary file name.
        QTest::newRow("dots inside") << QStringLiteral("a..b.zip") << true;
        QTest::newRow("parent") << QStringLiteral("../evil.dizuda") << false;
        QTest::newRow("parent only") << QStringLiteral("..") << false;
        QTest::newRow("folder") << QStringLiteral("dir/file.dizuda") << false;
        // Backslashes are separators on Windows only, yet the expected answer is the same on each
        // platform.
        QTest::newRow("backslash") << QStringLiteral("..\\evil.exe") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        // This name has no separator, but Windows reads "C:" as a drive, so the file would land
        // outside the target folder.
        QTest::newRow("drive") << QStringLiteral("C:evil.exe") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("control") << QStringLiteral("a\nb") << false;
        // Windows drops a trailing dot when it creates a file, so the name on disk would differ
        // from the one that was checked.
        QTest::newRow("trailing dot") << QStringLiteral("evil.exe.") << false;
    }

    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(Unpack::isSafeEntryName(name), safe);
    }

    void unpackWritesTheFirstEntryOnly()
    {
        QTemporaryDir dir;
        const QByteArray zip = makeZip({{QStringLiteral("first.dizuda"), packageBytes()},
                                        {QStringLiteral("second.txt"), QByteArray("second")}});
        // No limit is passed, so the function's default applies; unpackRefuses() passes one
        // explicitly.
        const Unpack::Result result = Unpack::unpackFirstEntry(zip, dir.path());
        QCOMPARE(result.error, QString());
        QCOMPARE(result.file, dir.filePath(QStringLiteral("first.dizuda")));
        QFile f(result.file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), packageBytes());
        // The count covers both a second entry that was written by mistake and a temporary file
        // that was left behind.
        QCOMPARE(filesBelow(dir.path()).size(), 1);
    }

    void unpackRefuses_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error");
        // The bytes start with a ZIP entry signature but have no directory behind it, so
        // recognising the first four bytes is not enough to accept an archive.
        QTest::newRow("garbage") << QByteArray("PK\x03\x04 not really a zip") << Unpack::kMaxEntryBytes
                                 << QStringLiteral("Архив повреждён или пуст");
        QTest::newRow("empty archive")
            << makeZip({}) << Unpack::kMaxEntryBytes << QStringLiteral("Архив повреждён или пуст");
        QTest::newRow("nothing") << QByteArray() << Unpack::kMaxEntryBytes
                                 << QStringLiteral("Архив повреждён или пуст");
        QTest::newRow("parent in the name")
            << makeZip({{QStringLiteral("../escaped.dizuda"), QByteArray("x")}}) << Unpack::kMaxEntryBytes
            << QStringLiteral("Недопустимое имя файла в архиве: ../escaped.dizuda");
        QTest::newRow("folder in the name")
            << makeZip({{QStringLiteral("sub/inner.dizuda"), QByteArray("x")}}) << Unpack::kMaxEntryBytes
            << QStringLiteral("Недопустимое имя файла в архиве: sub/inner.dizuda");
        // 5000 equal bytes deflate to far less than 4096, so the refusal has to come from the
        // entry's uncompressed size, not from the size of the archive.
        QTest::newRow("declared size over the limit")
            << makeZip({{QStringLiteral("big.bin"), QByteArray(5000, 'z')}}) << qint64(4096)
            << QStringLiteral("Файл в архиве больше 4096 байт");

        // The same archive with its declared sizes lowered to 100: no more than the declared size is
        // inflated, and the CRC then fails.
        QByteArray lying = makeZip({{QStringLiteral("big.bin"), QByteArray(5000, 'z')}});
        // A ZIP file states an entry's sizes twice: in the local header before the data and in the
        // central directory at the end. Both have to be changed, or the two would contradict each
        // other and the row would test something else.
        const qsizetype central = lying.indexOf("PK\x01\x02");
        const qsizetype local = lying.indexOf("PK\x03\x04");
        QVERIFY(central > 0 && local == 0);
        // The uncompressed size is a little-endian 32-bit number, 24 bytes into a central
        // directory header and 22 bytes into a local one. The compressed size before it is left
        // alone.
        qToLittleEndian<quint32>(100, lying.data() + central + 24);
        qToLittleEndian<quint32>(100, lying.data() + local + 22);
        QTest::newRow("lying declared size") << lying << qint64(4096) << QStringLiteral("Архив повреждён");

        // Damaged deflate data: the read or its CRC check fails.
        QByteArray damaged = makeZip({{QStringLiteral("pkg.bin"), packageBytes()}});
        // The range starts well past the local header, which takes 30 bytes and the 7 characters
        // of "pkg.bin", so the name stays readable and only the data suffers. An XOR with a
        // non-zero value changes every byte it touches.
        for (qsizetype i = 200; i < 400; ++i)
            damaged[i] = char(damaged[i] ^ 0x5a);
        QTest::newRow("damaged data")
            << damaged << Unpack::kMaxEntryBytes << QStringLiteral("Архив повреждён");
    }

    void unpackRefuses()
    {
        QFETCH(QByteArray, archive);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        QTemporaryDir parent;
        // The target is one level below the temporary folder, and the final check searches from
        // the parent. A file written to "../escaped.dizuda" would land there and be found.
        const QString folder = parent.filePath(QStringLiteral("inner"));
        QVERIFY(QDir().mkpath(folder));
        const Unpack::Result result = Unpack::unpackFirstEntry(archive, folder, limit);
        // A refusal gives an error text and no file name, so a caller can tell the two outcomes
        // apart by either field.
        QCOMPARE(result.file, QString());
        QCOMPARE(result.error, error);
        QCOMPARE(filesBelow(parent.path()), QStringList());
    }

    void unpackTakesTheUnicodePathField()
    {
        // The Info-ZIP Unicode path field: id 0x7075, size, version 1, CRC of the stored name, the name.
        const QByteArray name = QStringLiteral("Прошивка.dizuda").toUtf8();
        // ZIP numbers are little-endian, so the id 0x7075 is stored as 0x75, 0x70. The length is
        // given explicitly for both literals here; the cut-short one below contains a zero byte
        // that would otherwise end it.
        QByteArray extra("\x75\x70", 2);
        // The size counts what follows it: 1 byte of version, 4 of CRC and the name. The name has
        // 8 Cyrillic letters of 2 bytes and 7 ASCII characters, 23 bytes, so the field holds 28
        // and its high byte is 0. The CRC bytes are zero here and the name is still expected back.
        extra.append(char((5 + name.size()) & 0xff))
            .append(char(0))
            .append(char(1))
            .append(4, char(0))
            .append(name);
        QCOMPARE(Unpack::unicodePathFromExtra(extra), QStringLiteral("Прошивка.dizuda"));
        // The field announces 0x40 = 64 bytes but only one follows. The expected result is an
        // empty name, not a read past the end.
        QCOMPARE(Unpack::unicodePathFromExtra(QByteArray("\x75\x70\x40\x00\x01", 5)), QString()); // cut short
        QCOMPARE(Unpack::unicodePathFromExtra(QByteArray()), QString());
    }

    void downloadsAndUnpacks()
    {
        // The hash is taken over the archive as it is sent, not over the unpacked package, because
        // the check compares the download itself.
        const QByteArray sha = QCryptographicHash::hash(m_archive, QCryptographicHash::Sha256).toHex();
        m_list = listText(QStringLiteral("2.05"), m_server->base() + QStringLiteral("/pkg.zip"),
                          QString::fromLatin1(sha));
        auto check = makeCheck();
        check->setFirmwareDevice(QStringLiteral("2.04"));
        QSignalSpy buttons(check.get(), &UpdateCheck::buttonsVisible);
        bool downloaded = false;
        const QStringList texts = runCheck(*check, &downloaded);
        QVERIFY2(downloaded, qPrintable(texts.join(QStringLiteral(" | "))));
        QCOMPARE(m_server->paths(), (QList<QByteArray>{"/firmware/DADO/updates.txt", "/pkg.zip"}));
        QCOMPARE(texts.first(), QStringLiteral("Поиск обновления..."));
        QVERIFY(texts.contains(QStringLiteral("Загрузка обновления...")));
        // arg() replaces both "%1" marks with the same text: at the end the received size equals
        // the total.
        QVERIFY2(texts.contains(QStringLiteral("pkg.zip\n%1 из %1 [100%]")
                                    .arg(TRDX::ConvertBytesToMeasure(quint64(m_archive.size()), true))),
                 qPrintable(texts.join(QStringLiteral(" | "))));
        QCOMPARE(texts.last(), QStringLiteral("Готово\n[Обновление успешно загружено]"));
        QCOMPARE(buttons.constLast().at(0).toBool(), true);

        const QString file = check->downloadedFile();
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("DADO_v2.dizuda"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), packageBytes());
        // Closed before the folder goes away, as some systems do not delete a file that is still
        // open.
        f.close();
        // The private folder lives while someone holds it.
        std::shared_ptr<QTemporaryDir> folder = check->downloadFolder();
        QVERIFY(folder && file.startsWith(folder->path() + u'/'));
        // The check goes first while the test still holds the folder, so the file must survive.
        // Dropping the last holder then removes the folder and the file in it.
        check.reset();
        QVERIFY(QFileInfo::exists(file));
        folder.reset();
        QVERIFY(!QFileInfo::exists(file));
    }

    void flowOutcomes_data()
    {
        QTest::addColumn<QString>("list");       // %1: the server's base address; null: the list is missing
        QTest::addColumn<QByteArray>("archive"); // null: the normal package
        QTest::addColumn<QString>("status");     // the last status text starts with it
        QTest::addColumn<int>("requests");

        // The "%1" stays in the text until flowOutcomes() runs and puts the server's address in.
        const QString list = listText(QStringLiteral("2.05"), QStringLiteral("%1/pkg.zip"));
        // Seven requests: the list, the five redirecting paths /r/5 to /r/1, and /r/0, which gives
        // the archive.
        QTest::newRow("five redirects are followed")
            << listText(QStringLiteral("2.05"), QStringLiteral("%1/r/5")) << QByteArray()
            << QStringLiteral("Готово\n[Обновление успешно загружено]") << 7;
        // Also seven: the list and /r/6 to /r/1. The answer to /r/1 is the sixth redirect, so /r/0
        // is not requested.
        QTest::newRow("a sixth redirect is refused")
            << listText(QStringLiteral("2.05"), QStringLiteral("%1/r/6")) << QByteArray()
            << QStringLiteral("Произошла ошибка. Код ошибки TooManyRedirectsError (") << 7;
        // Two requests reach the server, the list and /plain; the third, to the plain address,
        // must not be made.
        QTest::newRow("no redirect from https to http")
            << listText(QStringLiteral("2.05"), QStringLiteral("%1/plain")) << QByteArray()
            << QStringLiteral("Произошла ошибка. Код ошибки InsecureRedirectError (") << 2;
        QTest::newRow("list missing")
            << QString() << QByteArray() << QStringLiteral("Код ошибки: 404\nNot Found") << 1;
        QTest::newRow("archive missing") << listText(QStringLiteral("2.05"), QStringLiteral("%1/none.zip"))
                                         << QByteArray() << QStringLiteral("Код ошибки: 404\nNot Found") << 2;
        // The list names 2.04, the version that flowOutcomes() gives the device, so the check
        // stops after the list.
        QTest::newRow("same version")
            << listText(QStringLiteral("2.04"), QStringLiteral("%1/pkg.zip")) << QByteArray()
            << QStringLiteral("Готово\n[Обновление не требуется]") << 1;
        QTest::newRow("no firmware section")
            << QStringLiteral("[win32 DeveloperRelease]\nversion=1\npath=%1/pkg.zip\n") << QByteArray()
            << QStringLiteral("Готово\n[Не найден файл обновлений]") << 1;
        QTest::newRow("broken zip") << list << QByteArray("PK\x03\x04 broken")
                                    << QStringLiteral(
                                           "Готово\n[Не удалось загрузить обновление]\nАрхив повреждён")
                                    << 2;
        QTest::newRow("zip slip") << list
                                  << makeZip({{QStringLiteral("../../escaped.dizuda"), QByteArray("x")}})
                                  << QStringLiteral(
                                         "Готово\n[Не удалось загрузить обновление]\nНедопустимое имя")
                                  << 2;
        // The digest can only be compared after the archive has arrived, hence two requests
        // although the download is refused.
        QTest::newRow("sha256 mismatch")
            << listText(QStringLiteral("2.05"), QStringLiteral("%1/pkg.zip"), QString(64, u'0'))
            << QByteArray()
            << QStringLiteral(
                   "Готово\n[Контрольная сумма загруженного файла не совпадает с указанной в списке "
                   "обновлений]")
            << 2;
        // The address is rejected before anything is sent to it, so only the request for the list
        // is counted.
        QTest::newRow("bad address in the list")
            << listText(QStringLiteral("2.05"), QStringLiteral("ftp://x/p.zip")) << QByteArray()
            << QStringLiteral("Произошла ошибка:\nНеверный адрес: ftp://x/p.zip") << 1;
    }

    void flowOutcomes()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, archive);
        QFETCH(QString, status);
        QFETCH(int, requests);
        // A null list has no "%1" and is passed on unchanged. It must stay null, because that is
        // what makes route() answer 404.
        m_list = list.contains(QStringLiteral("%1")) ? list.arg(m_server->base()) : list;
        // A null column keeps the archive that init() has made.
        if (!archive.isNull())
            m_archive = archive;
        auto check = makeCheck();
        check->setFirmwareDevice(QStringLiteral("2.04"));
        bool downloaded = false;
        const QStringList texts = runCheck(*check, &downloaded);
        QVERIFY2(texts.last().startsWith(status), qPrintable(texts.last()));
        QCOMPARE(m_server->paths().size(), requests);
        // The expected text decides which results are checked below: only the success message
        // contains this word.
        const bool success = status.contains(QStringLiteral("успешно"));
        QCOMPARE(downloaded, success);
        QCOMPARE(check->downloadedFile().isEmpty(), !success);
        // Nothing is unpacked from a refused download, nor where the escaping name points.
        if (!success && check->downloadFolder()) {
            const QString folder = check->downloadFolder()->path();
            QCOMPARE(filesBelow(folder), QStringList());
            QVERIFY(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("../../escaped.dizuda"))));
        }
    }

    void untrustedCertificateIsRefused()
    {
        // It uses the same routes as the good server, so the refusal can come only from the
        // certificate.
        HttpsServer rogue(m_rogue, [this](const QByteArray& path) { return route(path); });
        QVERIFY(rogue.isListening());
        auto check = makeCheck();
        check->setServer(rogue.base());
        bool downloaded = false;
        const QStringList texts = runCheck(*check, &downloaded);
        QVERIFY(!downloaded);
        QVERIFY2(
            texts.last().startsWith(QStringLiteral("Произошла ошибка. Код ошибки SslHandshakeFailedError (")),
            qPrintable(texts.last()));
        QVERIFY2(texts.last().contains(QStringLiteral("Сертификат сервера не прошёл проверку")),
                 qPrintable(texts.last()));
        QCOMPARE(rogue.paths(), QList<QByteArray>()); // no request went over the untrusted link
        // Without the test's authority the good server is not trusted either.
        auto plain = makeCheck();
        // An empty list takes the test authority away again, and the good server's certificate
        // then has no known issuer.
        plain->setExtraCaCertificates({});
        runCheck(*plain, &downloaded);
        QVERIFY(plain->requestFailed());
        QCOMPARE(m_server->paths(), QList<QByteArray>());
    }

    void proxyWithBasicAuthentication_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::newRow("right password") << QStringLiteral("s3cret") << true;
        QTest::newRow("wrong password") << QStringLiteral("wrong") << false;
    }

    void proxyWithBasicAuthentication()
    {
        QFETCH(QString, password);
        QFETCH(bool, ok);
        // The user and password expected by the proxy are fixed; only the password given to the
        // check changes from row to row.
        ConnectProxy proxy("ivan", "s3cret");
        QVERIFY(proxy.isListening());
        TProxySettings settings;
        settings.useProxy = true;
        settings.Proxy = QStringLiteral("127.0.0.1");
        settings.ProxyPort = QString::number(proxy.port());
        settings.ProxyAuth = TProxySettings::AuthBasic;
        settings.ProxyUsername = QStringLiteral("ivan");
        settings.ProxyPassword = password;
        auto check = makeCheck();
        check->setProxySettings(settings);
        check->setFirmwareDevice(QStringLiteral("2.04"));
        bool downloaded = false;
        const QStringList texts = runCheck(*check, &downloaded);
        QCOMPARE(downloaded, ok);
        if (ok) {
            const QByteArray target = "127.0.0.1:" + m_server->base().section(u':', -1).toLatin1();
            // Two tunnels, one for the list and one for the archive, because the server closes the
            // connection after each answer.
            QCOMPARE(proxy.tunnels(), (QList<QByteArray>{target, target}));
            QCOMPARE(m_server->paths().size(), 2);
        } else {
            QVERIFY2(texts.last().startsWith(
                         QStringLiteral("Произошла ошибка. Код ошибки ProxyAuthenticationRequiredError (")),
                     qPrintable(texts.last()));
            QCOMPARE(proxy.tunnels(), QList<QByteArray>());
            QVERIFY(proxy.refused() >= 1 &&
                    proxy.refused() <= 3); // the refused password is not tried forever
        }
    }

    void abortStopsEverything()
    {
        auto check = makeCheck();
        QSignalSpy finished(check.get(), &UpdateCheck::finished);
        QSignalSpy status(check.get(), &UpdateCheck::statusChanged);
        // Both calls run before the event loop turns again, so the abort comes while the request
        // for the list is still pending.
        check->start();
        check->abort();
        QVERIFY(!check->isRunning());
        // start() may already have emitted a status text, so the count after the abort is the
        // reference and not zero.
        const int before = status.count();
        QTest::qWait(500);
        // An aborted check does not report an end, so a caller must not wait for finished() after
        // abort().
        QCOMPARE(finished.count(), 0);
        QCOMPARE(status.count(), before);
    }

    void serverSetting()
    {
        QCOMPARE(UpdateCheck::defaultServer(), QStringLiteral("https://updates.zorivurid.example"));
        TIniSettings ini(UpdateCheck::settingsFile(), QStringLiteral("FormCheckUpdate"));
        ini.writeString(UpdateCheck::serverKey(), QStringLiteral("https://mirror.example:8443/"));
        // The value has to be in the file before the check below is created and looks up its
        // server.
        QVERIFY(ini.flush());
        UpdateCheck check;
        // The setting ends with a slash and the list's path begins with one; the address must hold
        // only one of them and keep the port.
        QCOMPARE(check.listUrl(),
                 QUrl(QStringLiteral("https://mirror.example:8443/firmware/DADO/updates.txt")));
    }

    // The window with the proxy dialog's settings file (a direct connection) and the test's authority.
    std::unique_ptr<TFormCheckUpdate> makeWindow()
    {
        // The direct connection is written to the file first, because the window is given a file
        // name and not the settings themselves. If writing fails the result is null, which the
        // callers test before using the window.
        TProxySettings direct;
        direct.useProxy = false;
        const QString file = TProxySettings::defaultFileName();
        if (!direct.write(file))
            return {};
        auto form = std::make_unique<TFormCheckUpdate>(nullptr, file);
        // The server and the authority have to be set before open(), which starts the check.
        form->check()->setServer(m_server->base());
        form->check()->setExtraCaCertificates({m_pki.ca});
        form->ExTypeUpdate = TTypeUpdate::ttuFirmware;
        form->ExFirmwareDevice = QStringLiteral("2.04");
        return form;
    }

    void windowClosesWithTheFile()
    {
        auto form = makeWindow();
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Обновление"));
        // The buttons stay hidden until a check has ended without a file;
        // windowStaysOpenAndRepeats() waits for them.
        QVERIFY(!form->ButtonPanel->isVisible());
        QSignalSpy accepted(form.get(), &QDialog::accepted);
        form->open();
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 60000);
        QVERIFY(!form->isVisible());
        QCOMPARE(form->LabelStatus->text(), QStringLiteral("Готово\n[Обновление успешно загружено]"));
        QCOMPARE(m_server->paths(), (QList<QByteArray>{"/firmware/DADO/updates.txt", "/pkg.zip"}));
        const QString file = form->ExDownloadedFile;
        // Taken before the window is destroyed. This share keeps the unpacked file on disk, as a
        // caller of the dialog must do until it has read the file.
        std::shared_ptr<QTemporaryDir> folder = form->downloadFolder();
        form.reset();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), packageBytes());
    }

    void windowStaysOpenAndRepeats()
    {
        // The listed version equals the one makeWindow() sets, so the first pass ends without a
        // download and the window has to stay.
        m_list = listText(QStringLiteral("2.04"), m_server->base() + QStringLiteral("/pkg.zip"));
        auto form = makeWindow();
        QVERIFY(form);
        QSignalSpy accepted(form.get(), &QDialog::accepted);
        form->open();
        QTRY_VERIFY_WITH_TIMEOUT(form->ButtonPanel->isVisible(), 60000);
        QCOMPARE(form->LabelStatus->text(), QStringLiteral("Готово\n[Обновление не требуется]"));
        QVERIFY(form->isVisible());
        QCOMPARE(form->ExDownloadedFile, QString());

        // The proxy dialog opens without blocking, titled by the button.
        form->ButtonProxy->click();
        // The dialog is looked up as a child of the window. Because it does not block, the test
        // can go on to inspect and reject it in the same function.
        TFormProxySettings* proxy = form->findChild<TFormProxySettings*>();
        QVERIFY(proxy);
        QTRY_VERIFY(proxy->isVisible());
        QCOMPARE(proxy->windowTitle(), QStringLiteral("Настройка прокси"));
        proxy->reject();

        // A newer version appears; "Повторить" starts again from the list.
        m_list = listText(QStringLiteral("2.05"), m_server->base() + QStringLiteral("/pkg.zip"));
        form->ButtonRepeat->click();
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 60000);
        // The requests of both passes add up, as nothing clears them in between: the list alone
        // from the first, the list and the archive from the repeated one.
        QCOMPARE(m_server->paths(),
                 (QList<QByteArray>{"/firmware/DADO/updates.txt", "/firmware/DADO/updates.txt", "/pkg.zip"}));
        QVERIFY(QFileInfo::exists(form->ExDownloadedFile));
    }

    void closingTheWindowAborts()
    {
        auto form = makeWindow();
        QVERIFY(form);
        QSignalSpy status(form->check(), &UpdateCheck::statusChanged);
        form->open();
        // Waits until the check is really running; rejecting earlier would not show that closing
        // the window stops it.
        QTRY_VERIFY(form->check()->isRunning());
        form->reject();
        QVERIFY(!form->check()->isRunning());
        const int seen = status.count();
        QTest::qWait(500);
        QCOMPARE(status.count(), seen);
        QCOMPARE(form->ExDownloadedFile, QString());
        // The caller sees a rejected dialog and an empty file name, so neither can be taken for a
        // finished download.
        QCOMPARE(form->result(), int(QDialog::Rejected));
    }

    // The exit codes expected here are 0 when an update is found or downloaded, 3 when the version
    // is equal, 1 when the check fails or finds no section, and 2 when the subcommand is missing.
    void cli_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outText"); // a line the output holds
        QTest::addColumn<bool>("written");
        QTest::newRow("firmware found")
            << QStringList{QStringLiteral("--firmware"), QStringLiteral("--current"), QStringLiteral("2.04")}
            << 0 << QStringLiteral("Доступно обновление 2.05") << false;
        // No --current is given, so the version counts as unknown and the listed firmware is
        // downloaded.
        QTest::newRow("firmware download")
            << QStringList{QStringLiteral("--firmware"), QStringLiteral("--download")} << 0
            << QStringLiteral("Обновление успешно загружено") << true;
        QTest::newRow("firmware equal")
            << QStringList{QStringLiteral("--firmware"), QStringLiteral("--current"), QStringLiteral("2.05")}
            << 3 << QStringLiteral("Обновление не требуется") << false;
        // Without --firmware the command checks the program. The version given is the fixed one
        // that listText() writes into the program's section.
        QTest::newRow("program equal")
            << QStringList{QStringLiteral("--current"), QStringLiteral("v1.990101.000000")} << 3
            << QStringLiteral("Версия в списке: v1.990101.000000") << false;
        // listText() writes no [firmware_v1] section, so the command names the section it looked
        // for and fails.
        QTest::newRow("old firmware has no section")
            << QStringList{QStringLiteral("--firmware"), QStringLiteral("--old-firmware")} << 1
            << QStringLiteral("Раздел: firmware_v1") << false;
        // "--untrusted" here and "--no-check" below are marks for the test itself. cli() acts on
        // them and does not pass them to the command.
        QTest::newRow("untrusted") << QStringList{QStringLiteral("--untrusted")} << 1 << QString() << false;
        QTest::newRow("no subcommand")
            << QStringList{QStringLiteral("--no-check")} << 2 << QString() << false;
    }

    void cli()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, outText);
        QFETCH(bool, written);
        TProxySettings direct;
        direct.useProxy = false;
        QVERIFY(direct.write(TProxySettings::defaultFileName()));
        QTemporaryDir target;
        QStringList args{QStringLiteral("zorivurid-cli"), QStringLiteral("update"), QStringLiteral("check"),
                         QStringLiteral("--server"), m_server->base()};
        // Leaving out --ca-file is how the untrusted row is made: the server is the same, but its
        // authority is unknown to the command.
        if (!options.contains(QStringLiteral("--untrusted")))
            args << QStringLiteral("--ca-file") << m_pki.caFile;
        for (const QString& o : options) {
            if (o == QLatin1String("--no-check"))
                args.removeAll(QStringLiteral("check"));
            else if (o != QLatin1String("--untrusted"))
                args << o;
            // The folder is the value of --download and so must directly follow it. It does not
            // exist yet, and the file is expected in it, so the command has to create it.
            if (o == QLatin1String("--download"))
                args << target.filePath(QStringLiteral("into"));
        }
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const int code = runCli(args, &outStream, &errStream);
        QVERIFY2(code == exitCode, qPrintable(out + err));
        // The added line break means that the text must end its line, so a longer version number
        // that merely begins the same would not pass.
        if (!outText.isEmpty())
            QVERIFY2(out.contains(outText + u'\n'), qPrintable(out));
        const QString file = target.filePath(QStringLiteral("into/DADO_v2.dizuda"));
        // Also checked for the rows without --download, where the file must not appear.
        QCOMPARE(QFileInfo::exists(file), written);
        if (written) {
            QVERIFY2(out.contains(QStringLiteral("Файл: %1\n").arg(QDir::toNativeSeparators(file))),
                     qPrintable(out));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), packageBytes());
        }
        if (exitCode == 1 && options.contains(QStringLiteral("--untrusted")))
            QVERIFY2(err.contains(QStringLiteral("Сертификат сервера не прошёл проверку")), qPrintable(err));
    }
};

// The tests open real windows, so the main function this macro generates has to provide a widget
// application. The moc file is included after the class because the class is declared in this
// source file and not in a header.
QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
