// The check protocol: the shipped DOCX template filled with check rows and read back cell by cell, the
// marks of failed rows only, the rows of switched-off tables left out, the other parts of the package
// byte for byte, damaged documents refused with their reason, the whole step saving through QSaveFile,
// and the PDF and its cancellation through LibreOffice where it is installed.
#include "CheckProtocol.h"
#include "Model_DADO.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

using Model_DADO::TDotsClass;

namespace {

// The macro must expand to a plain string literal, because the path is formed by joining it with
// the literal beside it at compile time.
const QString kTemplate = QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/Протокол калибровки ROZU.docx");
const QString kDocumentPart = QStringLiteral("word/document.xml");
// A failed row is expected to hold "X" instead, so finding this character in a mark cell shows
// that the cell was left as the template had it.
const QString kTemplateMark = QStringLiteral("\u2713"); // what the template's mark cells hold

using Tables = QList<QList<QStringList>>;
using Parts = QList<QPair<QString, QByteArray>>;

// An unreadable file and an empty one both give an empty array, so callers notice a failure
// through the comparison or the parsing that follows.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Reads from disk again on each call, so a test gets its own bytes and cannot disturb those of
// another.
QByteArray templateBytes()
{
    return readFile(kTemplate);
}

// The zip's entries in order, read independently of the code under test.
Parts unzip(const QByteArray& bytes)
{
    // Any failure gives an empty list rather than a partial one, which is why a test checks that
    // the list is not empty before comparing two packages.
    Parts parts;
    QBuffer buffer;
    buffer.setData(bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return parts;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        // The entry reads whatever file the archive currently stands on. It is destroyed, and so
        // closed, at the end of the loop body, before goToNextFile moves the archive on.
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return {};
        parts.append({zip.getCurrentFileName(), entry.readAll()});
    }
    return parts;
}

// Entries are written in the order given, so a test decides which part comes first. A failure
// gives an empty array.
QByteArray zip(const Parts& parts)
{
    QBuffer buffer;
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return QByteArray();
    for (const auto& [name, data] : parts) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
            return QByteArray();
        entry.write(data);
        // The archive can have one entry open at a time, so this one is closed before the next
        // turn of the loop opens another.
        entry.close();
    }
    // Closing writes the central directory at the end of the zip. Taking the buffer's data before
    // this would give an archive that cannot be opened.
    zip.close();
    return buffer.data();
}

// Unpacks the whole package to find one part. A missing part gives an empty array, which
// setContent then refuses, so the calling test fails there.
QByteArray part(const QByteArray& docx, const QString& name)
{
    for (const auto& [n, data] : unzip(docx)) {
        if (n == name)
            return data;
    }
    return QByteArray();
}

// A small document: `tables` tables whose rows are given as XML, around a paragraph with a run of a
// blank only between two words.
QByteArray documentXml(const QStringList& tables)
{
    // The blank run between "Before" and "tables" is marked xml:space="preserve". Tests later
    // search the filled document for exactly these bytes, so a change of its spelling here must be
    // made there too.
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>\n"
        "<w:p><w:r><w:t>Before</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
        "</w:t></w:r><w:r><w:t>tables</w:t></w:r></w:p>\n";
    // The rows go in as raw XML, unchecked and unescaped. The damaged-document cases use this to
    // put unclosed elements into a table.
    for (const QString& rows : tables)
        xml += "<w:tbl><w:tblPr/>" + rows.toUtf8() + "</w:tbl>\n<w:p/>\n";
    xml += "<w:sectPr/></w:body></w:document>";
    return xml;
}

// The text is not escaped, so it must not hold characters such as & or <. An empty text still
// gives a paragraph with one run.
QString cellXml(const QString& text)
{
    return QStringLiteral("<w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>").arg(text);
}

// The same text goes into each of the cells. With the default text the row has the right number of
// cells but nothing in them.
QString rowXml(int cells, const QString& text = QString())
{
    QString row = QStringLiteral("<w:tr>");
    for (int i = 0; i < cells; ++i)
        row += cellXml(text);
    return row + QStringLiteral("</w:tr>");
}

// Five tables shaped like the protocol's, with one data row each.
QStringList protocolShapedTables()
{
    // Table 1 has a heading and a data row of 3 cells. Tables 2 and 3 have three heading rows and
    // a data row of 11 cells, table 4 the same with 7, and table 5 two heading rows and a data row
    // of 6. The last column of tables 2 to 5 is thus the mark column: 11, 11, 7 and 6.
    return {rowXml(3, QStringLiteral("head")) + rowXml(3), rowXml(11).repeated(4), rowXml(11).repeated(4),
            rowXml(7).repeated(4), rowXml(6).repeated(3)};
}

