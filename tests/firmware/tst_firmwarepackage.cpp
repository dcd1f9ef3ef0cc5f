// Firmware packages: the layout pinned by a package written out by hand, the round trip through the
// models, the decisions of the firmware window on loaded packages, and damaged or hostile files.
#include "FirmwarePackage.h"
#include "Model_FUORNA.h"
#include "ZIVAddons.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Gives the four bytes of a count or number field, low byte first: 0xCBF43926 becomes 26 39 f4 cb.
// The array may start uninitialized because qToLittleEndian overwrites all four bytes.
QByteArray u32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// A string field: byte count, then UTF-16LE.
QByteArray str(const QString& s)
{
    QByteArray text;
    // Each QChar is one UTF-16 unit, so a character beyond U+FFFF takes two passes and four bytes.
    // The low byte goes first.
    for (const QChar c : s) {
        text += char(c.unicode() & 0xFF);
        text += char(c.unicode() >> 8);
    }
    // The count is in bytes, not characters: "DADO" is preceded by 8, and an empty string is just
    // four zero bytes.
    return u32(quint32(text.size())) + text;
}

// The defaults make a package that reads without error and is meant for the matching device, so a
// test changes only the fields it is about.
struct Fields
{
    QString extension = QStringLiteral("dizuda");
    quint16 version = 1;
    QString device = QStringLiteral("DADO");
    QString deviceFull = QStringLiteral("ROZU «Zorivurid»");
    QString firmwareVersion = QStringLiteral("3.0");
    QString name = QStringLiteral("fw.bin");
    QByteArray image = QByteArray("123456789");
    // Wider than the 32-bit field in the file, so that -1 can mean "derive it" while every value
    // the field can hold, 0 included, stays usable.
    qint64 storedSize = -1; // -1: the image's length
    qint64 storedCrc = -1;  // -1: the image's CRC-32
    QString comment = QStringLiteral("Комментарий");
    QString allow = QStringLiteral("2.10\r\n2.11");
};

// A package assembled field by field, independent of the writer.
QByteArray package(const Fields& f)
{
    // The image's length appears twice: as the stored size ahead of the CRC, and as the count
    // directly before the bytes. Only the first follows storedSize, so a test can make the two
    // disagree without shifting the fields behind them.
    const QByteArray payload = str(f.name) + u32(quint32(f.storedSize < 0 ? f.image.size() : f.storedSize)) +
                               u32(quint32(f.storedCrc < 0 ? TORNAV1::Crc32(f.image) : f.storedCrc)) +
                               u32(quint32(f.image.size())) + f.image + str(f.comment) + str(f.allow);
    // The version is a bare 16-bit number with no count before it, unlike the strings around it.
    QByteArray v(2, Qt::Uninitialized);
    qToLittleEndian(f.version, v.data());
    // The payload is assembled first because its byte length has to stand in front of it.
    return str(f.extension) + v + str(f.device) + str(f.deviceFull) + str(f.firmwareVersion) +
           u32(quint32(payload.size())) + payload;
}

