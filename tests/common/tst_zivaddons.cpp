/*
 * Runs Qt Test cases against the TRDX, TRDXGraphics and ZIVAddons helpers, and doubles as its own
 * helper process. main() looks at the environment first: with ZIV_CHILD set the executable becomes
 * a small lock client, otherwise it runs the test class. The lock tests start this same executable
 * again through QProcess and read the result from its exit code or its first output line. Expected
 * values come from literals or from small independent helpers, such as a bitwise CRC and libc time
 * formatting. Tests that change process-wide state, such as the default locale or TZ, rely on
 * cleanup() or a scope guard to put it back.
 */
#include "BuildStamp.h"
#include "Prompter.h"
#include "ZIVAddons.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <latch>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Child process modes, selected by the environment: ZIV_CHILD=check|hold, ZIV_LOCK=<name>.
int childMain(int argc, char** argv)
{
    // No application name is set here, so Qt derives it from the executable. It therefore differs
    // from the name main() sets in the test process, and the lock has to match across that
    // difference.
    QCoreApplication app(argc, argv);
    const QString mode = qEnvironmentVariable("ZIV_CHILD");
    const QString name = qEnvironmentVariable("ZIV_LOCK");
    // The exit code is the answer: 1 means another process holds the name, 0 means this child got
    // the lock itself and gives it up again by exiting.
    if (mode == QLatin1String("check"))
        return TRDX::isProgrammRunning(name, false) ? 1 : 0;
    // Takes the lock and keeps it until stdin closes. Exit code 2 tells a lock that was already
    // taken apart from a normal end.
    if (mode == QLatin1String("hold")) {
        if (TRDX::isProgrammRunning(name, false))
            return 2;
        // The parent waits for this line before it tests the lock, so it must come after the lock
        // is taken. stdout is a pipe here and fully buffered, so without the flush the text would
        // stay in the child.
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        char buffer[64];
        // Blocks while the parent keeps the pipe open. End of file (0) or an error (-1) ends the
        // loop, so the child also goes away when its parent dies.
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
        return 0;
    }
    // An unknown mode gets its own code, so a mistyped ZIV_CHILD value cannot pass for a lock
    // result.
    return 3;
}

// Formats an epoch second in the local zone through libc, giving the version tests an expected
// text that does not come from the code they check. The formats used here give at most 13
// characters, for example "700101.000000", so 64 bytes are enough.
QString libcTime(qint64 epoch, const char* format)
{
    const std::time_t t = std::time_t(epoch);
    std::tm local{};
    // localtime_r() is not required to re-read TZ, so a zone changed with qputenv() takes effect
    // through this call.
    tzset();
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return QString::fromLatin1(text);
}

