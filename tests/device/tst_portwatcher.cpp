// The port watcher: the list is scanned once and again only when the entries of a watched folder change
// (the notices of one change gathered into one scan), a change is announced only when the list differs;
// pseudo-terminals coming and going in /dev/pts as the real path; the fallback without folders; the
// registered names; the shared watcher of each thread.

#include "DevicePort.h"
#include "DevicePorts.h"
#include "MemoryDevicePort.h"
#include "PortWatcher.h"
#include "support/DeviceFolder.h"
#include "support/PtyPair.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// What a scanner of /dev/pts sees: every pseudo-terminal as a port.
QList<TPortDescription> ptsPorts()
{
    QList<TPortDescription> result;
    const QStringList entries =
        QDir(QStringLiteral("/dev/pts")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry == QLatin1String("ptmx"))
            continue;
        TPortDescription port;
        port.portName = QStringLiteral("/dev/pts/") + entry;
        result.append(port);
    }
    return result;
}

// Gives the loop time to deliver whatever is on its way (a rescan is due kCoalesceMs after a notice).
void letNoticesArrive()
{
    QTest::qWait(PortWatcher::kCoalesceMs * 3);
}

} // namespace

class TestPortWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The real path: opening a pseudo-terminal adds an entry to /dev/pts, closing it removes the entry;
    // inotify reports both and the list follows without anyone asking.
    void aPseudoTerminalComesAndGoes()
    {
        if (!QFileInfo(QStringLiteral("/dev/pts")).isDir())
            QSKIP("no /dev/pts here");
        PortWatcher watcher(&ptsPorts, {QStringLiteral("/dev/pts")});
        QVERIFY(watcher.watchesChanges());
        QSignalSpy changed(&watcher, &PortWatcher::portsChanged);

        PtyPair pty;
        QVERIFY(pty.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(watcher.names().contains(pty.slavePath()), 10000);
        QVERIFY(changed.count() >= 1);

        // The kernel hands a freed terminal number to the next terminal that opens, and other programs
        // (other tests) open and close terminals all the time: the entry may be back, someone else's,
        // before the watcher looks. What must hold is that the removal is noticed without anyone asking
        // and the rescan after it agrees with the folder.
        const int announced = changed.count();
        const int scansBefore = watcher.rescanCount();
        pty.closeMaster();
        const QString path = pty.slavePath();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.rescanCount() > scansBefore &&
                                     watcher.names().contains(path) == QFileInfo::exists(path),
                                 10000);
        if (!watcher.names().contains(path))
            QVERIFY(changed.count() > announced);
    }

    // Reading and refreshing cost no scan; a burst of changes is one scan; a change the scanner does not
    // see is scanned but not announced.
    void onlyAChangeScans()
    {
        DeviceFolder folder;
        QVERIFY(folder.isValid());
        int scans = 0;
        const PortWatcher::Scanner scan = folder.scanner();
        PortWatcher watcher(
            [&] {
                ++scans;
                return scan();
            },
            {folder.path()});
        QVERIFY(watcher.watchesChanges());
        QCOMPARE(watcher.watchedDirectories(), QStringList{folder.path()});
        QCOMPARE(watcher.rescanCount(), 1);
        QCOMPARE(scans, 1);
        QSignalSpy changed(&watcher, &PortWatcher::portsChanged);

        for (int i = 0; i < 20; ++i) {
            watcher.refresh();
            QVERIFY(watcher.ports().isEmpty());
            QVERIFY(watcher.detectedPort().isEmpty());
        }
        letNoticesArrive();
        QCOMPARE(watcher.rescanCount(), 1);
        QCOMPARE(scans, 1);
        QCOMPARE(changed.count(), 0);

        QVERIFY(folder.add(QStringLiteral("ttyACM0")));
        QVERIFY(folder.add(QStringLiteral("ttyACM1")));
        QVERIFY(folder.add(QStringLiteral("notes.txt")));
        QTRY_COMPARE(watcher.rescanCount(), 2);
        letNoticesArrive();
        QCOMPARE(watcher.rescanCount(), 2);
        QCOMPARE(scans, 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(watcher.names(), (QStringList{"ttyACM0", "ttyACM1"}));

        QVERIFY(folder.add(QStringLiteral("readme.txt")));
        QTRY_COMPARE(watcher.rescanCount(), 3);
        letNoticesArrive();
        QCOMPARE(changed.count(), 1);

        QVERIFY(folder.remove(QStringLiteral("ttyACM1")));
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(watcher.names(), QStringList{"ttyACM0"});
        QCOMPARE(watcher.rescanCount(), 4);

        // A rescan asked for by hand: the list is the same, nothing is announced.
        watcher.rescan();
        QCOMPARE(watcher.rescanCount(), 5);
        QCOMPARE(changed.count(), 2);
    }

    // A folder that never stops changing (terminals opening and closing all the time) still gets its
    // rescans: a notice joins the due rescan but never moves it later.
    void constantChurnStillRescans()
    {
        DeviceFolder folder;
        QVERIFY(folder.isValid());
        PortWatcher watcher(folder.scanner(), {folder.path()});
        watcher.setCoalesceDelay(200);
        QDeadlineTimer deadline(20000);
        int n = 0;
        while (watcher.rescanCount() < 4 && !deadline.hasExpired()) {
            QVERIFY(folder.add(QStringLiteral("ttyACM%1").arg(n++)));
            QTest::qWait(10);
        }
        QVERIFY2(watcher.rescanCount() >= 4,
                 qPrintable(QStringLiteral("%1 rescans in %2 changes").arg(watcher.rescanCount()).arg(n)));
        QVERIFY(!watcher.names().isEmpty());
    }

    // The notices of one change come one after the other (the node, then its owner and mode): those
    // that come while a rescan is due join it.
    void noticesJoinTheDueRescan()
    {
        DeviceFolder folder;
        PortWatcher watcher(folder.scanner(), {folder.path()});
        watcher.setCoalesceDelay(3600 * 1000);
        QVERIFY(folder.add(QStringLiteral("ttyACM0")));
        QTRY_VERIFY(watcher.isRescanPending());
        QVERIFY(QFile::setPermissions(folder.path() + QStringLiteral("/ttyACM0"),
                                      QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(folder.add(QStringLiteral("ttyACM1")));
        letNoticesArrive();
        QCOMPARE(watcher.rescanCount(), 1);
        QVERIFY(watcher.names().isEmpty());

        watcher.rescan(); // what the due rescan does, without waiting for it
        QVERIFY(!watcher.isRescanPending());
        QCOMPARE(watcher.names(), (QStringList{"ttyACM0", "ttyACM1"}));
        letNoticesArrive();
        QCOMPARE(watcher.rescanCount(), 2);
    }

    // Without a folder to watch (no /dev/pts in a container, a folder removed) the list follows the system
    // through refresh(), quietly.
    void withoutFoldersRefreshScans()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QList<TPortDescription> present;
        TPortDescription com3;
        com3.portName = QStringLiteral("COM3");
        present.append(com3);
        PortWatcher watcher([&] { return present; }, {QStringLiteral("/zorivurid-missing/pts")});
        QVERIFY(!watcher.watchesChanges());
        QVERIFY(watcher.watchedDirectories().isEmpty());
        QCOMPARE(watcher.names(), QStringList{"COM3"});
        QSignalSpy changed(&watcher, &PortWatcher::portsChanged);

        watcher.refresh();
        QCOMPARE(watcher.rescanCount(), 2);
        QCOMPARE(changed.count(), 0);
        TPortDescription com4;
        com4.portName = QStringLiteral("COM4");
        present.append(com4);
        QCOMPARE(watcher.names(), QStringList{"COM3"}); // nothing scanned yet
        watcher.refresh();
        QCOMPARE(watcher.rescanCount(), 3);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(watcher.names(), (QStringList{"COM3", "COM4"}));

        // A watched folder that goes away leaves the watcher on refresh() as well.
        DeviceFolder folder;
        PortWatcher mixed(folder.scanner(), {QStringLiteral("/zorivurid-missing/pts"), folder.path()});
        QCOMPARE(mixed.watchedDirectories(), QStringList{folder.path()});
        QVERIFY(folder.removeAll());
        QTRY_VERIFY(!mixed.watchesChanges());
        const int before = mixed.rescanCount();
        mixed.refresh();
        QCOMPARE(mixed.rescanCount(), before + 1);
    }

    // Names registered with the port factory are listed as the device at once, without a scan;
    // refresh() announces them.
    void registeredNamesNeedNoScan()
    {
        DeviceFolder folder;
        PortWatcher watcher(folder.scanner(), {folder.path()});
        QSignalSpy changed(&watcher, &PortWatcher::portsChanged);
        const QString name = QStringLiteral("WATCHED-EMULATOR");
        DevicePortFactory::registerName(
            name, [](const QString& n) { return std::make_unique<MemoryDevicePort>(n); });
        const auto unregister = qScopeGuard([&] { DevicePortFactory::registerName(name, {}); });

        QCOMPARE(watcher.names(), QStringList{name});
        QCOMPARE(watcher.detectedPort(), name);
        watcher.refresh();
        QCOMPARE(changed.count(), 1);
        watcher.refresh();
        QCOMPARE(changed.count(), 1);
        QVERIFY(folder.add(QStringLiteral("ttyACM0")));
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(watcher.names(), (QStringList{"ttyACM0", name}));
        QCOMPARE(watcher.rescanCount(), 2);
    }

    // One shared watcher per thread, living on the thread that asked, watching the system's folders; a
    // thread's own goes when the thread ends.
    void theSharedWatcherBelongsToItsThread()
    {
        PortWatcher* mine = PortWatcher::instance();
        QVERIFY(mine);
        QCOMPARE(PortWatcher::instance(), mine);
        QCOMPARE(mine->thread(), QThread::currentThread());
#ifdef Q_OS_LINUX
        QVERIFY(mine->watchedDirectories().contains(QStringLiteral("/dev")));
        // Terminals opening and closing are no reason to scan: the system's list holds no pseudo-terminals.
        QVERIFY(!mine->watchedDirectories().contains(QStringLiteral("/dev/pts")));
#endif
        const int scans = mine->rescanCount();
        mine->refresh();
        QCOMPARE(mine->rescanCount(), scans);

        QPointer<PortWatcher> theirs;
        bool sameTwice = false;
        bool onTheirThread = false;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            theirs = PortWatcher::instance();
            sameTwice = PortWatcher::instance() == theirs;
            onTheirThread = theirs->thread() == QThread::currentThread();
        }));
        thread->start();
        QVERIFY(thread->wait(60000));
        QVERIFY(sameTwice);
        QVERIFY(onTheirThread);
        QVERIFY(theirs.isNull());
        QCOMPARE(PortWatcher::instance(), mine);
    }
};

QTEST_GUILESS_MAIN(TestPortWatcher)
#include "tst_portwatcher.moc"