// Truncate matters where a test writes the same path repeatedly: a shorter package must not keep
// the tail of the one before. The file closes on return, so a reader opened afterwards sees all
// the bytes.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, so a comparison with non-empty content fails
// for a missing file too.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The package of the layout test, every byte written out: image "123456789" (CRC-32 0xCBF43926) named
// "fw.bin", firmware version "1.2", no comment, versions 2.10 and 2.11.
const QByteArray kFixture = QByteArray::fromHex("0c000000"
                                                "640069007a00750064006100" // extension "dizuda"
                                                "0100"                     // format version 1
                                                "08000000"
                                                "440041004400"
                                                "4f00" // device "DADO"
                                                "20000000"
                                                "52004f005a0055002000ab00"
                                                "5a006f00720069007600750072006900"
                                                "6400bb00" // "ROZU «Zorivurid»"
                                                "06000000"
                                                "31002e003200" // firmware version "1.2"
                                                "41000000"     // payload length 65
                                                "0c000000"
                                                "660077002e00620069006e00" // image name "fw.bin"
                                                "09000000"                 // stored size 9
                                                "2639f4cb"                 // stored CRC-32
                                                "09000000"
                                                "313233343536373839" // the image
                                                "00000000"           // comment: empty
                                                "14000000"
                                                "32002e00310030000d000a0032002e0031003100"); // "2.10\r\n2.11"

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the suffix, which then runs once per row.
class TestFirmwarePackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutWrittenByteForByte();
    void fixtureReadsBack();
    void roundTripThroughModels();
    void storedFieldsKeptApart();
    void otherDeviceNotDecoded();
    void verdicts_data();
    void verdicts();
    void damagedFilesRefused();
    void absurdCountsRefused();
    void oversizedFileRefused();
    void imageNameStaysInFolder_data();
    void imageNameStaysInFolder();
    void fieldReaderAndWriter();
    void writeFailsCleanly();
};

void TestFirmwarePackage::layoutWrittenByteForByte()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.dizuda"));
    QString error;
    // The image name is passed with folders in front, while the expected bytes hold just "fw.bin":
    // the writer stores the last part of the path.
    QVERIFY2(writeFirmwarePackage(path, QByteArray("123456789"), QStringLiteral("some/folder/fw.bin"),
                                  QStringLiteral("1.2"), QString(),
                                  {QStringLiteral("2.10"), QStringLiteral("2.11")}, &error),
             qPrintable(error));
    // Compared as hex so that a mismatch prints readable bytes.
    QCOMPARE(readFile(path).toHex(), kFixture.toHex());
    // The test's own assembly agrees with the written-out bytes.
    Fields f;
    // Firmware version and comment are the two defaults that differ from the fixture.
    f.firmwareVersion = QStringLiteral("1.2");
    f.comment.clear();
    QCOMPARE(package(f).toHex(), kFixture.toHex());
    // The image's CRC-32 is the helper library's file CRC.
    const QString image = dir.filePath(QStringLiteral("image"));
    QVERIFY(writeFile(image, "123456789"));
    // 0xCBF43926 is the well-known check value of CRC-32 for "123456789". Holding both
    // implementations to it catches an error they might share, which comparing them with each
    // other would not.
    QCOMPARE(TRDX::FileCRC32(image), 0xCBF43926u);
    QCOMPARE(TORNAV1::Crc32("123456789"), 0xCBF43926u);
}

void TestFirmwarePackage::fixtureReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.dizuda"));
    QVERIFY(writeFile(path, kFixture));
    const QString out = dir.filePath(QStringLiteral("out"));
    // The folder does not exist at this point, so the extraction checked at the end depends on the
    // reader making it.
    const FirmwarePackage p = readFirmwarePackage(path, out);
    QVERIFY2(p.readOk, qPrintable(p.error));
    QCOMPARE(p.extension, QStringLiteral("dizuda"));
    QCOMPARE(p.version, quint16(1));
    QCOMPARE(p.device, QStringLiteral("DADO"));
    QVERIFY(p.deviceMatches);
    QCOMPARE(p.deviceFull, QStringLiteral("ROZU «Zorivurid»"));
    QCOMPARE(p.firmwareVersion, QStringLiteral("1.2"));
    QCOMPARE(p.firmwareName, QStringLiteral("fw.bin"));
    QCOMPARE(p.firmwareSize, 9u);
    QCOMPARE(p.storedCrc, 0xCBF43926u);
    QCOMPARE(p.calcCrc, 0xCBF43926u);
    QVERIFY(p.crcOk);
    QCOMPARE(p.image, QByteArray("123456789"));
    QCOMPARE(p.comment, QString());
    // The list is kept both as the stored text, line break included, and split into separate
    // versions.
    QCOMPARE(p.allowDeviceFirmware, QStringLiteral("2.10\r\n2.11"));
    QCOMPARE(p.allowedVersions, (QStringList{QStringLiteral("2.10"), QStringLiteral("2.11")}));
    // Pages hold 128 bytes and a started page counts: 9 bytes make 1.
    QCOMPARE(p.pages, 1);
    // The image is extracted into the folder given, which is created.
    QCOMPARE(p.imagePath, QDir(out).filePath(QStringLiteral("fw.bin")));
    QCOMPARE(readFile(p.imagePath), QByteArray("123456789"));
}

