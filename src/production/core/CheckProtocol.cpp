/*
 * Fills the tables of a DOCX template with the results of a device check and saves the protocol,
 * converts it to PDF or prints it. The template's zip is unpacked into parts in memory, the main
 * part is parsed into a DOM, its table cells are edited, and the DOM is serialized back among the
 * otherwise unchanged parts. PDF and printing are left to a headless LibreOffice process that
 * works on a finished file, so a DOCX must be on disk before either. Failures come back as an
 * empty optional or false, with a text for the user in the error string; no state is kept between
 * calls.
 */
#include "CheckProtocol.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <unistd.h>
#endif

namespace CheckProtocol {

namespace {

// Bounds on what is read: a protocol template is a few tens of kilobytes.
constexpr qint64 kMaxPackageBytes = 64 * 1024 * 1024;  // all parts together, uncompressed
// Checked on the unpacked bytes before parsing, since a DOM takes far more memory than its text.
constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024; // the main part, parsed into a DOM
constexpr int kMaxParts = 4096;
constexpr int kMaxXmlDepth = 256;
constexpr int kMaxXmlNodes = 2'000'000;
constexpr int kMaxTableRows = 100'000;
// Applies to each LibreOffice run by itself, so several printed copies may take several times as
// long.
constexpr int kOfficeTimeOutMs = 180'000;
// Also the longest a cancel normally goes unnoticed while LibreOffice works.
constexpr int kPollMs = 100;

const QString kDocumentPart = QStringLiteral("word/document.xml");
// Matched against the values of the root's xmlns attributes, which is how the prefix of the
// element names is found.
const QString kMainNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Whole mebibytes for error texts, rounded down: 67108864 bytes give "64".
QString mib(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

// ---------------------------------------------------------------------------------------------------------
// The package: the zip's entries in their order, each with what is needed to write it back the same.

struct Part
{
    QString name;
    QByteArray data;
    QDateTime time;
    bool stored = false; // kept uncompressed in the zip
};

// Unpacks every entry into memory in the zip's order. One bad entry fails the whole package, so a
// caller gets all the parts or none.
std::optional<QList<Part>> readPackage(const QByteArray& docx, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QString damaged =
        QCoreApplication::translate("CheckProtocol", "Файл не является документом DOCX: архив ZIP повреждён");

    // The zip reads through this buffer, so the buffer is declared first and destroyed last.
    QBuffer buffer;
    buffer.setData(docx);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return fail(QCoreApplication::translate("CheckProtocol",
                                                "Файл не является документом DOCX: это не архив ZIP"));
    // QuaZip reports an error here as a negative count, which the test below treats like an empty
    // archive.
    const int count = zip.getEntriesCount();
    if (count < 1)
        return fail(
            QCoreApplication::translate("CheckProtocol", "Файл не является документом DOCX: архив ZIP пуст"));
    if (count > kMaxParts)
        return fail(
            QCoreApplication::translate("CheckProtocol", "В документе DOCX больше %1 частей").arg(kMaxParts));

    QList<Part> parts;
    QSet<QString> names;
    qint64 total = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return fail(damaged);
        // openDocument() finds the main part by name, so two parts of one name would leave it
        // unclear which is edited.
        if (names.contains(info.name))
            return fail(QCoreApplication::translate("CheckProtocol", "В документе DOCX часть %1 повторяется")
                            .arg(info.name));
        names.insert(info.name);
        // The sizes the zip announces are checked first; the reading below does not trust them either.
        const qint64 room = kMaxPackageBytes - total;
        // The total never passes the limit, because each part is held to the room left; room is
        // therefore not negative and the cast to unsigned keeps its value.
        if (info.uncompressedSize > quint64(room))
            return fail(QCoreApplication::translate("CheckProtocol", "Документ DOCX больше %1 МиБ")
                            .arg(mib(kMaxPackageBytes)));

        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly))
            return fail(damaged);
        Part part;
        part.name = info.name;
        part.time = info.dateTime;
        // Method 0 in a zip means stored without compression; writePackage() keeps it that way.
        part.stored = info.method == 0;
        // The announced size was held to the room left just above, so this cannot ask for more
        // than the package limit.
        part.data.reserve(qsizetype(info.uncompressedSize));
        char chunk[64 * 1024];
        for (;;) {
            const qint64 n = entry.read(chunk, sizeof chunk);
            if (n < 0) {
                entry.close();
                return fail(damaged);
            }
            if (n == 0)
                break;
            // Counts the bytes really unpacked, so an entry that yields more than it announced
            // still stops at the limit.
            if (part.data.size() + n > room) {
                entry.close();
                return fail(QCoreApplication::translate("CheckProtocol", "Документ DOCX больше %1 МиБ")
                                .arg(mib(kMaxPackageBytes)));
            }
            part.data.append(chunk, qsizetype(n));
        }
        entry.close();
        // Closing a fully read entry compares its checksum, so damaged data shows up only now,
        // after close().
        if (entry.getZipError() != UNZ_OK)
            return fail(damaged);
        total += part.data.size();
        parts.append(std::move(part));
    }
    // goToNextFile() returns false both at the end of the list and on an error; only the zip's
    // error code tells a complete list from a broken one.
    if (zip.getZipError() != UNZ_OK || parts.isEmpty())
        return fail(damaged);
    return parts;
}

