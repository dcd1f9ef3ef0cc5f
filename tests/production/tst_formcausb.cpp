// The calibration window: the range boxes and the rows they select, the stored settings and the options
// file, the missing layout file, runs through the calibration core against the in-process emulator
// (manual, and with the bench's simulated instruments when their plug-ins are built), the stop button,
// the table saved as CSV byte for byte, and one coefficient written by hand.

#include "AddChangeValueUnit.h"
#include "BenchWindowTestSupport.h"
#include "CoefficientWrite.h"
#include "FormCAUSBUnit.h"
#include "MemoLog.h"
#include "MemoryDevicePort.h"
#include "WriteNumberUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace BenchWindowTest;

namespace {

// Seven headers with seven widths. Counted from 0, CALM, CAL0 and CALP are columns 4, 5 and 6, the
// numbers the cases below use for the coefficients.
const char kLayout[] = "{\n"
                       "  \"headers\": [\"Канал\", \"Диапазон\", \"Точка\", \"АЦП\", \"CALM\", \"CAL0\", "
                       "\"CALP\"],\n"
                       "  \"headersWidth\": [70, 90, 90, 90, 120, 120, 120],\n"
                       "  \"tables\": []\n"
                       "}\n";

// Opened without text mode, so the \r\n line ends and the byte order mark come back as they lie on
// disk. A file that cannot be opened gives an empty array, the same as an empty file, so compare
// the result with non-empty content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the firmware text alone; the window derives from it which ranges the device supports. The
// other fields keep their defaults.
TDeviceIRState deviceWith(const QString& firmware)
{
    TDeviceIRState s;
    s.FFirmwareDevice = firmware;
    return s;
}

// Fills what identifies a row and its point. The measured ADC value, the old and new coefficients
// and the two ignore flags keep their defaults, which come out as 0 and unset in the expected CSV
// below.
TTable_dado_kalib_consts record(int channel, int key, double pred, const QString& unit, double dot)
{
    TTable_dado_kalib_consts r;
    r.Fch_number = channel;
    r.Fid_dado_kalib_consts = key;
    r.Fpred = pred;
    r.FMeasureUnit = unit;
    r.FDot = dot;
    return r;
}

// Reads the three coefficients the emulated device holds for one range, in the order CAL0, CALP,
// CALM. The range is named by its one-character code: '2' is channel 1 at 10 V, '3' is channel 2
// at 1 V.
std::array<qint32, 3> storedAdc(char code)
{
    std::array<qint32, 3> values{};
    // The lambda writes into a local through a reference, so this relies on run() having carried
    // it out before it returns.
    EmulatorHost::instance()->run([&](DadoEmulator& e) { values = e.state().storedADC.value(code); });
    return values;
}

} // namespace

// Every case builds its own window over files in m_dir and answers its message boxes through
// m_prompter. Answers and paths have to be queued before the action that asks, and spies created
// before the action that emits, or the event is missed.
class TestFormCAUSB : public Fixture
{
    Q_OBJECT

    QString storageFile() const { return m_dir->filePath(QStringLiteral("FormCAUSB.ini")); }
    // The window gets this path through its Path member; it is looked up when the window is shown,
    // not when it is built.
    QString layoutFile() const { return m_dir->filePath(QStringLiteral("Templates/DADO_calibration.json")); }

    // Options.ini with quick points and an empty driver folder (manual runs).
    void writeOptions(const QString& pathDll = QString(), int dots = 2, int delayMs = 1)
    {
        // With no path given, the options point at a folder these cases never create, so no
        // instrument driver turns up there.
        const QString folder = pathDll.isEmpty() ? m_dir->filePath(QStringLiteral("nodrivers")) : pathDll;
        // arg() fills the lowest-numbered marker left, so the calls follow the numbers and not the
        // places in the text: folder, dots, database, delay. Both %2 and both %4 are replaced at
        // once: with the defaults, dot_count and dot_count_ampere become 2 and the two delays 1.
        const QString text =
            QStringLiteral("[Option]\nPathDLL=%1\ndot_count=%2\ndot_count_ampere=%2\n"
                           "Volt_Delay_Manual=%4\nVolt_Delay_Manual_ampere=%4\nTimeOut_Delay_CA=1000\n"
                           "[SQL Server]\nBackend=sqlite\nSource=%3\n")
                .arg(folder)
                .arg(dots)
                .arg(m_dir->filePath(QStringLiteral("production.sqlite")))
                .arg(delayMs);
        writeFile(optionsFile(), text.toUtf8());
    }

    // The window is built but not shown. The constructor already reads the storage file, while the
    // layout and Options.ini wait for show(), so a case can still change Path, PathOption or
    // ExComPort on the result.
    std::unique_ptr<TFormCAUSB> makeWindow(const QString& firmware = QStringLiteral("02.10"))
    {
        auto window = std::make_unique<TFormCAUSB>(deviceWith(firmware), nullptr, storageFile());
        window->Path = layoutFile();
        window->PathOption = optionsFile();
        window->ExComPort = kEmulator;
        return window;
    }

    // A shown window whose layout file was found (its options read, its timer running); the emulated
    // device and the bench's instruments need no settling.
    std::unique_ptr<TFormCAUSB> shownWindow()
    {
        auto window = makeWindow();
        // The default here is 3000 ms, and the default pacing has pauses such as 200 ms before a
        // current. Both are cleared before a run can start, as they would otherwise add up over 45
        // points.
        window->ModeSettleMs = 0;
        window->Pacing = BenchPacing::none();
        return shown(std::move(window));
    }

private Q_SLOTS:
    void initTestCase() { setUpObject("zv-formcausb-"); }

