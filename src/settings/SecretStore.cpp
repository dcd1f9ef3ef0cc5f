/*
 * Stores secrets by key, either in the platform keychain through QtKeychain or in a memory table,
 * and keeps a separate map of the secrets known in this run. Both stores pass each delivered
 * outcome through noteStatus() before the caller's callback, which keeps one shared "storage
 * unavailable" flag current. The stores do not fill the session map; callers do that themselves.
 * The session state has no lock, so store callbacks and session calls must share one thread.
 */
#include "SecretStore.h"

#include <functional>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcSecrets, "zorivurid.app.secrets")

namespace {

// Read on every instance() call, so an installed store must stay alive until another one, or null,
// takes its place.
TSecretStore* installedStore = nullptr;

struct SessionState
{
    QHash<QString, QString> secrets;
    bool unavailable = false;
};

SessionState& session()
{
    // Created on first use, so it does not depend on the order in which static objects of
    // different source files are initialised.
    static SessionState state;
    return state;
}

TSecretStore::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return TSecretStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return TSecretStore::Status::NotFound;
    // Every other error, such as a refused access or a missing service, ends up here; callers
    // cannot tell them apart, only the logged error text can.
    default:
        return TSecretStore::Status::Unavailable;
    }
}

// Runs f later on the context's thread, only while the context exists.
void later(QObject* context, std::function<void()> f)
{
    // Without a context the application object receives the call. With neither, there is no object
    // to queue it on and f is dropped.
    QObject* target = context ? context : QCoreApplication::instance();
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target,
        [guard = QPointer<QObject>(target), f = std::move(f)] {
            if (guard)
                f();
        },
        Qt::QueuedConnection);
}

// Logs only when the state changes to unavailable: the first failure sets the flag and further
// ones stay silent. Any other answer, NotFound included, clears it, so the next failure is logged
// again. The log line gets the key, not the secret.
void noteStatus(TSecretStore::Status status, const QString& what, const QString& errorText)
{
    if (status == TSecretStore::Status::Unavailable) {
        if (!TSessionSecrets::storageUnavailable())
            qCWarning(lcSecrets) << "No secure storage for secrets:" << what << errorText;
        TSessionSecrets::setStorageUnavailable(true);
    } else {
        TSessionSecrets::setStorageUnavailable(false);
    }
}

} // namespace

// ---------------------------------------------------------------- TSecretStore

TSecretStore::~TSecretStore() = default;

TSecretStore& TSecretStore::instance()
{
    if (installedStore)
        return *installedStore;
    // Built only when first needed with no other store installed, then kept until the process
    // ends, however often stores are swapped.
    static TKeychainSecretStore keychain;
    return keychain;
}

TSecretStore* TSecretStore::setInstance(TSecretStore* s)
{
    // Null when the keychain was in use; passing the result back to setInstance() restores the
    // former state.
    TSecretStore* previous = installedStore;
    installedStore = s;
    return previous;
}

QString TSecretStore::unavailableNotice()
{
    return QCoreApplication::translate(
        "TSecretStore", "Защищённое хранилище паролей недоступно: пароль не сохраняется на диске и "
                        "действует только до закрытия программы.");
}

// ---------------------------------------------------------------- TKeychainSecretStore

TKeychainSecretStore::TKeychainSecretStore(const QString& service) : m_service(service) {}

QString TKeychainSecretStore::service() const
{
    if (!m_service.isEmpty())
        return m_service;
    // Looked up on each call, so a name set after this object was built still counts. Entries
    // belong to the service name: under another name, passwords saved earlier are not found.
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Zorivurid") : name;
}

namespace {
// Sets a keychain job up, calls done with its status (and the job) when it ends, and starts it.
void runJob(QKeychain::Job* job, const QString& key, QObject* context,
            std::function<void(TSecretStore::Status, QKeychain::Job*)> done)
{
    // The job deletes itself after it has finished, so its pointer must not be kept beyond the
    // callback.
    job->setAutoDelete(true);
    // With the fallback on, QtKeychain could store the password unencrypted when it finds no
    // keychain.
    job->setInsecureFallback(false);
    job->setKey(key);
    // With the context as receiver, the connection goes away together with it, and neither
    // noteStatus() nor done runs afterwards. Without a context the job is its own receiver.
    QObject::connect(job, &QKeychain::Job::finished, context ? context : job,
                     [done = std::move(done), key](QKeychain::Job* finished) {
                         const TSecretStore::Status status = statusOf(finished->error());
                         noteStatus(status, key, finished->errorString());
                         done(status, finished);
                     });
    job->start();
}
} // namespace

