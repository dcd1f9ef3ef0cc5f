// The settings files in the classic INI form: files as the Windows profile functions write them read
// through TIniSettings, files written compared byte for byte, awkward values that must come back.
#include "IniFile.h"
#include "SettingsStorage.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. The byte
// comparisons below expect content, so a missing file fails them too.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opened without the Text flag, so the CR, LF and BOM bytes a test prepares reach the disk
// unchanged. Existing content is truncated, and a short write counts as failure.
bool writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file by hand, as the old program left it. @TITLE@ is the Cyrillic value, @EOL@ the line end.
const QByteArray kClassic = "; written by hand@EOL@"
                            "# a comment too@EOL@"
                            "Stray=before any section@EOL@"
                            "[SQL Server]@EOL@"
                            "Source=SRV\\SQLEXPRESS@EOL@"
                            "Password=12;34@EOL@"
                            "  Catalog =  check_leg  @EOL@"
                            "User=\"  spaced  \"@EOL@"
                            "Quoted='it''s'@EOL@"
                            "Lone=\"@EOL@"
                            "Mixed=\"a'@EOL@"
                            "List=one,two@EOL@"
                            "Percent=%20@EOL@"
                            "Title=@TITLE@@EOL@"
                            "a line without equals@EOL@"
                            "Source=the second one@EOL@"
                            ";Catalog=commented@EOL@"
                            "[Option]@EOL@"
                            "PathDLL=C:\\Drivers\\new@EOL@"
                            "[sql server]@EOL@"
                            "SOURCE=third@EOL@"
                            "Extra=from the repeated section@EOL@";

// "Калибровка ДАДО" in windows-1251.
const QByteArray kTitle1251 = "\xCA\xE0\xEB\xE8\xE1\xF0\xEE\xE2\xEA\xE0 \xC4\xC0\xC4\xCE";
// The same text as kTitle1251, as Unicode. A file in either encoding has to read back as this one
// value.
const QString kTitle = QStringLiteral("Калибровка ДАДО");

// Fills the template on a local copy, since replace() changes the array in place and kClassic is
// shared by the tests. The title goes in as raw bytes, so the caller picks the encoding as well as
// the line end.
QByteArray classic(const QByteArray& title, const QByteArray& eol)
{
    QByteArray bytes = kClassic;
    return bytes.replace("@TITLE@", title).replace("@EOL@", eol);
}

// Flattens a parsed map to "section/key=value" items joined by '|', so that one string holds a
// whole expected result. The map is sorted by key, so the items come in key order and not in file
// order.
QString entries(const QSettings::SettingsMap& map)
{
    QStringList lines;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        lines << it.key() + u'=' + it.value().toString();
    return lines.join(u'|');
}

} // namespace