    // Qt Test calls this before each case and before each data row, so options a case writes for
    // itself, such as a one-minute delay, are back at 2 points and 1 ms for the next one.
    void init()
    {
        setUpCase();
        writeFile(layoutFile(), kLayout);
        writeOptions();
    }

    // Runs after the case has returned, also after a failed check. The case's local window is
    // destroyed by then, so its settings are written while the folder is still in place.
    void cleanup() { tearDownCase(); }

    // Nine range boxes with their captions and tags 5 i, all checked; firmware without the IPP mode
    // disables the IPP range and the current range.
    void rangeBoxes_data()
    {
        QTest::addColumn<QString>("firmware");
        // True when the firmware lacks the IPP mode, so that boxes 5 and 8 are expected to be
        // disabled.
        QTest::addColumn<bool>("old");
        QTest::newRow("new firmware") << QStringLiteral("02.10") << false;
        QTest::newRow("old firmware") << QStringLiteral("00.98") << true;
    }
    void rangeBoxes()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, old);
        auto window = makeWindow(firmware);
        QCOMPARE(window->windowTitle(), QStringLiteral("Юстировка"));
        const QStringList captions{
            QStringLiteral("1 DC 1 B"),   QStringLiteral("1 DC 10 B"), QStringLiteral("1 DC 100 B"),
            QStringLiteral("2 DC 1 B"),   QStringLiteral("2 DC 10 B"), QStringLiteral("2 DC 10 B (ИПП)"),
            QStringLiteral("3 DC 0.1 B"), QStringLiteral("3 DC 1 B"),  QStringLiteral("3 DC 30 мА")};
        // The tag is the first of the range's five keys in ListChecked: box 2 starts at 10, box 8
        // at 40.
        for (int i = 0; i < 9; ++i) {
            QCheckBox* box = window->cbChannels[size_t(i)];
            QCOMPARE(box->text(), captions.at(i));
            QCOMPARE(box->property("tag").toInt(), 5 * i);
            // Checked on old firmware too: the two unsupported ranges are greyed out but keep
            // their tick.
            QVERIFY(box->isChecked());
            QCOMPARE(box->isEnabled(), !(old && (i == 5 || i == 8)));
        }
        QCOMPARE(window->CBSelectAllChannels->text(), QStringLiteral("Выбрать все"));
        QCOMPARE(window->ButtonCA->text(), QStringLiteral("Начать юстировку"));
        // The tag carries the button's state: 0 while idle, 1 while a run goes on. The run cases
        // check both values along with the caption.
        QCOMPARE(window->ButtonCA->property("tag").toInt(), 0);
    }

    // ListChecked: the keys 0 to 45 at first; a box sets its five rows, "Выбрать все" every key and box.
    void listCheckedFollowsTheBoxes()
    {
        auto window = makeWindow();
        // Nine ranges of five rows use the keys 0 to 44. Key 45 belongs to no box and follows
        // "Выбрать все" alone.
        QCOMPARE(window->ListChecked.size(), 46);
        QVERIFY(
            std::all_of(window->ListChecked.cbegin(), window->ListChecked.cend(), [](bool v) { return v; }));

        // Box 2 has the tag 10, so one click clears the keys 10 to 14 and has to leave the
        // neighbours 9 and 15 set.
        window->cbChannels[2]->click();
        for (int key = 0; key < 46; ++key)
            QCOMPARE(window->ListChecked.value(key), key < 10 || key > 14);
        window->cbChannels[2]->click();
        QVERIFY(window->ListChecked.value(12));

        // The box starts out checked, so the first click clears everything. The keys stay in the
        // list with the value false; the size of 46 shows that none is removed.
        window->CBSelectAllChannels->click();
        QVERIFY(!window->CBSelectAllChannels->isChecked());
        QCOMPARE(window->ListChecked.size(), 46);
        QVERIFY(
            std::none_of(window->ListChecked.cbegin(), window->ListChecked.cend(), [](bool v) { return v; }));
        for (QCheckBox* box : window->cbChannels)
            QVERIFY(!box->isChecked());

        // Starting from nothing selected, box 8 sets 40 to 44. The loop also covers key 45, which
        // has to stay false.
        window->cbChannels[8]->click();
        for (int key = 0; key < 46; ++key)
            QCOMPARE(window->ListChecked.value(key), key >= 40 && key <= 44);
        // "Выбрать все" is still unchecked although one range was ticked since, so this click
        // checks it and sets all keys again.
        window->CBSelectAllChannels->click();
        QVERIFY(
            std::all_of(window->ListChecked.cbegin(), window->ListChecked.cend(), [](bool v) { return v; }));
        for (QCheckBox* box : window->cbChannels)
            QVERIFY(box->isChecked());
    }

    // Without the layout file the window says so and closes.
    void missingLayoutCloses()
    {
        auto window = makeWindow();
        // A name inside the Templates folder that no case writes, so what is missing is the file
        // itself.
        const QString missing = m_dir->filePath(QStringLiteral("Templates/none.json"));
        window->Path = missing;
        // Created before show(), because the window may finish while it is being shown.
        QSignalSpy finished(window.get(), &QDialog::finished);
        window->show();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!window->isVisible());
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.last().text,
                 QStringLiteral("Не удается найти файл:\r\n%1!\r\nЮстировка невозможна!").arg(missing));
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        // The timer starts once the layout has been found; an active timer here would mean that
        // the window went on loading.
        QVERIFY(!window->Timer1->isActive());
    }

    // The window's values come from its storage, the point settings from Options.ini over them; the
    // boxes and the values are written back when the window goes.
    void storedSettingsAndOptions()
    {
        // dot_count and the delay differ from those in Options.ini (7 against 3, 4321 against 1),
        // so the checks can tell which source won. V_CALMIN and A_mK are left out of Options.ini
        // and have to survive from the storage.
        writeFile(storageFile(), "[FormCAUSB]\nCheckBoxLog_Checked=TRUE\nCheckBoxWriteSN_Checked=TRUE\n"
                                 "V_CALMIN=111\nA_mK=12\ndot_count=7\nVolt_Delay_Manual=4321\n"
                                 "ComboBoxComs_Text=ttyTEST9\n");
        writeOptions(QString(), 3);
        {
            auto window = makeWindow();
            // The port name set by makeWindow() is dropped so that the stored one, ttyTEST9, can
            // appear in the combo box.
            window->ExComPort.clear();
            QVERIFY(window->CheckBoxLog->isChecked());
            QVERIFY(window->CheckBoxWriteSN->isChecked());
            // This box and V_CALMAX below are absent from the stored file, so their values are the
            // window's defaults.
            QVERIFY(window->CheckBoxTableWatch->isChecked());
            QCOMPARE(window->settings.V_CALMIN, 111);
            QCOMPARE(window->settings.A_mK, 12);
            QCOMPARE(window->settings.V_CALMAX, 300);
            // Still the stored 7: Options.ini is not read until the window is shown, after which
            // the same field holds 3.
            QCOMPARE(window->settings.dot_count, 7);
            QCOMPARE(window->ModeSettleMs, 3000);
            QCOMPARE(window->Pacing.beforeCurrentMs, 200); // the bench's pauses unless told otherwise
            window->show();
            QTRY_VERIFY(window->Timer1->isActive());
            QVERIFY(window->MemoLog->isVisible());
            QCOMPARE(window->ComboBoxComs->currentText(), QStringLiteral("ttyTEST9"));
            // Options.ini wins for the point settings.
            QCOMPARE(window->settings.dot_count, 3);
            QCOMPARE(window->settings.Volt_Delay_Manual, 1);
            QCOMPARE(window->settings.V_CALMIN, 111);
            // Both changes are made to be found again in the file. Unticking the log box also
            // hides the log, which is stored under a key of its own.
            window->CheckBoxFlash->setChecked(false);
            window->CheckBoxLog->setChecked(false);
            QVERIFY(!window->MemoLog->isVisible());
        }
        // The scope above has ended, so the window is destroyed and has written its values.
        // Opening the file inside the scope would show the old ones.
        TIniSettings ini(storageFile(), QStringLiteral("FormCAUSB"));
        QCOMPARE(ini.readString(QStringLiteral("CheckBoxFlash_Checked")), QStringLiteral("FALSE"));
        QCOMPARE(ini.readString(QStringLiteral("MemoLog_Visible")), QStringLiteral("FALSE"));
        QCOMPARE(ini.readInteger(QStringLiteral("V_CALMIN"), 0), 111);
        // The 3 taken from Options.ini has replaced the stored 7, and PathDLL, which the storage
        // did not hold before, is now written there as well.
        QCOMPARE(ini.readInteger(QStringLiteral("dot_count"), 0), 3);
        QCOMPARE(ini.readString(QStringLiteral("PathDLL")), m_dir->filePath(QStringLiteral("nodrivers")));
        QCOMPARE(ini.readString(QStringLiteral("ComboBoxComs_Text")), QStringLiteral("ttyTEST9"));
    }

    // The status bar: six panels of the given widths; a bad index is ignored; panel 0 hints with
    // "Юстировка: " and a hand while it holds text.
    void statusPanels()
    {
        auto window = makeWindow();
        // In panel order, 0 to 5.
        const int widths[] = {130, 130, 220, 150, 180, 180};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(window->StatusPanels[size_t(i)]->width(), widths[i]);
        window->SetStatusText(0, QStringLiteral("Ручная"));
        // 6 and -1 lie just outside the valid 0 to 5. The checks that follow show panel 0
        // unchanged by them.
        window->SetStatusText(6, QStringLiteral("x"));
        window->SetStatusText(-1, QStringLiteral("x"));
        QCOMPARE(window->panelText(0), QStringLiteral("Ручная"));
        QCOMPARE(window->StatusPanels[0]->toolTip(), QStringLiteral("Юстировка: Ручная"));
        QCOMPARE(window->StatusPanels[0]->cursor().shape(), Qt::PointingHandCursor);
        // Blanks alone count as no text: the hint goes away and the cursor turns back into an
        // arrow.
        window->SetStatusText(0, QStringLiteral("  "));
        QVERIFY(window->StatusPanels[0]->toolTip().isEmpty());
        QCOMPARE(window->StatusPanels[0]->cursor().shape(), Qt::ArrowCursor);
        // The "Юстировка: " prefix belongs to panel 0; here the hint is the text itself.
        window->SetStatusText(5, QStringLiteral("Номер юстировки: 3"));
        QCOMPARE(window->StatusPanels[5]->toolTip(), QStringLiteral("Номер юстировки: 3"));
    }

    // The texts of the table's columns, the IPP range's mark, and the CSV written through the file choice,
    // byte for byte.
    void tableTextsAndCsv()
    {
        auto window = makeWindow();
        TCalibrationTableModel* model = window->tableModel();
        // Four rows chosen for their differences: a zero point with all coefficients filled, a
        // negative point with both ignore flags, the IPP range, and a current range in mA.
        TTable_dado_kalib_consts zero = record(1, 1, 1, QStringLiteral("V"), 0);
        // The fraction tells the two forms of the value apart: the table cell shows 32768, the raw
        // ACP column of the CSV keeps 32768.4.
        zero.FACP = 32768.4;
        zero.FZero_Old = 32768;
        zero.FPlus_Old = 10000;
        zero.FMinus_Old = 10001;
        zero.FZero_New = 32770;
        zero.FPlus_New = 10010;
        zero.FMinus_New = 10020;
        TTable_dado_kalib_consts minus = record(1, 1, 1, QStringLiteral("V"), -0.1);
        // -2.5 appears as -2 in the table, so the half is not rounded away from zero, and as -2.5
        // in the raw column.
        minus.FACP = -2.5;
        // The flags act crosswise to their names. FignoreCH empties the range cell and the three
        // coefficient cells, FignoreDC the channel cell. The last row, with FignoreDC alone, loses
        // its channel but still shows "30 мА" and "0 / 0".
        minus.FignoreCH = true;
        minus.FignoreDC = true;
        // Channel 2 has two 10 V ranges that would read the same in the table; the "(ИПП)" mark
        // tells them apart.
        TTable_dado_kalib_consts ipp = record(2, 30, 10, QStringLiteral("V"), 10);
        TTable_dado_kalib_consts current = record(3, 8, 30, QStringLiteral("mA"), -3);
        current.FignoreDC = true;
        // The eighth header goes past the seven known columns, so its cells are empty. Its
        // semicolon and quotes force the CSV to enclose it in quotes and to double the inner ones.
        model->setHeaders({QStringLiteral("Канал"), QStringLiteral("Диапазон"), QStringLiteral("Точка"),
                           QStringLiteral("АЦП"), QStringLiteral("CALM"), QStringLiteral("CAL0"),
                           QStringLiteral("CALP"), QStringLiteral("Заметка; \"да\"")});
        model->setRows({zero, minus, ipp, current});

        const auto text = [&](int row, int column) {
            return model->index(row, column).data().toString();
        };
        // Coefficient cells read old / new: CALM shows 10001 / 10020, taken from FMinus_Old and
        // FMinus_New. The zero point has no sign, while positive points such as "+10 В" get a
        // plus.
        const QStringList zeroTexts{QStringLiteral("1 DC"),          QStringLiteral("1 В"),
                                    QStringLiteral("0 В"),           QStringLiteral("32768"),
                                    QStringLiteral("10001 / 10020"), QStringLiteral("32768 / 32770"),
                                    QStringLiteral("10000 / 10010"), QString()};
        for (int column = 0; column < 8; ++column)
            QCOMPARE(text(0, column), zeroTexts.at(column));
        QCOMPARE(text(1, 0), QString());
        QCOMPARE(text(1, 1), QString());
        QCOMPARE(text(1, 2), QStringLiteral("-0.1 В"));
        QCOMPARE(text(1, 3), QStringLiteral("-2"));
        QCOMPARE(text(1, 5), QString());
        QCOMPARE(text(2, 1), QStringLiteral("10 В (ИПП)"));
        QCOMPARE(text(2, 2), QStringLiteral("+10 В"));
        QCOMPARE(text(3, 1), QStringLiteral("30 мА"));
        QCOMPARE(text(3, 2), QStringLiteral("-3 мА"));
        // Fonts, alignment and the group lines.
        QCOMPARE(model->index(0, 0).data(Qt::FontRole).value<QFont>().pointSize(), 12);
        QVERIFY(model->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(model->index(0, 1).data(Qt::FontRole).value<QFont>().pointSize(), 10);
        QVERIFY(!model->index(0, 2).data(Qt::FontRole).isValid());
        QCOMPARE(model->index(0, 2).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(model->index(0, 4).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignHCenter | Qt::AlignVCenter));
        const auto starts = [&](int row, int column) {
            return model->index(row, column).data(TCalibrationTableModel::GroupStartRole).toBool();
        };
        // Row 1 continues the range of row 0 and starts no group. Rows 2 and 3 each begin another
        // channel.
        QVERIFY(starts(0, 0) && starts(0, 3));
        QVERIFY(!starts(1, 0) && !starts(1, 3));
        QVERIFY(starts(2, 0) && starts(2, 3));
        QVERIFY(starts(3, 0));

        const QString path = m_dir->filePath(QStringLiteral("table.csv"));
        // Answers the file dialog that saveTable() opens, so it has to be queued first.
        m_prompter.queuePath(path);
        QVERIFY(window->saveTable());
        QCOMPARE(m_prompter.last().kind, ScriptedPrompter::Question::SaveFile);
        QCOMPARE(m_prompter.last().text, QStringLiteral("Сохранить таблицу"));
        // The byte order mark, then 20 fields a line: the eight columns as shown, then twelve raw
        // ones. The raw part keeps unrounded numbers and the unit as stored (V, mA), and lists
        // coefficients as Zero, Plus, Minus, while the visible part goes CALM, CAL0, CALP.
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "Канал;Диапазон;Точка;АЦП;CALM;CAL0;CALP;\"Заметка; "
            "\"\"да\"\"\";ch_number;id_dado_kalib_consts;pred;"
            "MeasureUnit;Dot;ACP;Zero_Old;Plus_Old;Minus_Old;Zero_New;Plus_New;Minus_New\r\n"
            "1 DC;1 В;0 В;32768;10001 / 10020;32768 / 32770;10000 / "
            "10010;;1;1;1;V;0;32768.4;32768;10000;10001;"
            "32770;10010;10020\r\n"
            ";;-0.1 В;-2;;;;;1;1;1;V;-0.1;-2.5;0;0;0;0;0;0\r\n"
            "2 DC;10 В (ИПП);+10 В;0;0 / 0;0 / 0;0 / 0;;2;30;10;V;10;0;0;0;0;0;0;0\r\n"
            ";30 мА;-3 мА;0;0 / 0;0 / 0;0 / 0;;3;8;30;mA;-3;0;0;0;0;0;0;0\r\n";
        QCOMPARE(readFile(path), expected);

        // A cancelled choice writes nothing; a folder that cannot take the file is told.
        m_prompter.clear();
        // Nothing is queued after clear(), which the prompter gives back as a cancelled choice.
        QVERIFY(!window->saveTable());
        const QString bad = m_dir->filePath(QStringLiteral("missing/folder/table.csv"));
        QFile::remove(m_dir->filePath(QStringLiteral("missing")));
        // A plain file takes the name of the parent folder, so the path cannot be opened, even if
        // saving were to create missing folders or ran with full rights.
        writeFile(m_dir->filePath(QStringLiteral("missing")), "a file where a folder should be");
        m_prompter.queuePath(bad);
        QVERIFY(!window->saveTable());
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        QVERIFY(m_prompter.last().text.startsWith(QStringLiteral("Не удалось сохранить таблицу:\r\n")));
    }

    // A manual run with every value prompt cancelled calibrates nothing but fills the table with the
    // ranges' texts and ends normally: "Юстировка завершена!", and with "Запустить калибровку после
    // юстировки" the window closes asking for the device check.
    void manualRunFillsTheTable()
    {
        auto window = shownWindow();
        QVERIFY(window);
        // While this box is ticked the calibrator is picked automatically; unticking it frees the
        // list for a choice by hand.
        window->CheckBoxAutoCalibrator->setChecked(false);
        QVERIFY(window->ComboBoxCalibrations->isEnabled());
        QCOMPARE(window->ComboBoxCalibrations->itemText(0), QStringLiteral("Ручная"));
        window->ComboBoxCalibrations->setCurrentIndex(0);
        window->CheckBoxAutoStartChecked->setChecked(true);
        // Used for each prompt with no queued answer, so one setting cancels all value prompts of
        // the run and also answers the closing message.
        m_prompter.setDefaultAnswer(TMessageKinds::mrCancel);
        QSignalSpy finished(window.get(), &QDialog::finished);
        window->ButtonCA->click();
        // Checked straight after the click, with no waiting: the button and the locked controls
        // change inside the click itself, before the run has got anywhere.
        QCOMPARE(window->ButtonCA->text(), QStringLiteral("Остановить юстировку"));
        QCOMPARE(window->ButtonCA->property("tag").toInt(), 1);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 window->ButtonOptions, window->ButtonRefresh, window->CheckBoxAutoCom,
                 window->CheckBoxAutoCalibrator, window->ComboBoxCalibrations})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));

        // The two minutes are an upper limit; the wait ends as soon as the window has closed.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        // The flag through which the opener learns that the device check should follow. It is
        // raised after a completed run; the failed and stopped runs below leave it false.
        QVERIFY(window->ForceStartChecked);
        QCOMPARE(window->ButtonCA->text(), QStringLiteral("Начать юстировку"));
        const QList<ScriptedPrompter::Question> asked = m_prompter.asked();
        // More than the closing message was asked. The exact number of value prompts is left open.
        QVERIFY(asked.size() > 2);
        QCOMPARE(asked.first().text, QStringLiteral("Подайте значение: +1 В и нажмите ОК"));
        QCOMPARE(asked.first().icon, TMessageKinds::ICONWARNING);
        QCOMPARE(asked.first().buttons, TMessageKinds::OKCANCEL);
        QCOMPARE(asked.last().text, QStringLiteral("Юстировка завершена!"));
        QCOMPARE(asked.last().icon, TMessageKinds::ICONINFORMATION);

        TCalibrationTableModel* model = window->tableModel();
        // Nine ranges of five points; the rows are there although no value was measured.
        QCOMPARE(model->rowCount(), 45);
        QCOMPARE(model->headers().first(), QStringLiteral("Канал"));
        const auto text = [&](int row, int column) {
            return model->index(row, column).data().toString();
        };
        struct Cell
        {
            int row;
            int column;
            const char* text;
        };
        // Row r belongs to range r / 5 and point r % 5, the points running from plus full scale
        // through a tenth, zero and minus a tenth to minus full scale. Row 27 is range 5, point 2.
        // Range texts and coefficients stand on the zero row, 5 * range + 2; channel texts on the
        // middle row of the channel's fifteen: 7, 22 and 37.
        const Cell cells[] = {
            {7, 0, "1 DC"},    {22, 0, "2 DC"},   {37, 0, "3 DC"},  {6, 0, ""},
            {2, 1, "1 В"},     {12, 1, "100 В"},  {22, 1, "10 В"},  {27, 1, "10 В (ИПП)"},
            {32, 1, "0.1 В"},  {42, 1, "30 мА"},  {3, 1, ""},       {0, 2, "+1 В"},
            {1, 2, "+0.1 В"},  {2, 2, "0 В"},     {3, 2, "-0.1 В"}, {4, 2, "-1 В"},
            {40, 2, "+30 мА"}, {44, 2, "-30 мА"}, {2, 3, "0"},      {2, 4, "0 / 0"},
            {2, 5, "0 / 0"},   {2, 6, "0 / 0"},   {3, 5, ""},
        };
        for (const Cell& cell : cells)
            QCOMPARE(text(cell.row, cell.column), QString::fromUtf8(cell.text));
        QCOMPARE(window->panelText(0), QStringLiteral("Ручная"));
        QVERIFY(window->panelText(5).startsWith(QStringLiteral("Номер юстировки: ")));
        QVERIFY(window->MemoLog->logText().contains(QStringLiteral("Set value +1 В is Cancel!")));
        QVERIFY(window->MemoLog->logText().contains(QStringLiteral("Thread completed")));
        QVERIFY(window->ButtonSaveTable->isEnabled());
        // "Слежение за таблицей" followed the run to its last row.
        QCOMPARE(window->Table->selectionModel()->selectedRows().value(0).row(), 44);
    }

    // A run that fails shows the error box with the party and keeps the window open, even with "Запустить
    // калибровку после юстировки": here the port does not open.
    void failedRunShowsTheError()
    {
        auto window = shownWindow();
        QVERIFY(window);
        // With the automatic choice off, the port typed into the combo box is used. The path lies
        // in the test's own folder and does not exist, so opening it fails on any machine.
        window->CheckBoxAutoCom->setChecked(false);
        window->ComboBoxComs->setEditText(m_dir->filePath(QStringLiteral("no-such-port")));
        window->CheckBoxAutoStartChecked->setChecked(true);
        // Watches the run and not the dialog, since the window is expected to stay open.
        QSignalSpy ended(window->run(), &TCalibrationRun::finished);
        window->ButtonCA->click();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        // The reason in the middle comes from the system and varies, so just the start and the end
        // are compared. The whole text is printed if the check fails.
        QVERIFY2(m_prompter.last().text.startsWith(QStringLiteral("Произошла ошибка:\r\n")) &&
                     m_prompter.last().text.endsWith(QStringLiteral("\r\n(ROZU)")),
                 qPrintable(m_prompter.last().text));
        QVERIFY(window->isVisible());
        QVERIFY(!window->ForceStartChecked);
        QCOMPARE(window->ButtonCA->text(), QStringLiteral("Начать юстировку"));
        QVERIFY(window->ButtonCA->isEnabled());
    }

    // The write-number dialog carries the opener's caption and its answer reaches the device; the stop
    // button ends the run at once and resets the button; closing a running window asks first, No keeps
    // the run, Yes stops it and closes.
    void writeNumberStopAndClose()
    {
        // Has to come before shownWindow(), because the delay is read when the window is shown.
        // The long wait holds the run at its first point while the case tries closing and stopping
        // it.
        writeOptions(QString(), 2, 60000); // every point waits a minute for its readings
        auto window = shownWindow();
        QVERIFY(window);
        window->CheckBoxAutoCalibrator->setChecked(false);
        window->CheckBoxWriteSN->setChecked(true);
        window->WriteNumberCaption = QStringLiteral("Записать номер и дату (проверка)");
        m_prompter.setDefaultAnswer(TMessageKinds::mrOk);
        window->ButtonCA->click();
        TFormWriteNumber* dialog = nullptr;
        // The dialog opens some time after the click, so the search is repeated until it is found
        // and visible. The assignment inside the condition keeps the pointer from the last
        // attempt.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<TFormWriteNumber*>()) && dialog->isVisible(),
                                 30000);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Записать номер и дату (проверка)"));
        dialog->NumberEdit->setText(QStringLiteral("4321"));
        // Taken before accept(), after which the dialog may be gone.
        const QDate date = dialog->DateEdit->date();
        // Clearing the memory and renaming the device take their fixed waits; they are not this case's.
        dialog->cbClearMemory->setChecked(false);
        dialog->cbChangeName->setChecked(false);
        dialog->cbChargeUSB->setChecked(false);
        dialog->accept();
        // Takes a pointer to a member of the device state and reads that field through the
        // emulator's run(), so one helper serves all the integer fields below.
        const auto device = [](auto field) {
            int value = 0;
            EmulatorHost::instance()->run([&](DadoEmulator& e) { value = e.state().*field; });
            return value;
        };
        // The number is waited for and the date is then checked at once, which relies on the date
        // being stored no later than the number. The device keeps a two-digit year: 2031 would be
        // 31.
        QTRY_COMPARE_WITH_TIMEOUT(device(&DadoDeviceState::serialNumber), 4321, 30000);
        QCOMPARE(device(&DadoDeviceState::productionMonth), date.month());
        QCOMPARE(device(&DadoDeviceState::productionYear), date.year() % 100);
        QTRY_COMPARE_WITH_TIMEOUT(device(&DadoDeviceState::chargeFromUsb), 0, 30000);
        // This log line shows that the first value was accepted and the run is now inside its
        // one-minute wait, the state the steps below need.
        QTRY_VERIFY_WITH_TIMEOUT(window->MemoLog->logText().contains(QStringLiteral("Set value +1 В is OK")),
                                 30000);
        QTRY_VERIFY(window->panelText(2).startsWith(QStringLiteral("Время юстировки: 00:0")));

        // Empties the record of questions, so the count further down covers what is asked from
        // here on.
        m_prompter.clear();
        m_prompter.queueAnswer(TMessageKinds::mrNo);
        window->reject();
        QCOMPARE(m_prompter.last().text,
                 QStringLiteral("Выполняется юстировка, вы действительно хотите оставить юстировку?"));
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONQUESTION);
        QVERIFY(window->isVisible());
        QVERIFY(window->run()->isRunning());

        window->ButtonCA->click();
        // The caption and the tag change within the click, while the run itself ends a little
        // later and is waited for below.
        QCOMPARE(window->ButtonCA->text(), QStringLiteral("Начать юстировку"));
        QCOMPARE(window->ButtonCA->property("tag").toInt(), 0);
        // Five seconds against a point delay of sixty: passing means that the wait was cut short
        // and did not run out.
        QTRY_VERIFY_WITH_TIMEOUT(!window->run()->isRunning() && window->ButtonCA->isEnabled(), 5000);
        QVERIFY(window->isVisible());
        QVERIFY(window->ButtonOptions->isEnabled());
        QCOMPARE(m_prompter.asked().size(), 1); // a stopped run has nothing to announce
        QVERIFY(!window->ForceStartChecked);

        // Without this the second run would stop at the number dialog again.
        window->CheckBoxWriteSN->setChecked(false);
        window->ButtonCA->click();
        QVERIFY(window->run()->isRunning());
        // The log still holds the line from the first run, so a second occurrence marks the second
        // run reaching its first point.
        QTRY_VERIFY_WITH_TIMEOUT(
            window->MemoLog->logText().count(QStringLiteral("Set value +1 В is OK")) == 2, 30000);
        QSignalSpy finished(window.get(), &QDialog::finished);
        m_prompter.clear();
        m_prompter.queueAnswer(TMessageKinds::mrYes);
        window->reject();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QVERIFY(!window->run()->isRunning());
        // The question about leaving is the sole message: a run stopped by closing reports neither
        // completion nor an error.
        QCOMPARE(m_prompter.asked().size(), 1);
    }