// Builds the archive in memory, in the order of the list. Nothing reaches the disk here, so a
// failure leaves no partial file.
std::optional<QByteArray> writePackage(const QList<Part>& parts, QString* error)
{
    QBuffer buffer;
    QuaZip zip(&buffer);
    // Entry names are stored as UTF-8, so part names outside ASCII survive.
    zip.setUtf8Enabled(true);
    const auto fail = [error]() {
        if (error)
            *error = QCoreApplication::translate("CheckProtocol", "Не удалось собрать документ DOCX");
        return std::nullopt;
    };
    if (!zip.open(QuaZip::mdCreate))
        return fail();
    for (const Part& part : parts) {
        QuaZipNewInfo info(part.name);
        // Without a valid time the entry keeps the current time QuaZipNewInfo gives it.
        if (part.time.isValid())
            info.dateTime = part.time;
        QuaZipFile entry(&zip);
        // Method 0 stores the data as it is; a part that was compressed in any way is written with
        // deflate.
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, part.stored ? 0 : Z_DEFLATED))
            return fail();
        if (entry.write(part.data) != part.data.size()) {
            entry.close();
            return fail();
        }
        entry.close();
        if (entry.getZipError() != ZIP_OK)
            return fail();
    }
    // Closing writes the zip's central directory. The buffer is not a readable archive before
    // that, so the error check and the return must follow it.
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        return fail();
    return buffer.data();
}

// ---------------------------------------------------------------------------------------------------------
// The main part as a DOM. QDomDocument's own parser drops text nodes of blanks only, which in a
// document are real text (a blank between two runs), so the tree is built here from the stream reader,
// keeping every node, refusing a DTD and bounding the depth and the number of nodes.

std::optional<QDomDocument> parseXml(const QByteArray& bytes, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = QCoreApplication::translate("CheckProtocol",
                                                 "Часть %1 документа DOCX не читается как XML: %2")
                         .arg(kDocumentPart, text);
        return std::nullopt;
    };
    // Turns the flat stream of tokens into a tree by moving `current` down at each start tag and
    // up at each end tag.
    QXmlStreamReader reader(bytes);
    // With namespace processing off, names keep their prefixes and the xmlns declarations arrive
    // as ordinary attributes. Both are written back as they came, and mainNames() needs those
    // attributes to find the prefix.
    reader.setNamespaceProcessing(false);
    QDomDocument doc;
    // The element being read; null at the document's level (a default QDomDocument has no node to copy).
    QDomNode current;
    // Before the root is opened `current` is null, and after it is closed it is the document node;
    // in both cases the node belongs to the document itself.
    const auto append = [&](const QDomNode& node) {
        if (current.isNull() || current.isDocument())
            doc.appendChild(node);
        else
            current.appendChild(node);
    };
    int depth = 0;
    int nodes = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // End tags count as well as start tags, so an element with one text inside uses three of
        // the allowed nodes.
        if (token != QXmlStreamReader::NoToken && token != QXmlStreamReader::Invalid &&
            ++nodes > kMaxXmlNodes)
            return fail(QCoreApplication::translate("CheckProtocol", "больше %1 узлов").arg(kMaxXmlNodes));
        switch (token) {
        case QXmlStreamReader::StartDocument:
            // A DOM has no node for the XML declaration, so it is rebuilt as a processing
            // instruction named xml. A part without a declaration gets none.
            if (!reader.documentVersion().isEmpty()) {
                QString data = QStringLiteral("version=\"%1\"").arg(reader.documentVersion().toString());
                if (!reader.documentEncoding().isEmpty())
                    data += QStringLiteral(" encoding=\"%1\"").arg(reader.documentEncoding().toString());
                if (reader.isStandaloneDocument())
                    data += QStringLiteral(" standalone=\"yes\"");
                doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"), data));
            }
            break;
        case QXmlStreamReader::DTD:
            return fail(QCoreApplication::translate("CheckProtocol", "объявление DTD недопустимо"));
        case QXmlStreamReader::StartElement: {
            // The root is at depth 1; an element at depth 257 is refused. The bound also limits
            // how deep collect() can recurse.
            if (++depth > kMaxXmlDepth)
                return fail(
                    QCoreApplication::translate("CheckProtocol", "вложенность больше %1").arg(kMaxXmlDepth));
            QDomElement element = doc.createElement(reader.qualifiedName().toString());
            for (const QXmlStreamAttribute& a : reader.attributes())
                element.setAttribute(a.qualifiedName().toString(), a.value().toString());
            append(element);
            // What follows goes inside this element until its end tag.
            current = element;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // The parent of the root is the document, so a comment after the root is appended at
            // document level.
            current = current.parentNode();
            break;
        case QXmlStreamReader::Characters:
            // Blanks between the prolog, the root and what follows it belong to no element.
            if (current.isElement()) {
                // CDATA stays CDATA, so it is serialized in the same form.
                const QString text = reader.text().toString();
                append(reader.isCDATA() ? QDomNode(doc.createCDATASection(text))
                                        : QDomNode(doc.createTextNode(text)));
            }
            break;
        case QXmlStreamReader::Comment:
            append(doc.createComment(reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            append(doc.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                   reader.processingInstructionData().toString()));
            break;
        case QXmlStreamReader::EntityReference:
            return fail(QCoreApplication::translate("CheckProtocol", "неизвестная ссылка на сущность &%1;")
                            .arg(reader.name().toString()));
        default:
            break;
        }
    }
    // The loop also ends when the reader meets an error, with a tree built only in part, so this
    // check must come before the document is returned.
    if (reader.hasError())
        return fail(QCoreApplication::translate("CheckProtocol", "%1 (строка %2, столбец %3)")
                        .arg(reader.errorString())
                        .arg(reader.lineNumber())
                        .arg(reader.columnNumber()));
    if (doc.documentElement().isNull())
        return fail(QCoreApplication::translate("CheckProtocol", "нет корневого элемента"));
    return doc;
}

// The element names of the main namespace with the prefix the document binds it to ("w:" as Word writes).
struct Names
{
    // Includes the colon, or is empty when the main namespace is the default one.
    QString prefix;
    // With the prefix "w:" the call n("tbl") gives "w:tbl".
    QString operator()(const char* local) const { return prefix + QLatin1String(local); }
};

// Only the root's declarations are looked at. The namespace is matched by its value, so a template
// that binds it to another prefix works as well.
std::optional<Names> mainNames(const QDomElement& root)
{
    const QDomNamedNodeMap attributes = root.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        if (a.value() != kMainNamespace)
            continue;
        if (a.name() == QLatin1String("xmlns"))
            return Names{QString()};
        // "xmlns:" has six characters, so "xmlns:w" leaves "w", to which the colon is added.
        if (a.name().startsWith(QLatin1String("xmlns:")))
            return Names{a.name().mid(6) + QLatin1Char(':')};
    }
    return std::nullopt;
}