// Bitwise CRC-32, independent of the table-driven one under test.
quint32 referenceCrc32(const QByteArray& data)
{
    // The register starts with all bits set and is inverted at the end, so empty input gives
    // ~0xFFFFFFFF = 0.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast matters where char is signed: byte 0xFF would otherwise widen to 0xFFFFFFFF and
        // flip all 32 bits instead of the low eight.
        crc ^= quint8(byte);
        // The mask replaces a branch: with the low bit 1, 0u - 1u is 0xFFFFFFFF and the polynomial
        // is applied; with it 0, the mask is 0 and only the shift remains.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// 'R', 'S', 'Z', ... from /proc/<pid>/stat; 0 when the process is gone.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or ')', so the search runs
    // from the end. In "123 (sleep) S 1" the last ')' is at index 10 and the state letter at 12.
    // Text too short for that yields 0, the same as a vanished process.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

// Replaces any existing content and reports whether all bytes were accepted; an empty array counts
// as success because 0 == 0. The file closes on return, so a reader opened afterwards sees the
// data.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A file that cannot be opened reads as empty. That lets the process tests poll for output that a
// child has not created yet.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process id and the time keep a lock left by an earlier run from matching, and the tag
// separates names within one run. The quotes, spaces and slash are deliberate parts of the name: a
// slash cannot appear in a file name, so the lock code has to cope with it.
QString uniqueLockName(const char* tag)
{
    return QStringLiteral("ZIV test «%1» %2/%3")
        .arg(QLatin1String(tag))
        .arg(QCoreApplication::applicationPid())
        .arg(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

// Qt Test calls the private slots in declaration order; a slot named like a test plus "_data"
// fills the table whose rows are then passed to that test one by one. Column types must match the
// types in QFETCH exactly. Q_OBJECT in a source file also needs the .moc include at the end.
class TestZIVAddons : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function and every data row, even a failed one, so a locale chosen by
    // one row does not leak into the next.
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    // ---- numbers

    void strToFloatSafeDef_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        // Must equal the default passed in strToFloatSafeDef(). No row has -777 as a real number,
        // so getting it back means the text was refused.
        const double def = -777.0;
        // The same twelve rows repeat for four locales, 48 in all, because the result must not
        // depend on the default locale: both "3,14" and "3.14" have to parse under each of them.
        for (const char* locale : {"C", "ru_RU", "de_DE", "en_US"}) {
            const QString l = QString::fromLatin1(locale);
            auto row = [&](const char* tag, const QString& text, double expected) {
                // The locale goes into the tag, which keeps the tags distinct across the outer
                // loop.
                QTest::addRow("%s %s", locale, tag) << l << text << expected;
            };
            row("comma", QStringLiteral("3,14"), 3.14);
            row("dot", QStringLiteral("3.14"), 3.14);
            row("spaces and sign", QStringLiteral("  -2,5 "), -2.5);
            row("integer", QStringLiteral("42"), 42.0);
            row("exponent", QStringLiteral("1,5e3"), 1500.0);
            row("empty", QString(), def);
            row("letters", QStringLiteral("abc"), def);
            row("trailing garbage", QStringLiteral("12V"), def);
            // Refused even under en_US, where the comma would be a valid group separator: one text
            // may hold a single separator, and it is taken as the decimal one.
            row("two separators", QStringLiteral("1,234.5"), def);
            // "inf" and "nan" are words that common number parsers accept; here they count as
            // invalid text, like "abc".
            row("infinity", QStringLiteral("inf"), def);
            row("not a number", QStringLiteral("nan"), def);
            // Far above the largest double (about 1.8e308), so the default is expected rather than
            // infinity.
            row("overflow", QStringLiteral("1e999"), def);
        }
    }
    void strToFloatSafeDef()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(double, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(TRDX::StrToFloatSafeDef(text, -777.0), expected);
    }

    void detectDecimal_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<QChar>("expected");
        QTest::newRow("ru dot") << "ru_RU" << QChar(u'.') << QChar(u',');
        QTest::newRow("ru comma") << "ru_RU" << QChar(u',') << QChar(u',');
        QTest::newRow("en comma") << "en_US" << QChar(u',') << QChar(u'.');
        QTest::newRow("en dot") << "en_US" << QChar(u'.') << QChar(u'.');
        // A key that is neither separator has to come back unchanged.
        QTest::newRow("other key") << "ru_RU" << QChar(u'7') << QChar(u'7');
    }
    void detectDecimal()
    {
        QFETCH(QString, locale);
        QFETCH(QChar, key);
        QFETCH(QChar, expected);
        QLocale::setDefault(QLocale(locale));
        // The key is passed by reference and rewritten in place, so the comparison below looks at
        // the same variable. Under ru_RU '.' becomes ',', and under en_US ',' becomes '.'.
        TRDX::DetectDecimal(key);
        QCOMPARE(key, expected);
    }

    void convertBytesToMeasure_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<bool>("rus");
        QTest::addColumn<QString>("expected");
        const quint64 max = std::numeric_limits<quint64>::max();
        QTest::newRow("zero") << "en_US" << quint64(0) << false << "0 Bytes";
        // A unit is left only when the value exceeds 1024, not when it reaches it: 1024 stays in
        // bytes, while 1025 / 1024 = 1.00098 is shown as "1 KB".
        QTest::newRow("1024 stays bytes, no grouping") << "en_US" << quint64(1024) << false << "1024 Bytes";
        QTest::newRow("1025 is 1 KB") << "en_US" << quint64(1025) << false << "1 KB";
        // The flag picks the unit names and the default locale picks the decimal separator. The
        // two are independent, hence Russian units with a dot here and English units with a comma
        // below.
        QTest::newRow("1536 RUS, dot") << "en_US" << quint64(1536) << true << "1.5 КБайт";
        QTest::newRow("1536 RUS, comma") << "ru_RU" << quint64(1536) << true << "1,5 КБайт";
        QTest::newRow("1536 ENG, comma") << "de_DE" << quint64(1536) << false << "1,5 KB";
        QTest::newRow("two decimals") << "en_US" << quint64(1280) << false << "1.25 KB";
        // 1152 / 1024 is exactly 1.125, a value binary floating point holds exactly. The expected
        // 1.13 therefore rules out rounding half to even, which would give 1.12.
        QTest::newRow("half rounds up") << "en_US" << quint64(1152) << false << "1.13 KB";
        // 1126 / 1024 = 1.0996 rounds to 1.10 and loses its trailing zero. In the next row 1029 /
        // 1024 = 1.0049 rounds to 1.00 and loses the separator too.
        QTest::newRow("rounds to one decimal") << "en_US" << quint64(1126) << false << "1.1 KB";
        QTest::newRow("rounds to whole") << "en_US" << quint64(1029) << false << "1 KB";
        QTest::newRow("1 MiB stays KB") << "en_US" << (quint64(1) << 20) << false << "1024 KB";
        QTest::newRow("just over 1 MiB") << "ru_RU" << (quint64(1) << 20) + 1 << true << "1 МБайт";
        QTest::newRow("GB") << "en_US" << quint64(5) * (quint64(1) << 30) << false << "5 GB";
        QTest::newRow("TB RUS") << "ru_RU" << quint64(3) * (quint64(1) << 40) << true << "3 ТБайт";
        // The strict "greater than" rule holds at the top as well: 2^60 is 1024 * 2^50, so it
        // stays in PB.
        QTest::newRow("2^60 is 1024 PB") << "en_US" << (quint64(1) << 60) << false << "1024 PB";
        // 2^64 - 1 divided by 2^60 is just under 16 and rounds to 16. No quint64 needs a unit
        // above this one.
        QTest::newRow("largest count, EB") << "en_US" << max << false << "16 EB";
        QTest::newRow("largest count, ЭБайт") << "ru_RU" << max << true << "16 ЭБайт";
    }
    void convertBytesToMeasure()
    {
        QFETCH(QString, locale);
        QFETCH(quint64, bytes);
        QFETCH(bool, rus);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(TRDX::ConvertBytesToMeasure(bytes, rus), expected);
    }

    // ---- CRC-32

    void fileCrc32()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString check = dir.filePath(QStringLiteral("check.txt"));
        QVERIFY(writeFile(check, "123456789"));
        // The standard check value of CRC-32 for the digits 1 to 9. It pins the polynomial, bit
        // order, start value and final inversion at once.
        QCOMPARE(TRDX::FileCRC32(check), 0xCBF43926u);

        const QString empty = dir.filePath(QStringLiteral("empty.bin"));
        QVERIFY(writeFile(empty, QByteArray()));
        QCOMPARE(TRDX::FileCRC32(empty), 0u);

        // A missing file, an empty name and a folder all give 0, the same as an empty file. A
        // caller cannot tell failure from empty content by the result alone.
        QCOMPARE(TRDX::FileCRC32(dir.filePath(QStringLiteral("missing.bin"))), 0u);
        QCOMPARE(TRDX::FileCRC32(QString()), 0u);
        QCOMPARE(TRDX::FileCRC32(dir.path()), 0u);

        // Several 32768-byte blocks and a partial one: the running value must carry across blocks.
        QByteArray big(3 * 32768 + 123, Qt::Uninitialized);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. Unsigned
        // arithmetic wraps modulo 2^32, and the top byte is used because the low bits of such a
        // generator repeat after short periods.
        quint32 seed = 12345;
        for (char& b : big) {
            seed = seed * 1103515245u + 12345u;
            b = char(seed >> 24);
        }
        const QString bigFile = dir.filePath(QStringLiteral("big.bin"));
        QVERIFY(writeFile(bigFile, big));
        // The size is 98427 bytes, three full blocks plus 123. A value restarted at each block, or
        // a last block read at full length, would differ from the one-pass reference.
        QCOMPARE(TRDX::FileCRC32(bigFile), referenceCrc32(big));
    }

    // ---- JSON check

    void validJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        auto row = [](const char* tag, const QString& text, bool valid) {
            QTest::newRow(tag) << text << valid;
        };
        // The outermost value must be an object or an array; the bare number, string and literal
        // rows below are refused although JSON itself allows them at the top level.
        row("empty object", QStringLiteral("{}"), true);
        row("empty array", QStringLiteral("[]"), true);
        row("surrounding white space", QStringLiteral(" \r\n\t{ \n } \t"), true);
        row("nested", QStringLiteral("{\"a\":[1,2,{\"b\":null}],\"c\":true,\"d\":false,\"e\":\"x\"}"), true);
        row("empty text", QString(), false);
        row("only spaces", QStringLiteral("   "), false);
        row("bare number", QStringLiteral("1"), false);
        row("bare string", QStringLiteral("\"abc\""), false);
        row("bare literal", QStringLiteral("true"), false);
        // One complete value must use up the whole text apart from white space, so a second
        // document or any trailing character makes it invalid.
        row("two documents", QStringLiteral("[1][2]"), false);
        row("trailing text", QStringLiteral("[1]x"), false);
        row("extra close", QStringLiteral("{}}"), false);
        row("unclosed", QStringLiteral("[[]"), false);
        // Counting open and closed brackets would accept this one; the checker has to remember
        // which kind was opened.
        row("mismatched close", QStringLiteral("[}"), false);
        row("trailing comma array", QStringLiteral("[1,]"), false);
        row("leading comma", QStringLiteral("[,1]"), false);
        row("trailing comma object", QStringLiteral("{\"a\":1,}"), false);
        row("key without value", QStringLiteral("{\"a\"}"), false);
        row("empty value", QStringLiteral("{\"a\":}"), false);
        row("unquoted key", QStringLiteral("{a:1}"), false);
        row("single quotes", QStringLiteral("{'a':1}"), false);
        row("number key", QStringLiteral("{1:1}"), false);
        row("missing comma", QStringLiteral("[1 2]"), false);
        // numbers
        row("zero", QStringLiteral("[0]"), true);
        row("minus zero", QStringLiteral("[-0]"), true);
        // A leading zero may be followed only by a dot, an exponent or the end of the number, so
        // "0" and "-0" pass while "01" and "-01" fail.
        row("leading zero", QStringLiteral("[01]"), false);
        row("minus leading zero", QStringLiteral("[-01]"), false);
        row("dot without digits", QStringLiteral("[1.]"), false);
        row("dot first", QStringLiteral("[.5]"), false);
        row("plus sign", QStringLiteral("[+1]"), false);
        row("lone minus", QStringLiteral("[-]"), false);
        row("exponent", QStringLiteral("[1e5]"), true);
        row("signed exponent", QStringLiteral("[1E+5,2e-3,-1.5e3]"), true);
        row("empty exponent", QStringLiteral("[1e]"), false);
        row("two dots", QStringLiteral("[1.2.3]"), false);
        row("hex", QStringLiteral("[0x10]"), false);
        row("NaN", QStringLiteral("[NaN]"), false);
        row("Infinity", QStringLiteral("[Infinity]"), false);
        // strings
        row("escaped quote", QStringLiteral("[\"a\\\"b\"]"), true);
        row("escaped backslash", QStringLiteral("[\"\\\\\"]"), true);
        row("escaped slash", QStringLiteral("[\"\\/\"]"), true);
        row("control escapes", QStringLiteral("[\"\\b\\f\\n\\r\\t\"]"), true);
        row("unicode escape", QStringLiteral("[\"\\u00e9\\u00C9\"]"), true);
        row("bad unicode escape", QStringLiteral("[\"\\u00G9\"]"), false);
        row("short unicode escape", QStringLiteral("[\"\\u12\"]"), false);
        // The C++ literal doubles the backslash, so the checker sees \x41 as four characters. That
        // is an escape in C++ but not in JSON.
        row("unknown escape", QStringLiteral("[\"\\x41\"]"), false);
        row("escaped apostrophe", QStringLiteral("[\"\\'\"]"), false);
        // Stricter than JSON, whose ban on raw control characters ends at U+001F: DEL (U+007F) is
        // refused as well.
        row("DEL in string", QStringLiteral("[\"a\x7F\"]"), false);
        row("raw tab in string", QStringLiteral("[\"a\tb\"]"), false);
        row("raw newline in string", QStringLiteral("[\"a\nb\"]"), false);
        // The NUL is joined in as a QChar and sits inside the counted text. It must be rejected as
        // a control character, not taken as the end of the input.
        row("NUL in string", QStringLiteral("[\"a") + QChar(u'\0') + QStringLiteral("\"]"), false);
        row("Cyrillic", QStringLiteral("{\"имя\":\"Зоривурид\"}"), true);
        row("unterminated string", QStringLiteral("[\"abc]"), false);
        // The checker sees ["abc\"] where the backslash turns the closing quote into content, so
        // the string runs to the end of the text.
        row("escape eats the quote", QStringLiteral("[\"abc\\\"]"), false);
        // literals
        row("literals", QStringLiteral("[true,false,null]"), true);
        row("capitalised literal", QStringLiteral("[True]"), false);
        row("short literal", QStringLiteral("[nul]"), false);
        row("literal with tail", QStringLiteral("[truex]"), false);
        // depth is bounded only by the text, never by the stack
        row("deep nesting", QString(200000, QChar(u'[')) + QString(200000, QChar(u']')), true);
        // With 200000 brackets open, one recursive call per level could exhaust the stack, so the
        // nesting has to be tracked on the heap or in a similar way. This row also reaches the end
        // of the text at full depth.
        row("deep unclosed", QString(200000, QChar(u'[')), false);
    }
    void validJson()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(TRDX::ValidJSON(text), valid);
    }

    // ---- colours

    void hexToColor_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        // Each pair of hex digits is one channel: 0d = 13, 47 = 71, a1 = 161.
        QTest::newRow("plain") << "0d47a1" << true << 13 << 71 << 161;
        QTest::newRow("hash, upper case") << "#0D47A1" << true << 13 << 71 << 161;
        QTest::newRow("dollar") << "$0d47a1" << true << 13 << 71 << 161;
        // The marks are removed wherever they stand, not just in front: "#$0d#47a1" becomes
        // "0d47a1".
        QTest::newRow("every # and $ removed") << "#$0d#47a1" << true << 13 << 71 << 161;
        // The first six digits decide; a trailing "ff" is not read as alpha.
        QTest::newRow("extra characters ignored") << "0d47a1ff" << true << 13 << 71 << 161;
        QTest::newRow("white") << "ffffff" << true << 255 << 255 << 255;
        // Black is a valid colour, so "invalid" has to be reported through isValid() and not
        // through zero channels.
        QTest::newRow("black") << "000000" << true << 0 << 0 << 0;
        QTest::newRow("too short") << "0d47" << false << 0 << 0 << 0;
        QTest::newRow("empty") << "" << false << 0 << 0 << 0;
        QTest::newRow("not hex") << "zz47a1" << false << 0 << 0 << 0;
        // General number parsers take a sign, a "0x" prefix or leading white space. Read pair by
        // pair, "-f" would become -15, so each character has to be checked as a hex digit.
        QTest::newRow("sign") << "-f47a1" << false << 0 << 0 << 0;
        QTest::newRow("0x prefix") << "0x47a1" << false << 0 << 0 << 0;
        QTest::newRow("space") << " d47a1" << false << 0 << 0 << 0;
    }
    void hexToColor()
    {
        QFETCH(QString, hex);
        QFETCH(bool, valid);
        const QColor c = TRDXGraphics::HexToColor(hex);
        QCOMPARE(c.isValid(), valid);
        // The channel columns of refused rows are fillers, so they are compared for valid colours
        // only.
        if (valid) {
            QFETCH(int, red);
            QFETCH(int, green);
            QFETCH(int, blue);
            QCOMPARE(c, QColor(red, green, blue));
        }
    }

    void colorToHexRoundTrip()
    {
        QCOMPARE(TRDXGraphics::ColorToHex(QColor(13, 71, 161)), QStringLiteral("0D47A1"));
        QCOMPARE(TRDXGraphics::ColorToHex(QColor(0, 0, 0)), QStringLiteral("000000"));
        // This colour is stored as hue, saturation and value, so the channels must come from a
        // conversion to RGB. The hex text is upper case and has no leading '#'.
        QCOMPARE(TRDXGraphics::ColorToHex(QColor::fromHsv(120, 255, 255)), QStringLiteral("00FF00"));
        // QColor equality also compares how the colour is stored. All three samples are RGB, as is
        // the parsed result; an HSV colour would come back unequal even with the same channels.
        for (const QColor& c : {QColor(1, 2, 3), QColor(255, 128, 0), QColor(0x12, 0xAB, 0xEF)})
            QCOMPARE(TRDXGraphics::HexToColor(TRDXGraphics::ColorToHex(c)), c);
    }

    // ---- version texts

    void versionTexts_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::newRow("UTC") << QByteArray("UTC0");
        // POSIX zone strings count hours west of Greenwich, so the sign is reversed: "XXX-5" is
        // five hours ahead of UTC and "YYY10" is ten hours behind. Neither has daylight saving
        // time.
        QTest::newRow("UTC+5") << QByteArray("XXX-5");
        QTest::newRow("UTC-10") << QByteArray("YYY10");
    }
    void versionTexts()
    {
        QFETCH(QByteArray, tz);
        const QByteArray oldTz = qgetenv("TZ");
        // qgetenv() returns an empty array both for an unset and for an empty variable, so whether
        // TZ existed is recorded separately.
        const bool hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", tz);
        // QCOMPARE leaves the function on failure. The guard runs on that path too, so later tests
        // do not inherit the zone of this row.
        auto restore = qScopeGuard([&] {
            if (hadTz)
                qputenv("TZ", oldTz);
            else
                qunsetenv("TZ");
            // Restoring the variable is not enough, since libc keeps the zone it parsed last.
            tzset();
        });
        // The tests expect the link time in local time. For epoch 0 the first format gives
        // 010170.000000 in UTC, 010170.050000 at UTC+5 and 311269.140000 at UTC-10, so the zone
        // can change the day and even the year.
        const qint64 linked = buildEpochSeconds();
        QCOMPARE(TRDX::GetAppVersion(false, QStringLiteral("Версия: ")),
                 QStringLiteral("Версия: ") + libcTime(linked, "%d%m%y.%H%M%S"));
        // With the flag set the result is the bare four-digit year and the prefix is dropped.
        QCOMPARE(TRDX::GetAppVersion(true, QStringLiteral("ignored")), libcTime(linked, "%Y"));
        QCOMPARE(ZIVAddons::GetAppVersion(false, QStringLiteral("ROZU ")),
                 QStringLiteral("ROZU v1.") + libcTime(linked, "%y%m%d.%H%M%S"));
        QCOMPARE(ZIVAddons::GetAppVersion(true, QStringLiteral("ROZU ")), libcTime(linked, "%Y"));
    }

    void buildYear_data()
    {
        // Taken from the binary itself, so the expected texts stay right in whatever year the test
        // is built.
        const int linkYear = libcTime(buildEpochSeconds(), "%Y").toInt();
        const QString span = QStringLiteral("2018 - %1").arg(linkYear);
        QTest::addColumn<int>("yearBuild");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A range appears only when the link year is later than the given one. A binary linked in
        // 2018 has to show the single year, not "2018 - 2018".
        QTest::newRow("linked later")
            << 2018 << "© %s DADO"
            << (linkYear > 2018 ? QStringLiteral("© %1 DADO").arg(span) : QStringLiteral("© 2018 DADO"));
        QTest::newRow("same year") << linkYear << "%s" << QString::number(linkYear);
        // With 9999 the link year lies before the given year; the given year alone is shown, never
        // a backwards range.
        QTest::newRow("linked earlier") << 9999 << "%s"
                                        << "9999";
        // The text follows printf rules: "%%" becomes a single percent sign and "%s" takes the
        // year.
        QTest::newRow("percent sign") << 9999 << "100%% %s"
                                      << "100% 9999";
        QTest::newRow("no placeholder") << 2018 << "DADO"
                                        << "DADO";
    }
    void buildYear()
    {
        QFETCH(int, yearBuild);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TRDX::GetAppBuildYear(yearBuild, text), expected);
    }

    void bitness()
    {
        // WordSize is the pointer width this binary was compiled for, not that of the machine.
        // Despite its name, the second function is true for 32-bit builds only.
        QCOMPARE(TRDX::AppX32_64(), QString::number(QSysInfo::WordSize));
        QCOMPARE(TRDX::isAppX32_64(), QSysInfo::WordSize == 32);
    }

    // ---- configuration folder

    void pathConfigInProgramFolder()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString program = root.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkdir(program));
        TRDX::ConfigFolders f;
        f.programFolder = program;
        // These two folders are named but not created, so any use of them as a fallback would show
        // up on disk.
        f.appDataFolder = root.filePath(QStringLiteral("appdata"));
        f.userConfigFolder = root.filePath(QStringLiteral("user"));
        f.applicationTitle = QStringLiteral("ROZU «Zorivurid» (64-bit)");

        // No Config folder: only one level is created, so the settings stay in the program's folder.
        QCOMPARE(TRDX::GetPathConfig(false, QStringLiteral("Config\\alice"), f), program + QLatin1Char('/'));
        // The refused two-level request must not leave its first level behind, or the same call
        // would give another result the next time.
        QVERIFY(!QFileInfo::exists(program + QStringLiteral("/Config")));

        // A single level is created.
        QCOMPARE(TRDX::GetPathConfig(false, QStringLiteral("Config"), f),
                 program + QStringLiteral("/Config/"));
        QVERIFY(QFileInfo(program + QStringLiteral("/Config")).isDir());

        // With Config present the per-user folder is created below it.
        QCOMPARE(TRDX::GetPathConfig(false, QStringLiteral("Config\\alice"), f),
                 program + QStringLiteral("/Config/alice/"));
        QVERIFY(QFileInfo(program + QStringLiteral("/Config/alice")).isDir());
        // Forward and backward slashes mean the same, and a trailing one is not doubled. The
        // folder already exists by now, which must count as success.
        QCOMPARE(TRDX::GetPathConfig(false, QStringLiteral("Config/alice/"), f),
                 program + QStringLiteral("/Config/alice/"));

        // An empty subfolder means the program's folder itself, still with a final slash so that a
        // file name can be appended directly.
        QCOMPARE(TRDX::GetPathConfig(false, QString(), f), program + QLatin1Char('/'));
        // While the program's folder is writable the per-user fallback must stay untouched.
        QVERIFY(!QFileInfo::exists(f.userConfigFolder));
    }

    void pathConfigInAppData()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString program = root.filePath(QStringLiteral("app"));
        const QString appData = root.filePath(QStringLiteral("appdata"));
        QVERIFY(QDir().mkdir(program));
        QVERIFY(QDir().mkdir(appData));
        TRDX::ConfigFolders f;
        f.programFolder = program;
        f.appDataFolder = appData;
        f.userConfigFolder = root.filePath(QStringLiteral("user"));
        f.applicationTitle = QStringLiteral("ROZU «Zorivurid» (64-bit)");

        // The first argument moves the base to the application data root, with a folder named
        // after the application title in between. Spaces, parentheses and non-ASCII quotes in the
        // title are kept.
        QCOMPARE(TRDX::GetPathConfig(true, QStringLiteral("Config"), f),
                 appData + QStringLiteral("/ROZU «Zorivurid» (64-bit)/Config/"));
        QVERIFY(QFileInfo(appData + QStringLiteral("/ROZU «Zorivurid» (64-bit)/Config")).isDir());

        // Nine characters that some file systems forbid each become one underscore: four between
        // the letters and five after the "e". Without that, the slash and the backslash would also
        // add folder levels.
        f.applicationTitle = QStringLiteral("a:b/c\\d|e?*\"<>");
        QCOMPARE(TRDX::GetPathConfig(true, QStringLiteral("Config"), f),
                 appData + QStringLiteral("/a_b_c_d_e_____/Config/"));

        // Two missing levels below a new application's folder: back to the program's folder.
        f.applicationTitle = QStringLiteral("Fresh");
        QCOMPARE(TRDX::GetPathConfig(true, QStringLiteral("Config/bob"), f), program + QLatin1Char('/'));
        // The application's folder is made before the subfolder is tried, so it remains even
        // though the call fell back to the program's folder.
        QVERIFY(QFileInfo(appData + QStringLiteral("/Fresh")).isDir());
        QVERIFY(!QFileInfo::exists(appData + QStringLiteral("/Fresh/Config")));

        // An application data root that cannot be created: the program's folder.
        f.appDataFolder = root.filePath(QStringLiteral("missing/deeper"));
        QCOMPARE(TRDX::GetPathConfig(true, QStringLiteral("Config"), f), program + QLatin1Char('/'));
    }

    void pathConfigFallsBackWhenProgramFolderUnwritable()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // A program folder below a plain file can neither exist nor be written, even for root.
        const QString blocker = root.filePath(QStringLiteral("blocker"));
        QVERIFY(writeFile(blocker, "x"));
        TRDX::ConfigFolders f;
        f.programFolder = blocker + QStringLiteral("/app");
        f.appDataFolder = root.filePath(QStringLiteral("appdata"));
        // Neither "user" nor "config" exists, and "Config/alice" adds two more levels. Unlike
        // below the program's folder, the whole chain has to be created here.
        f.userConfigFolder = root.filePath(QStringLiteral("user/config"));
        f.applicationTitle = QStringLiteral("ROZU");

        const QString expected = f.userConfigFolder + QStringLiteral("/Config/alice/");
        QCOMPARE(TRDX::GetPathConfig(false, QStringLiteral("Config\\alice"), f), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // Existence is not enough: the returned folder must accept a file, and its final slash
        // lets the name be appended as it is.
        QVERIFY(writeFile(expected + QStringLiteral("MainForm.ini"), "[MainForm]\n"));
        QCOMPARE(TRDX::GetPathConfig(false, QString(), f), f.userConfigFolder + QLatin1Char('/'));
    }

    void pathConfigReadOnlyProgramFolder()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString program = root.filePath(QStringLiteral("app"));
        QVERIFY(QDir().mkpath(program + QStringLiteral("/Config/alice")));
        QVERIFY(
            QFile::setPermissions(program + QStringLiteral("/Config/alice"),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        // Declared after the temporary folder, so it runs before that folder's destructor; without
        // write permission its content could not be deleted. It also runs when the test is skipped
        // or fails.
        auto restore = qScopeGuard([&] {
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(program + QStringLiteral("/Config/alice"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // Permission bits do not stop root. If this file can be created, the setup does not make
        // the folder read-only for the current user and the comparison below would mean nothing.
        if (QFile probe(program + QStringLiteral("/Config/alice/probe")); probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("Permissions do not stop this user (root): covered by the unwritable-folder test");
        }
        TRDX::ConfigFolders f;
        f.programFolder = program;
        f.appDataFolder = root.filePath(QStringLiteral("appdata"));
        f.userConfigFolder = root.filePath(QStringLiteral("user"));
        f.applicationTitle = QStringLiteral("ROZU");
        // The wanted folder exists but cannot be written, so a check for existence alone would
        // wrongly choose it.
        QCOMPARE(TRDX::GetPathConfig(false, QStringLiteral("Config\\alice"), f),
                 f.userConfigFolder + QStringLiteral("/Config/alice/"));
    }

    void pathConfigRacingThreadsAgree()
    {
        // Threads that ask for a configuration folder nobody has created yet all get that folder: the one
        // that loses the race to create it must not fall back to another one.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        constexpr int kThreads = 8;
        constexpr int kRounds = 40;
        for (int round = 0; round < kRounds; ++round) {
            TRDX::ConfigFolders f;
            // Each round needs fresh folders, because the race exists only while the folder is
            // still to be created.
            f.programFolder = root.filePath(QStringLiteral("app%1").arg(round));
            QVERIFY(QDir().mkdir(f.programFolder));
            f.appDataFolder = root.filePath(QStringLiteral("appdata%1").arg(round));
            QVERIFY(QDir().mkdir(f.appDataFolder));
            f.userConfigFolder = root.filePath(QStringLiteral("user%1").arg(round));
            f.applicationTitle = QStringLiteral("ROZU");
            // Holds the threads until all eight have arrived. Without it the first would often
            // finish before the last had started, and their calls would not overlap.
            std::latch start(kThreads);
            // Each thread writes its own slot, so no lock is needed, and join() makes the slots
            // visible to the main thread.
            QStringList results[kThreads];
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // The index is captured by value because the loop variable changes while threads
                // are still starting. The rest is captured by reference and outlives the threads,
                // which are joined within the same round.
                threads.emplace_back([&, t] {
                    start.arrive_and_wait();
                    results[t] << TRDX::GetPathConfig(false, QStringLiteral("Config"), f)
                               << TRDX::GetPathConfig(true, QStringLiteral("Config"), f);
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            // Results are compared after all joins. A failing QCOMPARE returns from the function,
            // and destroying a std::thread that is still joinable would end the process.
            const QStringList expected{f.programFolder + QStringLiteral("/Config/"),
                                       f.appDataFolder + QStringLiteral("/ROZU/Config/")};
            for (int t = 0; t < kThreads; ++t)
                QCOMPARE(results[t], expected);
        }
    }

    void pathConfigDefaults()
    {
        // The real default folders depend on the machine, so only the form of the result is
        // checked: an existing folder with a final slash.
        const QString folder = TRDX::GetPathConfig(false, QStringLiteral("Config"));
        QVERIFY(folder.endsWith(QLatin1Char('/')));
        QVERIFY(QFileInfo(folder).isDir());
        // The ZIVAddons variant has to resolve to the same place as an explicit "Config"
        // subfolder.
        QCOMPARE(ZIVAddons::GetPathConfig(false), folder);
    }

    // ---- single instance

    void instanceLockInOneProcess()
    {
        ScriptedPrompter prompter;
        PrompterScope scope(&prompter);
        const QString name = uniqueLockName("one");
        // The call both asks and acts: when the name is free it takes the lock and returns false.
        // The second call then finds the lock held, even by this same process, and returns true.
        QCOMPARE(TRDX::isProgrammRunning(name, true), false);
        // The flag allows a message, but one may appear only when the name is already taken. The
        // next call covers the opposite case, taken but silent.
        QVERIFY(prompter.asked().isEmpty());
        QCOMPARE(TRDX::isProgrammRunning(name, false), true);
        QVERIFY(prompter.asked().isEmpty());
        QCOMPARE(TRDX::isProgrammRunning(name, true), true);
        QCOMPARE(prompter.asked().size(), 1);
        const ScriptedPrompter::Question q = prompter.last();
        QCOMPARE(q.text, QStringLiteral("Программа «%1» уже запущена!").arg(name));
        QCOMPARE(q.icon, TRDX::ICONINFORMATION);
        QCOMPARE(q.buttons, TRDX::OK);
        QCOMPARE(q.language, TRDX::RUS);

        // An empty name takes no lock: if the first call had taken one, the second would return
        // true.
        QCOMPARE(TRDX::isProgrammRunning(QString(), false), false);
        QCOMPARE(TRDX::isProgrammRunning(QString(), false), false);
    }

    void instanceLockAcrossProcesses()
    {
        const QString held = uniqueLockName("held");
        QCOMPARE(TRDX::isProgrammRunning(held, false), false);
        // The child returns 1 because this process holds the name. A child that failed to start or
        // crashed gives -1 and cannot pass for an answer.
        QCOMPARE(runChild(QStringLiteral("check"), held), 1);

        // A child that ends normally releases its lock.
        const QString released = uniqueLockName("released");
        QCOMPARE(runChild(QStringLiteral("check"), released), 0);
        QCOMPARE(TRDX::isProgrammRunning(released, false), false);
    }

    void instanceLockOfCrashedProcessIsTakenOver()
    {
        const QString name = uniqueLockName("crash");
        QProcess holder;
        holder.setProcessEnvironment(childEnvironment(QStringLiteral("hold"), name));
        holder.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(holder.waitForStarted());
        // Also stops when the child ends early, so a failed start is reported by the next line at
        // once instead of after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() != QProcess::Running, 20000);
        QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

        // Held by a live process (different application name, same program): running.
        QCOMPARE(TRDX::isProgrammRunning(name, false), true);
        QCOMPARE(runChild(QStringLiteral("check"), name), 1);

        holder.kill(); // no clean-up: the lock file stays behind
        // Waiting also reaps the child. Until then its process id still exists as a zombie and
        // could pass for a live holder.
        QVERIFY(holder.waitForFinished());
        QCOMPARE(TRDX::isProgrammRunning(name, false), false);
        // Shows that the call above really took the lock over: a result of false that left the
        // name free would let this child return 0.
        QCOMPARE(runChild(QStringLiteral("check"), name), 1);
    }

    // ---- processes

    void shellExecuteStartsInFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath(QStringLiteral("where.txt"));
        // The quoted part must reach sh as a single argument. The relative file name makes the
        // output land in the folder given as working directory.
        const qint64 pid = TRDX::ShellExecute(QStringLiteral("open"), QStringLiteral("/bin/sh"),
                                              QStringLiteral("-c \"pwd > where.txt\""), dir.path());
        QVERIFY(pid > 0);
        // The call returns a process id without waiting for the end. The shell creates the file
        // before pwd writes to it, so waiting for the newline avoids reading it while still empty.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(out).endsWith('\n'), 10000);
        // The temporary folder may be reached through a symbolic link while pwd prints the
        // resolved path, so the canonical form is compared.
        QCOMPARE(QString::fromLocal8Bit(readFile(out)).trimmed(), QDir(dir.path()).canonicalPath());

        // A bare program name is looked up on PATH; an empty verb means "open".
        const QString out2 = dir.filePath(QStringLiteral("two.txt"));
        QVERIFY(TRDX::ShellExecute(QString(), QStringLiteral("sh"), QStringLiteral("-c \"echo 2 > two.txt\""),
                                   dir.path()) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(out2), QByteArray("2\n"), 10000);
    }

    void shellExecuteRunAs()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Three situations: root runs the command directly, an ordinary user without pkexec gets
        // an exception, and an ordinary user with pkexec would face a password dialog that blocks
        // an unattended run.
        const bool administrator = ::geteuid() == 0;
        const bool pkexec = !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty();
        if (!administrator && pkexec)
            QSKIP("pkexec would ask for a password");
        try {
            const qint64 pid = TRDX::ShellExecute(QStringLiteral("runas"), QStringLiteral("/bin/sh"),
                                                  QStringLiteral("-c \"echo elevated > e.txt\""), dir.path());
            // Getting here without an exception is right for root only; the handler below checks
            // the reverse.
            QVERIFY(administrator);
            QVERIFY(pid > 0);
            QTRY_COMPARE_WITH_TIMEOUT(readFile(dir.filePath(QStringLiteral("e.txt"))),
                                      QByteArray("elevated\n"), 10000);
        } catch (const ZIVAddons::EOSError& e) {
            QVERIFY2(!administrator, e.what());
            QVERIFY(!e.message().isEmpty());
        }
    }

    void shellExecuteFailures_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty file name") << "open"
                                         << ""
                                         << "";
        QTest::newRow("missing program") << "open"
                                         << "/nonexistent/program"
                                         << "";
        QTest::newRow("missing bare name") << "open"
                                           << "no-such-program-zivaddons"
                                           << "";
        // The program exists, so it is the verb alone that has to cause the failure.
        QTest::newRow("unsupported verb") << "print"
                                          << "/bin/sh"
                                          << "";
        QTest::newRow("missing working folder") << "open"
                                                << "/bin/sh"
                                                << "/nonexistent/folder";
        // The row exists only where xdg-open is absent; elsewhere the call would succeed and open
        // a file manager on the desktop.
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            QTest::newRow("document without an opener")
                << "open" << QCoreApplication::applicationDirPath() << "";
    }
    void shellExecuteFailures()
    {
        QFETCH(QString, verb);
        QFETCH(QString, file);
        QFETCH(QString, folder);
        try {
            TRDX::ShellExecute(verb, file, QString(), folder);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QVERIFY(qstrlen(e.what()) > 0);
        }
    }

    void winExec()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Quoted program path and argument, both with spaces.
        const QString folder = dir.filePath(QStringLiteral("with space"));
        QVERIFY(QDir().mkdir(folder));
        const QString script = folder + QStringLiteral("/my script.sh");
        // Writes the first argument next to the script. If the command line were split at the
        // inner spaces, either the script would not be found or $1 would be just "hello".
        QVERIFY(writeFile(script, "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/out.txt\"\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        TRDX::WinExec(QStringLiteral("\"%1\" \"hello world\"").arg(script));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(folder + QStringLiteral("/out.txt")), QByteArray("hello world\n"),
                                  10000);

        // An empty and a blank command line hold no program name at all; the last one names a
        // program that does not exist. All three must throw instead of doing nothing.
        for (const QString& bad :
             {QString(), QStringLiteral("   "), QStringLiteral("/nonexistent/program -x")}) {
            try {
                TRDX::WinExec(bad);
                QFAIL(qPrintable(QStringLiteral("no exception for \"%1\"").arg(bad)));
            } catch (const ZIVAddons::EOSError& e) {
                QVERIFY(!e.message().isEmpty());
            }
        }
    }

    void killProcById()
    {
        const qint64 pid =
            TRDX::ShellExecute(QStringLiteral("open"), QStringLiteral("/bin/sleep"), QStringLiteral("30"));
        QVERIFY(pid > 0);
        // Running in any live state (a loaded machine may show it still starting).
        QTRY_VERIFY_WITH_TIMEOUT(processState(pid) != 0 && processState(pid) != 'Z', 20000);
        // The call need not wait for the process to disappear, so the state is polled afterwards.
        TRDX::KillProcById(pid);
        // Gone, or a zombie waiting for a parent that does not reap it.
        QTRY_VERIFY_WITH_TIMEOUT(processState(pid) == 0 || processState(pid) == 'Z', 20000);
        TRDX::KillProcById(pid); // already ended: ignored
    }

    // ---- user names

    void getUserName()
    {
        // Without a list to fill the call reports 0 and does nothing; with an empty set of formats
        // an existing list keeps its content.
        QCOMPARE(TRDX::GetUserName({TRDX::NameSamCompatible}, nullptr), 0u);
        QStringList kept{QStringLiteral("keep")};
        QCOMPARE(TRDX::GetUserName({}, &kept), 0u);
        QCOMPARE(kept, QStringList{QStringLiteral("keep")});

        const passwd* account = ::getpwuid(::geteuid());
        QVERIFY(account);
        // getpwuid() returns a pointer to static storage that another lookup may overwrite, so
        // both texts are copied out before the function under test runs.
        const QString login = QString::fromLocal8Bit(account->pw_name);
        // The field holds comma-separated parts and the first is the full name: "Full Name,Room 1"
        // gives "Full Name".
        const QString gecos =
            QString::fromLocal8Bit(account->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();

        // The old entry must disappear: four formats give exactly four lines, in the order
        // requested.
        QStringList lines{QStringLiteral("old")};
        const quint32 code = TRDX::GetUserName(
            {TRDX::NameSamCompatible, TRDX::NameUnknown, TRDX::NameDisplay, TRDX::NameUniqueId}, &lines);
        // The code matches the last format asked for, not the worst one. Here the last one fails
        // with 1332; in the second call the first format fails but the last succeeds, and the
        // result is 0.
        QCOMPARE(code, 1332u);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), login);
        QCOMPARE(lines.at(1), QStringLiteral("Unknown - 87"));
        // An account without a full name has no display name, so the expected line depends on the
        // machine.
        QCOMPARE(lines.at(2), gecos.isEmpty() ? QStringLiteral("Unknown - 1332") : gecos);
        QCOMPARE(lines.at(3), QStringLiteral("Unknown - 1332"));

        QCOMPARE(TRDX::GetUserName({TRDX::NameUserPrincipal, TRDX::NameSamCompatible}, &lines), 0u);
        QCOMPARE(lines, (QStringList{QStringLiteral("Unknown - 1332"), login}));
    }

    // ---- Delay on worker threads

    void delayWaitsAndDispatches()
    {
        // Set by the worker once its object exists, and read here from the main thread; hence an
        // atomic pointer.
        std::atomic<QObject*> context{nullptr};
        std::atomic_bool ran{false};
        bool result = false;
        bool ranDuringDelay = false;
        qint64 elapsed = 0;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            // Belongs to the worker thread, so a call aimed at it from another thread is queued
            // and runs in the worker. This thread has no event loop of its own, which leaves
            // Delay() to deliver it.
            QObject here;
            context = &here;
            QElapsedTimer timer;
            timer.start();
            result = TRDX::Delay(1500);
            elapsed = timer.elapsed();
            // Read right after Delay() returns, so true proves that the event ran during the wait
            // and not later.
            ranDuringDelay = ran;
            context = nullptr;
        }));
        worker->start();
        QTRY_VERIFY(context.load() != nullptr);
        QMetaObject::invokeMethod(context.load(), [&] { ran = true; });
        // wait() also orders the memory access: the plain variables written by the worker may be
        // read only after it has returned.
        QVERIFY(worker->wait(20000));
        QVERIFY(result);
        QVERIFY(ranDuringDelay);
        // Leaves 10 ms below the requested 1500 for timer rounding.
        QVERIFY2(elapsed >= 1490, qPrintable(QString::number(elapsed)));

        std::unique_ptr<QThread> zero(QThread::create([&] { result = TRDX::Delay(0); }));
        // Cleared before the thread starts, since the first half left it true and the check would
        // otherwise prove nothing.
        result = false;
        zero->start();
        QVERIFY(zero->wait(20000));
        QVERIFY(result);
    }

    void delayEndsWhenThreadQuits()
    {
        // A worker with its own event loop: quit() ends the Delay and then the thread's loop.
        QThread thread;
        QObject worker;
        // Moves the object, not the current code: calls invoked on it are now queued to the new
        // thread, whose default run() is an event loop.
        worker.moveToThread(&thread);
        thread.start();
        std::atomic_bool started{false};
        std::atomic_int result{-1};
        qint64 elapsed = -1;
        QMetaObject::invokeMethod(&worker, [&] {
            started = true;
            QElapsedTimer timer;
            timer.start();
            result = TRDX::Delay(20000) ? 1 : 0;
            elapsed = timer.elapsed();
        });
        QTRY_VERIFY(started.load());
        thread.quit();
        QVERIFY(thread.wait(10000));
        // 0 stands for a Delay() that returned false, meaning it was cut short; the start value -1
        // would mean that the call never finished.
        QCOMPARE(result.load(), 0);
        // Half of the 20000 ms asked for, so a wait that ran its full length cannot pass.
        QVERIFY(elapsed < 10000);
    }

    void delayEndsOnInterruption()
    {
        std::atomic_int result{-1};
        std::atomic_bool started{false};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            started = true;
            result = TRDX::Delay(20000) ? 1 : 0;
        }));
        worker->start();
        QTRY_VERIFY(started.load());
        QElapsedTimer timer;
        timer.start();
        // Sets a flag and wakes nothing, so Delay() has to look at it repeatedly while it waits.
        worker->requestInterruption();
        QVERIFY(worker->wait(10000));
        QCOMPARE(result.load(), 0);
        QVERIFY(timer.elapsed() < 10000);

        // A stop requested before the call ends it at once.
        std::unique_ptr<QThread> stopped(QThread::create([&] {
            // Requested from inside the thread because Qt ignores the request for a thread that is
            // not running yet.
            QThread::currentThread()->requestInterruption();
            result = TRDX::Delay(20000) ? 1 : 0;
        }));
        // The first half left 0 here, which is also the value expected below, so it is reset
        // before the second thread starts.
        result = -1;
        stopped->start();
        QVERIFY(stopped->wait(5000));
        QCOMPARE(result.load(), 0);
    }