void TKeychainSecretStore::readSecret(const QString& key, QObject* context, ReadCallback done)
{
    runJob(new QKeychain::ReadPasswordJob(service()), key, context,
           [done = std::move(done)](Status status, QKeychain::Job* job) {
               // The cast holds because runJob() hands back the very job created above. The text
               // is taken only on Ok; otherwise the callback gets an empty string.
               const QString secret = status == Status::Ok
                                          ? static_cast<QKeychain::ReadPasswordJob*>(job)->textData()
                                          : QString();
               if (done)
                   done(status, secret);
           });
}

void TKeychainSecretStore::writeSecret(const QString& key, const QString& secret, QObject* context,
                                       DoneCallback done)
{
    auto* job = new QKeychain::WritePasswordJob(service());
    // The text has to be set before runJob(), which starts the job.
    job->setTextData(secret);
    runJob(job, key, context, [done = std::move(done)](Status status, QKeychain::Job*) {
        if (done)
            done(status);
    });
}

void TKeychainSecretStore::deleteSecret(const QString& key, QObject* context, DoneCallback done)
{
    runJob(new QKeychain::DeletePasswordJob(service()), key, context,
           [done = std::move(done)](Status status, QKeychain::Job*) {
               if (done)
                   done(status);
           });
}

// ---------------------------------------------------------------- TMemorySecretStore

void TMemorySecretStore::readSecret(const QString& key, QObject* context, ReadCallback done)
{
    ++m_calls;
    // Status and secret are fixed at the time of the call and only the callback is delayed, so a
    // setEntry() made in between does not change a pending read.
    const Status status = !m_available              ? Status::Unavailable
                          : m_entries.contains(key) ? Status::Ok
                                                    : Status::NotFound;
    const QString secret = status == Status::Ok ? m_entries.value(key) : QString();
    later(context, [status, secret, key, done = std::move(done)] {
        noteStatus(status, key, QString());
        if (done)
            done(status, secret);
    });
}

void TMemorySecretStore::writeSecret(const QString& key, const QString& secret, QObject* context,
                                     DoneCallback done)
{
    ++m_calls;
    const Status status = m_available ? Status::Ok : Status::Unavailable;
    // The entry changes at once, before the callback. While unavailable, existing entries stay
    // untouched and can be read again after setAvailable(true).
    if (m_available)
        m_entries.insert(key, secret);
    later(context, [status, key, done = std::move(done)] {
        noteStatus(status, key, QString());
        if (done)
            done(status);
    });
}

void TMemorySecretStore::deleteSecret(const QString& key, QObject* context, DoneCallback done)
{
    ++m_calls;
    // remove() is evaluated only while the store is available, and its result tells whether there
    // was an entry.
    const Status status = !m_available            ? Status::Unavailable
                          : m_entries.remove(key) ? Status::Ok
                                                  : Status::NotFound;
    later(context, [status, key, done = std::move(done)] {
        noteStatus(status, key, QString());
        if (done)
            done(status);
    });
}

// ---------------------------------------------------------------- TSessionSecrets

std::optional<QString> TSessionSecrets::value(const QString& key)
{
    // A stored empty secret is returned as an empty string, distinct from nullopt, which means
    // nothing is known.
    const auto it = session().secrets.constFind(key);
    if (it == session().secrets.cend())
        return std::nullopt;
    return *it;
}

void TSessionSecrets::setValue(const QString& key, const QString& secret)
{
    session().secrets.insert(key, secret);
}

// Forgets the secret for this run only; an entry in the keychain stays.
void TSessionSecrets::remove(const QString& key)
{
    session().secrets.remove(key);
}

// Resets the unavailable flag as well, so the next failure is logged again.
void TSessionSecrets::clear()
{
    session() = SessionState();
}

bool TSessionSecrets::storageUnavailable()
{
    return session().unavailable;
}

void TSessionSecrets::setStorageUnavailable(bool unavailable)
{
    session().unavailable = unavailable;
}
