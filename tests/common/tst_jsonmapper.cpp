/*
 * Checks the mapping between Qt gadgets and JSON text in both directions, driven by the property
 * declarations of a few nested fixtures. Writing lower-cases the first letter of each property
 * name and follows declaration order; reading starts from a constructed object and overwrites only
 * what the text supplies. A read gives either a filled optional or an empty one with a reason in
 * the error string, and that reason names the path to the bad value. The gadget lists must be
 * registered before any test uses them, which initTestCase() does. Number ranges, input size and
 * nesting depth are tested at or near their limits.
 */
#include "JsonMapper.h"

#include <QtTest>

// A point of a table, with constructor values that differ from the types' zeros so a missing key shows.
class TPointFixture
{
    Q_GADGET
    Q_PROPERTY(QString Value MEMBER FValue)
    Q_PROPERTY(int HZ MEMBER FHZ)
    Q_PROPERTY(double ResultMax MEMBER FResultMax)
    Q_PROPERTY(bool ignoreCH MEMBER FignoreCH)
    Q_PROPERTY(qint64 Big MEMBER FBig)
    Q_PROPERTY(uint Color MEMBER FColor)
    Q_PROPERTY(QString MeasureUnit MEMBER FMeasureUnit)
public:
    QString FValue;
    int FHZ = 0;
    // Equal to the largest 32-bit int but held as a double; it must be written as 2147483647,
    // without an exponent or fraction.
    double FResultMax = 2147483647;
    bool FignoreCH = false;
    qint64 FBig = 0;
    uint FColor = 0;
    QString FMeasureUnit = QStringLiteral("V");
    // Compares member by member. TRangeFixture's own operator and the list comparisons in the
    // tests depend on it.
    friend bool operator==(const TPointFixture&, const TPointFixture&) = default;
};

class TRangeFixture
{
    Q_GADGET
    Q_PROPERTY(QString ChannelRange MEMBER FChannelRange)
    Q_PROPERTY(QList<TPointFixture> Dots MEMBER FDots)
    Q_PROPERTY(QList<double> ACP MEMBER FACP)
public:
    QString FChannelRange;
    QList<TPointFixture> FDots;
    QList<double> FACP;
    friend bool operator==(const TRangeFixture&, const TRangeFixture&) = default;
};

class TFileFixture
{
    Q_GADGET
    Q_PROPERTY(QStringList Headers MEMBER FHeaders)
    Q_PROPERTY(QList<int> HeadersWidth MEMBER FHeadersWidth)
    Q_PROPERTY(QList<TRangeFixture> Ranges MEMBER FRanges)
    Q_PROPERTY(TPointFixture Single MEMBER FSingle)
    Q_PROPERTY(QList<bool> Flags MEMBER FFlags)
    Q_PROPERTY(int Table MEMBER FTable)
    Q_PROPERTY(int Computed READ Computed)   // read-only: written, never read
    Q_PROPERTY(QVariant Other MEMBER FOther) // not a mapped type: skipped both ways
public:
    // Not empty, so a missing key, which keeps this entry, can be told from an empty array, which
    // removes it.
    QStringList FHeaders = {QStringLiteral("default")};
    QList<int> FHeadersWidth;
    QList<TRangeFixture> FRanges;
    TPointFixture FSingle;
    QList<bool> FFlags;
    // Differs from zero, so a null or missing key that reset the field would show.
    int FTable = 7;
    QVariant FOther = 5;
    // Always 42. The value therefore appears in written text, while a number given for it in the
    // input has nowhere to go.
    int Computed() const { return 42; }
};

// A gadget that holds a list of itself: input nesting decides the depth.
class TNodeFixture
{
    Q_GADGET
    Q_PROPERTY(QList<TNodeFixture> Children READ Children WRITE setChildren)
public:
    // A class may hold a list of itself because QList keeps its elements on the heap, so its own
    // size doesn't depend on theirs.
    QList<TNodeFixture> FChildren;
    QList<TNodeFixture> Children() const { return FChildren; }
    void setChildren(const QList<TNodeFixture>& children) { FChildren = children; }
};

class TestJsonMapper : public QObject
{
    Q_OBJECT