private:
    // Starts from the full environment, so the child keeps PATH and library search paths.
    // ZIV_CHILD is what sends it into childMain().
    static QProcessEnvironment childEnvironment(const QString& mode, const QString& name)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZIV_CHILD"), mode);
        env.insert(QStringLiteral("ZIV_LOCK"), name);
        return env;
    }

    // Returns the child's exit code, or -1 if it did not start, ran over 30 seconds or crashed. It
    // suits modes that end by themselves: "hold" would wait on its open stdin until the time ran
    // out.
    static int runChild(const QString& mode, const QString& name)
    {
        QProcess child;
        child.setProcessEnvironment(childEnvironment(mode, name));
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForFinished(30000) || child.exitStatus() != QProcess::NormalExit)
            return -1;
        return child.exitCode();
    }
};

int main(int argc, char** argv)
{
    // Must be decided before an application object is built, because a process may have only one
    // QCoreApplication and childMain() creates its own.
    if (qEnvironmentVariableIsSet("ZIV_CHILD"))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    // Like the program: an application name that differs from the executable's name.
    QCoreApplication::setApplicationName(QStringLiteral("Zorivurid test"));
    // The application object above has to outlive the tests, which need it for the event loop,
    // QProcess and the application paths.
    TestZIVAddons test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zivaddons.moc"