// The block-level children named `name` of a container, looking through content controls and custom XML
// as Word does: the tables of the body, the rows of a table, the cells of a row.
void collect(const QDomElement& parent, const QString& name, const Names& n, QList<QDomElement>* out)
{
    // An element that matches is not entered, so a table nested in a cell of another table is not
    // collected and does not shift the numbering. Matches are appended in document order.
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == name)
            out->append(e);
        else if (tag == n("sdt"))
            collect(e.firstChildElement(n("sdtContent")), name, n, out);
        else if (tag == n("customXml"))
            collect(e, name, n, out);
    }
}

// A null parent or one without matches gives an empty list.
QList<QDomElement> children(const QDomElement& parent, const QString& name, const Names& n)
{
    QList<QDomElement> out;
    if (!parent.isNull())
        collect(parent, name, n, &out);
    return out;
}

// The text of a cell: its paragraphs joined by line breaks, tabs and breaks as characters.
QString cellText(const QDomElement& cell, const Names& n)
{
    const QString p = n("p"), t = n("t"), tab = n("tab"), br = n("br"), cr = n("cr");
    QString text;
    bool firstParagraph = true;
    // Walks the cell's nodes depth first in document order without recursion: down to the first
    // child if there is one, otherwise on to the next sibling, climbing as far as needed to find
    // one.
    QDomNode node = cell.firstChild();
    while (!node.isNull()) {
        bool descend = true;
        if (node.isElement()) {
            const QString tag = node.toElement().tagName();
            if (tag == p) {
                // The break goes before every paragraph but the first, so paragraphs "a" and "b"
                // give "a\nb" with no break at the end.
                if (!firstParagraph)
                    text += QLatin1Char('\n');
                firstParagraph = false;
            } else if (tag == t) {
                text += node.toElement().text();
                // The element's whole text has just been taken, so its child text nodes need no
                // visit.
                descend = false;
            } else if (tag == tab) {
                text += QLatin1Char('\t');
            } else if (tag == br || tag == cr) {
                text += QLatin1Char('\n');
            }
        }
        if (descend && node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        // The climb stops at the cell itself; going on from there would run into the text of the
        // next cell.
        while (!node.isNull() && node != cell && node.nextSibling().isNull())
            node = node.parentNode();
        if (node.isNull() || node == cell)
            break;
        node = node.nextSibling();
    }
    return text;
}

// Characters XML 1.0 cannot hold are left out of what is written.
QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // A valid surrogate pair is one character beyond the 16-bit range and is kept whole; the
        // index moves past its second half.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) {
            // Half of a pair standing alone, or one of the two noncharacters, would make the part
            // unreadable as XML.
            continue;
        } else if (u >= 0x20 || u == u'\t' || u == u'\n') {
            // Below 0x20 only tab and line feed pass. A carriage return is dropped, so "\r\n"
            // reaches the cell as a single line break.
            out += c;
        }
    }
    return out;
}

// Replaces a cell's text as Word's Range.Text does: the first paragraph stays with its properties, the
// text takes the properties of the cell's first run, everything else in the cell goes.
void setCellText(QDomElement cell, const QString& text, const Names& n)
{
    QDomDocument doc = cell.ownerDocument();
    QDomElement paragraph = cell.firstChildElement(n("p"));
    // Searches all descendants, so the first run is found even when it is nested, for example in a
    // hyperlink.
    const QDomNodeList runs = cell.elementsByTagName(n("r"));
    const QDomElement runProperties =
        runs.isEmpty() ? QDomElement() : runs.at(0).toElement().firstChildElement(n("rPr"));
    // Cloned before the cell is emptied, because the run that holds these properties may be
    // removed below.
    const QDomNode keptRunProperties = runProperties.isNull() ? QDomNode() : runProperties.cloneNode(true);
    if (paragraph.isNull())
        paragraph = doc.createElement(n("p"));

    // The next sibling is fetched before the removal, since a removed node no longer has one. Only
    // the cell's properties, with its width and merging, stay.
    for (QDomNode child = cell.firstChild(); !child.isNull();) {
        const QDomNode next = child.nextSibling();
        if (!(child.isElement() && child.toElement().tagName() == n("tcPr")))
            cell.removeChild(child);
        child = next;
    }
    // The paragraph was taken out with the rest, but the handle still holds it; it now returns as
    // the cell's only paragraph.
    cell.appendChild(paragraph);
    for (QDomNode child = paragraph.firstChild(); !child.isNull();) {
        const QDomNode next = child.nextSibling();
        if (!(child.isElement() && child.toElement().tagName() == n("pPr")))
            paragraph.removeChild(child);
        child = next;
    }

    const QString safe = xmlSafe(text);
    // An empty text still leaves the paragraph in place, because WordprocessingML requires a cell
    // to contain one.
    if (safe.isEmpty())
        return;
    QDomElement run = doc.createElement(n("r"));
    // The properties must be the first child of a run, so they go in before any text.
    if (!keptRunProperties.isNull())
        run.appendChild(keptRunProperties);
    QString piece;
    // Closes the text gathered so far into one text element. An empty piece adds nothing, so a
    // leading tab or two breaks in a row leave no empty elements.
    const auto flush = [&]() {
        if (piece.isEmpty())
            return;
        QDomElement t = doc.createElement(n("t"));
        // Without this attribute Word drops the blanks at the start and the end of the text.
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.appendChild(doc.createTextNode(piece));
        run.appendChild(t);
        piece.clear();
    };
    // Tabs and line breaks are elements of their own in a run: "a\tb" becomes a text element, a
    // tab element and another text element.
    for (const QChar c : safe) {
        if (c == u'\t' || c == u'\n') {
            flush();
            run.appendChild(doc.createElement(c == u'\t' ? n("tab") : n("br")));
        } else {
            piece += c;
        }
    }
    flush();
    paragraph.appendChild(run);
}

