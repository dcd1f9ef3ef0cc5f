// The instrument driver plug-ins: driver folders assembled from test drivers (tests/production/plugins)
// under the names a case needs, loaded for real; the texts that cross the plug-in boundary byte for byte.
#include "InstrumentDrivers.h"
#include "TestDriverState.h"

#include "AnsiCodec.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <vector>

namespace {

#ifdef Q_OS_WIN
const QString kSuffix = QStringLiteral(".dll");
#else
const QString kSuffix = QStringLiteral(".so");
#endif

// A driver folder of its own for one case.
class DriverFolder
{
public:
    DriverFolder() { QVERIFY(dir.isValid()); }

    QString path() const { return dir.path(); }

    // Copies the test driver `driver` (zvtest_<driver>) into the folder as `name` + the platform's suffix
    // (or as `name` itself when it has a dot); returns its path.
    QString add(const QString& driver, const QString& name)
    {
        const QString source = QStringLiteral(ZORIVURID_TEST_DRIVERS_DIR "/zvtest_") + driver + kSuffix;
        const QString target = dir.filePath(name.contains(QLatin1Char('.')) ? name : name + kSuffix);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(source, target))
            qWarning("cannot copy %s to %s", qPrintable(source), qPrintable(target));
        return target;
    }

    void addText(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private:
    QTemporaryDir dir;
};

// What the test driver at path recorded (the library is the same instance the drivers loaded).
ZvTestState stateOf(const QString& path)
{
    QLibrary lib(path);
    const auto fn = reinterpret_cast<zvtest_state_fn>(lib.resolve("zvtest_state"));
    ZvTestState s{};
    if (fn)
        s = *fn();
    else
        qWarning("%s: no zvtest_state: %s", qPrintable(path), qPrintable(lib.errorString()));
    return s;
}

QByteArray bytesOf(const unsigned char* buffer, int count)
{
    return QByteArray(reinterpret_cast<const char*>(buffer), count);
}

// Whether a file of folder is mapped into this process.
bool mappedFrom(const QString& folder)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QDir(folder).canonicalPath().toUtf8());
}

} // namespace