#ifdef ZORIVURID_PLUGIN_DIR
    // With the bench's calibrator and switch plug-ins: the calibrator is found, every range is calibrated
    // and the table's zero rows show the coefficients the device now holds.
    void benchRunCalibrates()
    {
        writeOptions(QStringLiteral(ZORIVURID_PLUGIN_DIR), 2);
        auto window = shownWindow();
        QVERIFY(window);
        // The manual entry at index 0 and the calibrator found in the plug-in folder at index 1,
        // whose name panel 0 shows after the run.
        QCOMPARE(window->ComboBoxCalibrations->count(), 2);
        QVERIFY(window->CheckBoxAutoCalibrator->isChecked());
        QSignalSpy ended(window->run(), &TCalibrationRun::finished);
        window->ButtonCA->click();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 240000);
        // The signal's argument arrives as a QVariant and is turned back into the outcome, so a
        // failure can be reported with its own text.
        const auto outcome = ended.first().first().value<TCalibrationOutcome>();
        QVERIFY2(outcome.completed, qPrintable(outcome.errorBoxText() + outcome.endReason));
        // No value prompts appear in the list: the calibrator sets the points, and the closing
        // message is all that is asked.
        QCOMPARE(askedTexts(m_prompter), QStringList{QStringLiteral("Юстировка завершена!")});
        QCOMPARE(window->panelText(0), window->ComboBoxCalibrations->itemText(1));
        QVERIFY(window->isVisible());
        QVERIFY(!window->ForceStartChecked);
        TCalibrationTableModel* model = window->tableModel();
        QCOMPARE(model->rowCount(), 45);
        for (int range = 0; range < 9; ++range) {
            // The zero row of the range: 2 for the first, 42 for the last. It carries the
            // coefficients, and its code selects the matching entry in the device.
            const TTable_dado_kalib_consts& zero = model->rows().at(5 * range + 2);
            const std::array<qint32, 3> stored = storedAdc(char(zero.getCode()));
            // Rules out a pass on two zeros, which the comparisons below would accept for a range
            // that was never written.
            QVERIFY(zero.FZero_New != 0);
            QCOMPARE(qint32(zero.FZero_New), stored[0]);
            QCOMPARE(qint32(zero.FPlus_New), stored[1]);
            QCOMPARE(qint32(zero.FMinus_New), stored[2]);
            QCOMPARE(model->index(5 * range + 2, 5).data().toString(),
                     QStringLiteral("%1 / %2").arg(qint64(zero.FZero_Old)).arg(stored[0]));
        }
    }