// Joins a cell to the one above it, or with `restart` begins such a group, through the cell's vertical
// merge property, put where the schema's order wants it.
void setVerticalMerge(QDomElement cell, bool restart, const Names& n)
{
    QDomDocument doc = cell.ownerDocument();
    QDomElement properties = cell.firstChildElement(n("tcPr"));
    if (properties.isNull()) {
        properties = doc.createElement(n("tcPr"));
        // With a null reference node QDom inserts at the front, where the schema wants the cell's
        // properties.
        cell.insertBefore(properties, QDomNode());
    }
    // The template's cell may already carry a merge mark, and a copied row brings it along; a
    // second one beside it would be invalid.
    const QDomElement old = properties.firstChildElement(n("vMerge"));
    if (!old.isNull())
        properties.removeChild(old);
    QDomElement merge = doc.createElement(n("vMerge"));
    // A vMerge element without a value means that the cell continues the one above.
    if (restart)
        merge.setAttribute(n("val"), QStringLiteral("restart"));
    // Ends as the last of the listed elements that is present, since they are tried in schema
    // order: with tcW and gridSpan there, the merge goes after gridSpan.
    QDomElement before;
    for (const char* name : {"tcW", "gridSpan", "hMerge"}) {
        const QDomElement e = properties.firstChildElement(n(name));
        if (!e.isNull())
            before = e;
    }
    if (before.isNull())
        properties.insertBefore(merge, QDomNode());
    else
        properties.insertAfter(merge, before);
}

// The document's tables as Word numbers them, with the rows a table is given when it has too few: copies
// of its last row as the template has it.
class Tables
{
public:
    Tables(const QDomElement& body, const Names& n) : m_n(n)
    {
        // The elements are handles to nodes of the document's own tree, so edits made through them
        // appear when that tree is serialized.
        m_tables = children(body, n("tbl"), n);
        for (const QDomElement& table : m_tables) {
            const QList<QDomElement> rows = children(table, n("tr"), n);
            // Cloned here, before anything is written, so that an added row does not carry over
            // the texts and merges of earlier results. A table without rows gets a null entry to
            // keep the two lists in step.
            m_lastRows.append(rows.isEmpty() ? QDomElement() : rows.last().cloneNode(true).toElement());
        }
    }

    qsizetype count() const { return m_tables.size(); }

    // Cell (row, column) of table `table`, all from 1; rows are added as needed.
    std::optional<QDomElement> cell(int table, int row, int column, QString* error)
    {
        // The error pointer is used unchecked here, so callers must pass a real string, as fill()
        // does.
        const auto fail = [&](const QString& text) {
            *error = text;
            return std::nullopt;
        };
        if (table < 1 || table > m_tables.size())
            return fail(
                QCoreApplication::translate("CheckProtocol", "В протоколе нет таблицы %1").arg(table));
        QDomElement tbl = m_tables.at(table - 1);
        // Collected anew on each call, so rows added by earlier calls are counted.
        QList<QDomElement> rows = children(tbl, m_n("tr"), m_n);
        if (rows.isEmpty())
            return fail(
                QCoreApplication::translate("CheckProtocol", "В таблице %1 протокола нет строк").arg(table));
        // Tested before the loop below, which would otherwise add rows without a bound.
        if (row > kMaxTableRows)
            return fail(QCoreApplication::translate("CheckProtocol", "В таблице %1 протокола больше %2 строк")
                            .arg(table)
                            .arg(kMaxTableRows));
        // A table with 4 rows asked for row 6 gets two copies. Each goes after the current last
        // row within that row's own parent, which may be a content control and not the table.
        while (rows.size() < row) {
            // A node can stand in only one place, so every added row needs a fresh clone of the
            // saved one.
            const QDomElement copy = m_lastRows.at(table - 1).cloneNode(true).toElement();
            rows.last().parentNode().insertAfter(copy, rows.last());
            rows.append(copy);
        }
        if (row < 1)
            return fail(QCoreApplication::translate("CheckProtocol", "В таблице %1 протокола нет строки %2")
                            .arg(table)
                            .arg(row));
        // Columns count the cells present in the row, not grid columns: a cell that spans two grid
        // columns is still one cell.
        const QList<QDomElement> cells = children(rows.at(row - 1), m_n("tc"), m_n);
        if (column < 1 || column > cells.size())
            return fail(QCoreApplication::translate("CheckProtocol",
                                                    "В таблице %1 протокола в строке %2 нет ячейки %3")
                            .arg(table)
                            .arg(row)
                            .arg(column));
        return cells.at(column - 1);
    }

    bool write(int table, int row, int column, const QString& text, QString* error)
    {
        // A false return may still leave rows added by cell(); fill() gives up the whole document
        // in that case.
        const std::optional<QDomElement> c = cell(table, row, column, error);
        if (!c)
            return false;
        setCellText(*c, text, m_n);
        return true;
    }

    // The group columns (channel, range): the text on the group's first row, the rows below joined to it.
    bool writeGroup(int table, int row, int column, const QString& text, bool first, QString* error)
    {
        const std::optional<QDomElement> c = cell(table, row, column, error);
        if (!c)
            return false;
        // Cells below the first in a group are emptied as well, so no text of the template stays
        // hidden in the merged area.
        setCellText(*c, first ? text : QString(), m_n);
        // The merge mark lives in the cell's properties, which setCellText() leaves in place.
        setVerticalMerge(*c, first, m_n);
        return true;
    }

private:
    Names m_n;
    QList<QDomElement> m_tables;
    // Runs parallel to m_tables: entry i belongs to table i.
    QList<QDomElement> m_lastRows;
};

struct Document
{
    // Keeps every part, the untouched ones too, so the package can be written back complete.
    QList<Part> parts;
    qsizetype index = -1; // of the main part
    // Parsed from the main part's bytes. Edits live only here until fill() serializes the tree
    // back into that part.
    QDomDocument dom;
    QDomElement body;
    Names names;
};

