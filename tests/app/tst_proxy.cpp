/*
 * Runs the proxy settings and their dialog against an ini file in a temporary folder and an
 * in-memory secret store, both renewed for every test function and data row. Tests either write
 * the file by hand and read it back through TProxySettings, or drive TFormProxySettings with key
 * and mouse events and then inspect the file's bytes. The password takes a path of its own: it
 * goes to the secret store or, without one, to TSessionSecrets, while the file keeps an empty
 * value. The store answers through the event loop, so checks on its results wait, and checks made
 * right after a call show that nothing has arrived yet.
 */
#include "ProxySettings.h"
#include "SecretStore.h"
#include "UnitFormProxySettings.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An absent or unreadable file gives an empty array, so a check that some text is missing passes
// without any file too. Pair such a check with one for text that must be there.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opened without the Text flag, so the bytes land exactly as given, including the \r\n of an old
// file, and earlier contents are replaced. The file is closed when the local QFile goes, before
// the caller reads it. The function returns void because a failing QVERIFY is a plain return.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and repeats
// this for every row that a matching _data slot supplies.
class TestProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Owned here, while TSecretStore is given only the raw pointer; it therefore has to be
    // uninstalled before this object is destroyed.
    std::unique_ptr<TMemorySecretStore> m_store;
    QString m_file;

    // The one name under which both the store and the session secrets keep the proxy password.
    const QString key = TProxySettings::passwordKey();

