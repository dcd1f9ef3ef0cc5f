/*
 * Keeps the web proxy settings in an INI file and their password in the secret store, and turns
 * them into a QNetworkProxy. read() answers at once with a password this run already knows, while
 * load() asks the store when there is none and answers through a callback. write() and
 * storePassword() are separate steps, and saving everything takes both, because write() leaves the
 * password out.
 */
#include "ProxySettings.h"

#include <QCoreApplication>
#include <QPointer>

#include "SettingsStorage.h"

namespace {

const QString kProxyOn = QStringLiteral("CheckBoxProxyOn_Checked");
const QString kAddr = QStringLiteral("EditAddr_Text");
const QString kPort = QStringLiteral("EditPort_Text");
const QString kUser = QStringLiteral("EditUser_Text");
const QString kPassword = QStringLiteral("EditPassword_Text");
const QString kAuth = QStringLiteral("ComboBoxAuth_ItemIndex");
const QString kTimeout = QStringLiteral("EditTimeout_Text");

} // namespace

int TProxySettings::timeoutSeconds() const
{
    bool ok = false;
    // Spaces around the number are accepted: " 12 " gives 12, while "0", "-3" and "abc" give 5.
    const int seconds = Timeout.trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : kDefaultTimeout;
}

QNetworkProxy TProxySettings::networkProxy() const
{
    // The type is named because a default-constructed QNetworkProxy stands for the
    // application-wide proxy, not for a direct connection.
    if (!useProxy || Proxy.trimmed().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    bool ok = false;
    const uint port = ProxyPort.trimmed().toUInt(&ok);
    // A port that is not a number or exceeds 65535 becomes 0, and the proxy is still returned:
    // "70000" gives the host with port 0.
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, Proxy.trimmed(), ok && port <= 0xFFFF ? quint16(port) : 0);
    // Basic, Ntlm and Digest give the same result here; the kind itself is not passed to the proxy
    // object.
    if (ProxyAuth != AuthNone) {
        proxy.setUser(ProxyUsername);
        proxy.setPassword(ProxyPassword);
    }
    return proxy;
}

QString TProxySettings::defaultFileName()
{
    return TSettingsPaths::windowFile(section());
}

TProxySettings TProxySettings::read(const QString& fileName)
{
    return read(fileName, TProxySettings());
}

TProxySettings TProxySettings::read(const QString& fileName, const TProxySettings& defaults)
{
    TProxySettings settings = defaults;
    TIniSettings ini(fileName, section());
    settings.useProxy = ini.readBool(kProxyOn, defaults.useProxy);
    settings.Proxy = ini.readString(kAddr, defaults.Proxy);
    settings.ProxyPort = ini.readString(kPort, defaults.ProxyPort);
    settings.ProxyUsername = ini.readString(kUser, defaults.ProxyUsername);
    settings.ProxyAuth = ini.readInteger(kAuth, defaults.ProxyAuth);
    settings.Timeout = ini.readString(kTimeout, defaults.Timeout);

    // A password found in the file takes precedence over the one known in this run and replaces it
    // in storePassword().
    const QString clearText = ini.readString(kPassword);
    if (!clearText.isEmpty()) {
        // Left by an older version: take it over and get it out of the file.
        settings.ProxyPassword = clearText;
        ini.writeString(kPassword, QString());
        ini.flush();
        settings.storePassword();
    } else if (const std::optional<QString> known = TSessionSecrets::value(passwordKey())) {
        settings.ProxyPassword = *known;
    }
    return settings;
}

void TProxySettings::load(const QString& fileName, QObject* context,
                          std::function<void(const TProxySettings&)> done)
{
    load(fileName, context, std::move(done), TProxySettings());
}

void TProxySettings::load(const QString& fileName, QObject* context,
                          std::function<void(const TProxySettings&)> done, const TProxySettings& defaults)
{
    const TProxySettings settings = read(fileName, defaults);
    // An empty password also counts as known, so one that was just cleared is not fetched again
    // from the keychain.
    if (TSessionSecrets::value(passwordKey())) {
        QObject* target = context ? context : QCoreApplication::instance();
        // Queued although the answer is ready, so that done runs after load() has returned, just
        // as it does when the keychain is asked.
        QMetaObject::invokeMethod(
            target,
            [guard = QPointer<QObject>(target), settings, done = std::move(done)] {
                if (guard && done)
                    done(settings);
            },
            Qt::QueuedConnection);
        return;
    }
    TSecretStore::instance().readSecret(
        passwordKey(), context,
        [settings, done = std::move(done)](TSecretStore::Status status, const QString& secret) {
            TProxySettings result = settings;
            // NotFound and Unavailable leave the password that read() put there, and done is still
            // called.
            if (status == TSecretStore::Status::Ok) {
                // The operator may have typed a new one meanwhile; that one wins.
                if (const std::optional<QString> known = TSessionSecrets::value(passwordKey())) {
                    result.ProxyPassword = *known;
                } else {
                    result.ProxyPassword = secret;
                    // Remembered so that later read() calls have it without asking the keychain.
                    TSessionSecrets::setValue(passwordKey(), secret);
                }
            }
            if (done)
                done(result);
        });
}

bool TProxySettings::write(const QString& fileName) const
{
    TIniSettings ini(fileName, section());
    ini.writeBool(kProxyOn, useProxy);
    ini.writeString(kAddr, Proxy);
    ini.writeString(kPort, ProxyPort);
    ini.writeString(kUser, ProxyUsername);
    // Written empty rather than skipped, which also blanks a text the key still holds; read()
    // takes an empty value as no password.
    ini.writeString(kPassword, QString());
    ini.writeInteger(kAuth, ProxyAuth);
    ini.writeString(kTimeout, Timeout);
    return ini.flush();
}

void TProxySettings::storePassword(QObject* context, TSecretStore::DoneCallback done) const
{
    // Session memory comes first because the keychain answers later or may not be there; a read()
    // in between already gets the new password.
    TSessionSecrets::setValue(passwordKey(), ProxyPassword);
    if (ProxyPassword.isEmpty()) {
        TSecretStore::instance().deleteSecret(
            passwordKey(), context, [done = std::move(done)](TSecretStore::Status status) {
                // A missing entry is what the deletion was meant to reach, so it is reported as
                // success.
                if (done)
                    done(status == TSecretStore::Status::NotFound ? TSecretStore::Status::Ok : status);
            });
        return;
    }
    TSecretStore::instance().writeSecret(passwordKey(), ProxyPassword, context, std::move(done));
}