// Shared by filling and reading: unpacks the package, finds the main part, parses it and locates
// the body. A returned document has a valid part index and a body that is not null.
std::optional<Document> openDocument(const QByteArray& docx, QString* error)
{
    std::optional<QList<Part>> parts = readPackage(docx, error);
    if (!parts)
        return std::nullopt;
    Document d;
    d.parts = std::move(*parts);
    // Names are unique after readPackage(), so at most one part matches.
    for (qsizetype i = 0; i < d.parts.size(); ++i) {
        if (d.parts.at(i).name == kDocumentPart)
            d.index = i;
    }
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (d.index < 0)
        return fail(QCoreApplication::translate("CheckProtocol", "В документе DOCX нет основной части %1")
                        .arg(kDocumentPart));
    const QByteArray& xml = d.parts.at(d.index).data;
    if (xml.size() > kMaxDocumentBytes)
        return fail(QCoreApplication::translate("CheckProtocol", "Часть %1 документа DOCX больше %2 МиБ")
                        .arg(kDocumentPart, mib(kMaxDocumentBytes)));
    std::optional<QDomDocument> dom = parseXml(xml, error);
    if (!dom)
        return std::nullopt;
    d.dom = *dom;
    const std::optional<Names> names = mainNames(d.dom.documentElement());
    // The prefix was found from the namespace, so this accepts a document root under any prefix
    // but refuses other kinds of parts.
    if (!names || d.dom.documentElement().tagName() != (*names)("document"))
        return fail(QCoreApplication::translate("CheckProtocol",
                                                "Часть %1 не является документом Word (WordprocessingML)")
                        .arg(kDocumentPart));
    d.names = *names;
    d.body = d.dom.documentElement().firstChildElement(d.names("body"));
    if (d.body.isNull())
        return fail(
            QCoreApplication::translate("CheckProtocol", "В части %1 документа DOCX нет тела документа")
                .arg(kDocumentPart));
    return d;
}

// Where the check rows go: the first data row and the columns written, by table number.
struct TableLayout
{
    // Used to number the points from 1; the row written to comes from the counter in fill().
    int firstRow;
    int resultColumn; // the first result column; the ones before it describe the point
};

std::optional<TableLayout> layoutOf(int table)
{
    switch (table) {
    case 2:
    case 3:
        // Columns 5 and 6 hold the lower and upper limits, 7 to 10 the four results and 11 the
        // mark.
        return TableLayout{4, 7};
    case 4:
        // Both limits share column 5; the single result is in column 6 and the mark in 7.
        return TableLayout{4, 6};
    case 5:
        // The lower limit is part of the value in column 4, so the result is in column 5 and the
        // mark in 6. The data begin one row higher than in the other tables.
        return TableLayout{3, 5};
    default:
        // Table 1 holds the device's data, not check rows, and higher numbers have no known
        // columns; fill() writes nothing for either.
        return std::nullopt;
    }
}

// The highest table number that is written to; a template with more tables is accepted and the
// extra ones stay as they are.
const int kProtocolTables = 5;

} // namespace

// The number is padded with zeros on the left to 11 characters: "123" gives "57100000000123". A
// longer number is not cut.
QString productIdentifier(const QString& serialNumber)
{
    return QStringLiteral("571") + serialNumber.rightJustified(11, QLatin1Char('0'));
}

QString fileName(const QString& mask, const QDateTime& at)
{
    QString safe;
    for (const QChar c : mask) {
        // Control characters and those Windows forbids in file names become underscores, so
        // "A/B:1" gives "A_B_1". The path separators are among them, so the mask cannot lead into
        // another folder.
        const bool bad = c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c);
        safe += bad ? QLatin1Char('_') : c;
    }
    return safe + at.toString(QStringLiteral("-dd-MM-yyyy-hh-mm-ss")) + QStringLiteral(".docx");
}