private Q_SLOTS:
    void init()
    {
        // The new folder is made before the previous one is deleted by the assignment, so files of
        // the last test stay on disk until the next init() or the end of the run.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Only the path is formed; every test starts with no file there.
        m_file = m_dir->filePath(QStringLiteral("FormProxySettings.ini"));
        m_store = std::make_unique<TMemorySecretStore>();
        // Has to happen before a test reads settings or opens a dialog, as both reach the store
        // through this global instance.
        TSecretStore::setInstance(m_store.get());
        // Session secrets are static and outlive a test; without this a password from the previous
        // test would turn up in the next read.
        TSessionSecrets::clear();
    }

    void cleanup()
    {
        QCoreApplication::processEvents(); // callbacks still queued for the store
        // Uninstalled first, destroyed second, so the global instance never points at a deleted
        // store.
        TSecretStore::setInstance(nullptr);
        m_store.reset();
    }

    // A missing file is a normal case: it reads as proxy on, empty texts, no authentication and 5
    // seconds, and reading must not create the file.
    void readersDefaultsWithoutFile()
    {
        const TProxySettings s = TProxySettings::read(m_file);
        QCOMPARE(s.useProxy, true);
        QCOMPARE(s.Proxy, QString());
        QCOMPARE(s.ProxyPort, QString());
        QCOMPARE(s.ProxyUsername, QString());
        QCOMPARE(s.ProxyPassword, QString());
        QCOMPARE(s.ProxyAuth, int(TProxySettings::AuthNone));
        QCOMPARE(s.timeoutSeconds(), 5);
        // Switched on with no host: a direct connection.
        QCOMPARE(s.networkProxy().type(), QNetworkProxy::NoProxy);
        QVERIFY(!QFile::exists(m_file));
    }

    // Each key gets a value other than its default, so a key that is not read shows up as a
    // mismatch. The spelling "no" has to count as false, and index 3 as AuthDigest.
    void readsEveryKey()
    {
        writeRaw(m_file,
                 "[FormProxySettings]\nCheckBoxProxyOn_Checked=no\nEditAddr_Text=proxy.local\n"
                 "EditPort_Text=3128\nEditUser_Text=ivan\nComboBoxAuth_ItemIndex=3\nEditTimeout_Text=12\n");
        const TProxySettings s = TProxySettings::read(m_file);
        QCOMPARE(s.useProxy, false);
        QCOMPARE(s.Proxy, QStringLiteral("proxy.local"));
        QCOMPARE(s.ProxyPort, QStringLiteral("3128"));
        QCOMPARE(s.ProxyUsername, QStringLiteral("ivan"));
        QCOMPARE(s.ProxyAuth, int(TProxySettings::AuthDigest));
        QCOMPARE(s.timeoutSeconds(), 12);
        QCOMPARE(s.networkProxy().type(), QNetworkProxy::NoProxy); // switched off
    }

    // The "bad port" row has 99999, above the 65535 a quint16 can hold, and expects port 0 rather
    // than the wrapped value 34463.
    void networkProxy_data()
    {
        QTest::addColumn<int>("auth");
        QTest::addColumn<QString>("port");
        QTest::addColumn<quint16>("expectedPort");
        QTest::addColumn<bool>("credentials");
        QTest::newRow("basic") << int(TProxySettings::AuthBasic) << QStringLiteral("3128") << quint16(3128)
                               << true;
        QTest::newRow("none") << int(TProxySettings::AuthNone) << QStringLiteral("8080") << quint16(8080)
                              << false;
        QTest::newRow("bad port") << int(TProxySettings::AuthNtlm) << QStringLiteral("99999") << quint16(0)
                                  << true;
    }

    // User name and password are set in every row, yet may reach the QNetworkProxy only when an
    // authentication type is chosen. The blanks around the host must be trimmed. useProxy is left
    // at its default, which has to be on for an HttpProxy to come out.
    void networkProxy()
    {
        QFETCH(int, auth);
        QFETCH(QString, port);
        QFETCH(quint16, expectedPort);
        QFETCH(bool, credentials);
        TProxySettings s;
        s.Proxy = QStringLiteral(" proxy.local ");
        s.ProxyPort = port;
        s.ProxyAuth = auth;
        s.ProxyUsername = QStringLiteral("ivan");
        s.ProxyPassword = QStringLiteral("pw");
        const QNetworkProxy proxy = s.networkProxy();
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), QStringLiteral("proxy.local"));
        QCOMPARE(proxy.port(), expectedPort);
        QCOMPARE(proxy.user(), credentials ? QStringLiteral("ivan") : QString());
        QCOMPARE(proxy.password(), credentials ? QStringLiteral("pw") : QString());
    }

    // Blanks around a number are ignored, while empty text, zero and non-numbers all fall back to
    // 5 seconds.
    void timeoutSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::newRow("typed") << QStringLiteral("30") << 30;
        QTest::newRow("blanks") << QStringLiteral(" 7 ") << 7;
        QTest::newRow("empty") << QString() << 5;
        QTest::newRow("zero") << QStringLiteral("0") << 5;
        QTest::newRow("text") << QStringLiteral("abc") << 5;
    }

    void timeoutSeconds()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        TProxySettings s;
        s.Timeout = text;
        QCOMPARE(s.timeoutSeconds(), seconds);
    }

    // Covers the texts and initial values of a dialog opened with no file, where everything shown
    // comes from the dialog and the settings' defaults.
    void dialogShowsDesignValuesWithoutFile()
    {
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        QCOMPARE(dialog.CheckBoxProxyOn->text(),
                 QStringLiteral("Использовать прокси-сервер для соединения с Интернет"));
        QCOMPARE(dialog.CheckBoxProxyOn->isChecked(), true);
        // The list opens on Basic here, although TProxySettings::read gives AuthNone for the same
        // missing file; the two defaults are separate.
        QCOMPARE(dialog.ComboBoxAuth->currentText(), QStringLiteral("Basic"));
        QCOMPARE(dialog.ComboBoxAuth->count(), 4);
        QCOMPARE(dialog.EditTimeout->text(), QStringLiteral("5"));
        QCOMPARE(dialog.EditPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.ButtonOK->text(), QStringLiteral("ОК"));
        QCOMPARE(dialog.ButtonCancel->text(), QStringLiteral("Отмена"));
        QVERIFY(dialog.ButtonOK->isDefault());
        const QStringList labels = {
            QStringLiteral("Адрес сервера:"),      QStringLiteral("Порт:"),
            QStringLiteral("Пользователь:"),       QStringLiteral("Пароль:"),
            QStringLiteral("Тип аутентификации:"), QStringLiteral("Тайм-аут соединения в секундах:")};
        QStringList shown;
        // All labels are gathered first and only searched, so their order and further labels, such
        // as the secret notice, do not matter.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            shown << label->text();
        for (const QString& text : labels)
            QVERIFY2(shown.contains(text), qPrintable(text));
    }

    // Typed key by key, because setText() would not go through the input check. From "8a0-8" the
    // letter and the minus are dropped and 808 stays.
    void portAndTimeoutTakeDigitsOnly()
    {
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        dialog.EditPort->clear();
        QTest::keyClicks(dialog.EditPort, QStringLiteral("8a0-8"));
        QCOMPARE(dialog.EditPort->text(), QStringLiteral("808"));
        dialog.EditTimeout->clear();
        QTest::keyClicks(dialog.EditTimeout, QStringLiteral("1x5"));
        QCOMPARE(dialog.EditTimeout->text(), QStringLiteral("15"));
    }

    void proxyRowsFollowTheCheckBox()
    {
        // Starting from a file with the proxy off shows that the rows follow the loaded value and
        // not just later clicks.
        writeRaw(m_file, "[FormProxySettings]\nCheckBoxProxyOn_Checked=FALSE\n");
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        const QStringList proxyRows = {QStringLiteral("PanelAddr"), QStringLiteral("PanelPort"),
                                       QStringLiteral("PanelUser"), QStringLiteral("PanelPassword"),
                                       QStringLiteral("PanelAuth")};
        // True when every row is as it should be; a failed check inside says which.
        auto check = [&](bool on) {
            for (const QString& name : proxyRows) {
                const QWidget* row = dialog.findChild<QWidget*>(name);
                QVERIFY2(row, qPrintable(name));
                QCOMPARE(row->isEnabled(), on);
            }
            // The time-out row, the buttons and the check box itself are outside the check box's
            // control and have to stay enabled in both states.
            const QWidget* timeout = dialog.findChild<QWidget*>(QStringLiteral("PanelTimeout"));
            QVERIFY(timeout);
            QVERIFY(timeout->isEnabled());
            QVERIFY(dialog.ButtonPanel->isEnabled());
            QVERIFY(dialog.CheckBoxProxyOn->isEnabled());
        };
        QCOMPARE(dialog.CheckBoxProxyOn->isChecked(), false);
        check(false);
        // A failed QCOMPARE inside the lambda returns from the lambda only, so the test has to ask
        // for the failure and stop by itself.
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(dialog.CheckBoxProxyOn, Qt::LeftButton);
        check(true);
        if (QTest::currentTestFailed())
            return;
        QTest::mouseClick(dialog.CheckBoxProxyOn, Qt::LeftButton);
        check(false);
    }

    // One click on OK has two results: the file is complete when the click returns, and the
    // password reaches the store later.
    void okStoresFiveForAnEmptyTimeoutAndNoClearTextPassword()
    {
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        dialog.EditAddr->setText(QStringLiteral("proxy.local"));
        dialog.EditPort->setText(QStringLiteral("3128"));
        dialog.EditUser->setText(QStringLiteral("ivan"));
        dialog.EditPassword->setText(QStringLiteral("s3cret-pass"));
        dialog.ComboBoxAuth->setCurrentIndex(TProxySettings::AuthNtlm);
        // Blanks only count as an empty time-out, for which 5 is written.
        dialog.EditTimeout->setText(QStringLiteral("   "));
        dialog.resize(520, 330);
        QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const QByteArray bytes = fileBytes(m_file);
        QVERIFY(bytes.startsWith("[FormProxySettings]\n"));
        QVERIFY(bytes.contains("\nEditTimeout_Text=5\n"));
        QVERIFY(bytes.contains("\nCheckBoxProxyOn_Checked=TRUE\n"));
        QVERIFY(bytes.contains("\nEditAddr_Text=proxy.local\n"));
        QVERIFY(bytes.contains("\nEditPort_Text=3128\n"));
        QVERIFY(bytes.contains("\nEditUser_Text=ivan\n"));
        QVERIFY(bytes.contains("\nComboBoxAuth_ItemIndex=2\n"));
        // The password key stays in the file with an empty value; the text itself goes to the
        // store.
        QVERIFY(bytes.contains("\nEditPassword_Text=\n"));
        QVERIFY(bytes.contains("\nWidth=520\n"));
        QVERIFY(bytes.contains("\nHeight=330\n"));
        QVERIFY(!bytes.contains("s3cret"));

        // The store is written through the event loop, hence the wait instead of a direct
        // comparison.
        WAIT_COMPARE(m_store->entries().value(key), QStringLiteral("s3cret-pass"), 5000);
        QCOMPARE(TProxySettings::read(m_file).ProxyPassword, QStringLiteral("s3cret-pass"));
    }

    void cancelAndEscapeWriteNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Отмена") << false;
        QTest::newRow("Esc") << true;
    }

    void cancelAndEscapeWriteNothing()
    {
        QFETCH(bool, escape);
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        dialog.EditAddr->setText(QStringLiteral("proxy.local"));
        dialog.EditPassword->setText(QStringLiteral("typed"));
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Runs whatever the dialog may have queued for the store, so that the checks below would
        // catch a late write.
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(m_file));
        QVERIFY(m_store->entries().isEmpty());
        // No value at all is expected, which differs from the stored empty string left by an
        // emptied password.
        QVERIFY(!TSessionSecrets::value(key));
    }

    void enterAccepts()
    {
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        // Keyboard focus takes effect only in the active window, so the dialog is activated before
        // the field gets the focus.
        QApplication::setActiveWindow(&dialog);
        dialog.EditAddr->setFocus();
        QTest::keyClick(dialog.EditAddr, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QFile::exists(m_file));
    }

    // The file's values are there at once, the password field is empty at first and is filled when
    // the store answers.
    void passwordComesFromTheKeychainLater()
    {
        m_store->setEntry(key, QStringLiteral("from-keychain"));
        writeRaw(m_file, "[FormProxySettings]\nEditUser_Text=ivan\nEditPassword_Text=\n");
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        QCOMPARE(dialog.EditUser->text(), QStringLiteral("ivan"));
        QCOMPARE(dialog.EditPassword->text(), QString()); // never answered synchronously
        WAIT_COMPARE(dialog.EditPassword->text(), QStringLiteral("from-keychain"), 5000);
        QVERIFY(dialog.LabelSecretNotice->isHidden());
    }

    void aPasswordTypedBeforeTheKeychainAnswersWins()
    {
        m_store->setEntry(key, QStringLiteral("old"));
        TFormProxySettings dialog(nullptr, m_file);
        dialog.show();
        QTest::keyClicks(dialog.EditPassword, QStringLiteral("new"));
        // Gives the store's queued answer time to arrive; it must not replace what has been typed
        // meanwhile.
        QTest::qWait(20);
        QCOMPARE(dialog.EditPassword->text(), QStringLiteral("new"));
    }

    void withoutSecureStorageThePasswordLivesForThisRunOnly()
    {
        // From here the store refuses its service, so the password may live only in
        // TSessionSecrets: never in the file, never in the store.
        m_store->setAvailable(false);
        {
            TFormProxySettings dialog(nullptr, m_file);
            dialog.show();
            WAIT_VERIFY(!dialog.LabelSecretNotice->isHidden(), 5000);
            QCOMPARE(dialog.LabelSecretNotice->text(), TSecretStore::unavailableNotice());
            dialog.EditPassword->setText(QStringLiteral("session-only"));
            QTest::mouseClick(dialog.ButtonOK, Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCoreApplication::processEvents();
        QVERIFY(!fileBytes(m_file).contains("session-only"));
        QVERIFY(fileBytes(m_file).contains("\nEditPassword_Text=\n"));
        QVERIFY(m_store->entries().isEmpty());
        QVERIFY(TSessionSecrets::storageUnavailable());
        QCOMPARE(TProxySettings::read(m_file).ProxyPassword, QStringLiteral("session-only"));

        TFormProxySettings again(nullptr, m_file);
        again.show();
        // No wait this time: the session value is at hand when the dialog opens, unlike an answer
        // from the store.
        QCOMPARE(again.EditPassword->text(), QStringLiteral("session-only"));
        QVERIFY(!again.LabelSecretNotice->isHidden());

        // The next run knows nothing of it.
        TSessionSecrets::clear();
        QCOMPARE(TProxySettings::read(m_file).ProxyPassword, QString());
    }

    void clearTextPasswordOfAnOldFileIsMovedOut_data()
    {
        QTest::addColumn<bool>("keychain");
        QTest::newRow("keychain") << true;
        QTest::newRow("no secure storage") << false;
    }

    // Reading is what moves the password: the caller still gets it, but it is gone from the file
    // as soon as read() returns, before the store has answered. With a store it ends up there;
    // without one the session keeps it.
    void clearTextPasswordOfAnOldFileIsMovedOut()
    {
        QFETCH(bool, keychain);
        m_store->setAvailable(keychain);
        writeRaw(m_file,
                 "[FormProxySettings]\r\nEditAddr_Text=proxy.local\r\nEditPassword_Text=legacy-pw\r\n");
        const TProxySettings s = TProxySettings::read(m_file);
        QCOMPARE(s.ProxyPassword, QStringLiteral("legacy-pw"));
        QCOMPARE(s.Proxy, QStringLiteral("proxy.local"));
        QVERIFY(!fileBytes(m_file).contains("legacy-pw"));
        // Removing the password rewrites the file, so another key is read back to show that it
        // survived.
        QCOMPARE(TIniSettings(m_file, TProxySettings::section()).readString(QStringLiteral("EditAddr_Text")),
                 QStringLiteral("proxy.local"));
        if (keychain)
            WAIT_COMPARE(m_store->entries().value(key), QStringLiteral("legacy-pw"), 5000);
        else
            WAIT_VERIFY(TSessionSecrets::storageUnavailable(), 5000);
        QCOMPARE(TProxySettings::read(m_file).ProxyPassword, QStringLiteral("legacy-pw"));
    }

    void loadAnswersLaterWithTheKeychainPassword()
    {
        m_store->setEntry(key, QStringLiteral("kc"));
        QObject context;
        bool called = false;
        TProxySettings loaded;
        TProxySettings::load(m_file, &context, [&](const TProxySettings& s) {
            called = true;
            loaded = s;
        });
        // The callback must not run inside load(), even with a store that could answer
        // immediately.
        QVERIFY(!called);
        WAIT_VERIFY(called, 5000);
        QCOMPARE(loaded.ProxyPassword, QStringLiteral("kc"));
        // The answer is also kept for the session, so later reads need not wait for the store.
        QCOMPARE(TSessionSecrets::value(key).value_or(QString()), QStringLiteral("kc"));
    }

    void loadForAGoneContextIsDropped()
    {
        m_store->setEntry(key, QStringLiteral("kc"));
        bool called = false;
        {
            // The context dies before the event loop runs, so the pending answer finds its
            // receiver gone. The flag is declared outside the block because the callback holds a
            // reference to it.
            QObject context;
            TProxySettings::load(m_file, &context, [&](const TProxySettings&) { called = true; });
        }
        QTest::qWait(20);
        QVERIFY(!called);
    }

    // Uses the real keychain instead of the memory store; the process id in the entry's name makes
    // a match with an existing entry unlikely.
    void theKeychainAnswersLaterAndNeverWithAnotherEntry()
    {
        // Whatever this machine offers (a secret service or none), the answer comes through the callback.
        TKeychainSecretStore keychain(QStringLiteral("ZorivuridTest"));
        QObject context;
        bool called = false;
        // Starts as Ok, the very value the last check refuses, so only a status delivered by the
        // callback can pass.
        TSecretStore::Status status = TSecretStore::Status::Ok;
        keychain.readSecret(QStringLiteral("no-such-entry-") +
                                QString::number(QCoreApplication::applicationPid()),
                            &context, [&](TSecretStore::Status s, const QString&) {
                                called = true;
                                status = s;
                            });
        QVERIFY(!called);
        // A real secret service may be slow, so the limit is far above the 5 seconds used for the
        // memory store.
        WAIT_VERIFY(called, 30000);
        QVERIFY(status != TSecretStore::Status::Ok);
    }

    // A default-constructed TProxySettings has an empty password, and storing it deletes the entry
    // instead of saving an empty one.
    void emptyPasswordRemovesTheKeychainEntry()
    {
        m_store->setEntry(key, QStringLiteral("old"));
        TProxySettings s;
        s.storePassword();
        WAIT_VERIFY(!m_store->entries().contains(key), 5000);
        // The "x" stands in for a missing value, so the check passes only if the session really
        // holds an empty string.
        QCOMPARE(TSessionSecrets::value(key).value_or(QStringLiteral("x")), QString());
    }
};

// The .moc include has to follow in this file because the Q_OBJECT class is declared in a .cpp and
// not in a header.
QTEST_MAIN(TestProxy)
#include "tst_proxy.moc"
