#pragma once
// Secrets (passwords) kept outside the settings files: in the platform keychain where one is running,
// otherwise only in memory for this run of the program.
//
// Keychain calls are asynchronous: every operation returns at once and calls its callback later on the
// thread of `context`, and only while `context` still exists. Callbacks are never called from inside the
// call that started them.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class TSecretStore
{
public:
    enum class Status
    {
        Ok,          // done; for read: the secret was found
        NotFound,    // no such entry
        Unavailable, // no secure storage (no secret service, locked, refused): nothing was stored
    };
    using ReadCallback = std::function<void(Status status, const QString& secret)>;
    using DoneCallback = std::function<void(Status status)>;

    virtual ~TSecretStore();

    virtual void readSecret(const QString& key, QObject* context, ReadCallback done) = 0;
    virtual void writeSecret(const QString& key, const QString& secret, QObject* context,
                             DoneCallback done) = 0;
    virtual void deleteSecret(const QString& key, QObject* context, DoneCallback done) = 0;

    // The process-wide store; the platform keychain unless another one was installed.
    static TSecretStore& instance();
    // Installs s (not owned; nullptr restores the keychain) and returns the one it replaces.
    static TSecretStore* setInstance(TSecretStore* s);

    // What the operator is told when no secure storage exists.
    static QString unavailableNotice();
};

// The platform keychain through QtKeychain (service: the application name).
class TKeychainSecretStore : public TSecretStore
{
public:
    explicit TKeychainSecretStore(const QString& service = QString());

    void readSecret(const QString& key, QObject* context, ReadCallback done) override;
    void writeSecret(const QString& key, const QString& secret, QObject* context, DoneCallback done) override;
    void deleteSecret(const QString& key, QObject* context, DoneCallback done) override;

private:
    QString service() const;

    QString m_service;
};

// An in-memory store for tests: it behaves as a keychain, or as no secure storage at all.
class TMemorySecretStore : public TSecretStore
{
public:
    void setAvailable(bool available) { m_available = available; }
    bool isAvailable() const { return m_available; }
    QHash<QString, QString> entries() const { return m_entries; }
    void setEntry(const QString& key, const QString& secret) { m_entries.insert(key, secret); }
    int calls() const { return m_calls; }

    void readSecret(const QString& key, QObject* context, ReadCallback done) override;
    void writeSecret(const QString& key, const QString& secret, QObject* context, DoneCallback done) override;
    void deleteSecret(const QString& key, QObject* context, DoneCallback done) override;

private:
    bool m_available = true;
    int m_calls = 0;
    QHash<QString, QString> m_entries;
};

// Secrets known in this run (typed by the operator or read from the keychain), so readers need not wait
// for the keychain and a secret outlives its dialog where no secure storage exists. UI thread only.
class TSessionSecrets
{
public:
    static std::optional<QString> value(const QString& key);
    static void setValue(const QString& key, const QString& secret);
    static void remove(const QString& key);
    static void clear();

    // Whether the store has answered "no secure storage" in this run.
    static bool storageUnavailable();
    static void setStorageUnavailable(bool unavailable);
};