#endif

    // The acknowledgement frame after a write: status 0x04 accepts whatever came before it; 0x05 and 0x06
    // refuse with their texts; silence (and a bare status byte outside a frame) runs into the time-out; a
    // lost port gives its error; a cancel ends with no text.
    void waitAck_data()
    {
        // A complete frame, reused by the rows that need acceptance somewhere in the stream.
        const QByteArray accepted = DadoEmulator::buildAck('4', '1', 0x04);
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << accepted << false << true << QString();
        // The noise holds a 0x04 outside any frame, followed by a whole frame of another kind.
        // Neither may be taken for the acknowledgement or stop the search for it.
        QTest::newRow("noise and an answer, then accepted")
            << QByteArray("zz\x01\x04") + DadoEmulator::buildAnswer('9', {"U", "C"}) + accepted << false
            << true << QString();
        QTest::newRow("checksum") << DadoEmulator::buildAck('4', '1', 0x05) << false << false
                                  << QStringLiteral("Ошибка контрольной суммы!");
        // An accepting frame follows the refusing one, so the row also shows that the first
        // acknowledgement decides.
        QTest::newRow("refused") << QByteArray("a") + DadoEmulator::buildAck('4', '1', 0x06) + accepted
                                 << false << false << QStringLiteral("Произошла неизвестная ошибка!");
        QTest::newRow("silence") << QByteArray() << false << false
                                 << QStringLiteral("Ошибка ожидания ответа!");
        QTest::newRow("bare status byte")
            << QByteArray("\x04") << false << false << QStringLiteral("Ошибка ожидания ответа!");
        QTest::newRow("port lost") << QByteArray() << true << false << QStringLiteral("Device unplugged");
    }
    void waitAck()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fail);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        MemoryDevicePort port;
        QVERIFY(port.open());
        // The bytes are in the port before WaitAck is called, so the result does not depend on
        // timing between sender and reader.
        port.feed(bytes);
        if (fail) {
            port.fail(5, QStringLiteral("Device unplugged"));
            QCoreApplication::processEvents(); // the failure is the port's own thread's event
        }
        std::atomic<bool> cancel{false};
        // A marker that WaitAck has to overwrite: on success too the text must come back empty and
        // not keep what was there.
        QString text = QStringLiteral("unset");
        // 300 ms keeps the rows that wait for the time-out short; the others have their bytes or
        // their failure ready at the start.
        QCOMPARE(TCoefficientWrite::WaitAck(port, 300, cancel, &text), ok);
        QCOMPARE(text, error);

        MemoryDevicePort quiet;
        QVERIFY(quiet.open());
        // The flag is set before the call on a port with no data. The empty text tells a cancel
        // from the time-out, which would bring its own message after 20 seconds.
        cancel.store(true);
        QVERIFY(!TCoefficientWrite::WaitAck(quiet, 20000, cancel, &text));
        QVERIFY(text.isEmpty());
    }

    // A double click on CALM, CAL0 or CALP asks for the value and writes it with the row's other two new
    // coefficients unchanged; the table then shows it.
    void coefficientByHand_data()
    {
        QTest::addColumn<int>("column");
        // The table shows CALM, CAL0, CALP, the device stores CAL0, CALP, CALM, so column 4 goes
        // with index 2, column 5 with 0 and column 6 with 1.
        QTest::addColumn<int>("index"); // in CAL0, CALP, CALM order
        QTest::newRow("CALM") << 4 << 2;
        QTest::newRow("CAL0") << 5 << 0;
        QTest::newRow("CALP") << 6 << 1;
    }
    void coefficientByHand()
    {
        QFETCH(int, column);
        QFETCH(int, index);
        auto window = shownWindow();
        QVERIFY(window);
        TTable_dado_kalib_consts row = record(2, 3, 1, QStringLiteral("V"), 0);
        row.FZero_New = 32001;
        row.FPlus_New = 10001;
        // A value exactly between two integers: 10002.5 has to reach the device as 10002, where
        // rounding half up would send 10003.
        row.FMinus_New = 10002.5; // rounded half to even
        window->tableModel()->setHeaders(TCalibrationTableModel::rawColumnNames().mid(0, 7));
        // The edited row is the second one, so a write that used the first row's zero coefficients
        // would show in the comparison.
        window->tableModel()->setRows({record(2, 3, 1, QStringLiteral("V"), 1), row});

        window->TableColumnDblClick(1, column);
        TFormAUValue* dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<TFormAUValue*>()) && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Записать значения АЦП для 2 DC (1 B)"));
        dialog->Edit1->setText(QStringLiteral("32123"));
        dialog->accept();

        std::array<qint32, 3> expected{32001, 10001, 10002};
        // One of the three is replaced. For CALP the device should end with 32001, 32123, 10002.
        expected[size_t(index)] = 32123;
        // Reads the emulated device and not the table, so it proves that the write arrived. The
        // table is checked separately, since it is updated after the write.
        QTRY_COMPARE(storedAdc('3'), expected);
        QTRY_VERIFY(!window->coefficientWrite()->isRunning());
        // Fetches the row anew on each call, because the comparison below polls and the model may
        // change its rows in between. The array has the same order as index.
        const auto shown = [&] {
            const TTable_dado_kalib_consts& written = window->tableModel()->rows().at(1);
            return std::array<double, 3>{written.FZero_New, written.FPlus_New,
                                         written.FMinus_New}[size_t(index)];
        };
        QTRY_COMPARE(shown(), 32123.0);
        QVERIFY(window->MemoLog->logText().contains(QStringLiteral("Save new measure ADC is OK!")));
        QVERIFY(askedTexts(m_prompter).isEmpty());
        // The dialog may be deleted some time after it closes, so its disappearance is waited for.
        QTRY_VERIFY(!window->findChild<TFormAUValue*>());
    }

    // The hand correction on a port that does not open tells why and sends nothing; a cancelled value
    // writes nothing; columns other than the coefficients' ask nothing.
    void coefficientByHandRefused()
    {
        auto window = shownWindow();
        QVERIFY(window);
        window->CheckBoxAutoCom->setChecked(false);
        window->ComboBoxComs->setEditText(m_dir->filePath(QStringLiteral("no-such-port")));
        window->tableModel()->setHeaders(TCalibrationTableModel::rawColumnNames().mid(0, 7));
        window->tableModel()->setRows({record(1, 1, 10, QStringLiteral("V"), 0)});
        // A snapshot to compare with at the end, so the case does not depend on which coefficients
        // the emulator holds at this point.
        const std::array<qint32, 3> before = storedAdc('2');

        // Column 3 is the ADC reading, right before the three coefficient columns.
        window->TableColumnDblClick(0, 3);
        QVERIFY(!window->findChild<TFormAUValue*>());

        window->TableColumnDblClick(0, 5);
        TFormAUValue* dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<TFormAUValue*>()) && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Записать значения АЦП для 1 DC (10 B)"));
        dialog->reject();
        // The first dialog has to be gone before the next double click, or findChild could return
        // it in place of the new one.
        QTRY_VERIFY(!window->findChild<TFormAUValue*>());
        QVERIFY(!window->coefficientWrite()->isRunning());

        window->TableColumnDblClick(0, 5);
        QTRY_VERIFY((dialog = window->findChild<TFormAUValue*>()) && dialog->isVisible());
        dialog->Edit1->setText(QStringLiteral("1"));
        dialog->accept();
        QTRY_COMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        // The length check makes sure that a reason follows the fixed first line.
        QVERIFY2(m_prompter.last().text.startsWith(QStringLiteral("Произошла ошибка:\r\n")) &&
                     m_prompter.last().text.size() > QStringLiteral("Произошла ошибка:\r\n").size(),
                 qPrintable(m_prompter.last().text));
        QCOMPARE(storedAdc('2'), before);
        // Still 0 and not the entered 1: the table takes a new value after a successful write, not
        // when it is typed.
        QCOMPARE(window->tableModel()->rows().at(0).FZero_New, 0.0);
    }
};

// Supplies main() with an application object, which the widgets need, and runs the private slots
// as cases. The .moc include after it is needed because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestFormCAUSB)
#include "tst_formcausb.moc"
