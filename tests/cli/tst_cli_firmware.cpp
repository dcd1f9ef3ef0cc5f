// zorivurid-cli firmware inspect and pack, in process: the written package byte for byte, the fields and
// verdicts printed, exit codes and refusals.
#include "CliCommands.h"
#include "FirmwarePackage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one command leaves behind: the exit code and both text streams, kept apart so that a test
// can require one of them to be empty.
struct Result
{
    // Replaced by the value runCli returns; the rows here expect 0, 1 or 2, so -1 matches none of
    // them.
    int code = -1;
    QString out, err;
};

// Puts the program name and "firmware" in front, so a test passes only the action and its options.
// The command runs inside the test process and writes into the strings of the result.
Result cli(const QStringList& args)
{
    Result r;
    QTextStream out(&r.out), err(&r.err);
    r.code =
        runCli(QStringList{QStringLiteral("zorivurid-cli"), QStringLiteral("firmware")} + args, &out, &err);
    out.flush();
    err.flush();
    return r;
}

// Counts a short write as a failure. Truncating matters when a package is written over itself. The
// file closes on return, so a following read sees all the bytes.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, the same as an empty file; the comparisons
// below still fail then, as they expect content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test pairs a test with its table by name: inspectVerdicts runs once for each row of
// inspectVerdicts_data. Renaming one without the other breaks the pair.
class TestCliFirmware : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void packWritesThePackage();
    void inspectVerdicts_data();
    void inspectVerdicts();
    void refusals_data();
    void refusals();
};

void TestCliFirmware::packWritesThePackage()
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("fw.bin"));
    const QString pkg = dir.filePath(QStringLiteral("p.dizuda"));
    // A page is 128 bytes and a started page counts whole, so these 9 bytes make the 1 page
    // checked below.
    QVERIFY(writeFile(image, "123456789"));
    // The --allow text has spaces, and a comma at its end. They must vanish: the package has to
    // equal one written with just 2.10 and 2.11.
    const Result r = cli({QStringLiteral("pack"), QStringLiteral("--image"), image,
                          QStringLiteral("--version"), QStringLiteral("1.2"), QStringLiteral("--allow"),
                          QStringLiteral(" 2.10, 2.11,"), QStringLiteral("-o"), pkg});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QLatin1String("9 bytes, 1 pages")));
    // The same bytes as the library writes for these values: allowed versions one a line with CR LF.
    const QString expected = dir.filePath(QStringLiteral("expected.dizuda"));
    QString error;
    // The image name is the bare file name, without the temporary directory, and the comment is
    // empty because the command gave none.
    QVERIFY(writeFirmwarePackage(expected, "123456789", QStringLiteral("fw.bin"), QStringLiteral("1.2"),
                                 QString(), {QStringLiteral("2.10"), QStringLiteral("2.11")}, &error));
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(readFile(pkg).toHex(), readFile(expected).toHex());
    // The package ends with "2.11" in 16-bit characters, low byte first, with no CR LF after the
    // last version. The length 8 is given because the text holds zero bytes. The literal is split
    // because "\0" followed directly by a digit would read as one octal escape.
    QVERIFY(readFile(pkg).endsWith(QByteArray("2\0.\0"
                                              "1\0"
                                              "1\0",
                                              8)));
    // The joint between the two versions: the last 0 of 2.10, CR, LF and the first 2 of 2.11, two
    // bytes each.
    QVERIFY(readFile(pkg).contains(QByteArray("0\0\r\0\n\0"
                                              "2\0",
                                              8)));
}

// An empty reason marks a package that must be found usable; otherwise the reason is the whole
// error output expected.
void TestCliFirmware::inspectVerdicts_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // Without --device-firmware the list of allowed versions does not count against the package.
    QTest::newRow("usable") << QByteArray("abc") << false << QStringList() << 0 << QString();
    QTest::newRow("listed version") << QByteArray("abc") << false
                                    << QStringList{QStringLiteral("--device-firmware"),
                                                   QStringLiteral("2.10")}
                                    << 0 << QString();
    QTest::newRow("unlisted version")
        << QByteArray("abc") << false
        << QStringList{QStringLiteral("--device-firmware"), QStringLiteral("3.0")} << 1
        << QStringLiteral("Прошивка не предназначена для данной модели прибора!");
    QTest::newRow("damaged") << QByteArray("abc") << true << QStringList() << 1
                             << QStringLiteral("Прошивка повреждена!");
    // 1024 pages of 128 bytes are 131072 bytes; one byte more starts page 1025 and is refused. The
    // next row shows that the limit itself still passes.
    QTest::newRow("1025 pages") << QByteArray(131073, 'x') << false << QStringList() << 1
                                << QStringLiteral("Превышен максимальный размер файла (1024 стр.)");
    QTest::newRow("1024 pages") << QByteArray(131072, 'x') << false << QStringList() << 0 << QString();
}