    static std::optional<TFileFixture> read(const QByteArray& text, QString* error)
    {
        // An empty result means the text was refused. Tests pass the error string on to QVERIFY2,
        // so a failure prints the mapper's own reason.
        return JsonMapper::fromJsonString<TFileFixture>(text, error);
    }

private Q_SLOTS:
    // Qt Test calls this once before the tests. Registration is by element type and is done for
    // the three gadgets that occur inside a QList; the lists of int, double, bool and text are
    // used without it.
    void initTestCase()
    {
        JsonMapper::registerList<TPointFixture>();
        JsonMapper::registerList<TRangeFixture>();
        JsonMapper::registerList<TNodeFixture>();
    }

    void keysFollowTheFieldNamesInDeclarationOrder()
    {
        TFileFixture file;
        file.FHeaders = {QStringLiteral("Канал"), QStringLiteral("a \"quoted\"\n\\ text")};
        file.FHeadersWidth = {70, -1};
        TRangeFixture range;
        range.FChannelRange = QStringLiteral("10 В");
        range.FACP = {0.5, -1e300};
        TPointFixture point;
        point.FValue = QStringLiteral("+1 В");
        point.FHZ = 50;
        point.FignoreCH = true;
        // Above the 32-bit range, so a mapper that narrowed qint64 to int would change it.
        point.FBig = 5000000000;
        point.FColor = 0x008CFF;
        // The second point is left as constructed, which shows that default values are written out
        // and not dropped.
        range.FDots = {point, TPointFixture()};
        file.FRanges = {range};
        file.FFlags = {true, false};

        const QString json = JsonMapper::toJsonString(file);
        // Only the first letter of a name changes: HZ becomes hZ, ACP becomes aCP and ignoreCH
        // stays as it is. Cyrillic is written unescaped, the colour 0x008CFF comes out as decimal
        // 36095, and the QVariant property has no key at all.
        QCOMPARE(
            json,
            QStringLiteral(
                "{\"headers\":[\"Канал\",\"a \\\"quoted\\\"\\n\\\\ text\"],\"headersWidth\":[70,-1],"
                "\"ranges\":[{\"channelRange\":\"10 В\",\"dots\":["
                "{\"value\":\"+1 В\",\"hZ\":50,\"resultMax\":2147483647,\"ignoreCH\":true,\"big\":5000000000,"
                "\"color\":36095,\"measureUnit\":\"V\"},"
                "{\"value\":\"\",\"hZ\":0,\"resultMax\":2147483647,\"ignoreCH\":false,\"big\":0,\"color\":0,"
                "\"measureUnit\":\"V\"}],\"aCP\":[0.5,-1e+300]}],"
                "\"single\":{\"value\":\"\",\"hZ\":0,\"resultMax\":2147483647,\"ignoreCH\":false,\"big\":0,"
                "\"color\":0,\"measureUnit\":\"V\"},\"flags\":[true,false],\"table\":7,\"computed\":42}"));

        QString error;
        const auto back = read(json.toUtf8(), &error);
        QVERIFY2(back, qPrintable(error));
        // TFileFixture has no comparison operator, so the lists are compared one at a time.
        QCOMPARE(back->FHeaders, file.FHeaders);
        QCOMPARE(back->FHeadersWidth, file.FHeadersWidth);
        QCOMPARE(back->FRanges, file.FRanges);
        QCOMPARE(back->FFlags, file.FFlags);
        // Never written, so after reading it holds what the constructor gave it.
        QCOMPARE(back->FOther, QVariant(5));
    }

    void keysMatchWithoutLetterCaseAndWithAnF()
    {
        QString error;
        const auto file =
            read("{\"HEADERS\":[\"x\"],\"FheadersWidth\":[1,2],\"fTABLE\":3,\"single\":{\"hz\":60,"
                 "\"FVALUE\":\"1 В\",\"IGNORECH\":true}}",
                 &error);
        // FheadersWidth, fTABLE and FVALUE reach HeadersWidth, Table and Value once the leading F
        // is set aside. That letter can't be cut off blindly, because the property Flags begins
        // with it too and must be found under its full name.
        QVERIFY2(file, qPrintable(error));
        QCOMPARE(file->FHeaders, QStringList{QStringLiteral("x")});
        QCOMPARE(file->FHeadersWidth, (QList<int>{1, 2}));
        QCOMPARE(file->FTable, 3);
        QCOMPARE(file->FSingle.FHZ, 60);
        QCOMPARE(file->FSingle.FValue, QStringLiteral("1 В"));
        QVERIFY(file->FSingle.FignoreCH);
    }