void TestFirmwarePackage::roundTripThroughModels()
{
    QTemporaryDir dir;
    QByteArray image;
    // Since 7 is odd, i * 7 runs through all 256 byte values before repeating. The image therefore
    // contains zero bytes and bytes above 0x7F, which would be lost or changed if it were handled
    // as text.
    for (int i = 0; i < 1000; ++i)
        image += char(i * 7);
    TORNAV1 written;
    written.SetImage(image, QStringLiteral("Прошивка.bin"));
    written.setFirmwareVersion(QString());
    // The last character lies beyond U+FFFF and is stored as a surrogate pair, so this also covers
    // text whose UTF-16 units outnumber its characters.
    written.setComment(QStringLiteral("Строка 1\r\nСтрока 2 \U0001F600"));
    written.setAllowDeviceFirmware(QStringLiteral("2.10\r\n2.11"));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QVERIFY(written.SaveToStream(buffer));
    // Taken after saving, so it measures the raw data that belongs to the bytes now in the buffer.
    const qsizetype rawWritten = written.RawData().size();

    TBase header;
    QString error;
    // There is no seek between saving and loading: the models themselves have to bring the buffer
    // back to its start.
    QVERIFY2(header.ReadFromStream(buffer, &error), qPrintable(error));
    // The header's raw data is four bytes longer than the writer's, and the extra bytes come
    // first, where the layout has the payload's length. Code that compares or reuses the two must
    // skip them.
    QCOMPARE(header.RawData().size(), rawWritten + 4);
    QCOMPARE(header.RawData().mid(4), written.RawData());
    TORNAV1 read(dir.path());
    read.setDevice(QStringLiteral("other")); // the header's values replace the constructor's
    read.setVersion(7);
    // The header has to be copied before ParseRawData, because the raw data to be parsed comes
    // with it.
    read.CopyHeaderFrom(header);
    QVERIFY2(read.ParseRawData(&error), qPrintable(error));
    QCOMPARE(read.device(), QStringLiteral("DADO"));
    QCOMPARE(read.version(), quint16(1));
    QCOMPARE(read.extension(), QStringLiteral("dizuda"));
    QCOMPARE(read.deviceFull(), QStringLiteral("ROZU «Zorivurid»"));
    // An empty string survives the trip as an empty string, not as an error or a missing field.
    QCOMPARE(read.firmwareVersion(), QString());
    QCOMPARE(read.Comment(), written.Comment());
    QCOMPARE(read.AllowDeviceFirmware(), written.AllowDeviceFirmware());
    QCOMPARE(read.FirmwareName(), QStringLiteral("Прошивка.bin"));
    QCOMPARE(read.Firmware(), image);
    QCOMPARE(read.GetFirmwareSize(), 1000u);
    QVERIFY(read.CheckFirmwareCRC32());
    QCOMPARE(readFile(read.GetFirmwarePath()), image);
    // The extracted image lands in the folder handed to the constructor.
    QCOMPARE(QFileInfo(read.GetFirmwarePath()).dir(), QDir(dir.path()));

    // SetData takes the same from a file.
    const QString imagePath = dir.filePath(QStringLiteral("image.hex"));
    QVERIFY(writeFile(imagePath, image));
    TORNAV1 fromFile;
    QVERIFY(fromFile.SetData(imagePath));
    QCOMPARE(fromFile.Firmware(), image);
    // The name is taken from the file's own name, without its folder.
    QCOMPARE(fromFile.FirmwareName(), QStringLiteral("image.hex"));
    QCOMPARE(fromFile.FirmwareCRC32(), TRDX::FileCRC32(imagePath));
    QCOMPARE(fromFile.GetFirmwareSize(), 1000u);
    // A file that cannot be read is reported through the return value and the error text.
    QVERIFY(!fromFile.SetData(dir.filePath(QStringLiteral("missing")), &error));
    QVERIFY(!error.isEmpty());
}