class TestInstrumentDrivers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(AnsiCodec::setCodePage("windows-1251")); }

    void shortStringWrite()
    {
        std::array<unsigned char, 256> buffer;
        buffer.fill(0xAA);
        DriverTexts::toShortString(QStringLiteral("мВ €"), buffer.data());
        // Windows-1251 bytes; the euro sign is 0x88 there; the rest of the buffer untouched.
        QCOMPARE(bytesOf(buffer.data(), 6), QByteArray("\x04\xEC\xC2\x20\x88\xAA", 6));

        DriverTexts::toShortString(QStringLiteral("日"), buffer.data());
        QCOMPARE(bytesOf(buffer.data(), 2), QByteArray("\x01?", 2));

        // Cut at 255 bytes.
        buffer.fill(0);
        DriverTexts::toShortString(QString(300, QChar(0x0416)), buffer.data()); // "Ж"
        QCOMPARE(int(buffer[0]), 255);
        QCOMPARE(int(buffer[255]), 0xC6);
    }

    void shortStringRead()
    {
        std::array<unsigned char, 256> buffer;
        buffer.fill('x');
        buffer[0] = 0;
        QCOMPARE(DriverTexts::fromShortString(buffer.data()), QString());
        buffer[0] = 3;
        buffer[1] = 0xC3;
        buffer[2] = 0xEE;
        buffer[3] = 0xF2;
        QCOMPARE(DriverTexts::fromShortString(buffer.data()), QStringLiteral("Гот"));
        // The longest: 255 characters, the last one at the buffer's end.
        buffer[0] = 255;
        buffer[255] = 0xDF;
        const QString text = DriverTexts::fromShortString(buffer.data());
        QCOMPARE(text.size(), 255);
        QCOMPARE(text.back(), QChar(0x042F)); // "Я"
        QCOMPARE(text.at(2), QChar(0x0442));  // "т"
        QCOMPARE(text.at(3), QLatin1Char('x'));
    }

    void descriptionSplit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("empty") << QString() << QStringList{"", "", ""};
        QTest::newRow("name only") << "Fluke" << QStringList{"Fluke", "", ""};
        QTest::newRow("two parts") << "Калибратор\t2.1" << QStringList{"Калибратор", "2.1", ""};
        QTest::newRow("three parts") << "A\tB\tC d" << QStringList{"A", "B", "C d"};
        QTest::newRow("more parts ignored") << "A\tB\tC\tD\tE" << QStringList{"A", "B", "C"};
        QTest::newRow("empty parts") << "\t\tC" << QStringList{"", "", "C"};
        QTest::newRow("trailing tab") << "A\t" << QStringList{"A", "", ""};
        QTest::newRow("spaces kept") << " A \t B " << QStringList{" A ", " B ", ""};
    }

    void descriptionSplit()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, parts);
        const DriverTexts::TDescription d = DriverTexts::splitDescription(text);
        QCOMPARE((QStringList{d.ProductName, d.FileVersion, d.FileDescription}), parts);
    }

    void wideText()
    {
        QCOMPARE(DriverTexts::fromWideText(nullptr), QString());
        const char16_t text[] = u"Ж\tz";
        QCOMPARE(DriverTexts::fromWideText(reinterpret_cast<const uint16_t*>(text)), QStringLiteral("Ж\tz"));
        // No terminator within the cap: cut there, nothing read beyond.
        std::vector<uint16_t> unterminated(DriverTexts::kMaxDescriptionUnits, u'x');
        QCOMPARE(DriverTexts::fromWideText(unterminated.data()).size(), DriverTexts::kMaxDescriptionUnits);
        QCOMPARE(DriverTexts::fromWideText(unterminated.data(), 3), QStringLiteral("xxx"));
    }

    void tlsNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("tls");
        QTest::newRow("libssl") << "/drivers/libssl-1_1.so" << true;
        QTest::newRow("upper case") << "C:/Drivers/LIBCRYPTO-3-x64.DLL" << true;
        QTest::newRow("inside a name") << "mylibSSLwrap.so" << true;
        QTest::newRow("a driver") << "/drivers/fluke.so" << false;
        QTest::newRow("folder name only") << "/libssl/fluke.so" << false;
        QTest::newRow("ssl without lib") << "/drivers/ssl.so" << false;
    }

    void tlsNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, tls);
        QCOMPARE(DriverTexts::isTlsLibrary(path), tls);
    }

    // One library with both sets: a calibrator and the switch, from the same file.
    void oneFileBothSets()
    {
        DriverFolder folder;
        const QString path = folder.add(QStringLiteral("both"), QStringLiteral("fluke"));
        const TInstrumentDrivers drivers = LoadDrivers(folder.path());
        QCOMPARE(drivers.ListDll.size(), size_t(1));
        const TDLLClass& calibrator = *drivers.ListDll[0];
        QCOMPARE(calibrator.ProductName(), QStringLiteral("Fluke 5522A"));
        QCOMPARE(calibrator.FileVersion(), QStringLiteral("1.0.3"));
        QCOMPARE(calibrator.FileDescription(), QStringLiteral("Calibrator and switch box"));
        QVERIFY(calibrator.LibHandle() && calibrator.LibHandle()->isLoaded());
        QVERIFY(drivers.DLLSwitchClass);
        QCOMPARE(drivers.DLLSwitchClass->ProductName(), QStringLiteral("Fluke 5522A"));
        QCOMPARE(QFileInfo(drivers.DLLSwitchClass->LibHandle()->fileName()).canonicalFilePath(),
                 QFileInfo(path).canonicalFilePath());
        QCOMPARE(drivers.choiceList(), (QStringList{"Ручная", "Fluke 5522A"}));
        QCOMPARE(drivers.calibrators(), (QList<TCalibratorDriver*>{drivers.ListDll[0].get()}));
    }

    // The calls reach the exports with their arguments, Param empty, and the answers come back as text.
    void calls()
    {
        DriverFolder folder;
        const QString path = folder.add(QStringLiteral("both"), QStringLiteral("fluke"));
        TDLLClass calibrator;
        QVERIFY(calibrator.IniLib(path));

        QCOMPARE(calibrator.Connect(777), QStringLiteral("Fluke 5522A"));
        QCOMPARE(stateOf(path).lastTimeOut, 777);
        QCOMPARE(calibrator.Oper(1000), QStringLiteral("Готово"));
        const QString stby = calibrator.Stby(1001);
        QCOMPARE(stby, QString(254, QLatin1Char('S')) + QLatin1Char('E'));

        QCOMPARE(calibrator.Voltage(1.5, QStringLiteral("мВ"), 50, 900), QStringLiteral("мВ"));
        ZvTestState s = stateOf(path);
        QCOMPARE(bytesOf(s.lastUnits, 3), QByteArray("\x02\xEC\xC2"));
        QCOMPARE(s.lastValue, 1.5);
        QCOMPARE(s.lastFrequency, 50);
        QCOMPARE(s.lastTimeOut, 900);
        // Not accepted: the driver writes nothing, and the previous answer does not come back.
        QCOMPARE(calibrator.Voltage(-2, QStringLiteral("V"), 0, 1000), QString());

        QCOMPARE(int(calibrator.CodeError()), 5);
        QVERIFY(calibrator.NeedSwitch());
        QVERIFY(calibrator.VoltageSupport(1000, 0));
        QVERIFY(!calibrator.VoltageSupport(1000, 60));
        QVERIFY(!calibrator.VoltageSupport(1000.5, 0));

        TDLLSwitchClass box;
        QVERIFY(box.IniLib(path));
        box.SetSign('+', 1000);
        QCOMPARE(stateOf(path).lastSign, int('+'));
        box.SetSign(char(0xC0), 1000); // a code above 127 stays positive
        QCOMPARE(stateOf(path).lastSign, 0xC0);
        box.SetChannel(3, 1, 1002);
        s = stateOf(path);
        QCOMPARE(s.lastChannel, 3);
        QCOMPARE(s.lastState, 1);
        QCOMPARE(s.lastTimeOut, 1002);
        QCOMPARE(s.paramLengthMax, 0);
    }

    // A library lacking one export of a set is not used for that set; files that are no libraries, other
    // suffixes and sub-folders are passed over.
    void folderWithNonDrivers()
    {
        DriverFolder folder;
        const QString noCodeError =
            folder.add(QStringLiteral("no_codeerror"), QStringLiteral("a_no_codeerror"));
        folder.add(QStringLiteral("switch"), QStringLiteral("b_switch"));
        folder.add(QStringLiteral("two_parts"), QStringLiteral("c_two_parts"));
        folder.addText(QStringLiteral("d_not_a_library") + kSuffix, "not a library\n");
        folder.addText(QStringLiteral("readme.txt"), "drivers\n");
        folder.add(QStringLiteral("both"), QStringLiteral("e_both.so.1"));
        folder.add(QStringLiteral("both"), QStringLiteral("sub/f_both"));

        const TInstrumentDrivers drivers = LoadDrivers(folder.path());
        QCOMPARE(drivers.choiceList(), (QStringList{"Ручная", "Калибратор П-320"}));
        QCOMPARE(drivers.ListDll[0]->FileVersion(), QStringLiteral("2.1"));
        QCOMPARE(drivers.ListDll[0]->FileDescription(), QString());
        // The switch set is complete in the first file, the calibrator set is not.
        QVERIFY(drivers.DLLSwitchClass);
        QCOMPARE(QFileInfo(drivers.DLLSwitchClass->LibHandle()->fileName()).canonicalFilePath(),
                 QFileInfo(noCodeError).canonicalFilePath());
        QCOMPARE(drivers.DLLSwitchClass->ProductName(), QStringLiteral("Без CodeError"));

        // The exports are looked up in order and the first missing one ends the binding.
        TDLLClass broken;
        QVERIFY(!broken.IniLib(noCodeError));
        QVERIFY(broken.exports().Voltage);
        QVERIFY(!broken.exports().CodeError);
        QVERIFY(!broken.exports().GetVersion);
        QVERIFY(broken.LibHandle() && broken.LibHandle()->isLoaded());
        QCOMPARE(broken.ProductName(), QString());

        TDLLClass notALibrary;
        QVERIFY(!notALibrary.IniLib(folder.path() + QStringLiteral("/d_not_a_library") + kSuffix));
        QVERIFY(!notALibrary.LibHandle());
    }

    // The TLS libraries beside the drivers are never loaded, even when they export every function.
    void tlsLibrariesNotLoaded()
    {
        DriverFolder folder;
        const QString ssl = folder.add(QStringLiteral("both"), QStringLiteral("libssl-1_1"));
        folder.add(QStringLiteral("both"), QStringLiteral("LibCrypto-3-x64"));
        const TInstrumentDrivers drivers = LoadDrivers(folder.path());
        QCOMPARE(drivers.choiceList(), QStringList{"Ручная"});
        QVERIFY(!drivers.DLLSwitchClass);
        TDLLClass calibrator;
        QVERIFY(!calibrator.IniLib(ssl));
        QVERIFY(!calibrator.LibHandle());
#ifdef Q_OS_LINUX
        QVERIFY(!mappedFrom(folder.path()));
#endif
    }

    void noFolder()
    {
        for (const QString& path : {QString(), QStringLiteral("/nonexistent/zorivurid-drivers")}) {
            const TInstrumentDrivers drivers = LoadDrivers(path);
            QCOMPARE(drivers.choiceList(), QStringList{"Ручная"});
            QVERIFY(drivers.calibrators().isEmpty());
            QVERIFY(!drivers.DLLSwitchClass);
        }
    }

    // The first calibrator whose trimmed answer is not blank and has no "error" in it; the drivers load in
    // file name order.
    void detection_data()
    {
        QTest::addColumn<QStringList>("drivers"); // test drivers, loaded in this order
        QTest::addColumn<int>("detected");
        QTest::newRow("only the second answers") << QStringList{"answer_error", "answer_fluke"} << 1;
        QTest::newRow("first answering wins")
            << QStringList{"throws",       "answer_empty", "answer_blank", "answer_error5",
                           "answer_error", "answer_fluke", "answer_second"}
            << 5;
        QTest::newRow("both answer") << QStringList{"answer_second", "answer_fluke"} << 0;
        QTest::newRow("none answers")
            << QStringList{"answer_empty", "answer_blank", "answer_error5", "answer_error", "throws"} << -1;
        QTest::newRow("no calibrators") << QStringList{} << -1;
    }

    void detection()
    {
        QFETCH(QStringList, drivers);
        QFETCH(int, detected);
        DriverFolder folder;
        QStringList paths;
        for (int i = 0; i < drivers.size(); ++i) // names that sort in the row's order
            paths << folder.add(drivers[i],
                                QStringLiteral("%1_%2").arg(i, 2, 10, QLatin1Char('0')).arg(drivers[i]));

        const TInstrumentDrivers loaded = LoadDrivers(folder.path());
        QCOMPARE(loaded.ListDll.size(), size_t(drivers.size()));
        const int expected = detected;
        QCOMPARE(DetectCalibrator(loaded.calibrators(), 1234), detected);
        // Every driver up to the one detected was asked, with the time-out given and Param empty.
        for (int i = 0; i < paths.size(); ++i) {
            const ZvTestState s = stateOf(paths[i]);
            const bool asked = expected < 0 || i <= expected;
            QCOMPARE(s.lastTimeOut, asked ? 1234 : 0);
            QCOMPARE(s.paramLengthMax, 0);
        }
    }

    void choiceListOfTwo()
    {
        DriverFolder folder;
        // Created in neither the names' order nor its reverse: the load order is the names' order.
        folder.add(QStringLiteral("answer_fluke"), QStringLiteral("b"));
        folder.add(QStringLiteral("answer_second"), QStringLiteral("c"));
        folder.add(QStringLiteral("answer_error"), QStringLiteral("a"));
        const TInstrumentDrivers drivers = LoadDrivers(folder.path());
        QCOMPARE(drivers.choiceList(), (QStringList{"Ручная", "Answers error", "Fluke 5522A", "Second"}));
        QCOMPARE(DetectCalibrator(drivers.calibrators(), 1000), 1);
    }
};

QTEST_GUILESS_MAIN(TestInstrumentDrivers)
#include "tst_instrumentdrivers.moc"