    void missingKeysKeepTheConstructorsValues()
    {
        QString error;
        // Unknown keys and nulls are passed over; every list element starts from its constructor.
        const auto file =
            read("{\"unknown\":{\"a\":[1]},\"table\":null,\"ranges\":[{\"dots\":[{\"hZ\":100},{}]}],"
                 "\"computed\":5,\"other\":\"x\"}",
                 &error);
        QVERIFY2(file, qPrintable(error));
        QCOMPARE(file->FHeaders, QStringList{QStringLiteral("default")});
        // The text says null for this key, which counts as missing and not as zero.
        QCOMPARE(file->FTable, 7);
        // The text gives a string for this key; it is passed over without an error, since the
        // property's type isn't mapped.
        QCOMPARE(file->FOther, QVariant(5));
        QCOMPARE(file->FRanges.size(), 1);
        const QList<TPointFixture>& dots = file->FRanges[0].FDots;
        QCOMPARE(dots.size(), 2);
        // Only hZ is given for this point, so the two checks after it see constructor values
        // beside a value that was read.
        QCOMPARE(dots[0].FHZ, 100);
        QCOMPARE(dots[0].FResultMax, 2147483647.0);
        QCOMPARE(dots[0].FMeasureUnit, QStringLiteral("V"));
        // An empty object still adds an element, equal to a freshly constructed point.
        QCOMPARE(dots[1], TPointFixture());
    }

    void aListInTheTextReplacesTheWholeList()
    {
        QString error;
        const auto file = read("{\"headers\":[]}", &error);
        QVERIFY2(file, qPrintable(error));
        // The constructor put one entry here. An array in the text replaces it and isn't appended
        // to it.
        QVERIFY(file->FHeaders.isEmpty());
    }

    void numbersAtTheLimitsOfTheirTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("table");
        QTest::addColumn<qint64>("big");
        QTest::addColumn<uint>("color");
        // 9007199254740993 is 2^53 + 1, which a double can't hold: a detour through double would
        // give 9007199254740992. 4294967295 is the largest 32-bit unsigned value and would turn
        // negative as an int.
        QTest::newRow("largest") << QByteArray("{\"table\":2147483647,\"single\":{\"big\":9007199254740993,"
                                               "\"color\":4294967295}}")
                                 << 2147483647 << qint64(9007199254740993) << 4294967295u;
        // The LL suffix matters in the expected values: 2147483648 doesn't fit an int, so the
        // minus is applied to a wider type and the result is then narrowed.
        QTest::newRow("smallest") << QByteArray(
                                         "{\"table\":-2147483648,\"single\":{\"big\":-9223372036854775807,"
                                         "\"color\":0}}")
                                  << int(-2147483648LL) << qint64(-9223372036854775807LL) << 0u;
        // What counts is the value and not the spelling, so 3.0 and 1e3 are accepted for integers
        // as 3 and 1000.
        QTest::newRow("whole number written as a fraction")
            << QByteArray("{\"table\":3.0,\"single\":{\"big\":1e3,\"color\":2.0}}") << 3 << qint64(1000)
            << 2u;
    }

    void numbersAtTheLimitsOfTheirTypes()
    {
        QFETCH(QByteArray, json);
        QString error;
        const auto file = read(json, &error);
        QVERIFY2(file, qPrintable(error));
        // QTEST compares the field with the column of that name in the current row.
        QTEST(file->FTable, "table");
        QTEST(file->FSingle.FBig, "big");
        QTEST(file->FSingle.FColor, "color");
    }

    void badInputIsRefusedWithItsReason_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        // One message serves for text that is valid JSON but not an object, and also for empty or
        // blank input, which gets no parser error of its own.
        const QString notObject = QStringLiteral("The input value is not a valid Object");
        QTest::newRow("array") << QByteArray("[1, 2]") << notObject;
        QTest::newRow("number") << QByteArray("42") << notObject;
        QTest::newRow("string") << QByteArray("\"headers\"") << notObject;
        QTest::newRow("null") << QByteArray("null") << notObject;
        QTest::newRow("empty") << QByteArray("") << notObject;
        QTest::newRow("blanks") << QByteArray(" \r\n\t") << notObject;
        // The text is 15 bytes long, so offset 15 is its very end. Offsets count from zero.
        QTest::newRow("unterminated")
            << QByteArray("{\"headers\":[\"a\"") << QStringLiteral("unterminated string at offset 15");
        // The x stands at offset 3, after two braces and a space.
        QTest::newRow("garbage after")
            << QByteArray("{} x") << QStringLiteral("garbage at the end of the document at offset 3");
        QTest::newRow("string for a number")
            << QByteArray("{\"table\":\"3\"}") << QStringLiteral("\"table\": a whole number expected");
        // List positions in the path count from zero, so 2.5, the second element, is [1].
        QTest::newRow("fraction for an int")
            << QByteArray("{\"headersWidth\":[1,2.5]}")
            << QStringLiteral("\"headersWidth[1]\": a whole number expected");
        // One more than the largest int. It is a whole number, so the reason given is its range
        // and not its type.
        QTest::newRow("int overflow") << QByteArray("{\"table\":2147483648}")
                                      << QStringLiteral("\"table\": the number is out of range");
        QTest::newRow("negative unsigned") << QByteArray("{\"single\":{\"color\":-1}}")
                                           << QStringLiteral("\"single.color\": the number is out of range");
        // 1e19 is whole but exceeds the qint64 maximum of about 9.22e18, so the check must come
        // before the conversion, which would be undefined for such a double.
        QTest::newRow("qint64 overflow") << QByteArray("{\"single\":{\"big\":1e19}}")
                                         << QStringLiteral("\"single.big\": the number is out of range");
        // The first range is an empty object and passes, so the path has to carry the index of the
        // second one through two lists.
        QTest::newRow("number for a text") << QByteArray("{\"ranges\":[{},{\"dots\":[{\"value\":1}]}]}")
                                           << QStringLiteral("\"ranges[1].dots[0].value\": a text expected");
        QTest::newRow("object for a list")
            << QByteArray("{\"ranges\":{\"dots\":[]}}") << QStringLiteral("\"ranges\": an array expected");
        QTest::newRow("list for an object")
            << QByteArray("{\"single\":[]}") << QStringLiteral("\"single\": an object expected");
        QTest::newRow("text for a number") << QByteArray("{\"ranges\":[{\"aCP\":[\"1\"]}]}")
                                           << QStringLiteral("\"ranges[0].aCP[0]\": a number expected");
        QTest::newRow("number for a flag")
            << QByteArray("{\"flags\":[1]}") << QStringLiteral("\"flags[0]\": true or false expected");
    }

    void badInputIsRefusedWithItsReason()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        QString error;
        QVERIFY(!read(json, &error));
        QCOMPARE(error, message);
    }

    void sizeAndDepthAreBounded()
    {
        QString error;
        // Valid JSON one byte past the limit: refused before it is parsed.
        QByteArray large = "{\"headers\":[\"";
        // The opening is 13 bytes and the closing 3, so the filler is kMaxInputBytes - 15 letters
        // and the total comes to kMaxInputBytes + 1.
        large += QByteArray(JsonMapper::kMaxInputBytes + 1 - large.size() - 3, 'a');
        large += "\"]}";
        QCOMPARE(large.size(), JsonMapper::kMaxInputBytes + 1);
        QVERIFY(!read(large, &error));
        QVERIFY2(error.startsWith(QStringLiteral("The input is too large")), qPrintable(error));
        // The overload for QString has to apply the same limit. The text is pure ASCII, so its
        // length is the same in characters and in UTF-8 bytes.
        QVERIFY(!JsonMapper::fromJsonString<TFileFixture>(QString::fromLatin1(large), &error));
        QVERIFY2(error.startsWith(QStringLiteral("The input is too large")), qPrintable(error));

        // At the limit it is read.
        large.remove(20, 1);
        const auto file = read(large, &error);
        QVERIFY2(file, qPrintable(error));
        // Position 20 lies inside the filler, which starts at 13, so the removal leaves valid JSON
        // with kMaxInputBytes - 16 letters.
        QCOMPARE(file->FHeaders.first().size(), JsonMapper::kMaxInputBytes - 16);

        // Each level adds one object and one array: depth 2 gives {"children":[{"children":[]}]}.
        const auto nested = [](int depth) {
            QByteArray text;
            for (int i = 0; i < depth; ++i)
                text += "{\"children\":[";
            for (int i = 0; i < depth; ++i)
                text += "]}";
            return text;
        };
        QVERIFY2(JsonMapper::fromJsonString<TNodeFixture>(nested(JsonMapper::kMaxDepth), &error),
                 qPrintable(error));
        // Well-formed and far below the size limit, so only the depth can be the reason for the
        // refusal.
        QVERIFY(!JsonMapper::fromJsonString<TNodeFixture>(nested(JsonMapper::kMaxDepth + 2), &error));
        QVERIFY2(error.endsWith(QStringLiteral("nested too deeply")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestJsonMapper)
#include "tst_jsonmapper.moc"