void TestFirmwarePackage::storedFieldsKeptApart()
{
    // A stored size and CRC that do not fit the image are kept as stored; the rest is decoded.
    QTemporaryDir dir;
    Fields f;
    f.image = QByteArray(3, 'x');
    // The stored size claims 200 bytes while the image's own count says 3, so each check below
    // shows which of the two a value comes from.
    f.storedSize = 200;
    f.storedCrc = 0x12345678;
    f.comment.clear();
    f.firmwareVersion.clear();
    const QString path = dir.filePath(QStringLiteral("p.dizuda"));
    QVERIFY(writeFile(path, package(f)));
    const FirmwarePackage p = readFirmwarePackage(path, dir.path());
    QVERIFY2(p.readOk, qPrintable(p.error));
    QCOMPARE(p.firmwareSize, 200u);
    QCOMPARE(p.image.size(), 3);
    // 200 bytes need two pages of 128; the 3 bytes really present would give 1.
    QCOMPARE(p.pages, 2); // from the stored size
    QCOMPARE(p.storedCrc, 0x12345678u);
    QCOMPARE(p.calcCrc, TORNAV1::Crc32(f.image));
    // A wrong CRC does not make the read fail: readOk stays true and checkPackage() decides what
    // the mismatch means.
    QVERIFY(!p.crcOk);
    QCOMPARE(p.firmwareVersion, QString());
    QCOMPARE(p.comment, QString());
    QCOMPARE(p.allowedVersions, (QStringList{QStringLiteral("2.10"), QStringLiteral("2.11")}));
    // The image is extracted even though its CRC does not match.
    QCOMPARE(readFile(p.imagePath), f.image);
}

void TestFirmwarePackage::otherDeviceNotDecoded()
{
    QTemporaryDir dir;
    Fields f;
    // Differs from the expected device in letter case alone, so the comparison has to be
    // case-sensitive.
    f.device = QStringLiteral("dado");
    const QString path = dir.filePath(QStringLiteral("p.dizuda"));
    QVERIFY(writeFile(path, package(f)));
    const QString out = dir.filePath(QStringLiteral("out"));
    const FirmwarePackage p = readFirmwarePackage(path, out);
    // Another device's package is not a read error. The fields ahead of the payload are filled in,
    // while those inside it stay empty.
    QVERIFY(p.readOk);
    QVERIFY(!p.deviceMatches);
    QCOMPARE(p.device, QStringLiteral("dado"));
    QCOMPARE(p.deviceFull, QStringLiteral("ROZU «Zorivurid»"));
    QVERIFY(p.firmwareName.isEmpty());
    QVERIFY(p.imagePath.isEmpty());
    // Without a decoded payload there is nothing to extract, so the output folder is not even
    // created.
    QVERIFY(!QFileInfo::exists(out));
    // Refused with the device-type message even when any package would be offered otherwise.
    const PackageVerdict v =
        checkPackage(p, QStringLiteral("p.dizuda"), QStringLiteral("2.10"), true, true, 5);
    QVERIFY(!v.offerWrite);
    QCOMPARE(v.status, QStringLiteral("Прошивка не предназначена для данной модели прибора!"));
    // The limit reported here is 112 pages, against 1024 in verdicts(), where the device matches.
    QCOMPARE(v.maxPages, 112);
    // The 5 passed in comes back because the package has no decoded page count. In verdicts() a 3
    // is passed and the package's own count is returned instead.
    QCOMPARE(v.pages, 5);
    QVERIFY(v.showTutorial);
}