// The content types are a bare stub, so such a package serves fill and readTables but is not a
// complete document for an office program.
QByteArray docxWith(const QByteArray& document)
{
    return zip({{QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")}, {kDocumentPart, document}});
}

TDotsClass dot(int table, const QString& type, const QString& channel, const QString& range,
               const QString& value, const QString& lo, const QString& hi, double min, double max)
{
    TDotsClass d;
    d.FTableNumber = table;
    d.FTableTypeTE = type;
    d.FChName = channel;
    d.FChRange = range;
    d.FValue = value;
    d.FDotMin = lo;
    d.FDotMax = hi;
    d.FResultMin = min;
    d.FResultMax = max;
    d.FMID = (min + max) / 2 + 0.0003; // distinct from both readings
    d.FDeviation = 0.0042;
    d.FDispersion = 0.00002;
    return d;
}

// A passing point of table 2 or 3 and a failing one.
TDotsClass passing(int table, const QString& channel, const QString& range, const QString& value)
{
    // The limits stay 0,995 and 1,005 whatever value is passed, and the readings lie between them.
    // A point labelled "0,5 В" therefore passes too, so tests can use the value purely as a label
    // to find a row by.
    return dot(table, QString(), channel, range, value, QStringLiteral("0,995"), QStringLiteral("1,005"),
               0.998, 1.002);
}

// The results as the model formats them, judged first as the protocol does.
struct Expected
{
    // Tables 2 and 3 show min, max, mid and deviation in separate cells, while tables 4 and 5 show
    // the joined maxMin text instead.
    QString min, max, mid, deviation, maxMin;
    bool marked;
    QString mark;
};

// The point is taken by value, so whatever judging does to it stays in the copy. The comparison is
// its own statement ahead of the return, so that the getters below run on a point already judged.
Expected expected(TDotsClass d)
{
    const QString mark = d.GetResultCompare(false);
    return {d.GetResultMin(),    d.GetResultMax(),       d.GetMID(), d.GetDeviation(),
            d.GetResultMaxMin(), !d.GetRangeColorBool(), mark};
}

// Serial number and time are fixed, so file names and the cells of table 1 can be compared as
// literals: 123 on 5 March 2024 at 14:07:09 gives 57100000000123-05-03-2024-14-07-09.
TCheckProtocolInput input(const QList<TDotsClass>& rows, bool hz = true, bool om = true)
{
    TCheckProtocolInput in;
    in.serialNumber = QStringLiteral("123");
    in.printedAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    in.rows = rows;
    in.checkHZ = hz;
    in.checkOM = om;
    return in;
}

// Fills the document and reads the result back. A failure in either step is logged and gives an
// empty list, so tests check the number of tables before they index into it.
Tables fillAndRead(const QByteArray& docx, const TCheckProtocolInput& in)
{
    QString error;
    const std::optional<QByteArray> filled = CheckProtocol::fill(docx, in, &error);
    if (!filled) {
        qWarning("fill: %s", qPrintable(error));
        return {};
    }
    const auto tables = CheckProtocol::readTables(*filled, &error);
    if (!tables)
        qWarning("readTables: %s", qPrintable(error));
    return tables.value_or(Tables());
}

// The cell (row, column) of table `table`, all counted from 1, or a marker when it is not there.
QString cell(const Tables& tables, int table, int row, int column)
{
    // The order matters: the table number is checked before its rows are indexed, and the row
    // number before its cells. For example (2, 5, 11) reads tables[1][4][10].
    if (table < 1 || table > tables.size() || row < 1 || row > tables[table - 1].size() || column < 1 ||
        column > tables[table - 1][row - 1].size())
        return QStringLiteral("<no cell>");
    return tables[table - 1][row - 1][column - 1];
}

// The last argument "-" sends the text to standard output instead of a file. If the program does
// not start or takes more than 60 seconds, the text is empty and the caller's search for the
// serial number fails.
QString pdftotext(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The class has no fields, so the tests share
// nothing but the environment variable ZORIVURID_OFFICE and the shipped template files.
class TestCheckProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other slots, and a failure here stops them from running. The variable is
    // cleared because it steers officeProgram(): a value inherited from the environment would
    // decide whether the LibreOffice tests run.
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(kTemplate), qPrintable(kTemplate));
        qunsetenv("ZORIVURID_OFFICE");
    }

    // The identifier is 571 followed by the serial number padded with zeros on the left to eleven
    // digits: 123 becomes 571 + 00000000123. A longer serial number is appended whole, so 13
    // digits give an identifier of 16.
    void productIdentifier_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("short") << "123"
                               << "57100000000123";
        QTest::newRow("eleven digits") << "12345678901"
                                       << "57112345678901";
        QTest::newRow("longer, not cut") << "1234567890123"
                                         << "5711234567890123";
        QTest::newRow("empty") << ""
                               << "57100000000000";
    }
    void productIdentifier()
    {
        QFETCH(QString, serial);
        QFETCH(QString, identifier);
        QCOMPARE(CheckProtocol::productIdentifier(serial), identifier);
    }

    // The name is the identifier, then day, month, year, hour, minute and second joined by
    // hyphens. In the second case "/" and ":" turn into "_" while the dots stay, since without a
    // separator they no longer lead to a parent folder.
    void fileName()
    {
        const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9));
        QCOMPARE(CheckProtocol::fileName(QStringLiteral("57100000000123"), at),
                 QStringLiteral("57100000000123-05-03-2024-14-07-09.docx"));
        // A mask never leaves the output folder.
        QCOMPARE(CheckProtocol::fileName(QStringLiteral("../a:b"), at),
                 QStringLiteral(".._a_b-05-03-2024-14-07-09.docx"));
    }

    // Every written cell of the five tables, from the shipped template.
    void fillsTheShippedTemplate()
    {
        const QByteArray docx = templateBytes();
        // The untouched template is the yardstick for cells that must not change, such as the
        // heading rows.
        const auto original = CheckProtocol::readTables(docx, nullptr);
        QVERIFY(original);
        QVERIFY(original->size() >= 5);

        // Three points for table 2 and one each for tables 3, 4 and 5, with the points of a table
        // side by side. The second fails because -1.0121 lies below its lower limit -1,005, and it
        // repeats the channel and range of the first. The last has blanks around its value to show
        // that table 5 trims them.
        const QList<TDotsClass> rows = {
            passing(2, QStringLiteral("Канал 1"), QStringLiteral("1 В"), QStringLiteral("1 В")),
            dot(2, QString(), QStringLiteral("Канал 1"), QStringLiteral("1 В"), QStringLiteral("-1 В"),
                QStringLiteral("-1,005"), QStringLiteral("-0,995"), -1.0121, -0.9987),
            dot(2, QString(), QStringLiteral("Канал 2"), QStringLiteral("10 В"), QStringLiteral("5 В"),
                QStringLiteral("4,97"), QStringLiteral("5,03"), 4.99, 5.01),
            dot(3, QString(), QStringLiteral("Канал 3"), QStringLiteral("30 мА"), QStringLiteral("20 мА"),
                QStringLiteral("19,9"), QStringLiteral("20,1"), 19.95, 20.04),
            dot(4, QStringLiteral("HZ"), QStringLiteral("Канал 1"), QStringLiteral("10 В"),
                QStringLiteral("10 В"), QStringLiteral("-0,05"), QStringLiteral("0,05"), -0.011, 0.012),
            dot(5, QStringLiteral("R"), QStringLiteral("Канал 2"), QStringLiteral("10 В"),
                QStringLiteral(" 10 В "), QStringLiteral("+9.757"), QStringLiteral("+10.000"), 9.9, 9.91),
        };
        // The frequency is added here because dot() has no parameter for it. With 50 the value
        // cell reads "10 В; 50 Гц"; the row selection test leaves it unset and expects the bare
        // value.
        TDotsClass hz = rows[4];
        hz.FHZ = 50;
        QList<TDotsClass> all = rows;
        all[4] = hz;
        const Tables t = fillAndRead(docx, input(all));
        QVERIFY(t.size() >= 5);

        // Table 1: serial number, product identifier, date; its header row as the template has it.
        QCOMPARE(t[0][0], (*original)[0][0]);
        QCOMPARE(t[0][1], (QStringList{"123", "57100000000123", "05.03.2024 14:07:09"}));

        // Tables 2 and 3 from row 4: the description, columns 7 to 11 the results; the second row fails, and
        // the row added after it has the template's mark, not its copy.
        const struct
        {
            // Table and row count from 1, source is an index into the list of points, and number
            // is the running number expected in the first column. It starts again at 1 for table
            // 3. Channel and range are empty for the second point, because they are written only
            // where they differ from the row above.
            int table, row, source, number;
            QString channel, range;
        } ordinary[] = {{2, 4, 0, 1, "Канал 1", "1 В"},
                        {2, 5, 1, 2, "", ""},
                        {2, 6, 2, 3, "Канал 2", "10 В"},
                        {3, 4, 3, 1, "Канал 3", "30 мА"}};
        for (const auto& o : ordinary) {
            const TDotsClass& d = all[o.source];
            const Expected e = expected(d);
            // value() gives an empty list for a missing row, so the comparison below fails with a
            // message instead of indexing past the end.
            const QStringList got = t[o.table - 1].value(o.row - 1);
            const QStringList want = {QString::number(o.number),
                                      o.channel,
                                      o.range,
                                      d.FValue,
                                      d.FDotMin,
                                      d.FDotMax,
                                      e.min,
                                      e.max,
                                      e.mid,
                                      e.deviation,
                                      e.marked ? e.mark : kTemplateMark};
            QCOMPARE(got, want);
        }
        // The loop above takes the expected mark from the model, so it would agree with any mark
        // the model chose. This line pins the text itself.
        QCOMPARE(cell(t, 2, 5, 11), QStringLiteral("X"));
        QCOMPARE(t[1].size(), 6); // two rows added to the template's one
        // One point fills the data row the template already has, so table 3 stays at three heading
        // rows and one data row.
        QCOMPARE(t[2].size(), 4);

        // Table 4: the value with its frequency, the limits; column 6 min / max, column 7 the mark.
        const Expected e4 = expected(hz);
        // Column 5 joins both limits into one text here, unlike tables 2 and 3, which give them a
        // cell each.
        QCOMPARE(t[3][3], (QStringList{"1", "Канал 1", "10 В", "10 В; 50 Гц", "от -0,05 до 0,05", e4.maxMin,
                                       kTemplateMark}));
        // Table 5 one row higher: column 4 its text trimmed with the lower limit, 5 min / max, 6 the mark.
        const Expected e5 = expected(all[5]);
        // Index 2 is the third row, since table 5 has two heading rows. Its upper limit +10.000
        // appears nowhere in the row; only the lower one is shown.
        QCOMPARE(t[4][2],
                 (QStringList{"1", "Канал 2", "10 В", "10 В (\u2265 +9.757)", e5.maxMin, kTemplateMark}));
        QCOMPARE(t[4].size(), 3);

        // The header rows stay as the template has them.
        for (int table = 2; table <= 5; ++table) {
            const int headers = table == 5 ? 2 : 3;
            for (int r = 0; r < headers; ++r)
                QCOMPARE(t[table - 1][r], (*original)[table - 1][r]);
        }
        // Distinct results, so that a swapped column shows.
        const Expected e0 = expected(all[0]);
        // The formatted texts are compared, not the numbers, because rounding could make different
        // numbers look alike and hide two columns that changed places.
        QCOMPARE(QSet<QString>({e0.min, e0.max, e0.mid, e0.deviation}).size(), 4);
    }

    // The mark is written for a plain failure only; a pass or a reading on a limit keeps the template's.
    void marks_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("mark");
        const QString x = QStringLiteral("X");
        QTest::newRow("pass") << 2 << QString() << 0.998 << 1.002 << kTemplateMark;
        // The upper reading 1.01 exceeds 1,005 while the lower one is inside, so one reading out
        // of range is enough for the mark.
        QTest::newRow("above the upper limit") << 2 << QString() << 1.0 << 1.01 << x;
        QTest::newRow("below the lower limit") << 3 << QString() << 0.99 << 1.0 << x;
        // The lower reading equals the limit 0,995 exactly, and that keeps the template's mark
        // even though 1.01 is above the upper limit. This relies on the limit's text converting to
        // the same number as the literal 0.995.
        QTest::newRow("on the lower limit, above the upper")
            << 2 << QString() << 0.995 << 1.01 << kTemplateMark;
        QTest::newRow("exactly on both limits") << 3 << QString() << 0.995 << 1.005 << kTemplateMark;
        // A point without results has its mark cell emptied. It shows neither the template's mark
        // nor "X", so an unmeasured point cannot be taken for a passed one.
        QTest::newRow("no result yet")
            << 2 << QString() << Model_DADO::kNoResult << Model_DADO::kNoResult << QString();
        QTest::newRow("HZ failure") << 4 << QStringLiteral("HZ") << 0.9 << 1.0 << x;
        QTest::newRow("HZ pass") << 4 << QStringLiteral("HZ") << 0.996 << 1.0 << kTemplateMark;
        QTest::newRow("R failure") << 5 << QStringLiteral("R") << 0.9 << 1.0 << x;
        QTest::newRow("R pass") << 5 << QStringLiteral("R") << 0.996 << 1.0 << kTemplateMark;
    }
    void marks()
    {
        QFETCH(int, table);
        QFETCH(QString, type);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, mark);
        const TDotsClass d =
            dot(table, type, QStringLiteral("Канал 1"), QStringLiteral("1 В"), QStringLiteral("1 В"),
                QStringLiteral("0,995"), QStringLiteral("1,005"), min, max);
        const Tables t = fillAndRead(templateBytes(), input({d}));
        // The first data row follows the headings: row 3 in table 5, row 4 in the others. The mark
        // sits in the last column, which is 11 for tables 2 and 3, 7 for table 4 and 6 for table
        // 5.
        const int row = table == 5 ? 3 : 4;
        const int column = table <= 3 ? 11 : table == 4 ? 7 : 6;
        QCOMPARE(cell(t, table, row, column), mark);
    }

    // Rows of switched-off "HZ" and "R" tables are left out; the row counter starts again with each table;
    // rows of tables without a layout are counted but never written.
    void rowSelection()
    {
        const QByteArray docx = templateBytes();
        const auto original = CheckProtocol::readTables(docx, nullptr);
        QVERIFY(original);
        // The readings 0.2 and 0.3 lie outside ±0,05, so this row brings an "X" whenever it is
        // written. Together with the point below, which fails at 0.5 and 0.6 against 0,9757, it
        // makes a written row easy to tell from the template's.
        const TDotsClass hz =
            dot(4, QStringLiteral("HZ"), QStringLiteral("Канал 1"), QStringLiteral("1 В"),
                QStringLiteral("1 В"), QStringLiteral("-0,05"), QStringLiteral("0,05"), 0.2, 0.3);
        const TDotsClass r =
            dot(5, QStringLiteral("R"), QStringLiteral("Канал 1"), QStringLiteral("1 В"),
                QStringLiteral("1 В"), QStringLiteral("0,9757"), QStringLiteral("1"), 0.5, 0.6);
        const TDotsClass a =
            passing(2, QStringLiteral("Канал 1"), QStringLiteral("1 В"), QStringLiteral("1 В"));
        const TDotsClass b =
            passing(2, QStringLiteral("Канал 1"), QStringLiteral("1 В"), QStringLiteral("0,5 В"));
        // The values "7 В" and "8 В" belong to no other point, so finding either one anywhere in
        // the result would mean that a row without a layout had been written.
        TDotsClass header =
            passing(1, QStringLiteral("Канал 9"), QStringLiteral("1 В"), QStringLiteral("7 В"));
        TDotsClass beyond =
            passing(7, QStringLiteral("Канал 9"), QStringLiteral("1 В"), QStringLiteral("8 В"));
        const TDotsClass c =
            passing(3, QStringLiteral("Канал 3"), QStringLiteral("1 В"), QStringLiteral("0,2 В"));

        const struct
        {
            // The four combinations show that each switch acts on its own table alone: hz on table
            // 4, om on table 5.
            bool hz, om;
        } boxes[] = {{false, false}, {true, false}, {false, true}, {true, true}};
        for (const auto& box : boxes) {
            // The point for table 3 comes last, after those for tables 1 and 7, to show that the
            // rows without a layout do not shift its start.
            const Tables t = fillAndRead(docx, input({a, b, hz, r, header, beyond, c}, box.hz, box.om));
            QVERIFY(t.size() >= 5);
            // With the switch off the cell must equal the template's own text, so the template's
            // data row is neither removed nor emptied.
            QCOMPARE(cell(t, 4, 4, 4), box.hz ? QStringLiteral("1 В") : (*original)[3][3][3]);
            QCOMPARE(cell(t, 4, 4, 7), box.hz ? QStringLiteral("X") : kTemplateMark);
            QCOMPARE(cell(t, 5, 3, 4), box.om ? QStringLiteral("1 В (\u2265 0,9757)") : (*original)[4][2][3]);
            QCOMPARE(cell(t, 5, 3, 6), box.om ? QStringLiteral("X") : kTemplateMark);
            QCOMPARE(t[3].size(), (*original)[3].size());
            QCOMPARE(t[4].size(), (*original)[4].size());
            QCOMPARE(cell(t, 2, 4, 4), QStringLiteral("1 В"));
            QCOMPARE(cell(t, 2, 5, 4), QStringLiteral("0,5 В"));
            // Three heading rows and the two points of table 2, whatever the switches say.
            QCOMPARE(t[1].size(), 5);
            // Table 1 keeps the header, the rows of tables 1 and 7 are nowhere, table 3 starts at row 4.
            QCOMPARE(cell(t, 1, 2, 1), QStringLiteral("123"));
            QCOMPARE(cell(t, 3, 4, 4), QStringLiteral("0,2 В"));
            QCOMPARE(t[2].size(), 4);
            for (const auto& table : t) {
                for (const QStringList& cells : table) {
                    QVERIFY(!cells.contains(QStringLiteral("7 В")));
                    QVERIFY(!cells.contains(QStringLiteral("8 В")));
                }
            }
        }

        // A skipped row does not start the table again; a taken row of another table does.
        const Tables skipped = fillAndRead(docx, input({a, hz, b}, false, false));
        QCOMPARE(cell(skipped, 2, 4, 4), QStringLiteral("1 В"));
        QCOMPARE(cell(skipped, 2, 5, 4), QStringLiteral("0,5 В"));
        // With table 4 switched on, the second point of table 2 starts again at row 4 and
        // overwrites the first, so the table keeps 4 rows instead of growing to 5. Points of one
        // table must therefore stand next to each other in the input.
        const Tables taken = fillAndRead(docx, input({a, hz, b}, true, false));
        QCOMPARE(cell(taken, 2, 4, 4), QStringLiteral("0,5 В"));
        QCOMPARE(taken[1].size(), 4);
    }

    // A cell keeps its first paragraph's and first run's properties and loses the rest; every other part of
    // the package and the text outside the written cells stay as they were.
    void keepsFormattingAndOtherParts()
    {
        const QByteArray docx = templateBytes();
        // The upper reading 1.01 is beyond 1,005, so this row fails and its mark cell is
        // rewritten, which is what the formatting checks below need.
        const std::optional<QByteArray> filled = CheckProtocol::fill(
            docx, input({dot(2, QString(), "Канал 1", "1 В", "1 В", "0,995", "1,005", 1.0, 1.01)}), nullptr);
        QVERIFY(filled);
        const Parts before = unzip(docx);
        const Parts after = unzip(*filled);
        QVERIFY(!before.isEmpty());
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.first().first, QStringLiteral("[Content_Types].xml"));
        // Names are compared by position, so the order of the parts must survive as well as their
        // content. The main document part alone may differ.
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].first, before[i].first);
            if (before[i].first != kDocumentPart)
                QVERIFY2(after[i].second == before[i].second, qPrintable(before[i].first));
        }

        // The mark cell of the failed row: the template's paragraph style and bold run, the text "X".
        QDomDocument dom;
        // The document is parsed without namespace processing, so elements are looked up by their
        // prefixed names such as "w:tbl". The indices below count from 0: table 1 is the second
        // table, row 3 the fourth and cell 10 the eleventh.
        QVERIFY(dom.setContent(part(*filled, kDocumentPart)));
        const QDomElement table2 = dom.elementsByTagName("w:tbl").at(1).toElement();
        const QDomElement row4 = table2.elementsByTagName("w:tr").at(3).toElement();
        const QDomElement mark = row4.elementsByTagName("w:tc").at(10).toElement();
        QCOMPARE(mark.elementsByTagName("w:p").size(), 1);
        QCOMPARE(mark.elementsByTagName("w:r").size(), 1);
        QCOMPARE(mark.firstChildElement("w:p")
                     .firstChildElement("w:pPr")
                     .firstChildElement("w:pStyle")
                     .attribute("w:val"),
                 QStringLiteral("TableMark"));
        const QDomElement run = mark.firstChildElement("w:p").firstChildElement("w:r");
        QVERIFY(!run.firstChildElement("w:rPr").firstChildElement("w:b").isNull());
        QCOMPARE(run.firstChildElement("w:t").text(), QStringLiteral("X"));

        // A cell of several paragraphs and runs, and a run of a blank only elsewhere in the document.
        QStringList shaped = protocolShapedTables();
        // Three heading rows, then a data row of 6 + 1 + 4 = 11 cells. The special one is the
        // seventh, where the lower reading goes. It has a width, a right-aligned first paragraph
        // with an italic and a bold run, and a second paragraph.
        shaped[1] = rowXml(11).repeated(3) + "<w:tr>" + cellXml("").repeated(6) +
                    "<w:tc><w:tcPr><w:tcW w:w=\"900\"/></w:tcPr><w:p><w:pPr><w:jc "
                    "w:val=\"right\"/></w:pPr><w:r><w:rPr><w:i/></w:rPr><w:t>old</w:t></w:r><w:r><w:rPr><w:b/"
                    "></w:rPr><w:t>text</w:t></w:r></w:p><w:p><w:r><w:t>second</w:t></w:r></w:p></w:tc>" +
                    cellXml("").repeated(4) + "</w:tr>";
        // The heading cell spells its two words as three runs, the middle one a lone blank. Qt's
        // XML parser drops text made up of blanks by default, which would run the words together.
        shaped[0] = "<w:tr>" + cellXml("A") +
                    "<w:tc><w:p><w:r><w:t>Заводской</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
                    "</w:t></w:r><w:r><w:t>номер</w:t></w:r></w:p></w:tc>" +
                    cellXml("C") + "</w:tr>" + rowXml(3);
        const QByteArray small = docxWith(documentXml(shaped));
        const auto smallBefore = CheckProtocol::readTables(small, nullptr);
        QVERIFY(smallBefore);
        // Reading joins the runs of a paragraph directly and separates paragraphs with a line
        // break, hence "old" and "text" become one word and "second" starts a new line.
        QCOMPARE((*smallBefore)[1][3][6], QStringLiteral("oldtext\nsecond"));
        const TDotsClass d = passing(2, "Канал 1", "1 В", "1 В");
        const std::optional<QByteArray> out = CheckProtocol::fill(small, input({d}), nullptr);
        QVERIFY(out);
        const auto smallAfter = CheckProtocol::readTables(*out, nullptr);
        QVERIFY(smallAfter);
        QCOMPARE((*smallAfter)[0][0][1], QStringLiteral("Заводской номер"));
        QCOMPARE((*smallAfter)[1][3][6], expected(d).min);
        QDomDocument smallDom;
        QVERIFY(smallDom.setContent(part(*out, kDocumentPart)));
        const QDomElement written = smallDom.elementsByTagName("w:tbl")
                                        .at(1)
                                        .toElement()
                                        .elementsByTagName("w:tr")
                                        .at(3)
                                        .toElement()
                                        .elementsByTagName("w:tc")
                                        .at(6)
                                        .toElement();
        // One paragraph and one run are left of the two paragraphs and three runs, which shows
        // that the old text is replaced and not added to.
        QCOMPARE(written.elementsByTagName("w:p").size(), 1);
        QCOMPARE(written.elementsByTagName("w:r").size(), 1);
        QVERIFY(!written.firstChildElement("w:tcPr").firstChildElement("w:tcW").isNull());
        const QDomElement p = written.firstChildElement("w:p");
        QCOMPARE(p.firstChildElement("w:pPr").firstChildElement("w:jc").attribute("w:val"),
                 QStringLiteral("right"));
        // The first run's italic is kept and the second run's bold is gone. Checking the italic
        // first proves that run properties exist, as the bold check alone would also pass on a
        // cell without them.
        QVERIFY(!p.firstChildElement("w:r").firstChildElement("w:rPr").firstChildElement("w:i").isNull());
        QVERIFY(p.firstChildElement("w:r").firstChildElement("w:rPr").firstChildElement("w:b").isNull());
        // The paragraph before the tables keeps its blank run.
        QVERIFY(part(*out, kDocumentPart).contains("<w:t xml:space=\"preserve\"> </w:t>"));
    }

    void damagedDocuments_data()
    {
        QTest::addColumn<QByteArray>("docx");
        // A fragment of the message is enough: the test searches for it in the error, so the rest
        // of the wording may change.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("readable"); // readTables takes it all the same

        const QByteArray good = templateBytes();
        const QString xml = QStringLiteral("не читается как XML");
        QTest::newRow("not a zip") << QByteArray("Протокол") << "не архив ZIP" << false;
        QTest::newRow("empty") << QByteArray() << "не архив ZIP" << false;
        // A zip keeps its directory of entries at the end, so the first half alone holds parts but
        // no list of them.
        QTest::newRow("cut short") << good.left(good.size() / 2) << "DOCX" << false;
        QTest::newRow("no document.xml")
            << zip({{QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")}})
            << "нет основной части word/document.xml" << false;
        // The closing tags of body and document take 22 characters, so cutting 20 leaves the text
        // ending in "</" and the XML is no longer well-formed.
        QTest::newRow("broken XML") << docxWith(documentXml(protocolShapedTables()).chopped(20)) << xml
                                    << false;
        // The entity is declared but not used, so the document is refused for having a DTD at all,
        // not for what the DTD does.
        QTest::newRow("a DTD")
            << docxWith(documentXml(protocolShapedTables())
                            .replace("<w:document", "<!DOCTYPE w:document [<!ENTITY e \"x\">]>\n<w:document"))
            << "DTD" << false;
        QTest::newRow("not WordprocessingML")
            << docxWith("<html><body><table/></body></html>") << "не является документом Word" << false;
        // The filling needs all five tables, while reading accepts any number, hence the last
        // column is true.
        QStringList four = protocolShapedTables();
        four.removeLast();
        QTest::newRow("four tables") << docxWith(documentXml(four)) << "4 табл." << true;
        QStringList narrow = protocolShapedTables();
        // The data row ends after 6 cells, while table 2 needs a seventh for the first result. The
        // message must name table, row and cell, all counted from 1.
        narrow[1] = rowXml(11).repeated(3) + rowXml(6);
        QTest::newRow("a cell missing")
            << docxWith(documentXml(narrow)) << "В таблице 2 протокола в строке 4 нет ячейки 7" << true;
        // This opens 300 elements inside one another and closes none. The expected reason is the
        // nesting and not broken XML, so the depth must be noticed before the parser meets the
        // missing end tags.
        QString deep = QStringLiteral("<w:tbl><w:tr><w:tc>").repeated(100);
        QTest::newRow("too deep") << docxWith(documentXml({deep})) << "вложенность" << false;
        // A part announced (and inflating) beyond the bound is not read.
        QTest::newRow("too large") << zip({{kDocumentPart, QByteArray(65 * 1024 * 1024, ' ')}})
                                   << "больше 64 МиБ" << false;
    }
    void damagedDocuments()
    {
        QFETCH(QByteArray, docx);
        QFETCH(QString, reason);
        QFETCH(bool, readable);
        QString error;
        // The point belongs to table 2, so the filling does reach the row with the missing cell.
        const TDotsClass d = passing(2, "Канал 1", "1 В", "1 В");
        QVERIFY(!CheckProtocol::fill(docx, input({d}), &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QString readError;
        QCOMPARE(CheckProtocol::readTables(docx, &readError).has_value(), readable);
        if (!readable)
            QCOMPARE(readError, error);
    }

    // The whole step saving the protocol: the log lines, the name, the bytes through QSaveFile.
    void runSaves()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TCheckProtocolOptions options;
        options.save = true;
        options.TemplatesPath = kTemplate;
        // Neither folder level exists in the fresh temporary directory, so the step has to create
        // both.
        options.SavePath = dir.filePath(QStringLiteral("Documents/Протоколы"));
        const TCheckProtocolInput in = input({passing(2, "Канал 1", "1 В", "1 В")});
        QStringList log;
        CheckProtocol::TResult result;
        QString error;
        QVERIFY2(CheckProtocol::run(
                     options, in, [&](const QString& line) { log << line; }, nullptr, &result, &error),
                 qPrintable(error));
        QCOMPARE(log, (QStringList{"Выполняется формирование отчета...",
                                   "Выполняется заполнение таблиц данными...", "Выполняется сохранение..."}));
        const QString expectedPath =
            QDir(options.SavePath).absoluteFilePath("57100000000123-05-03-2024-14-07-09.docx");
        QCOMPARE(result.docxPath, expectedPath);
        QVERIFY(result.pdfPath.isEmpty());
        // Listing the whole folder, hidden files included, shows that no temporary file is left
        // beside the protocol.
        QCOMPARE(QDir(options.SavePath).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"57100000000123-05-03-2024-14-07-09.docx"});
        const std::optional<QByteArray> filled = CheckProtocol::fill(templateBytes(), in, nullptr);
        QVERIFY(filled);
        // The file must match a second, separate filling byte for byte. The filling therefore has
        // to be repeatable: a current time stored in the zip entries, for instance, would break
        // this.
        QCOMPARE(readFile(expectedPath), *filled);
    }

    void runFailures()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const TCheckProtocolInput in = input({passing(2, "Канал 1", "1 В", "1 В")});
        QString error;

        // No template: the reason names it, nothing is saved.
        TCheckProtocolOptions options;
        options.save = true;
        options.TemplatesPath = dir.filePath("нет.docx");
        options.SavePath = dir.filePath("out");
        // The log, the result and the other callback are all passed as null, so the step must
        // manage without them.
        QVERIFY(!CheckProtocol::run(options, in, nullptr, nullptr, nullptr, &error));
        QVERIFY2(error.contains(options.TemplatesPath), qPrintable(error));
        // The output folder must not be created either, which requires the template to be read
        // before the folder is made.
        QVERIFY(!QFileInfo::exists(options.SavePath));

        // A damaged template: its reason.
        QFile broken(dir.filePath("broken.docx"));
        // The same file serves twice: first as a template that is not a zip, then as a plain file
        // in the place of the output folder.
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a document");
        broken.close();
        options.TemplatesPath = broken.fileName();
        QVERIFY(!CheckProtocol::run(options, in, nullptr, nullptr, nullptr, &error));
        QVERIFY2(error.contains("не архив ZIP"), qPrintable(error));

        // A file where the output folder should be.
        options.TemplatesPath = kTemplate;
        options.SavePath = broken.fileName();
        QVERIFY(!CheckProtocol::run(options, in, nullptr, nullptr, nullptr, &error));
        QVERIFY2(error.contains(broken.fileName()), qPrintable(error));

        // Printing without LibreOffice: the message for it, after the printing line; nothing saved.
        qputenv("ZORIVURID_OFFICE", QFile::encodeName(dir.filePath("no-office")));
        QVERIFY(CheckProtocol::officeProgram().isEmpty());
        // Starting from fresh options drops the save flag set above, so printing is the step being
        // tried.
        options = TCheckProtocolOptions();
        options.print = true;
        options.TemplatesPath = kTemplate;
        options.SavePath = dir.filePath("out");
        QStringList log;
        const bool ok = CheckProtocol::run(
            options, in, [&](const QString& line) { log << line; }, nullptr, nullptr, &error);
        // The variable is cleared before the outcome is checked. A failing QVERIFY leaves the
        // function at once and would otherwise keep the wrong path set for the tests that follow.
        qunsetenv("ZORIVURID_OFFICE");
        QVERIFY(!ok);
        QCOMPARE(error, CheckProtocol::officeMissingText());
        QCOMPARE(log.last(), QStringLiteral("Выполняется печать..."));
        QVERIFY(!QFileInfo::exists(options.SavePath));
    }

    // Every row of the shipped device check goes into the protocol.
    void shippedCheckFile()
    {
        QString error;
        const auto file =
            Model_DADO::readCheckFile(QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/") +
                                          Model_DADO::checkFileName(Model_DADO::TCheckKind::Device),
                                      &error);
        QVERIFY2(file, qPrintable(error));
        QList<TDotsClass> rows = Model_DADO::buildCheckRows(*file).rows;
        // An empty check file is a valid state, reported as skipped and not as a failure.
        if (rows.isEmpty())
            QSKIP("the device check file holds no rows yet");
        QMap<int, int> perTable;
        for (TDotsClass& row : rows) {
            // The readings and the middle value are set to the point's own nominal value, so the
            // rows go in with results and not as unmeasured ones.
            row.FResultMin = row.FResultMax = row.FMID = row.GetDot();
            ++perTable[row.FTableNumber];
        }
        const Tables t = fillAndRead(templateBytes(), input(rows));
        QVERIFY(t.size() >= 5);
        for (int table = 2; table <= 5; ++table) {
            const int headers = table == 5 ? 2 : 3;
            // With no points the template's own data row remains, hence at least 1: table 3
            // without points has 3 + 1 = 4 rows, with seven points 3 + 7 = 10. Since a table
            // starts again after a point of another one, this also fails if the check file mixes
            // the points of its tables.
            QCOMPARE(t[table - 1].size(), headers + std::max(1, perTable.value(table)));
        }
    }

    // The PDF through LibreOffice holds the serial number and the product identifier.
    void pdf()
    {
        if (CheckProtocol::officeProgram().isEmpty())
            QSKIP("LibreOffice is not installed");
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TCheckProtocolOptions options;
        options.save = true;
        options.pdf = true;
        options.TemplatesPath = kTemplate;
        options.SavePath = dir.path();
        TCheckProtocolInput in = input({passing(2, "Канал 1", "1 В", "1 В")});
        // A serial number of its own, so that the PDF's text is searched for something the other
        // tests do not use: 40417 gives 571 + 00000040417.
        in.serialNumber = QStringLiteral("40417");
        CheckProtocol::TResult result;
        QString error;
        QStringList log;
        QVERIFY2(CheckProtocol::run(
                     options, in, [&](const QString& line) { log << line; }, nullptr, &result, &error),
                 qPrintable(error));
        // The PDF stands in the same folder as the document and shares its name apart from the
        // extension.
        QCOMPARE(result.pdfPath, dir.filePath("57100000040417-05-03-2024-14-07-09.pdf"));
        QVERIFY(QFileInfo(result.pdfPath).size() > 0);
        const QString text = pdftotext(result.pdfPath);
        QVERIFY2(text.contains("40417"), qPrintable(text.left(2000)));
        QVERIFY(text.contains("57100000040417"));
        QVERIFY(text.contains("05.03.2024 14:07:09"));
    }

    // A cancel ends LibreOffice at the next poll, with the office process its starter began.
    void cancelConversion()
    {
        if (CheckProtocol::officeProgram().isEmpty())
            QSKIP("LibreOffice is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The path lies in a fresh temporary directory and so is unique, which lets the search
        // below tell this conversion's processes from any other office that is running.
        const QString docx = dir.filePath("cancelled.docx");
        QFile f(docx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(templateBytes());
        f.close();
        // The processes working on this document: their command lines name it.
        const auto running = [&docx](const QByteArray& program) {
            // This needs the /proc file system of Linux. Entries that are not processes, and
            // processes that have ended since the listing, have no cmdline to open and are passed
            // over.
            const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& pid : pids) {
                QFile cmd("/proc/" + pid + "/cmdline");
                if (!cmd.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = cmd.readAll();
                // Both the document and the program must appear in the command line. The last
                // check of the test passes no program name, so there any process that names the
                // document counts.
                if (line.contains(QFile::encodeName(docx)) && line.contains(program))
                    return true;
            }
            return false;
        };
        // Cancelled once the office itself runs (not only its starter), or after 30 s of polls.
        int polls = 0;
        bool officeSeen = false;
        QElapsedTimer timer;
        timer.start();
        QString error;
        const auto pdf = CheckProtocol::convertToPdf(
            docx, dir.path(),
            [&] {
                ++polls;
                // Once the office has been seen the flag stays set, and /proc is no longer
                // searched.
                officeSeen = officeSeen || running("soffice.bin");
                // Returning true asks for the cancel. The limit on polls keeps the test from
                // waiting for an office that does not appear.
                return officeSeen || polls >= 300;
            },
            &error);
        QVERIFY(!pdf);
        QVERIFY2(error.contains("прервана"), qPrintable(error));
        // Tells the two ways out of the callback apart: giving up after 300 polls fails here,
        // because then the ending of the office itself was not tested.
        QVERIFY(officeSeen);
        QVERIFY(timer.elapsed() < 120000); // well below the conversion's own time-out
        // Ended processes may take a moment to vanish from /proc, so the search is repeated for up
        // to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!running(QByteArray()), 10000);
        QVERIFY(!QFileInfo::exists(dir.filePath("cancelled.pdf")));
    }
};

// The tests need no windows, so a core application is enough and they run without a display. The
// .moc file has to be included below because a class with Q_OBJECT is defined in this source file
// itself.
QTEST_GUILESS_MAIN(TestCheckProtocol)
#include "tst_checkprotocol.moc"