std::optional<QByteArray> fill(const QByteArray& templateDocx, const TCheckProtocolInput& input,
                               QString* error)
{
    // A local string, so the helpers always have somewhere to write even when the caller passes no
    // error pointer.
    QString reason;
    std::optional<Document> doc = openDocument(templateDocx, &reason);
    const auto fail = [&]() {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!doc)
        return fail();
    // Shares its nodes with doc->dom, which is how the writes below reach the serialized document.
    Tables tables(doc->body, doc->names);
    // Checked before any writing, so a wrong template is reported as a whole and not by the first
    // table number that fails.
    if (tables.count() < kProtocolTables) {
        reason =
            QCoreApplication::translate("CheckProtocol", "В шаблоне протокола %1 табл., а нужно не меньше %2")
                .arg(tables.count())
                .arg(kProtocolTables);
        return fail();
    }

    const QDateTime at = input.printedAt.isValid() ? input.printedAt : QDateTime::currentDateTime();
    // The second row of table 1 holds the serial number, the product identifier and the time, in
    // that order.
    if (!tables.write(1, 2, 1, input.serialNumber, &reason) ||
        !tables.write(1, 2, 2, productIdentifier(input.serialNumber), &reason) ||
        !tables.write(1, 2, 3, at.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), &reason))
        return fail();

    int tableNumber = 0;
    // The row in the current table that the next point goes to, counted from 1; the first three
    // rows are headings.
    int counter = 4;
    bool anyTaken = false;
    // The channel and range of the previous row written into the current table.
    std::optional<QString> groupChannel, groupRange;

    for (const Model_DADO::TDotsClass& source : input.rows) {
        // Rows left out here do not advance the counter, so the printed numbering has no gaps.
        if ((source.isHZ() && !input.checkHZ) || (source.isR() && !input.checkOM))
            continue;
        const std::optional<TableLayout> layout = layoutOf(source.FTableNumber);
        // A change of table number starts again at the first data row, so all rows of one table
        // must stand together in the input. anyTaken makes the first row taken count as a change
        // whatever its number is.
        if (!anyTaken || source.FTableNumber != tableNumber) {
            tableNumber = source.FTableNumber;
            counter = 4;
            groupChannel.reset();
            groupRange.reset();
        }
        anyTaken = true;
        if (!layout) {
            ++counter;
            continue;
        }

        // Working on a copy keeps the caller's input as it was, whatever the calls below change in
        // the row.
        Model_DADO::TDotsClass row = source;
        const QString mark = row.GetResultCompare(false);
        // Table 5 has one heading row less: the counter's first value, 4, means row 3 there.
        const int r = tableNumber == 5 ? counter - 1 : counter;
        const int t = tableNumber;

        // The point's description; the channel and range once for each group of rows.
        const bool newChannel = groupChannel != row.FChName;
        // A new channel also begins a new range, even under the same range name, so that a merged
        // range cell never crosses a channel border. After a reset both optionals are empty and
        // differ from any name, so the first row of a table begins both groups.
        const bool newRange = newChannel || groupRange != row.FChRange;
        groupChannel = row.FChName;
        groupRange = row.FChRange;
        QString value = row.GetValue();
        // This table has no column for limits, so the lower one joins the value: value 5 with
        // limit 3 reads "5 (≥ 3)".
        if (t == 5)
            value =
                value.trimmed() + QStringLiteral(" (%1 %2)").arg(QChar(0x2265)).arg(row.FDotMin.trimmed());
        // The point number counts from the first data row: row 4 of table 2 and row 3 of table 5
        // are both number 1.
        if (!tables.write(t, r, 1, QString::number(r - layout->firstRow + 1), &reason) ||
            !tables.writeGroup(t, r, 2, row.FChName, newChannel, &reason) ||
            !tables.writeGroup(t, r, 3, row.FChRange, newRange, &reason) ||
            !tables.write(t, r, 4, value, &reason))
            return fail();
        if (t == 2 || t == 3) {
            if (!tables.write(t, r, 5, row.FDotMin.trimmed(), &reason) ||
                !tables.write(t, r, 6, row.FDotMax.trimmed(), &reason))
                return fail();
        } else if (t == 4) {
            // The document's own words: the protocol is Russian whatever the interface's language.
            const QString limits =
                QStringLiteral("от %1 до %2").arg(row.FDotMin.trimmed(), row.FDotMax.trimmed());
            if (!tables.write(t, r, 5, limits, &reason))
                return fail();
        }

        // The results and, for a plain failure only, the mark.
        int c = layout->resultColumn;
        // The column advances with each write, and the || chain runs strictly left to right, so c
        // ends on the column of the mark: 11 for tables 2 and 3, 7 for table 4 and 6 for table 5.
        if (t == 2 || t == 3) {
            if (!tables.write(t, r, c++, row.GetResultMin(), &reason) ||
                !tables.write(t, r, c++, row.GetResultMax(), &reason) ||
                !tables.write(t, r, c++, row.GetMID(), &reason) ||
                !tables.write(t, r, c++, row.GetDeviation(), &reason))
                return fail();
        } else {
            if (!tables.write(t, r, c++, row.GetResultMaxMin(), &reason))
                return fail();
        }
        // When the mark is not written, its cell keeps what the template or the copied row holds.
        if (!row.GetRangeColorBool() && !tables.write(t, r, c, mark, &reason))
            return fail();

        ++counter;
    }

    // The list is copied, but the parts' bytes are shared, so only the main part's data is
    // replaced.
    QList<Part> parts = doc->parts;
    // An indent of -1 adds no line breaks or blanks between elements; added ones would change the
    // text nodes that parseXml() took care to keep.
    parts[doc->index].data = doc->dom.toByteArray(-1);
    std::optional<QByteArray> out = writePackage(parts, &reason);
    if (!out)
        return fail();
    return out;
}

