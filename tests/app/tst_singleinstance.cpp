#include "SingleInstance.h"
#include "support/EventWait.h"

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QUuid>
#include <QtTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

    static QString uniqueKey()
    {
        return QStringLiteral("ZorivuridTest-") + QUuid::createUuid().toString(QUuid::Id128);
    }

private Q_SLOTS:
    void secondStartHandsItsArgumentsToTheFirstAndEnds()
    {
        const QString key = uniqueKey();
        TSingleInstance first(key);
        QVERIFY(first.start({}));
        QVERIFY(first.isPrimary());
        QSignalSpy started(&first, &TSingleInstance::instanceStarted);

        QProcess second;
        second.start(QStringLiteral(SINGLEINSTANCE_HELPER),
                     {key, QStringLiteral("start"), QStringLiteral("-NoServerSQL"),
                      QStringLiteral("прошивка.dizuda")});
        // The spy's wait runs this process's event loop, which the first guard needs to receive
        // anything; waitForFinished() would not run it.
        QVERIFY(started.wait(10000));
        // The helper may have ended during the wait above, and waitForFinished() returns false for
        // a process that no longer runs.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().first().toStringList(),
                 (QStringList{QStringLiteral("-NoServerSQL"), QStringLiteral("прошивка.dizuda")}));
    }

    void twoGuardsInOneProcess()
    {
        const QString key = uniqueKey();
        TSingleInstance first(key);
        QVERIFY(first.start({}));
        QSignalSpy started(&first, &TSingleInstance::instanceStarted);
        {
            // The arguments must outlive their sender: this guard is destroyed at the end of the
            // block, and the signal is awaited only after that.
            TSingleInstance second(key);
            QVERIFY(!second.start({QStringLiteral("a"), QStringLiteral("b")}));
            QVERIFY(!second.isPrimary());
        }
        QVERIFY(started.wait(5000));
        QCOMPARE(started.first().first().toStringList(),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void theFirstEndingLetsTheNextStart()
    {
        const QString key = uniqueKey();
        {
            TSingleInstance first(key);
            QVERIFY(first.start({}));
        }
        TSingleInstance next(key);
        QVERIFY(next.start({}));
    }

    void aCrashedFirstInstanceDoesNotBlockTheNextStart()
    {
        const QString key = uniqueKey();
        QProcess crashed;
        crashed.start(QStringLiteral(SINGLEINSTANCE_HELPER), {key, QStringLiteral("hold")});
        QVERIFY(crashed.waitForReadyRead(10000));
        // The helper prints this after its start() has returned, so the lock is held when the kill
        // comes.
        QCOMPARE(crashed.readLine().trimmed(), QByteArray("holding"));
        crashed.kill(); // no clean-up: lock file and socket stay behind
        QVERIFY(crashed.waitForFinished(10000));

        TSingleInstance next(key);
        // Proves that the leftover is really there; otherwise the start below would succeed
        // without having taken over anything.
        QVERIFY(QFile::exists(next.lockFileName()));
        QVERIFY(next.start({}));

        // ...and it is reachable for the start after it.
        QSignalSpy started(&next, &TSingleInstance::instanceStarted);
        QProcess later;
        later.start(QStringLiteral(SINGLEINSTANCE_HELPER),
                    {key, QStringLiteral("start"), QStringLiteral("x")});
        QVERIFY(started.wait(10000));
        QVERIFY(later.state() == QProcess::NotRunning || later.waitForFinished(10000));
        QCOMPARE(later.exitCode(), 3);
    }

    void namesArePerUser()
    {
        const QByteArray saved = qgetenv("USERNAME");
        qputenv("USERNAME", "alice");
        // The names are compared after USERNAME is put back, so they differ only if each guard
        // settled them while it was constructed.
        TSingleInstance alice(QStringLiteral("Zorivurid"));
        qputenv("USERNAME", "bob");
        TSingleInstance bob(QStringLiteral("Zorivurid"));
        qputenv("USERNAME", saved);
        QVERIFY(alice.lockFileName() != bob.lockFileName());
        QVERIFY(alice.serverName() != bob.serverName());
    }

    void anOversizedOrSilentMessageIsDropped()
    {
        const QString key = uniqueKey();
        TSingleInstance first(key);
        QVERIFY(first.start({}));
        QSignalSpy started(&first, &TSingleInstance::instanceStarted);

        QLocalSocket socket;
        socket.connectToServer(first.serverName());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray header;
        QDataStream out(&header, QIODevice::WriteOnly);
        out << quint32(0x7FFFFFFF);
        socket.write(header + QByteArray(16, 'x'));
        WAIT_COMPARE(socket.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(started.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
