// A multi-megabyte download from zorivurid-emulator on a real pseudo-terminal, through the program's
// own port (TXComPort and the message bus) and file list session, saved and compared byte for byte
// with the file the emulator serves. Its packet numbers run past 255, and, numbered from further up,
// past 65535 and 0xFFFFFF: every byte of a number goes through the link, not only the last.
#include "FileListSession.h"
#include "support/EmulatorProcess.h"
#include "support/EventWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Contents in which every 4-byte word differs from every other: a packet stored twice, left out or
// stored in the wrong place shows.
QByteArray fixture(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        const quint32 word = quint32(i / 4) * 2654435761u;
        bytes[i] = char(word >> ((3 - i % 4) * 8));
    }
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFileDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void multiMegabyteDownloadByteForByte_data()
    {
        QTest::addColumn<quint32>("first"); // number of the file's first packet
        // 3 MiB and a bit in 4096-byte packets: 769 packets, the last one short.
        QTest::newRow("from 0, past 255") << 0u;
        QTest::newRow("from 0xFF00, past 65535") << 0xFF00u;
        QTest::newRow("from 0xFFFF00, past 0xFFFFFF") << 0xFFFF00u;
    }
    void multiMegabyteDownloadByteForByte()
    {
        QFETCH(quint32, first);
        const int packetBytes = 4096;
        const qint64 size = 3 * 1024 * 1024 + 1234;
        const qint64 packets = (size + packetBytes - 1) / packetBytes;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir device(dir.filePath("device"));
        const QDir saved(dir.filePath("saved"));
        QVERIFY(QDir().mkpath(device.path()) && QDir().mkpath(saved.path()));
        const QByteArray contents = fixture(size);
        {
            QFile f(device.filePath("BIG.DADO"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(contents), size);
        }

        testing_emulator::EmulatorProcess emulator;
        QVERIFY(emulator.start({"--files", device.path(), "--file-packet", QString::number(packetBytes),
                                "--first-file-packet", QString::number(first)}));
        TFileListSession session;
        TFileListSession::Options o;
        o.requestTimeoutMs = 1000; // a lost packet is asked for again; none is expected here
        session.setOptions(o);
        QStringList failures;
        QObject::connect(&session, &TFileListSession::fileFailed, [&](int row, const QString& m) {
            failures << session.file(row).FileName() + ": " + m;
        });
        QObject::connect(&session, &TFileListSession::failed, [&](const QString& m) { failures << m; });
        TFileListPortLink link(session);
        link.open(emulator.path());
        QVERIFY2(waitFor([&] { return session.hasList() || !failures.isEmpty(); }, 20000),
                 qPrintable(failures.join('\n')));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(session.count(), 1);
        QCOMPARE(session.file(0).FileName(), QString("BIG.DADO"));
        QCOMPARE(session.file(0).FileSize(), size);

        QElapsedTimer clock;
        clock.start();
        QSignalSpy loaded(&session, &TFileListSession::fileLoaded);
        QVERIFY(session.queueFile(0));
        // Generous for a loaded machine: on an idle one it takes a fraction of a second.
        const bool done = waitFor([&] { return !session.busy(); }, 120000);
        const TFileDatas& f = session.file(0);
        QVERIFY2(done, qPrintable(QString("%1 of %2 bytes after packet %3")
                                      .arg(f.countWrite())
                                      .arg(size)
                                      .arg(f.lastPacketNumber().value_or(0))));
        qInfo("%lld packets in %lld ms", packets, clock.elapsed());
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(f.FileState(), TFileState::FileStateLoaded);
        // One number a packet, counting up.
        QCOMPARE(qint64(f.lastPacketNumber().value_or(0)), qint64(first) + packets - 1);

        QString error;
        QVERIFY2(f.SaveToFile(saved.path(), QString(), &error), qPrintable(error));
        const QByteArray written = readFile(saved.filePath("BIG.DADO"));
        QCOMPARE(written.size(), contents.size());
        // Where they part, for the log, before the whole comparison.
        qsizetype same = 0;
        while (same < written.size() && written.at(same) == contents.at(same))
            ++same;
        QCOMPARE(same, contents.size());
        QVERIFY(written == readFile(device.filePath("BIG.DADO")));
        link.close();
    }
};

QTEST_GUILESS_MAIN(TestFileDownload)
#include "tst_filedownload.moc"