// Apart from parseEdges, which hands bytes straight to IniFile::parse, the tests work on real
// files in a scratch folder. They either write raw bytes and read them through TIniSettings, or
// write through TIniSettings or QSettings and compare the raw bytes on disk. Where a written value
// is read back to check the file itself, the reader gets a freshCopy.
class TestIniFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Numbers the copies so that no name is used twice within a folder. It is not reset between
    // tests and need not be, as only uniqueness counts.
    int m_copies = 0;

    QString path(const QString& name) const { return m_dir->filePath(name); }

    // QSettings keeps a file it has read or written in a cache by name: a copy under a new name is read
    // from its bytes.
    QString freshCopy(const QString& file)
    {
        // The counter is raised first, so the first copy is copy1.ini. QFile::copy does not
        // overwrite an existing target, and a failed copy returns an empty path, which makes the
        // reads after it miss their values.
        const QString copy = path(QStringLiteral("copy%1.ini").arg(++m_copies));
        return QFile::copy(file, copy) ? copy : QString();
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before every test function and every data row. Replacing the pointer
        // destroys the previous folder with its files, so no row sees what another one left.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // One file content in four byte forms. The expected values do not vary by row, so neither the
    // encoding nor the line ends may show in what is read.
    void classicFileReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("windows-1251, CR LF") << classic(kTitle1251, "\r\n");
        QTest::newRow("UTF-8, LF") << classic(kTitle.toUtf8(), "\n");
        QTest::newRow("UTF-8 with BOM, CR LF") << "\xEF\xBB\xBF" + classic(kTitle.toUtf8(), "\r\n");
        QByteArray mixed = classic(kTitle.toUtf8(), "\n");
        // Starting from LF line ends, the Password line gets CR LF, and a lone CR is put before
        // User. That CR follows the LF of the Catalog line, so it ends an empty line, and User
        // must still be found under its plain name.
        mixed.replace("Password=12;34\n", "Password=12;34\r\n").replace("User=", "\rUser=");
        QTest::newRow("UTF-8, LF, CR LF and CR mixed") << mixed;
    }

    void classicFileReads()
    {
        QFETCH(QByteArray, bytes);
        const QString file = path(QStringLiteral("Options.ini"));
        QVERIFY(writeRaw(file, bytes));

        const TIniSettings sql(file, QStringLiteral("SQL Server"));
        // Source appears three times, and the first wins over "the second one" and over
        // SOURCE=third in the repeated section, while Extra from that section is merged in. Blanks
        // around key and value go, as in Catalog. One matching pair of quotes is removed, so User
        // keeps its inner blanks; a lone or mismatched quote stays. List remains one string and
        // %20 is not decoded, unlike in QSettings' own INI format.
        const std::pair<const char*, QString> expected[] = {
            {"Source", QStringLiteral("SRV\\SQLEXPRESS")},
            {"Password", QStringLiteral("12;34")},
            {"Catalog", QStringLiteral("check_leg")},
            {"User", QStringLiteral("  spaced  ")},
            {"Quoted", QStringLiteral("it''s")},
            {"Lone", QStringLiteral("\"")},
            {"Mixed", QStringLiteral("\"a'")},
            {"List", QStringLiteral("one,two")},
            {"Percent", QStringLiteral("%20")},
            {"Title", kTitle},
            {"Extra", QStringLiteral("from the repeated section")},
        };
        // The default "missing" equals none of the expected values, so a key that was not found
        // cannot pass as read.
        for (const auto& [key, value] : expected)
            QCOMPARE(sql.readString(QLatin1String(key), QStringLiteral("missing")), value);
        QVERIFY(!sql.contains(QStringLiteral("a line without equals")));
        QVERIFY(!sql.contains(QStringLiteral("Stray")));

        // Names without regard to letter case, as the profile functions find them.
        const TIniSettings lower(file, QStringLiteral("sql SERVER"));
        QCOMPARE(lower.readString(QStringLiteral("source")), QStringLiteral("SRV\\SQLEXPRESS"));
        QCOMPARE(lower.readString(QStringLiteral("TITLE")), kTitle);
        // The path contains a backslash followed by n. It must come back as these two characters,
        // not as an escape for a line break.
        QCOMPARE(TIniSettings(file, QStringLiteral("OPTION")).readString(QStringLiteral("pathdll")),
                 QStringLiteral("C:\\Drivers\\new"));
        // QSettings' own INI format files keys without a section under General. Here such a key is
        // dropped, so it must not turn up under that name either.
        QVERIFY(!TIniSettings(file, QStringLiteral("General")).contains(QStringLiteral("Stray")));
    }

    void parseEdges_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("entries");
        // The key a has no section to belong to and disappears; b is kept.
        QTest::newRow("keys before any section") << QByteArray("a=1\n[S]\nb=2") << "S/b=2";
        // A section without a name, or with '/' in it, is dropped together with its keys. Map keys
        // have the form section/key, so x/y/b could not be told apart from a key y/b in section x.
        QTest::newRow("empty section and one with '/'")
            << QByteArray("[]\na=1\n[x/y]\nb=2\n[S]\nc=3") << "S/c=3";
        QTest::newRow("'[' without ']' is a key") << QByteArray("[S]\n[x=1") << "S/[x=1";
        // The section name is trimmed to S, and whatever follows the closing bracket is ignored.
        QTest::newRow("text after the bracket") << QByteArray("[ S ] ; note\nk=v") << "S/k=v";
        QTest::newRow("the last ']' closes") << QByteArray("[a]b]\nk=v") << "a]b/k=v";
        // A line with nothing before '=' gives no entry, while a key with nothing after it is kept
        // with an empty value.
        QTest::newRow("empty key, empty value") << QByteArray("[S]\n=v\nk=") << "S/k=";
        // The line is split at its first '=', so the key is k and the value is "=a=b". The
        // expected text then shows two signs in a row: the separator and the value's own first
        // character.
        QTest::newRow("value with '='") << QByteArray("[S]\nk==a=b") << "S/k==a=b";
        // Removing one pair from ""x"" leaves "x" with its inner quotes, and '' becomes empty. The
        // entry j comes first because the map is sorted.
        QTest::newRow("one pair of quotes") << QByteArray("[S]\nk=\"\"x\"\"\nj=''") << "S/j=|S/k=\"x\"";
        // Repeats are matched without regard to case and the first one counts, for its value and
        // for its spelling: Key=1 beats KEY=2 and key=3. The section [s] adds Other to S.
        QTest::newRow("first of a repeated key and section")
            << QByteArray("[S]\nKey=1\nKEY=2\n[s]\nkey=3\nOther=4") << "S/Key=1|S/Other=4";
        QTest::newRow("CR line ends") << QByteArray("[S]\rk=v\r\rj=w") << "S/j=w|S/k=v";
        // CA opens a two-byte UTF-8 sequence, but E0 cannot continue it. The bytes are therefore
        // not valid UTF-8, and the text is read as windows-1251.
        QTest::newRow("not UTF-8: windows-1251") << QByteArray("[S]\nk=\xCA\xE0") << "S/k=Ка";
        // D0 is a UTF-8 lead byte with nothing after it. An incomplete sequence at the end of the
        // data must count as invalid too, or the fallback would not be taken.
        QTest::newRow("UTF-8 cut at the end: windows-1251") << QByteArray("[S]\nk=\xD0") << "S/k=Р";
        // With a BOM the encoding is settled, so the bad byte becomes the replacement character.
        // The windows-1251 fallback would have turned FF into a letter.
        QTest::newRow("BOM: UTF-8 even with a bad byte")
            << QByteArray("\xEF\xBB\xBF[S]\nk=a\xFF") << QStringLiteral("S/k=a\uFFFD");
    }

    void parseEdges()
    {
        QFETCH(QByteArray, bytes);
        // QTEST compares with the "entries" column of the current row; the call in front of it is
        // the helper function of the same name.
        QTEST(entries(IniFile::parse(bytes)), "entries");
    }

    void writtenFileIsClassic()
    {
        const QString file = path(QStringLiteral("Options.ini"));
        {
            // The block ends this object's life before the next one opens the same file for
            // another section. The second flush must then keep what the first one wrote.
            TIniSettings ini(file, QStringLiteral("SQL Server"));
            ini.writeString(QStringLiteral("Source"), QStringLiteral("SRV\\SQLEXPRESS"));
            ini.writeString(QStringLiteral("Password"), QStringLiteral("12;34"));
            ini.writeString(QStringLiteral("User"), QStringLiteral("  sa  "));
            ini.writeString(QStringLiteral("Name"), kTitle);
            ini.writeString(QStringLiteral("Quoted"), QStringLiteral("\"x\""));
            ini.writeString(QStringLiteral("List"), QStringLiteral("a,b"));
            ini.writeInteger(QStringLiteral("Port"), 1433);
            // Two conversions show in the file: the dot in the key becomes an underscore, and true
            // is written as TRUE.
            ini.writeBool(QStringLiteral("Trusted.On"), true);
            QVERIFY(ini.flush());
        }
        {
            TIniSettings ini(file, QStringLiteral("Option"));
            ini.writeString(QStringLiteral("PathDLL"), QStringLiteral("C:\\Drivers\\"));
            QVERIFY(ini.flush());
        }
        // Sections and keys come out sorted, so Option stands before SQL Server although it was
        // written later. One empty line separates the sections. User is wrapped in quotes to save
        // its blanks from trimming, and the quoted "x" gets a second pair because reading removes
        // one.
        QCOMPARE(fileBytes(file), QByteArray("[Option]\n"
                                             "PathDLL=C:\\Drivers\\\n"
                                             "\n"
                                             "[SQL Server]\n"
                                             "List=a,b\n"
                                             "Name=") +
                                      kTitle.toUtf8() +
                                      "\n"
                                      "Password=12;34\n"
                                      "Port=1433\n"
                                      "Quoted=\"\"x\"\"\n"
                                      "Source=SRV\\SQLEXPRESS\n"
                                      "Trusted_On=TRUE\n"
                                      "User=\"  sa  \"\n");
        const TIniSettings again(freshCopy(file), QStringLiteral("SQL Server"));
        QCOMPARE(again.readString(QStringLiteral("User")), QStringLiteral("  sa  "));
        QCOMPARE(again.readString(QStringLiteral("Quoted")), QStringLiteral("\"x\""));
        QCOMPARE(again.readString(QStringLiteral("List")), QStringLiteral("a,b"));
        QCOMPARE(again.readInteger(QStringLiteral("Port"), 0), 1433);
    }

    // A classic file written back: its values kept, one changed in the spelling the file has, the text
    // now UTF-8, comments and lines that are not values gone.
    void classicFileWrittenBack()
    {
        const QString file = path(QStringLiteral("Options.ini"));
        QVERIFY(writeRaw(file, classic(kTitle1251, "\r\n")));
        {
            // Opened in lower case on purpose: the written value has to replace Source in [SQL
            // Server] rather than start a second key or section beside it.
            TIniSettings ini(file, QStringLiteral("sql server"));
            ini.writeString(QStringLiteral("source"), QStringLiteral("NEW\\INST"));
            QVERIFY(ini.flush());
        }
        // The duplicates of Source are gone with the comments, and the CR LF line ends became LF.
        // The value of Quoted lost its single quotes on reading and is written without them, since
        // it''s has neither outer blanks nor an outer pair. User needs its quotes and gets them
        // again.
        QCOMPARE(fileBytes(file), QByteArray("[Option]\n"
                                             "PathDLL=C:\\Drivers\\new\n"
                                             "\n"
                                             "[SQL Server]\n"
                                             "Catalog=check_leg\n"
                                             "Extra=from the repeated section\n"
                                             "List=one,two\n"
                                             "Lone=\"\n"
                                             "Mixed=\"a'\n"
                                             "Password=12;34\n"
                                             "Percent=%20\n"
                                             "Quoted=it''s\n"
                                             "Source=NEW\\INST\n"
                                             "Title=") +
                                      kTitle.toUtf8() +
                                      "\n"
                                      "User=\"  spaced  \"\n");
    }

    // The rows trace when a value is wrapped in double quotes: when it begins or ends with a blank
    // or tab, or when it is itself enclosed in a matching pair of quotes. Reading would otherwise
    // trim the blanks or strip the pair. Other values are stored as they are.
    void awkwardValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("stored"); // the value as the file holds it
        QTest::newRow("leading blanks") << QStringLiteral("  x") << QByteArray("\"  x\"");
        QTest::newRow("trailing tab") << QStringLiteral("x\t") << QByteArray("\"x\t\"");
        QTest::newRow("only blanks") << QStringLiteral("   ") << QByteArray("\"   \"");
        QTest::newRow("in double quotes") << QStringLiteral("\"x\"") << QByteArray("\"\"x\"\"");
        // Single quotes count as a pair for the reader, so this value needs the outer double
        // quotes as well.
        QTest::newRow("in single quotes") << QStringLiteral("'x'") << QByteArray("\"'x'\"");
        // Stored bare, this value would lose its two quotes as a pair and read back as empty.
        // Wrapped, it is four quotes in the file, and two remain after reading.
        QTest::newRow("two quotes") << QStringLiteral("\"\"") << QByteArray("\"\"\"\"");
        // One character cannot be both ends of a pair, so the quote survives reading without being
        // wrapped.
        QTest::newRow("one quote") << QStringLiteral("\"") << QByteArray("\"");
        QTest::newRow("quote at one end") << QStringLiteral("'x") << QByteArray("'x");
        QTest::newRow("quotes inside") << QStringLiteral("a \"b\" c") << QByteArray("a \"b\" c");
        QTest::newRow("empty") << QString() << QByteArray();
        // The semicolon begins the value but not the line, which starts with K=, so the line is
        // not taken for a comment. The same holds for '#' and for the bracket further down.
        QTest::newRow("';' first") << QStringLiteral(";x") << QByteArray(";x");
        QTest::newRow("'#' first") << QStringLiteral("#x") << QByteArray("#x");
        QTest::newRow("'=' inside") << QStringLiteral("a=b") << QByteArray("a=b");
        QTest::newRow("backslashes") << QStringLiteral("\\\\srv\\share\\") << QByteArray("\\\\srv\\share\\");
        QTest::newRow("brackets") << QStringLiteral("[x]") << QByteArray("[x]");
        QTest::newRow("commas") << QStringLiteral("a, b,") << QByteArray("a, b,");
        QTest::newRow("percent") << QStringLiteral("%41%") << QByteArray("%41%");
        QTest::newRow("Cyrillic") << kTitle << kTitle.toUtf8();
    }

    void awkwardValuesRoundTrip()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, stored);
        const QString file = path(QStringLiteral("v.ini"));
        {
            TIniSettings ini(file, QStringLiteral("S"));
            ini.writeString(QStringLiteral("K"), value);
            QVERIFY(ini.flush());
        }
        // The exact bytes are checked besides the value. A writer and a reader that agreed on some
        // other form would pass the round trip alone.
        QCOMPARE(fileBytes(file), "[S]\nK=" + stored + '\n');
        QCOMPARE(TIniSettings(freshCopy(file), QStringLiteral("S")).readString(QStringLiteral("K")), value);
    }

    // A line break cannot be kept: the write is refused with a warning and the stored value stays.
    void lineBreakIsNotStored()
    {
        const QString file = path(QStringLiteral("FormObjectOptions.ini"));
        {
            TIniSettings ini(file, QStringLiteral("FormObjectOptions"));
            ini.writeString(QStringLiteral("Remark0"), QStringLiteral("before"));
            QVERIFY(ini.flush());
        }
        // LF, CR LF and a lone CR at the very end: each of them would end the line early when the
        // file is parsed.
        for (const QString& value :
             {QStringLiteral("a\nb"), QStringLiteral("a\r\nb"), QStringLiteral("a\r")}) {
            TIniSettings ini(file, QStringLiteral("FormObjectOptions"));
            // The expectation has to be registered before the write that triggers it. Qt Test also
            // fails the test if the warning does not come, so a silent refusal would be noticed.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("cannot keep a line break.*Remark0")));
            ini.writeString(QStringLiteral("Remark0"), value);
            QCOMPARE(ini.readString(QStringLiteral("Remark0")), QStringLiteral("before"));
            // A refused value is not a write error: flush still succeeds, with the earlier value
            // in place.
            QVERIFY(ini.flush());
        }
        QCOMPARE(fileBytes(file), QByteArray("[FormObjectOptions]\nRemark0=before\n"));
    }

    // Values set through QSettings itself: their text forms, and what the file cannot keep left out
    // with a warning naming it.
    void valueTypesThroughQSettings()
    {
        const QString file = path(QStringLiteral("FrameCom.ini"));
        {
            // Goes past TIniSettings on purpose, so that value types and key names of any kind
            // reach the format's own writer.
            QSettings ini(file, IniFile::format());
            ini.setValue(QStringLiteral("S/Bool"), false);
            ini.setValue(QStringLiteral("S/Int"), -42);
            ini.setValue(QStringLiteral("S/Real"), 2.5);
            ini.setValue(QStringLiteral("S/List"), QStringList{QStringLiteral("a"), QStringLiteral("b c")});
            // The length is passed explicitly, so the array is exactly the two bytes 01 and AB,
            // which the file shows as the hex text 01ab.
            ini.setValue(QStringLiteral("S/Bytes"), QByteArray("\x01\xAB", 2));
            ini.setValue(QStringLiteral("S/Date"), QDate(2024, 3, 1));
            ini.setValue(QStringLiteral("S/Invalid"), QVariant());
            ini.setValue(QStringLiteral("S/Multi"), QStringLiteral("a\nb"));
            ini.setValue(QStringLiteral("S/Point"), QPoint(1, 2));
            // This key and the next ones would change their meaning when read back. S/a=b would
            // split into key a, ;x would be a comment, and the blank before padded would be
            // trimmed.
            ini.setValue(QStringLiteral("S/a=b"), 1);
            ini.setValue(QStringLiteral("S/;x"), 1);
            ini.setValue(QStringLiteral("S/ padded"), 1);
            // Key and value together would give the line [k=v], which reads as a section header.
            ini.setValue(QStringLiteral("S/[k"), QStringLiteral("v]"));
            // Without a section the key would have to stand before the first header, where the
            // parser drops it.
            ini.setValue(QStringLiteral("Top"), 1);
            // The names go into a regular expression, hence the escaped bracket in the sixth one.
            const char* const refused[] = {"S/Multi",   "S/Point", "S/a=b", "S/;x",
                                           "S/ padded", "S/\\[k",  "Top"};
            for (const char* key : refused) {
                QTest::ignoreMessage(
                    QtWarningMsg,
                    QRegularExpression(QStringLiteral("cannot keep \"%1\"").arg(QLatin1String(key))));
            }
            // Writing happens here, so the warnings had to be announced before this call. Leaving
            // out seven values must not turn the status into an error.
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        QCOMPARE(fileBytes(file), QByteArray("[S]\n"
                                             "Bool=FALSE\n"
                                             "Bytes=01ab\n"
                                             "Date=2024-03-01\n"
                                             "Int=-42\n"
                                             "Invalid=\n"
                                             "List=a,b c\n"
                                             "Real=2.5\n"));
    }

    void bytesAsHex()
    {
        const QString file = path(QStringLiteral("b.ini"));
        // The bytes include a zero and FF, which plain text could not carry reliably, and 61 62,
        // which are printable but must be written as hex digits all the same.
        const QByteArray geometry = QByteArray::fromHex("00ff6162");
        {
            TIniSettings ini(file, QStringLiteral("S"));
            ini.writeBytes(QStringLiteral("Geometry"), geometry);
            QVERIFY(ini.flush());
        }
        QCOMPARE(fileBytes(file), QByteArray("[S]\nGeometry=00ff6162\n"));
        QCOMPARE(TIniSettings(freshCopy(file), QStringLiteral("S")).readBytes(QStringLiteral("Geometry")),
                 geometry);

        const QString raw = path(QStringLiteral("raw.ini"));
        // Upper has blanks around it and digits in both cases, and still reads. Bad holds a
        // character that is not a hex digit, and Odd has half a byte too much. Such a value is
        // rejected whole and gives an empty array, although QByteArray::fromHex by itself would
        // skip the g and accept three digits.
        QVERIFY(writeRaw(raw, "[S]\nUpper= 0A0b \nBad=0g\nOdd=abc\n"));
        const TIniSettings ini(raw, QStringLiteral("S"));
        QCOMPARE(ini.readBytes(QStringLiteral("Upper")), QByteArray("\x0A\x0B"));
        QCOMPARE(ini.readBytes(QStringLiteral("Bad")), QByteArray());
        QCOMPARE(ini.readBytes(QStringLiteral("Odd")), QByteArray());
        QCOMPARE(ini.readBytes(QStringLiteral("Missing")), QByteArray());
    }

    // The file is replaced by a new one (written aside, then renamed), never rewritten in place, and
    // nothing is left beside it.
    void fileIsReplacedAtomically()
    {
        const QString file = path(QStringLiteral("a.ini"));
        // Returns the file's inode number, or 0 when stat fails. Rewriting in place keeps the
        // number, while renaming another file over the name changes it.
        const auto inode = [&file] {
            struct stat st = {};
            return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        {
            TIniSettings ini(file, QStringLiteral("S"));
            ini.writeString(QStringLiteral("K"), QStringLiteral("1"));
            QVERIFY(ini.flush());
        }
        const ino_t first = inode();
        // Without this check and the one after the second write, a failed stat would give 0 and
        // could pass for a changed inode.
        QVERIFY(first != 0);
        {
            TIniSettings ini(file, QStringLiteral("S"));
            ini.writeString(QStringLiteral("K"), QStringLiteral("2"));
            QVERIFY(ini.flush());
        }
        QVERIFY(inode() != 0);
        QVERIFY(inode() != first);
        QCOMPARE(fileBytes(file), QByteArray("[S]\nK=2\n"));
        // Hidden files are listed too, so a leftover temporary or lock file with a leading dot
        // would be found.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("a.ini")});
    }

    // A file too large to read is neither read nor replaced, however often it is opened.
    void oversizedFileIsLeftAlone()
    {
        const QString file = path(QStringLiteral("big.ini"));
        // The 8 bytes at the front put the file just over the limit. They also form a valid entry,
        // so reading only the beginning would show up as the value v instead of the default.
        const QByteArray bytes = "[S]\nK=v\n" + QByteArray(IniFile::kMaxFileSize, 'x');
        QVERIFY(writeRaw(file, bytes));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("big.ini is larger than")));
        // The second round opens the same name again, when QSettings may already hold an empty
        // state for it. That state must not be taken for the file's content and written over it.
        for (int i = 0; i < 2; ++i) {
            TIniSettings ini(file, QStringLiteral("S"));
            QCOMPARE(ini.readString(QStringLiteral("K"), QStringLiteral("default")),
                     QStringLiteral("default"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be read.*K")));
            ini.writeString(QStringLiteral("K"), QStringLiteral("new"));
            // Unlike a refused line break, this is a real failure: flush returns false because the
            // file may not be replaced.
            QVERIFY(!ini.flush());
        }
        QVERIFY(fileBytes(file) == bytes);
    }
};

// Builds a main with QCoreApplication, so the test needs no display. The class with Q_OBJECT is
// defined in this source file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