// The rows fix which reason wins when several apply. The size limit comes before an unknown
// running version, and damage before an unlisted version. An unknown version turns both a bad CRC
// and an unlisted version into a warning with the write still offered.
void TestFirmwarePackage::verdicts_data()
{
    QTest::addColumn<qint64>("storedSize");
    QTest::addColumn<bool>("badCrc");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("unknown");
    QTest::addColumn<bool>("offer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("pages");

    const QString wrong = QStringLiteral("Прошивка не предназначена для данной модели прибора!");
    const QString size = QStringLiteral("Превышен максимальный размер файла (1024 стр.)");
    const QString damaged = QStringLiteral("Прошивка повреждена!");
    const QString unknown =
        QStringLiteral("Не удалось определить версию прошивки.\r\nВозможно данная прошивка "
                       "не предназначена для данной модели прибора!\r\nЧтобы получить "
                       "подробную информацию, обратитесь к производителю.");
    // A stored size of -1 keeps the default 9-byte image, hence the single page.
    QTest::newRow("usable") << qint64(-1) << false << "2.11" << false << true << QString() << 1;
    // The package lists "v2.10" and the device runs "V2.10".
    QTest::newRow("version case ignored")
        << qint64(-1) << false << "V2.10" << false << true << QString() << 1;
    // "2.1" is the beginning of both listed versions, so a version has to match a whole entry.
    QTest::newRow("version not listed") << qint64(-1) << false << "2.1" << false << false << wrong << 1;
    QTest::newRow("129 bytes: 2 pages") << qint64(129) << false << "2.11" << false << true << QString() << 2;
    // 1024 * 128 = 131072 bytes is the largest image accepted; one byte more starts page 1025 in
    // the next row.
    QTest::newRow("1024 pages") << qint64(131072) << false << "2.11" << false << true << QString() << 1024;
    QTest::newRow("1025 pages") << qint64(131073) << false << "2.11" << false << false << size << 1025;
    // Not knowing the running version does not lift the size limit.
    QTest::newRow("1025 pages, unknown version")
        << qint64(131073) << false << "" << true << false << size << 1025;
    QTest::newRow("bad CRC") << qint64(-1) << true << "2.11" << false << false << damaged << 1;
    QTest::newRow("bad CRC, version not listed")
        << qint64(-1) << true << "9" << false << false << damaged << 1;
    // The only status text that goes with an offered write: the user is warned but may continue.
    QTest::newRow("bad CRC, unknown version") << qint64(-1) << true << "" << true << true << unknown << 1;
    QTest::newRow("not listed, unknown version") << qint64(-1) << false << "" << true << true << unknown << 1;
    // No bytes make 0 pages, which is refused with the same text as too many pages, even when the
    // version is unknown.
    QTest::newRow("empty image, unknown version") << qint64(0) << false << "" << true << false << size << 0;
}

void TestFirmwarePackage::verdicts()
{
    QFETCH(qint64, storedSize);
    QFETCH(bool, badCrc);
    QFETCH(QString, running);
    QFETCH(bool, unknown);
    QFETCH(bool, offer);
    QFETCH(QString, status);
    QFETCH(int, pages);

    QTemporaryDir dir;
    Fields f;
    // The list ends in a line break, as edited text may, and "2.11" just before it must still be
    // recognised.
    f.allow = QStringLiteral("v2.10\r\n2.11\r\n");
    // Zero is a real size here, the empty image, so only negative values keep the default.
    if (storedSize >= 0) {
        // Images of the sizes themselves, so the stored size is their length.
        f.image = QByteArray(qsizetype(storedSize), char(0x5A));
    }
    // Flipping one bit guarantees a value different from the true CRC. It has to come after the
    // image is chosen, since the CRC is computed from it.
    if (badCrc)
        f.storedCrc = TORNAV1::Crc32(f.image) ^ 1u;
    const QString path = dir.filePath(QStringLiteral("pkg.dizuda"));
    QVERIFY(writeFile(path, package(f)));
    const FirmwarePackage p = readFirmwarePackage(path, dir.path());
    QVERIFY2(p.readOk, qPrintable(p.error));
    QCOMPARE(p.pages, pages);
    QCOMPARE(p.crcOk, !badCrc);

    const PackageVerdict v = checkPackage(p, QStringLiteral("pkg.dizuda"), running, unknown, false, 3);
    QCOMPARE(v.offerWrite, offer);
    QCOMPARE(v.status, status);
    QCOMPARE(v.pages, pages);
    QCOMPARE(v.maxPages, 1024);
    // The page count is appended to the path even when the package is refused.
    QCOMPARE(v.pathText, QStringLiteral("pkg.dizuda (%1 стр.)").arg(pages));
    QVERIFY(!v.showTutorial);
}

void TestFirmwarePackage::damagedFilesRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.dizuda"));
    const QString out = dir.filePath(QStringLiteral("out"));
    // Every cut of a good package is refused with a reason: the last field is counted.
    for (qsizetype n = 0; n < kFixture.size(); ++n) {
        QVERIFY(writeFile(path, kFixture.left(n)));
        const FirmwarePackage p = readFirmwarePackage(path, out);
        QVERIFY2(!p.readOk, qPrintable(QString::number(n)));
        QVERIFY2(!p.error.isEmpty(), qPrintable(QString::number(n)));
        // The version is passed as unknown, which offers a write for a damaged image that could be
        // read; a package that could not be read is refused regardless.
        const PackageVerdict v =
            checkPackage(p, QStringLiteral("p.dizuda"), QStringLiteral("2.10"), true, false, 4);
        QVERIFY(!v.offerWrite);
        // The reader's own error text is what the window shows.
        QCOMPARE(v.status, p.error);
    }
    // The extension field and the version take 18 bytes, so cutting at 20 leaves two of the four
    // bytes of the device's count.
    QVERIFY(writeFile(path, kFixture.left(20)));
    QVERIFY(readFirmwarePackage(path, out).error.contains(QLatin1String("truncated")));

    const FirmwarePackage missing = readFirmwarePackage(dir.filePath(QStringLiteral("none.dizuda")), out);
    QVERIFY(!missing.readOk);
    QVERIFY(missing.error.contains(QLatin1String("none.dizuda")));

    // A string field with an odd byte count is no UTF-16 text.
    QByteArray odd = kFixture;
    // Changes the low byte of the extension's count from 12 to 11.
    odd[0] = 0x0b;
    QVERIFY(writeFile(path, odd));
    QVERIFY(!readFirmwarePackage(path, out).readOk);
}