// Reads back what fill() writes: tables, rows and cells in the order and with the numbering used
// there, though counted from 0. Merging is not resolved, so the joined cells of a group come back
// as empty strings, and rows may differ in length.
std::optional<QList<QList<QStringList>>> readTables(const QByteArray& docx, QString* error)
{
    std::optional<Document> doc = openDocument(docx, error);
    if (!doc)
        return std::nullopt;
    const Names& n = doc->names;
    QList<QList<QStringList>> out;
    for (const QDomElement& table : children(doc->body, n("tbl"), n)) {
        QList<QStringList> rows;
        for (const QDomElement& row : children(table, n("tr"), n)) {
            QStringList cells;
            for (const QDomElement& cell : children(row, n("tc"), n))
                cells.append(cellText(cell, n));
            rows.append(cells);
        }
        out.append(rows);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// LibreOffice

QString officeProgram()
{
    // A site may name its own LibreOffice; a name that does not run means none is installed.
    if (qEnvironmentVariableIsSet("ZORIVURID_OFFICE")) {
        const QString program = qEnvironmentVariable("ZORIVURID_OFFICE");
        const QFileInfo info(program);
        // The absolute path makes the result independent of later changes of the working folder.
        return !program.isEmpty() && info.isFile() && info.isExecutable() ? info.absoluteFilePath()
                                                                          : QString();
    }
    for (const char* name : {"soffice", "libreoffice"}) {
        // The search path comes before the fixed places below, so an installation the user has put
        // there wins.
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    QStringList candidates;
#ifdef Q_OS_WIN
    // A 32-bit process sees the 32-bit folder under ProgramFiles; ProgramW6432 names the 64-bit
    // one in that case. Variables that are not set are skipped.
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        const QString base = qEnvironmentVariable(var);
        if (!base.isEmpty())
            candidates << base + QStringLiteral("/LibreOffice/program/soffice.exe");
    }
#elif defined(Q_OS_MACOS)
    candidates << QStringLiteral("/Applications/LibreOffice.app/Contents/MacOS/soffice");
#else
    candidates << QStringLiteral("/usr/lib/libreoffice/program/soffice")
               << QStringLiteral("/usr/local/lib/libreoffice/program/soffice");
    const QDir opt(QStringLiteral("/opt"));
    // Packages under /opt carry the version in the folder name; the reversed name order tries the
    // last name first.
    for (const QString& dir :
         opt.entryList({QStringLiteral("libreoffice*")}, QDir::Dirs, QDir::Name | QDir::Reversed))
        candidates << opt.filePath(dir + QStringLiteral("/program/soffice"));
#endif
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    // An empty string means that no office was found; runOffice() turns it into the message for
    // the user.
    return QString();
}

QString officeMissingText()
{
    return QCoreApplication::translate("CheckProtocol",
                                       "Не удалось найти LibreOffice: печать и PDF недоступны.\r\n"
                                       "Установите LibreOffice или сохраните протокол в DOCX.");
}

namespace {

// Runs LibreOffice headless with a profile folder of its own (so that parallel runs and an office the
// user has open do not meet), polling `cancelled`; the whole process group is ended on a cancel or when
// it takes too long.
bool runOffice(const QStringList& arguments, const std::function<bool()>& cancelled, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString program = officeProgram();
    if (program.isEmpty())
        return fail(officeMissingText());
    // Removed with its contents when this object is destroyed. It is declared before the process,
    // so the process object goes first and the folder is not deleted under it.
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/zorivurid-office-XXXXXX"));
    if (!profile.isValid())
        return fail(QCoreApplication::translate("CheckProtocol",
                                                "Не удалось создать временную папку для LibreOffice: %1")
                        .arg(profile.errorString()));

    QProcess process;
    process.setProgram(program);
    // LibreOffice expects the profile as a file URL, so the path is encoded; a blank or a Cyrillic
    // letter in the temporary path would otherwise break the argument.
    process.setArguments(QStringList{QStringLiteral("-env:UserInstallation=") +
                                         QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded),
                                     QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                     QStringLiteral("--nologo"), QStringLiteral("--nodefault")} +
                         arguments);
    // Error output joins the normal output, so the failure text below can quote either.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // An empty input keeps the program from waiting for something to be typed.
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    // soffice starts soffice.bin as a child: a group of their own lets a cancel end both.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    const auto stop = [&process]() {
#ifdef Q_OS_UNIX
        // A negative number addresses the whole group. The test is needed because 0 would address
        // this application's own group.
        if (process.processId() > 0)
            ::kill(-pid_t(process.processId()), SIGKILL);
#endif
        // Ends the process itself where there are no process groups; the wait then collects it so
        // that the object is not destroyed with a running child.
        process.kill();
        process.waitForFinished(5000);
    };
    process.start();
    if (!process.waitForStarted(30000))
        return fail(QCoreApplication::translate("CheckProtocol", "Не удалось запустить LibreOffice (%1): %2")
                        .arg(program, process.errorString()));
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray output;
    // Each wait lasts at most kPollMs, so cancel and time limit are tested about ten times a
    // second.
    while (!process.waitForFinished(kPollMs)) {
        // Only the tail of each round's output is kept, because only the end is ever shown.
        output += process.readAll().right(4096);
        // An empty function means that the run cannot be cancelled.
        if (cancelled && cancelled()) {
            stop();
            return fail(QCoreApplication::translate("CheckProtocol", "Работа LibreOffice прервана"));
        }
        if (elapsed.elapsed() > kOfficeTimeOutMs) {
            stop();
            return fail(QCoreApplication::translate("CheckProtocol", "LibreOffice не завершил работу за %1 с")
                            .arg(kOfficeTimeOutMs / 1000));
        }
        // waitForFinished() also returns false for a process that has already ended; without this
        // test the loop would go on until the time limit.
        if (process.state() == QProcess::NotRunning)
            break;
    }
    output += process.readAll();
    // A crash can leave an exit code of 0, so the way of ending is tested along with the code.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // At most the last 1000 bytes go into the message, and nothing is added when the program
        // said nothing.
        const QString said = QString::fromLocal8Bit(output.right(1000)).trimmed();
        return fail(
            QCoreApplication::translate("CheckProtocol", "LibreOffice завершился с ошибкой (код %1)%2")
                .arg(process.exitCode())
                .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
    }
    return true;
}

} // namespace

std::optional<QString> convertToPdf(const QString& docx, const QString& outFolder,
                                    const std::function<bool()>& cancelled, QString* error)
{
    const QFileInfo source(docx);
    if (!source.isFile()) {
        if (error)
            *error = QCoreApplication::translate("CheckProtocol", "Файл протокола не найден: %1").arg(docx);
        return std::nullopt;
    }
    const QDir folder(outFolder);
    // Creates missing parent folders too.
    if (!folder.exists() && !QDir().mkpath(outFolder)) {
        if (error)
            *error =
                QCoreApplication::translate("CheckProtocol", "Не удалось создать папку %1").arg(outFolder);
        return std::nullopt;
    }
    // LibreOffice names its output after the source with only the last suffix replaced, so
    // "a.b.docx" becomes "a.b.pdf". The name built here must agree, or the check after the run
    // would not find the file.
    const QString pdf = folder.absoluteFilePath(source.completeBaseName() + QStringLiteral(".pdf"));
    // An older PDF of the same name must not pass for the new one.
    if (QFileInfo::exists(pdf) && !QFile::remove(pdf)) {
        if (error)
            *error = QCoreApplication::translate("CheckProtocol", "Не удалось заменить файл %1").arg(pdf);
        return std::nullopt;
    }
    if (!runOffice({QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                    folder.absolutePath(), source.absoluteFilePath()},
                   cancelled, error))
        return std::nullopt;
    // An exit code of 0 does not prove that a file was written. Any earlier PDF has been removed
    // above, so a file found here comes from this run.
    if (!QFileInfo(pdf).isFile()) {
        if (error)
            *error = QCoreApplication::translate("CheckProtocol", "LibreOffice не создал файл %1").arg(pdf);
        return std::nullopt;
    }
    return pdf;
}