// The package comes from the library, not from the pack command, so a failure here points at
// inspect.
void TestCliFirmware::inspectVerdicts()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, corrupt);
    QFETCH(QStringList, extra);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString pkg = dir.filePath(QStringLiteral("p.dizuda"));
    QString error;
    QVERIFY(writeFirmwarePackage(pkg, image, QStringLiteral("fw.bin"), QStringLiteral("1.2"),
                                 QStringLiteral("line 1\r\nline 2"),
                                 {QStringLiteral("2.10"), QStringLiteral("2.11")}, &error));
    if (corrupt) {
        // One byte changes in place, "abc" to "Abc", so the length and the other fields stay as
        // written and only the checksum verdict may turn.
        QByteArray bytes = readFile(pkg);
        bytes[bytes.indexOf("abc")] = 'A'; // the image, not its stored CRC
        QVERIFY(writeFile(pkg, bytes));
    }
    const Result r = cli(QStringList{QStringLiteral("inspect"), pkg} + extra);
    QCOMPARE(r.code, code);
    // The fields are checked before the verdict because they are printed for refused packages too.
    QVERIFY2(r.out.contains(QLatin1String("device:           DADO (matches)")), qPrintable(r.out));
    QVERIFY(r.out.contains(QLatin1String("firmware version: 1.2")));
    QVERIFY(r.out.contains(QLatin1String("image name:       fw.bin")));
    QVERIFY(r.out.contains(QLatin1String("allowed versions: 2.10, 2.11")));
    // The CR LF stored in the comment comes out as a plain line feed.
    QVERIFY(r.out.contains(QLatin1String("comment:\nline 1\nline 2\n")));
    // The checksum verdict follows the damage alone: a package that is too large or meant for
    // other versions still shows (ok).
    QVERIFY(r.out.contains(corrupt ? QLatin1String("(mismatch)") : QLatin1String("(ok)")));
    if (reason.isEmpty()) {
        QVERIFY(r.out.endsWith(QLatin1String("usable\n")));
        QVERIFY(r.err.isEmpty());
    } else {
        QCOMPARE(r.err, reason + QLatin1Char('\n'));
        QVERIFY(!r.out.contains(QLatin1String("usable")));
    }
}

// Exit code 2 stands for a wrong command line, 1 for a file that fails. Arguments starting with
// '@' are names that refusals() turns into paths, since its temporary directory does not exist yet
// when the table is built.
void TestCliFirmware::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no action") << QStringList() << 2 << "firmware needs an action";
    QTest::newRow("unknown action") << QStringList{QStringLiteral("flashy")} << 2
                                    << "Unknown firmware action: flashy";
    QTest::newRow("inspect without file")
        << QStringList{QStringLiteral("inspect")} << 2 << "needs one package file";
    QTest::newRow("inspect missing file")
        << QStringList{QStringLiteral("inspect"), QStringLiteral("@missing")} << 1 << "Cannot open";
    QTest::newRow("inspect truncated")
        << QStringList{QStringLiteral("inspect"), QStringLiteral("@cut")} << 1 << "truncated";
    QTest::newRow("inspect other device") << QStringList{QStringLiteral("inspect"), QStringLiteral("@other")}
                                          << 1 << "Прошивка не предназначена для данной модели прибора!";
    QTest::newRow("pack without out")
        << QStringList{QStringLiteral("pack"),      QStringLiteral("--image"), QStringLiteral("@image"),
                       QStringLiteral("--version"), QStringLiteral("1"),       QStringLiteral("--allow"),
                       QStringLiteral("1")}
        << 2 << "needs --out";
    // Nothing is left of " ," once spaces and empty pieces are dropped, so this counts as no
    // version at all.
    QTest::newRow("pack empty allow")
        << QStringList{QStringLiteral("pack"),      QStringLiteral("--image"), QStringLiteral("@image"),
                       QStringLiteral("--version"), QStringLiteral("1"),       QStringLiteral("--allow"),
                       QStringLiteral(" ,"),        QStringLiteral("-o"),      QStringLiteral("@out")}
        << 2 << "--allow needs";
    QTest::newRow("pack missing image")
        << QStringList{QStringLiteral("pack"),      QStringLiteral("--image"), QStringLiteral("@missing"),
                       QStringLiteral("--version"), QStringLiteral("1"),       QStringLiteral("--allow"),
                       QStringLiteral("1"),         QStringLiteral("-o"),      QStringLiteral("@out")}
        << 1 << "Cannot open";
}

void TestCliFirmware::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.dizuda"));
    QString error;
    QVERIFY(writeFirmwarePackage(good, "abc", QStringLiteral("fw.bin"), QString(), QString(),
                                 {QStringLiteral("1")}, &error));
    // Only the first 40 bytes are kept, so the package breaks off early.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("cut")), readFile(good).left(40)));
    // The device name DADO becomes dado, in 16-bit characters and at the same length, so the
    // package stays readable and only the name differs. The refusal thus also shows that case
    // counts.
    QByteArray other = readFile(good);
    other.replace(QByteArray("D\0A\0D\0O\0", 8), QByteArray("d\0a\0d\0o\0", 8));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("other")), other));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("image")), "abc"));
    // Taken by reference so that the list itself changes: "@cut" becomes the path of "cut" in the
    // temporary directory. "@missing" gets a path too, but no such file is made.
    for (QString& a : args) {
        if (a.startsWith(QLatin1Char('@')))
            a = dir.filePath(a.mid(1));
    }
    const Result r = cli(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A refused pack must leave no output file behind, not even an empty one.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out"))));
}

QTEST_GUILESS_MAIN(TestCliFirmware)
#include "tst_cli_firmware.moc"
