// The main window's decisions that need no widgets: log lines, status bar geometry, colours and hints,
// and the file list's firmware gate.

#include "MainFormLogic.h"

#include <QtTest>

using namespace MainFormLogic;

// Qt Test runs each private slot as one test, and a slot with a matching _data slot once per row,
// fetching the row's columns by name. Expected values are written out as literals, so a changed
// rule in MainFormLogic has to be changed here as well.
class TestMainFormLogic : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void logLine()
    {
        // Day, month, hour, minute, second and millisecond all have fewer digits than their
        // fields, so missing zero padding shows up at once: 12 ms must print as 012.
        const QDateTime at(QDate(2024, 3, 7), QTime(9, 5, 4, 12));
        QCOMPARE(formatLogLine(QStringLiteral("Thread completed"), at),
                 QStringLiteral("[07.03.2024 09:05:04:012]: Thread completed"));
        // The null characters stand at both ends, so the test also fails if the text is cut at the
        // first one instead of having each replaced by a word.
        QCOMPARE(formatLogLine(QString(u'\0') + QStringLiteral("a") + QChar(u'\0'), at),
                 QStringLiteral("[07.03.2024 09:05:04:012]: NULLSYMBOLaNULLSYMBOL"));
    }

    // The rows sit on both sides of the panel edges: x = 129 still belongs to panel 0 and x = 130
    // to panel 1. Everything from 990 on stays with panel 5, because the last panel also takes the
    // space to its right.
    void panelUnderThePointer_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("panel");
        QTest::newRow("left edge") << 0 << 0;
        QTest::newRow("last pixel of the battery") << 129 << 0;
        QTest::newRow("first pixel of the memory") << 130 << 1;
        QTest::newRow("device time") << 260 << 2;
        QTest::newRow("serial number") << 480 << 3;
        QTest::newRow("production date") << 630 << 4;
        QTest::newRow("firmware") << 989 << 5;
        QTest::newRow("right of the last panel") << 990 << 5;
        QTest::newRow("far right") << 5000 << 5;
    }

    void panelUnderThePointer()
    {
        QFETCH(int, x);
        QFETCH(int, panel);
        // The lookup runs on the real width constants, so changing a panel width moves the edges
        // that the rows above spell out.
        const QList<int> widths(kStatusPanelWidths.begin(), kStatusPanelWidths.end());
        QCOMPARE(statusPanelAt(widths, x), panel);
    }

    void panelRequests()
    {
        // With no panels there is no last one to fall back on, so the result is -1 rather than a
        // clamped index.
        QCOMPARE(statusPanelAt({}, 10), -1);
        QCOMPARE(statusPanelRequest(0), 1027);
        QCOMPARE(statusPanelRequest(1), 1029);
        // Zero means that no request belongs to the panel. It covers the device time and, further
        // down, index 6, which is outside the bar.
        QCOMPARE(statusPanelRequest(2), 0);
        for (int i : {3, 4, 5})
            QCOMPARE(statusPanelRequest(i), 1028);
        QCOMPARE(statusPanelRequest(6), 0);
    }

    // The limits are inclusive: up to 10 is red, 11 to 18 the middle colour, and from 19 on the
    // last one.
    void levelColours_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("0") << 0 << QColor(Qt::red);
        QTest::newRow("10") << 10 << QColor(Qt::red);
        QTest::newRow("11") << 11 << QColor(0xf5, 0x7f, 0x17);
        QTest::newRow("18") << 18 << QColor(0xf5, 0x7f, 0x17);
        QTest::newRow("19") << 19 << QColor(0x0d, 0x47, 0xa1);
        QTest::newRow("100") << 100 << QColor(0x0d, 0x47, 0xa1);
    }

    void levelColours()
    {
        QFETCH(int, percent);
        QFETCH(QColor, colour);
        QCOMPARE(levelColor(percent), colour);
    }

    void batteryHint()
    {
        TDeviceIRState s;
        s.FSourcePower = TSourcePower::A;
        s.FAKBState = TAKBState::D;
        s.FVoltAKB = QStringLiteral("3.95");
        s.FPercentAKB = QStringLiteral("71");
        s.FVoltPowerAKB = QStringLiteral("4.98");
        s.FTempAKB = QStringLiteral("24");
        // The namespace has to be spelled out, because inside this slot the plain name finds the
        // slot itself and not the function under test.
        QCOMPARE(MainFormLogic::batteryHint(s), QStringLiteral("Источник питания: Аккумулятор\r\n"
                                                               "Состояние аккумулятора: Разрядка АКБ\r\n"
                                                               "Напряжение АКБ: 3.95 В\r\n"
                                                               "Уровень заряда: 71%\r\n"
                                                               "Напряжение питания: 4.98 В\r\n"
                                                               "Температура: 24 °C"));
        // Only the two state fields change, so comparing the first two lines is enough here.
        s.FSourcePower = TSourcePower::B;
        s.FAKBState = TAKBState::C;
        QVERIFY(MainFormLogic::batteryHint(s).startsWith(
            QStringLiteral("Источник питания: Блок питания\r\nСостояние аккумулятора: Зарядка АКБ\r\n")));
    }

    void memoryHint()
    {
        TDeviceIRState s;
        s.FMemoryFull = QStringLiteral("1000");
        s.FMemoryFree = QStringLiteral("250");
        // Used memory is derived from the two given figures: 1000 - 250 = 750 bytes, and 750 of
        // 1000 is 75%. The readable size in front of each bracket is left open.
        const QStringList lines = MainFormLogic::memoryHint(s).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Полный объем: ")));
        QVERIFY(lines.at(0).endsWith(QStringLiteral(" (1000 байт)")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("Свободно: ")));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(" (250 байт)")));
        QVERIFY(lines.at(2).endsWith(QStringLiteral(" (750 байт)")));
        QCOMPARE(lines.at(3), QStringLiteral("Использовано: 75%"));
    }

    void fileListGate_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("logState");
        QTest::addColumn<QString>("refusal");
        const QString tooOld =
            QStringLiteral("Загрузка файлов недоступна!\r\nТребуется версия прошивка 2.04 и выше");
        QTest::newRow("2.03") << "2.03"
                              << "log_off" << tooOld;
        QTest::newRow("02.03") << "02.03"
                               << "" << tooOld;
        QTest::newRow("2.04") << "2.04"
                              << "" << QString();
        // A comma is accepted as the decimal separator, so this is the same version as the row
        // before it.
        QTest::newRow("2,04") << "2,04"
                              << "" << QString();
        // The minor part counts as two digits: 2.10 becomes 210 and passes the limit of 204.
        QTest::newRow("2.10") << "2.10"
                              << "" << QString();
        QTest::newRow("02.10") << "02.10"
                               << "" << QString();
        // This version and an empty one get the short refusal without the version hint, while text
        // that is no number gets the same answer as firmware that is too old.
        QTest::newRow("old firmware") << "00.15"
                                      << "" << QStringLiteral("Загрузка файлов недоступна!");
        QTest::newRow("no firmware") << ""
                                     << "" << QStringLiteral("Загрузка файлов недоступна!");
        QTest::newRow("unreadable") << "x.y"
                                    << "" << tooOld;
        // The firmware passes the gate, so the refusal can only come from the log state. Upper
        // case here and lower case in the next row must both be recognised.
        QTest::newRow("recording") << "02.10"
                                   << "LOG_ON"
                                   << QStringLiteral("Выполняется запись, загрузка списка файлов запрещена!");
        QTest::newRow("waiting to record")
            << "02.10"
            << "log_aw" << QStringLiteral("Выполняется запись, загрузка списка файлов запрещена!");
    }

    void fileListGate()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, logState);
        QFETCH(QString, refusal);
        TDeviceIRState s;
        s.FFirmwareDevice = firmware;
        s.FLogState = logState;
        // An empty refusal means that the list may be loaded.
        QCOMPARE(fileListRefusal(s), refusal);
    }

    void firmwareCodes()
    {
        QCOMPARE(firmwareVersionCode(QStringLiteral("2.04")), 204);
        QCOMPARE(firmwareVersionCode(QStringLiteral("2.29")), 229);
        // Digits after the second decimal are dropped, not rounded, or this would give 300. A
        // value far beyond the range of int gives 0.
        QCOMPARE(firmwareVersionCode(QStringLiteral("2.999")), 299);
        QCOMPARE(firmwareVersionCode(QStringLiteral("1e300")), 0);
    }

    void stopTransferTexts()
    {
        QCOMPARE(stopTransferText(TagCalibration),
                 QStringLiteral("Выполняется отключение передачи данных (измерений) перед юстировкой..."));
        QCOMPARE(stopTransferText(TagCheck),
                 QStringLiteral("Выполняется отключение передачи данных (измерений) перед калибровкой..."));
        QCOMPARE(stopTransferText(TagFirmware),
                 QStringLiteral("Выполняется отключение передачи данных перед прошивкой..."));
        QCOMPARE(stopTransferText(TagBoardCheck),
                 QStringLiteral("Выполняется отключение передачи данных..."));
        QCOMPARE(stopTransferText(TagInputBoardCheck),
                 QStringLiteral("Выполняется отключение передачи данных..."));
        // The firmware action and the absence of an action are the two cases that do not bring the
        // link back; the other four tags do.
        QVERIFY(!reconnectsAfter(TagFirmware));
        QVERIFY(!reconnectsAfter(TagNone));
        for (int tag : {TagCalibration, TagCheck, TagBoardCheck, TagInputBoardCheck})
            QVERIFY(reconnectsAfter(tag));
    }

    void smallRules()
    {
        // The function swaps 0 and 1, and 3 gives 2.
        QCOMPARE(calibrationTag(1), 0);
        QCOMPARE(calibrationTag(0), 1);
        QCOMPARE(calibrationTag(3), 2);
        QCOMPARE(nextTimeCharIcon(183), 184u);
        QCOMPARE(nextTimeCharIcon(193), 194u);
        // The icon number runs from 183 to 194 and then wraps, which makes a cycle of 12 pictures.
        QCOMPARE(nextTimeCharIcon(194), 183u);
        QCOMPARE(recordButtonCaption(false), QStringLiteral("Начать запись"));
        QCOMPARE(recordButtonCaption(true), QStringLiteral("Остановить запись"));
        QCOMPARE(recordButtonImage(false), 9);
        QCOMPARE(recordButtonImage(true), 10);
        QCOMPARE(modeWorkCaption(TModeWork::UNKNOWNMODE), QStringLiteral("Не определён"));
        QCOMPARE(modeWorkCaption(TModeWork::REGISTRATOR), QStringLiteral("Регистратор"));
        QCOMPARE(modeWorkCaption(TModeWork::IPP), QStringLiteral("ИПП"));
    }
};

QTEST_GUILESS_MAIN(TestMainFormLogic)
#include "tst_mainformlogic.moc"