void TestFirmwarePackage::absurdCountsRefused()
{
    // Counts of up to 4 GiB in each counted field of a small file: refused before any allocation.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.dizuda"));
    // The sizes of the fields before the payload, in file order, with a 4 for each count and 2 for
    // the version: 80 in total. It must be kept in step with kFixture, or the offsets below no
    // longer point at counts.
    const qsizetype payloadStart = 4 + 12 + 2 + 4 + 8 + 4 + 32 + 4 + 6 + 4;
    // Each entry is where a field's four-byte count starts. The device's follows 4 + 12 + 2 bytes,
    // giving 18; the next one is 4 + 8 further, at 30.
    const qsizetype counts[] = {0,                           // extension
                                18,                          // device
                                30,                          // deviceFull
                                66,                          // firmwareVersion
                                payloadStart,                // image name
                                payloadStart + 16 + 8,       // image
                                payloadStart + 16 + 8 + 13,  // comment
                                payloadStart + 16 + 8 + 17}; // allowed versions
    for (const qsizetype at : counts) {
        // As signed 32-bit numbers these would be -1, the largest positive value and the smallest
        // negative one, so a signed conversion anywhere in the length check would show.
        for (const quint32 count : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}) {
            QByteArray bytes = kFixture;
            // Four bytes replace four, so the file keeps its length and the other fields stay in
            // place.
            bytes.replace(at, 4, u32(count));
            QVERIFY(writeFile(path, bytes));
            const FirmwarePackage p = readFirmwarePackage(path, dir.path());
            QVERIFY2(!p.readOk, qPrintable(QStringLiteral("offset %1").arg(at)));
            // The message must give the count as an unsigned number, 4294967295 for the first. Two
            // of the counts are odd, so in a string field the shortage of bytes has to be reported
            // before the odd length.
            QVERIFY2(p.error.contains(QStringLiteral("needs %1 bytes").arg(qulonglong(count))),
                     qPrintable(p.error));
        }
    }
}

