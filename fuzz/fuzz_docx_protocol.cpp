// The check protocol's DOCX reader and filler: the template is a file the production site may replace,
// and a saved protocol is read back by the tests and the command line.
//
// Input: the bytes as a whole DOCX, and the same bytes as the main part (word/document.xml) of a package
// built around them, so that the XML is reached without first getting through deflate.

#include "FuzzSupport.h"

#include "CheckProtocol.h"
#include "Model_DADO.h"

#include <QBuffer>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {

using fuzzing::check;
using Model_DADO::TDotsClass;

TDotsClass row(int table, const char* type, const char* channel, const char* value, double min, double max)
{
    TDotsClass d;
    d.FTableNumber = table;
    d.FTableTypeTE = QString::fromLatin1(type);
    d.FChName = QString::fromUtf8(channel);
    d.FChRange = QStringLiteral("10 В");
    d.FValue = QString::fromUtf8(value);
    d.FDotMin = QStringLiteral("0,995");
    d.FDotMax = QStringLiteral("1,005");
    d.FResultMin = min;
    d.FResultMax = max;
    d.FMID = (min + max) / 2;
    d.FDeviation = 0.001;
    return d;
}

const TCheckProtocolInput& input()
{
    static const TCheckProtocolInput in = [] {
        TCheckProtocolInput i;
        i.serialNumber = QStringLiteral("4711");
        i.printedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        i.checkHZ = true;
        i.checkOM = true;
        i.rows = {row(2, "", "Канал 1", "1 В", 0.998, 1.002),   row(2, "", "Канал 1", "-1 В", 1.0, 1.01),
                  row(2, "", "Канал 2", "5 В", 0.995, 1.01),    row(1, "", "Канал 9", "1 В", 1, 1),
                  row(3, "", "Канал 3", "20 мА", 0.9, 1.0),     row(4, "HZ", "Канал 1", "1 В", 0.999, 1.0),
                  row(5, "R", "Канал 2", "10 В", 0.996, 0.997), row(7, "", "Канал 9", "1 В", 1, 1)};
        return i;
    }();
    return in;
}

QByteArray packageAround(const QByteArray& document)
{
    QBuffer buffer;
    QuaZip zip(&buffer);
    check(zip.open(QuaZip::mdCreate), "cannot create a zip in memory");
    const auto add = [&zip](const char* name, const QByteArray& data) {
        QuaZipFile entry(&zip);
        check(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name)), nullptr, 0, 0),
              "cannot add to the zip");
        entry.write(data);
        entry.close();
    };
    add("[Content_Types].xml", QByteArrayLiteral("<Types/>"));
    add("word/document.xml", document);
    zip.close();
    return buffer.data();
}

void exercise(const QByteArray& docx)
{
    QString readError;
    const auto tables = CheckProtocol::readTables(docx, &readError);
    if (!tables)
        check(!readError.isEmpty(), "a document refused without a reason");

    QString error;
    const std::optional<QByteArray> filled = CheckProtocol::fill(docx, input(), &error);
    if (!filled) {
        check(!error.isEmpty(), "a template refused without a reason");
        return;
    }
    check(tables.has_value(), "a template filled that cannot be read");

    // What was written reads back: the header cells, and filling again changes no cell.
    QString again;
    const auto written = CheckProtocol::readTables(*filled, &again);
    check(written.has_value(), "a filled protocol that does not read back");
    check(written->size() == tables->size(), "filling changed the number of tables");
    const QStringList header = written->at(0).value(1);
    check(header.size() >= 3 && header.at(0) == input().serialNumber &&
              header.at(1) == CheckProtocol::productIdentifier(input().serialNumber),
          "table 1 does not hold the serial number and the product identifier");
    const std::optional<QByteArray> twice = CheckProtocol::fill(*filled, input(), &again);
    check(twice.has_value(), "a filled protocol that cannot be filled again");
    const auto rewritten = CheckProtocol::readTables(*twice, &again);
    check(rewritten.has_value() && *rewritten == *written, "filling a filled protocol again changed it");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes = fuzzing::bytes(data, size);
    exercise(bytes);
    exercise(packageAround(bytes));
    return 0;
}