bool print(const QString& docx, int copies, const QString& printer, const std::function<bool()>& cancelled,
           QString* error)
{
    if (!QFileInfo(docx).isFile()) {
        if (error)
            *error = QCoreApplication::translate("CheckProtocol", "Файл протокола не найден: %1").arg(docx);
        return false;
    }
    QStringList arguments;
    // The option -p prints on the default printer, --pt on the one named in the next argument.
    if (printer.isEmpty())
        arguments << QStringLiteral("-p");
    else
        arguments << QStringLiteral("--pt") << printer;
    arguments << QFileInfo(docx).absoluteFilePath();
    // Each copy is a LibreOffice run of its own, and a count of 0 or less still prints one. A
    // failure or cancel stops the series, but copies already sent to the printer stay printed.
    for (int i = 0; i < std::max(1, copies); ++i) {
        if (!runOffice(arguments, cancelled, error))
            return false;
    }
    return true;
}

// Goes through the whole job in order: read the template, fill it, save the DOCX, make the PDF,
// print. The document is built completely in memory first, so a bad template or bad data leaves no
// file behind.
bool run(const TCheckProtocolOptions& options, const TCheckProtocolInput& input,
         const std::function<void(const QString&)>& log, const std::function<bool()>& cancelled,
         TResult* result, QString* error)
{
    // The callers mark their texts with QT_TRANSLATE_NOOP, which only registers them for
    // translation; the lookup happens here, in the language current at that moment.
    const auto say = [&log](const char* text) {
        if (log)
            log(QCoreApplication::translate("CheckProtocol", text));
    };
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const auto stopped = [&cancelled]() {
        return cancelled && cancelled();
    };
    // Collects the paths of the files made so far. It reaches the caller on success and when the
    // PDF or the printing itself fails, so that a DOCX already saved is still reported.
    TResult done;

    say(QT_TRANSLATE_NOOP("CheckProtocol", "Выполняется формирование отчета..."));
    QFile file(options.TemplatesPath);
    if (!file.exists())
        return fail(QCoreApplication::translate("CheckProtocol", "Не найден шаблон протокола: %1")
                        .arg(options.TemplatesPath));
    if (file.size() > kMaxPackageBytes)
        return fail(QCoreApplication::translate("CheckProtocol", "Шаблон протокола %1 больше %2 МиБ")
                        .arg(options.TemplatesPath, mib(kMaxPackageBytes)));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QCoreApplication::translate("CheckProtocol", "Не удалось открыть шаблон протокола %1: %2")
                        .arg(options.TemplatesPath, file.errorString()));
    // The read is capped as well, so a file that grows after the size check cannot be loaded
    // without limit.
    const QByteArray templateBytes = file.read(kMaxPackageBytes + 1);
    file.close();

    say(QT_TRANSLATE_NOOP("CheckProtocol", "Выполняется заполнение таблиц данными..."));
    QString reason;
    // The reason is kept apart from the caller's error so that the template's path can be put in
    // front of it.
    const std::optional<QByteArray> filled = fill(templateBytes, input, &reason);
    if (!filled)
        return fail(QCoreApplication::translate("CheckProtocol", "Шаблон протокола %1: %2")
                        .arg(options.TemplatesPath, reason));
    if (stopped())
        return fail(QCoreApplication::translate("CheckProtocol", "Формирование протокола прервано"));

    // A valid printedAt makes the time in the document and the one in the file name agree; without
    // it, fill() and this line each read the clock.
    const QDateTime at = input.printedAt.isValid() ? input.printedAt : QDateTime::currentDateTime();
    const QString name = fileName(productIdentifier(input.serialNumber), at);
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed save
    // leaves an existing file of that name untouched.
    const auto save = [&](const QString& path) {
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(*filled) != filled->size() || !out.commit())
            return fail(QCoreApplication::translate("CheckProtocol", "Не удалось сохранить протокол %1: %2")
                            .arg(path, out.errorString()));
        return true;
    };

    if (options.save) {
        say(QT_TRANSLATE_NOOP("CheckProtocol", "Выполняется сохранение..."));
        // An empty path is refused explicitly, since QDir would take it for the current folder.
        if (options.SavePath.isEmpty() || !QDir().mkpath(options.SavePath))
            return fail(
                QCoreApplication::translate("CheckProtocol", "Не удалось создать папку для протоколов: %1")
                    .arg(options.SavePath));
        const QString path = QDir(options.SavePath).absoluteFilePath(name);
        if (!save(path))
            return false;
        done.docxPath = path;
        // The PDF is made from the saved DOCX, so this option has an effect only together with
        // saving.
        if (options.pdf) {
            say(QT_TRANSLATE_NOOP("CheckProtocol", "Выполняется сохранение в PDF..."));
            const std::optional<QString> pdf = convertToPdf(path, options.SavePath, cancelled, &reason);
            if (!pdf) {
                // The DOCX is on disk although the PDF failed, so its path is handed over before
                // the failure is returned. Printing is not attempted after this.
                if (result)
                    *result = done;
                return fail(reason);
            }
            done.pdfPath = *pdf;
        }
    }

    if (options.print) {
        say(QT_TRANSLATE_NOOP("CheckProtocol", "Выполняется печать..."));
        if (stopped())
            return fail(QCoreApplication::translate("CheckProtocol", "Формирование протокола прервано"));
        // Must live until print() returns, because LibreOffice reads the file from this folder; it
        // is deleted when the block is left.
        QTemporaryDir temporary;
        // A protocol saved above is printed from its own file; otherwise the same bytes go to the
        // temporary folder under the same name.
        QString path = done.docxPath;
        if (path.isEmpty()) {
            if (!temporary.isValid())
                return fail(
                    QCoreApplication::translate("CheckProtocol", "Не удалось создать временную папку: %1")
                        .arg(temporary.errorString()));
            path = temporary.filePath(name);
            if (!save(path))
                return false;
        }
        if (!print(path, std::max(1, options.CountPrint), options.printer, cancelled, &reason)) {
            // The files saved before the printing remain valid and are reported with the failure.
            if (result)
                *result = done;
            return fail(reason);
        }
    }
    if (result)
        *result = done;
    return true;
}

} // namespace CheckProtocol