void TestFirmwarePackage::oversizedFileRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.dizuda"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(kFixture) == kFixture.size());
    // Growing the file fills it with zero bytes, so the beginning is still a good package and just
    // its size can be the reason for refusal.
    QVERIFY(file.resize(TBase::kMaxPackageBytes + 1));
    // Closed before reading, so that nothing written is still held in this object's buffer.
    file.close();
    const FirmwarePackage p = readFirmwarePackage(path, dir.path());
    QVERIFY(!p.readOk);
    QVERIFY2(p.error.contains(QLatin1String("too large")), qPrintable(p.error));
    // Exactly at the limit the file is read (and then judged by its fields: the payload has room).
    QVERIFY(file.resize(TBase::kMaxPackageBytes));
    // The package itself ends after 145 bytes; the zeros that follow it up to the limit do not
    // make it invalid.
    QVERIFY(readFirmwarePackage(path, dir.path()).readOk);
}

void TestFirmwarePackage::imageNameStaysInFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extracted"); // empty: refused
    QTest::newRow("plain") << "fw.bin"
                           << "fw.bin";
    // Only the part after the last separator is used for the extracted file.
    QTest::newRow("parent folders") << "../../evil.bin"
                                    << "evil.bin";
    QTest::newRow("absolute") << "/tmp/evil.bin"
                              << "evil.bin";
    // A backslash counts as a separator on every platform, including those where it is an ordinary
    // character in file names.
    QTest::newRow("windows folders") << "C:\\Windows\\evil.bin"
                                     << "evil.bin";
    // A drive prefix is dropped even without a separator behind it.
    QTest::newRow("drive") << "C:evil.bin"
                           << "evil.bin";
    QTest::newRow("empty") << ""
                           << "";
    // "." and ".." name folders, so they cannot serve as a file name and the package is refused.
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot dot") << ".."
                             << "";
    // Nothing is left after the last separator, which is treated like an empty name.
    QTest::newRow("folder only") << "sub/"
                                 << "";
    // The name has to be judged after the folders are removed: the whole text is not "..", but its
    // last part is.
    QTest::newRow("dot dot after folder") << "a\\.."
                                          << "";
}

void TestFirmwarePackage::imageNameStaysInFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, extracted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.dizuda"));
    Fields f;
    f.name = name;
    QVERIFY(writeFile(path, package(f)));
    // Two levels deep on purpose: "../../evil.bin" taken literally from here would land in the
    // temporary folder itself, which the last check lists.
    const QString out = dir.filePath(QStringLiteral("a/b"));
    QVERIFY(QDir().mkpath(out));
    const FirmwarePackage p = readFirmwarePackage(path, out);
    if (extracted.isEmpty()) {
        QVERIFY(!p.readOk);
        QVERIFY(!p.error.isEmpty());
        // A refused name leaves no file behind, not even a partly written one.
        QVERIFY(QDir(out).isEmpty());
        return;
    }
    QVERIFY2(p.readOk, qPrintable(p.error));
    // The name is reported exactly as stored, folders included; only the path used for extraction
    // is reduced.
    QCOMPARE(p.firmwareName, name);
    QCOMPARE(p.imagePath, QDir(out).filePath(extracted));
    QCOMPARE(readFile(p.imagePath), f.image);
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{extracted});
    // The package is still the only file at the top, so nothing was written outside the output
    // folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("p.dizuda")});
}

