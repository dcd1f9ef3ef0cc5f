#pragma once
// The proxy settings saved by the proxy dialog and read before every web request (the update check, the
// location lookup). File: FormProxySettings.ini in the per-user configuration folder, section
// "FormProxySettings".
//
// The password never goes into the file: it is kept in the platform keychain and, for this run, in memory
// (TSessionSecrets). Where no keychain is running it lives only in memory until the program ends. A
// clear-text password left in the file by an older version is taken over once and removed from the file.

#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <functional>

#include "SecretStore.h"

class TProxySettings
{
public:
    // Index of "ComboBoxAuth": None, Basic, Ntlm, Digest.
    enum TProxyAuth : int
    {
        AuthNone = 0,
        AuthBasic = 1,
        AuthNtlm = 2,
        AuthDigest = 3,
    };

    static constexpr int kDefaultTimeout = 5;

    // Values as readers see them when the file or a key is missing.
    bool useProxy = true;     // "CheckBoxProxyOn_Checked"
    QString Proxy;            // "EditAddr_Text"
    QString ProxyPort;        // "EditPort_Text"
    QString ProxyUsername;    // "EditUser_Text"
    QString ProxyPassword;    // keychain / this run only; "EditPassword_Text" is always written empty
    int ProxyAuth = AuthNone; // "ComboBoxAuth_ItemIndex"
    QString Timeout = QStringLiteral("5"); // "EditTimeout_Text", seconds as typed

    // The connection time-out in seconds: Timeout as a number, 5 when it is not a positive number.
    int timeoutSeconds() const;
    // The proxy for QNetworkAccessManager: none when switched off or without a host (a direct
    // connection); the user and password are given only with an authentication kind other than None.
    QNetworkProxy networkProxy() const;

    static QString section() { return QStringLiteral("FormProxySettings"); }
    // FormProxySettings.ini in the per-user configuration folder.
    static QString defaultFileName();
    // The keychain entry of the password.
    static QString passwordKey() { return QStringLiteral("FormProxySettings.EditPassword"); }

    // Reads the file at once; missing keys keep the values of `defaults` (the readers' defaults unless
    // given). The password is the one known in this run, if any (see load()).
    static TProxySettings read(const QString& fileName = defaultFileName());
    static TProxySettings read(const QString& fileName, const TProxySettings& defaults);
    // Reads the file, then the password from the keychain when this run does not know it yet; done is
    // called later on the context's thread while the context exists.
    static void load(const QString& fileName, QObject* context,
                     std::function<void(const TProxySettings&)> done);
    static void load(const QString& fileName, QObject* context,
                     std::function<void(const TProxySettings&)> done, const TProxySettings& defaults);

    // Writes every key (the password key empty); false when the file could not be written.
    bool write(const QString& fileName = defaultFileName()) const;
    // Keeps the password for this run and puts it into the keychain (removes the entry when empty).
    // done, if given, receives the keychain's answer; Unavailable means: this run only.
    void storePassword(QObject* context = nullptr, TSecretStore::DoneCallback done = {}) const;

    friend bool operator==(const TProxySettings&, const TProxySettings&) = default;
};