void TestFirmwarePackage::fieldReaderAndWriter()
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The return value is the position in the stream after the field, not the field's own size:
    // the four-byte number that follows returns 6.
    QCOMPARE(TBase::WriteField(buffer, QVariant::fromValue(quint16(0x0102))), 2);
    QCOMPARE(TBase::WriteField(buffer, QVariant::fromValue(quint32(0x03040506))), 6);
    // One character of two bytes after a four-byte count: 6 + 4 + 2 = 12.
    QCOMPARE(TBase::WriteField(buffer, QStringLiteral("Ж")), 12);
    // The length is given explicitly because the data begins with a zero byte, which would
    // otherwise end it.
    QCOMPARE(TBase::WriteField(buffer, QByteArray("\x00\xff", 2)), 18);
    QCOMPARE(TBase::WriteField(buffer, QVariant(int(5))), 18); // another type writes nothing
    QCOMPARE(buffer.data().toHex(), QByteArray("0201"
                                               "06050403"
                                               "020000001604"
                                               "0200000000ff"));

    buffer.seek(0);
    QVariant u16, u32v, s, bytes, rest;
    QString error;
    // Reading returns the position after the field as well, so the results repeat those of
    // writing. An empty QVariant accepts whatever type the code asks for.
    QCOMPARE(TBase::ReadField(buffer, u16, TBase::FieldUInt16), 2);
    QCOMPARE(u16, QVariant::fromValue(quint16(0x0102)));
    QCOMPARE(TBase::ReadField(buffer, u32v, TBase::FieldUInt32), 6);
    QCOMPARE(u32v, QVariant::fromValue(quint32(0x03040506)));
    QCOMPARE(TBase::ReadField(buffer, s, TBase::FieldString), 12);
    QCOMPARE(s.toString(), QStringLiteral("Ж"));
    QCOMPARE(TBase::ReadField(buffer, bytes, TBase::FieldBytes), 18);
    QCOMPARE(bytes.toByteArray(), QByteArray("\x00\xff", 2));
    buffer.seek(12);
    // Takes the remaining bytes without interpreting them: started at 12, it returns the count of
    // the last field along with its two bytes.
    QCOMPARE(TBase::ReadField(buffer, rest, TBase::FieldRest), 18);
    QCOMPARE(rest.toByteArray(), QByteArray("\x02\x00\x00\x00\x00\xff", 6));

    // A target of another type is an invalid cast; an unknown code is refused.
    buffer.seek(0);
    // This variant already holds a QString, so its type is fixed and a 16-bit number is not
    // accepted into it.
    QVariant text = QString();
    QCOMPARE(TBase::ReadField(buffer, text, TBase::FieldUInt16, &error), -1);
    QVERIFY(error.contains(QLatin1String("Invalid cast")));
    // A failed read leaves the target as it was.
    QCOMPARE(text, QVariant(QString()));
    QCOMPARE(TBase::ReadField(buffer, text, 42, &error), -1);
    QVERIFY(error.contains(QLatin1String("42")));
}

void TestFirmwarePackage::writeFailsCleanly()
{
    QTemporaryDir dir;
    QString error;
    // The parent folder does not exist, and the writer reports that with the path instead of
    // creating it.
    const QString inMissing = dir.filePath(QStringLiteral("missing/p.dizuda"));
    QVERIFY(
        !writeFirmwarePackage(inMissing, "x", QStringLiteral("fw.bin"), QString(), QString(), {}, &error));
    QVERIFY(error.contains(inMissing));
    // The name reduces to nothing usable as a file name, so the write is refused and no package
    // appears at the target path.
    QVERIFY(!writeFirmwarePackage(dir.filePath(QStringLiteral("p.dizuda")), "x", QStringLiteral(".."),
                                  QString(), QString(), {}, &error));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("p.dizuda"))));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFirmwarePackage)
#include "tst_firmwarepackage.moc"
