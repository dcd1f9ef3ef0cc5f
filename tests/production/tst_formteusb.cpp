// The check windows: the three kinds and their differences, the results table filled from a small check
// file (captions once per group, results not yet taken), the table model's texts, fonts and colours, the
// channel boxes and the two option boxes, the stored settings, the missing check file and the missing
// protocol template; runs of the device check through the window against the in-process emulator with
// the bench's calibrator and switch plug-ins and SQLite in a temporary folder: rows judged, the end
// question, the stop button, closing while running, and the start right after a calibration.

#include "BenchWindowTestSupport.h"
#include "CheckProtocol.h"
#include "FormTEUSBUnit.h"
#include "MemoLog.h"
#include "UnitDataModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <future>
#include <memory>
#include <thread>

using Model_DADO::TCheckKind;
using Model_DADO::TDotsClass;
using namespace BenchWindowTest;

namespace {

// Two ordinary tables (channel 1 with two ranges, channel 2 with one), a mains suppression table and an
// input resistance table. Row 3 cannot pass (its limits lie far from the value), row 6 is a value the
// bench's calibrator cannot put out.
const char kCheckFile[] = R"json({
  "headers": ["Канал", "Диапазон", "Значение", "Мин.", "Макс.", "Дисперсия", "СКО", "Мин. / Макс.", "Итог"],
  "headersWidth": [90, 90, 110, 70, 70, 90, 90, 130, 60],
  "tables": [
    {"channelName": "Канал 1", "table": 2, "tableType": "", "channelRanges": [
      {"channelRange": "1 В", "dots": [
        {"value": "+0,5 В", "dotMin": "0,49", "dotMax": "0,51", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647},
        {"value": "-0,5 В", "dotMin": "-0,51", "dotMax": "-0,49", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647},
        {"value": "+1 В", "dotMin": "0,5", "dotMax": "0,6", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647}]},
      {"channelRange": "10 В", "dots": [
        {"value": "+5 В", "dotMin": "4,9", "dotMax": "5,1", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647}]}]},
    {"channelName": "Канал 2", "table": 3, "tableType": "", "channelRanges": [
      {"channelRange": "10 В", "dots": [
        {"value": "+5 В", "dotMin": "4,9", "dotMax": "5,1", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647},
        {"value": "+1500 В", "dotMin": "1450", "dotMax": "1550", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647},
        {"value": "-5 В", "dotMin": "-5,1", "dotMax": "-4,9", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647}]}]},
    {"channelName": "Канал 1 (подавление)",
           "table" : 4, "tableType" : "HZ", "channelRanges" : [ {
               "channelRange" : "10 В",
               "dots" : [ {
                   "value" : "10 В",
                   "dotMin" : "-0,05",
                   "dotMax" : "0,05",
                   "hZ" : 50,
                   "resultMin" : 2147483647,
                   "resultMax" : 2147483647
               } ]
           } ]
},
    {"channelName": "Канал 1 (Rвх)", "table": 5, "tableType": "R", "channelRanges": [
      {"channelRange": "10 В", "dots": [
        {"value": "10 В", "dotMin": "9,757", "dotMax": "10", "hZ": 0, "resultMin": 2147483647, "resultMax": 2147483647}]}]}
  ]
})json";

const QStringList kKeys{QStringLiteral("Канал 1 1 В"), QStringLiteral("Канал 1 10 В"),
                        QStringLiteral("Канал 2 10 В"), QStringLiteral("Канал 1 (подавление) 10 В"),
                        QStringLiteral("Канал 1 (Rвх) 10 В")};
const QList<int> kKeyTags{0, 0, 0, 1, 2};

std::unique_ptr<TFormTEUSB> windowOf(TCheckKind kind, const QString& storageFile)
{
    TDeviceIRState device;
    device.FFirmwareDevice = QStringLiteral("02.10");
    switch (kind) {
    case TCheckKind::Board:
        return std::make_unique<TFormTEBoardUSB>(device, nullptr, storageFile);
    case TCheckKind::InputBoard:
        return std::make_unique<TFormTEInputBoardUSB>(device, nullptr, storageFile);
    case TCheckKind::Device:
        break;
    }
    return std::make_unique<TFormTEUSB>(device, nullptr, storageFile);
}

TDotsClass dot(const QString& value, const QString& lo, const QString& hi, const QString& type = QString(),
               int hz = 0)
{
    TDotsClass d;
    d.FValue = value;
    d.FDotMin = lo;
    d.FDotMax = hi;
    d.FTableTypeTE = type;
    d.FHZ = hz;
    d.FChName = QStringLiteral("Канал 1");
    d.FChRange = QStringLiteral("1 В");
    d.FCHNumber = 1;
    return d;
}

// The rows shaded as points the chosen calibrator cannot produce.
QList<int> shadedRows(const TCheckTableModel& model)
{
    QList<int> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row, 3).data(TCheckTableModel::UnavailableRole).toBool())
            rows << row;
    }
    return rows;
}

int countRows(const QString& dbFile, const QString& table)
{
    int count = -1;
    const QString name = QStringLiteral("tst_formteusb");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbFile);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select count(*) from %1").arg(table)) && q.next())
                count = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

} // namespace

class TestFormTEUSB : public Fixture
{
    Q_OBJECT

    QString storageFile() const { return m_dir->filePath(QStringLiteral("FormTE.ini")); }
    QString checkFile() const { return m_dir->filePath(QStringLiteral("Templates/check.json")); }
    QString databaseFile() const { return m_dir->filePath(QStringLiteral("production.sqlite")); }

    // Options.ini with quick points, the driver folder given (none by default) and SQLite.
    void writeOptions(const QString& pathDll = QString(), int dots = 2, int delayMs = 1,
                      const QString& templatePath = QString())
    {
        const QString folder = pathDll.isEmpty() ? m_dir->filePath(QStringLiteral("nodrivers")) : pathDll;
        QString text = QStringLiteral("[Option]\nPathDLL=%1\ndot_count_TE=%2\ndot_count_TE_Ampere=%2\n"
                                      "Volt_Delay_Manual_TE=%3\nVolt_Delay_Manual_TE_Ampere=%3\n"
                                      "TimeOut_Delay_TE=1000\nTemplatesSavePath=%4\n")
                           .arg(folder)
                           .arg(dots)
                           .arg(delayMs)
                           .arg(m_dir->filePath(QStringLiteral("Documents")));
        if (!templatePath.isEmpty())
            text += QStringLiteral("TemplatesPath=%1\n").arg(templatePath);
        text += QStringLiteral("[SQL Server]\nBackend=sqlite\nSource=%1\n").arg(databaseFile());
        writeFile(optionsFile(), text.toUtf8());
    }

    std::unique_ptr<TFormTEUSB> makeWindow(TCheckKind kind = TCheckKind::Device)
    {
        auto window = windowOf(kind, storageFile());
        window->Path = checkFile();
        window->PathOption = optionsFile();
        window->ExComPort = kEmulator;
        return window;
    }

    // A shown window whose check file was read (its options read, its timer running).
    std::unique_ptr<TFormTEUSB> shownWindow(TCheckKind kind = TCheckKind::Device)
    {
        return shown(makeWindow(kind));
    }

private Q_SLOTS:
    void initTestCase() { setUpObject("zv-formteusb-"); }

    void init()
    {
        setUpCase();
        QDir().mkpath(m_dir->filePath(QStringLiteral("Documents")));
        writeFile(checkFile(), kCheckFile);
        writeOptions();
    }

    void cleanup() { tearDownCase(); }

    // What sets the three windows apart: caption, file, channel boxes, the texts, the database box and
    // the protocol key.
    void kinds_data()
    {
        QTest::addColumn<TCheckKind>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QString>("word"); // "калибровки" or "проверки"
        QTest::addColumn<bool>("device");
        QTest::newRow("device") << TCheckKind::Device << QStringLiteral("Калибровка")
                                << QStringLiteral("DADO_check.json") << 21 << QStringLiteral("калибровки")
                                << true;
        QTest::newRow("measuring board")
            << TCheckKind::Board << QStringLiteral("Проверка платы измерений")
            << QStringLiteral("DADO_board_check.json") << 9 << QStringLiteral("проверки") << false;
        QTest::newRow("input board") << TCheckKind::InputBoard << QStringLiteral("Проверка входной платы")
                                     << QStringLiteral("DADO_input_board_check.json") << 5
                                     << QStringLiteral("проверки") << false;
    }
    void kinds()
    {
        QFETCH(TCheckKind, kind);
        QFETCH(QString, caption);
        QFETCH(QString, file);
        QFETCH(int, boxes);
        QFETCH(QString, word);
        QFETCH(bool, device);
        auto window = windowOf(kind, storageFile());
        QCOMPARE(window->kind(), kind);
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(window->Path, m_dir->filePath(QStringLiteral("Templates/") + file));
        QCOMPARE(window->cbChannels.size(), boxes);
        QCOMPARE(window->GroupChannels->title(), QStringLiteral("Каналы для ") + word);
        QCOMPARE(window->GroupParams->title(), QStringLiteral("Параметры ") + word);
        QCOMPARE(window->CheckBoxTEFinish->text(),
                 QStringLiteral("Показать сообщение после завершения ") + word);
        QCOMPARE(window->CheckBoxNoSevrverSQL != nullptr, device);
        if (device)
            QCOMPARE(window->CheckBoxNoSevrverSQL->text(), QStringLiteral("Игнорировать MS SERVER"));
        QCOMPARE(window->findChild<QShortcut*>(QStringLiteral("ShortcutProtocol")) != nullptr, device);
        // Common to all three.
        QCOMPARE(window->PageControl->tabText(0), QStringLiteral("Параметры и печать"));
        QCOMPARE(window->LabelCalibrations->text(), QStringLiteral("Тип проверки:"));
        QCOMPARE(window->ButtonTE->text(), QStringLiteral("Начать калибровку"));
        QCOMPARE(window->ButtonTE->property("tag").toInt(), 0);
        QCOMPARE(window->CheckBoxDownHZ->property("tag").toInt(), 1);
        QCOMPARE(window->CheckBoxCheckOM->property("tag").toInt(), 2);
        // Four boxes to a column.
        auto* grid = qobject_cast<QGridLayout*>(window->GP->layout());
        QVERIFY(grid);
        for (int i = 0; i < boxes; ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(grid->indexOf(window->cbChannels.at(i)), &row, &column, &rowSpan,
                                  &columnSpan);
            QCOMPARE(row, i % 4);
            QCOMPARE(column, i / 4);
        }
    }

    // The table from the check file: one row per point, the captions on the middle row of their group,
    // no results yet; the channel boxes take the ranges in row order with their tags. The device check
    // enables the "HZ" and "R" boxes by the two option boxes as soon as it is shown, the board windows
    // only on a click of them.
    void tableAndChannelBoxes_data()
    {
        QTest::addColumn<TCheckKind>("kind");
        QTest::newRow("device") << TCheckKind::Device;
        QTest::newRow("measuring board") << TCheckKind::Board;
        QTest::newRow("input board") << TCheckKind::InputBoard;
    }
    void tableAndChannelBoxes()
    {
        QFETCH(TCheckKind, kind);
        const bool device = kind == TCheckKind::Device;
        auto window = shownWindow(kind);
        QVERIFY(window);
        QVERIFY(m_prompter.asked().isEmpty());
        TCheckTableModel* model = window->tableModel();
        QCOMPARE(model->rowCount(), 9);
        QCOMPARE(model->columnCount(), 9);
        QCOMPARE(model->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Итог"));
        QVERIFY(window->Table->columnWidth(7) >= 130);
        const auto text = [&](int row, int column) {
            return model->index(row, column).data().toString();
        };
        // Channel 1: rows 0-3 (middle row 1); its range "1 В": rows 0-2 (middle 1), "10 В": row 3.
        // Channel 2: rows 4-6 (middle 5). The one-row tables show both captions.
        const QStringList channels{
            "", "Канал 1", "", "", "", "Канал 2", "", "Канал 1 (подавление)", "Канал 1 (Rвх)"};
        const QStringList ranges{"", "1 В", "", "10 В", "", "10 В", "", "10 В", "10 В"};
        for (int row = 0; row < channels.size(); ++row) {
            QCOMPARE(text(row, 0), channels.at(row));
            QCOMPARE(text(row, 1), ranges.at(row));
            QCOMPARE(text(row, 7), QStringLiteral("- / -"));
            QCOMPARE(text(row, 8), QString());
        }
        QCOMPARE(text(1, 2), QStringLiteral("-0,5 В"));
        QCOMPARE(text(7, 2), QStringLiteral("10 В; 50 Гц"));
        QCOMPARE(text(2, 3), QStringLiteral("0,5"));
        QCOMPARE(text(2, 4), QStringLiteral("0,6"));
        QCOMPARE(text(8, 4), QStringLiteral("-"));
        QCOMPARE(text(0, 5), QStringLiteral("-"));
        QCOMPARE(text(0, 6), QStringLiteral("-"));
        // Group lines: a table starts at rows 0, 4, 7, 8; a range also at 3.
        const auto starts = [&](int row, int column) {
            return model->index(row, column).data(TCheckTableModel::GroupStartRole).toBool();
        };
        for (int row = 0; row < 9; ++row) {
            QCOMPARE(starts(row, 0), row == 0 || row == 4 || row == 7 || row == 8);
            QCOMPARE(starts(row, 2), row == 0 || row == 3 || row == 4 || row == 7 || row == 8);
        }
        QCOMPARE(window->Table->selectionModel()->selectedRows().value(0).row(), 0);
        QVERIFY(window->MemoLog->logText().contains(QStringLiteral("Fill Table is ok!")));

        for (int i = 0; i < window->cbChannels.size(); ++i) {
            QCheckBox* box = window->cbChannels.at(i);
            if (i >= kKeys.size()) {
                QVERIFY(box->isHidden());
                continue;
            }
            QCOMPARE(box->text(), kKeys.at(i));
            QCOMPARE(box->property("tag").toInt(), kKeyTags.at(i));
            QVERIFY(box->isChecked());
            // Both option boxes start unchecked.
            QCOMPARE(box->isEnabled(), kKeyTags.at(i) == 0 || !device);
        }
        QCOMPARE(window->ListChecked.keys().size(), kKeys.size());

        window->CheckBoxDownHZ->click();
        QVERIFY(window->cbChannels.at(3)->isEnabled());
        QCOMPARE(window->cbChannels.at(4)->isEnabled(), !device);
        window->CheckBoxCheckOM->click();
        window->CheckBoxCheckOM->click();
        QVERIFY(!window->cbChannels.at(4)->isEnabled());
        QVERIFY(window->cbChannels.at(0)->isEnabled());

        // ListChecked follows a box and "Выбрать все".
        window->cbChannels.at(1)->click();
        QCOMPARE(window->ListChecked.value(kKeys.at(1)), false);
        QCOMPARE(window->ListChecked.value(kKeys.at(0)), true);
        window->CBSelectAllChannels->click();
        QVERIFY(!window->CBSelectAllChannels->isChecked());
        for (const QString& key : kKeys)
            QCOMPARE(window->ListChecked.value(key), false);
        for (int i = 0; i < kKeys.size(); ++i)
            QVERIFY(!window->cbChannels.at(i)->isChecked());
        window->CBSelectAllChannels->click();
        for (const QString& key : kKeys)
            QVERIFY(window->ListChecked.value(key));
    }

    // The model on its own: which text goes to which column, "-" for the upper limit of an "R" point,
    // the mark and its colour, fonts, alignment, the counts and the shading of points the calibrator
    // cannot produce.
    void modelTexts_data()
    {
        QTest::addColumn<TDotsClass>("row");
        QTest::addColumn<QStringList>("texts"); // columns 2 to 8
        QTest::addColumn<int>("colour");
        const auto judged = [](TDotsClass d, double lo, double hi) {
            d.FResultMin = lo;
            d.FResultMax = hi;
            d.FMID = (lo + hi) / 2;
            d.FDispersion = 0.25;
            d.FDeviation = 0.5;
            return d;
        };
        QTest::newRow("no result") << dot("+1 В", "0,995", "1,005")
                                   << QStringList{"+1 В", "0,995", "1,005", "-", "-", "- / -", ""} << 0;
        QTest::newRow("pass") << judged(dot("+1 В", "0,995", "1,005"), 0.998, 1.002)
                              << QStringList{"+1 В", "0,995", "1,005", "0.250", "0.500", "0.998 / 1.002", "✓"}
                              << Model_DADO::kColorPass;
        QTest::newRow("fail") << judged(dot("+1 В", "0,995", "1,005"), 1.0, 1.01)
                              << QStringList{"+1 В", "0,995", "1,005", "0.250", "0.500", "1.000 / 1.010", "X"}
                              << Model_DADO::kColorFail;
        QTest::newRow("on the limit")
            << judged(dot("+1 В", "0,995", "1,005"), 0.995, 1.0)
            << QStringList{"+1 В", "0,995", "1,005", "0.250", "0.500", "0.995 / 1.000", "✓"}
            << Model_DADO::kColorOnLimit;
        QTest::newRow("HZ") << judged(dot("10 В", "-0,05", "0,05", QStringLiteral("HZ"), 100), 0.01, 0.02)
                            << QStringList{"10 В; 100 Гц", "-0,05",       "0,05", "0.25",
                                           "0.50",         "0.01 / 0.02", "✓"}
                            << Model_DADO::kColorPass;
        // Only the smallest reading counts, strictly above the lower limit.
        QTest::newRow("R") << judged(dot("10 В", "9,757", "10", QStringLiteral("R")), 9.9, 11)
                           << QStringList{"10 В", "9,757", "-", "0.250", "0.500", "9.900 / 11.000", "✓"}
                           << Model_DADO::kColorPass;
    }
    void modelTexts()
    {
        QFETCH(TDotsClass, row);
        QFETCH(QStringList, texts);
        QFETCH(int, colour);
        TCheckTableModel model;
        QStringList headers;
        for (int i = 0; i < 10; ++i)
            headers << QString::number(i);
        model.setHeaders(headers);
        TDotsClass negative = dot("-1 В", "-1,005", "-0,995");
        model.setRows({row, negative}, {2}, {2});
        for (int column = 2; column <= 8; ++column)
            QCOMPARE(model.index(0, column).data().toString(), texts.at(column - 2));
        QCOMPARE(model.index(0, 9).data().toString(), QString());
        QCOMPARE(model.rows().at(0).GetRangeColor(), colour);
        const QVariant markColour = model.index(0, 8).data(Qt::ForegroundRole);
        QCOMPARE(markColour.value<QColor>(), Model_DADO::toQColor(colour));
        QVERIFY(!model.index(0, 7).data(Qt::ForegroundRole).isValid());
        QCOMPARE(model.errors(), colour == Model_DADO::kColorFail ? 1 : 0);
        QCOMPARE(model.warnings(), colour == Model_DADO::kColorOnLimit ? 1 : 0);

        const QFont channelFont = model.index(0, 0).data(Qt::FontRole).value<QFont>();
        QVERIFY(channelFont.bold());
        QCOMPARE(channelFont.pointSize(), 12);
        QCOMPARE(model.index(0, 1).data(Qt::FontRole).value<QFont>().pointSize(), 10);
        const QFont markFont = model.index(0, 8).data(Qt::FontRole).value<QFont>();
        QVERIFY(markFont.bold());
        QCOMPARE(markFont.pointSize(), 10);
        QCOMPARE(markFont.families().value(0), QStringLiteral("Arial Unicode MS"));
        QVERIFY(!model.index(0, 5).data(Qt::FontRole).isValid());
        for (int column = 0; column < 9; ++column)
            QCOMPARE(model.index(0, column).data(Qt::TextAlignmentRole).toInt(),
                     int((column == 2 ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter));

        // The predicate is asked only for points that are not negative, and shades from column 2 on.
        QVERIFY(!model.index(0, 2).data(TCheckTableModel::UnavailableRole).toBool());
        model.setUnavailable([](const TDotsClass&) { return true; });
        QCOMPARE(model.index(0, 2).data(TCheckTableModel::UnavailableRole).toBool(), row.GetDot() >= 0);
        QVERIFY(model.index(0, 8).data(TCheckTableModel::UnavailableRole).toBool() == (row.GetDot() >= 0));
        QVERIFY(!model.index(0, 1).data(TCheckTableModel::UnavailableRole).toBool());
        QVERIFY(!model.index(1, 2).data(TCheckTableModel::UnavailableRole).toBool());
    }

    // The group ends taken from the rows: a table ends where the channel number changes, a range also
    // where the range caption changes.
    void groupEnds()
    {
        QList<TDotsClass> rows;
        const struct
        {
            int channel;
            const char* range;
        } layout[] = {{1, "1 В"}, {1, "1 В"}, {1, "10 В"}, {2, "10 В"}, {3, "10 В"}, {3, "10 В"}};
        for (const auto& r : layout) {
            TDotsClass d;
            d.FCHNumber = r.channel;
            d.FChRange = QString::fromUtf8(r.range);
            rows << d;
        }
        QList<int> rowDC{99};
        QList<int> rowCH;
        TCheckTableModel::groupEnds(rows, &rowDC, &rowCH);
        QCOMPARE(rowDC, (QList<int>{3, 4, 6}));
        QCOMPARE(rowCH, (QList<int>{2, 3, 4, 6}));
        TCheckTableModel::groupEnds({}, &rowDC, &rowCH);
        QVERIFY(rowDC.isEmpty() && rowCH.isEmpty());
    }

    // Without the check file the window says so and closes.
    void missingCheckFileCloses()
    {
        auto window = makeWindow();
        const QString missing = m_dir->filePath(QStringLiteral("Templates/none.json"));
        window->Path = missing;
        QSignalSpy finished(window.get(), &QDialog::finished);
        window->show();
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!window->isVisible());
        QCOMPARE(askedTexts(m_prompter),
                 QStringList{
                     QStringLiteral("Не удается найти файл:\r\n%1!\r\nКалибровка невозможна!").arg(missing)});
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        QVERIFY(!window->Timer1->isActive());
    }

    // A check file that does not read leaves the window open with the reason and an empty table.
    void unreadableCheckFile()
    {
        writeFile(checkFile(), "[1, 2]");
        auto window = shownWindow();
        QVERIFY(window);
        QCOMPARE(m_prompter.asked().size(), 1);
        QVERIFY2(m_prompter.last().text.startsWith(QStringLiteral("Произошла ошибка:\r\n")),
                 qPrintable(m_prompter.last().text));
        QCOMPARE(window->tableModel()->rowCount(), 0);
        QVERIFY(window->isVisible());
    }

    // Saving or printing needs the template and the output folder: without either the check does not
    // start, says which, and the button is back at its start.
    void refusedWithoutTemplate_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("templateThere");
        QTest::addColumn<bool>("folderThere");
        QTest::newRow("save, no template") << true << false << true;
        QTest::newRow("print, no folder") << false << true << false;
    }
    void refusedWithoutTemplate()
    {
        QFETCH(bool, save);
        QFETCH(bool, templateThere);
        QFETCH(bool, folderThere);
        const QString templatePath = m_dir->filePath(QStringLiteral("Templates/protocol.docx"));
        if (templateThere)
            writeFile(templatePath, "PK");
        if (!folderThere)
            QVERIFY(QDir(m_dir->filePath(QStringLiteral("Documents"))).removeRecursively());
        writeOptions(QString(), 2, 1, templatePath);
        auto window = shownWindow();
        QVERIFY(window);
        (save ? window->CheckBoxSaveReport : window->CheckBoxPrintReport)->setChecked(true);
        window->ButtonTE->click();
        QCOMPARE(askedTexts(m_prompter),
                 QStringList{QStringLiteral("Проверьте существование шаблона файла:\r\n%1\r\n\r\nВыходной "
                                            "директории:\r\n%2")
                                 .arg(templatePath, m_dir->filePath(QStringLiteral("Documents")))});
        QCOMPARE(m_prompter.last().icon, TMessageKinds::ICONERROR);
        QVERIFY(!window->run()->isRunning());
        QVERIFY(!window->isRunning());
        QCOMPARE(window->ButtonTE->text(), QStringLiteral("Начать калибровку"));
        QCOMPARE(window->ButtonTE->property("tag").toInt(), 0);
        QVERIFY(window->ButtonOptions->isEnabled());
    }

    // The stored boxes and values come back; Options.ini wins for the point settings when the window
    // opens, and the values are written back under their names when it goes.
    void storedSettingsAndOptions()
    {
        writeFile(storageFile(), "[FormTEUSB]\nCheckBoxDownHZ_Checked=TRUE\nCheckBoxFlash_Checked=FALSE\n"
                                 "SpinEditPrintCount_Value=3\ndot_count=7\nVolt_Delay_Manual_Ampere=4321\n"
                                 "CheckBoxNoSevrverSQL_Checked=TRUE\n");
        writeOptions(QString(), 4);
        {
            auto window = makeWindow();
            QVERIFY(window->CheckBoxDownHZ->isChecked());
            QVERIFY(!window->CheckBoxFlash->isChecked());
            QVERIFY(window->CheckBoxNoSevrverSQL->isChecked());
            QCOMPARE(window->SpinEditPrintCount->value(), 3);
            QCOMPARE(window->settings.dot_count, 7);
            QCOMPARE(window->settings.Volt_Delay_Manual_ampere, 4321);
            window->show();
            QTRY_VERIFY(window->Timer1->isActive());
            QCOMPARE(window->settings.dot_count, 4);
            QCOMPARE(window->settings.Volt_Delay_Manual_ampere, 1);
            // "HZ" ranges are enabled from the start when their box is checked.
            QVERIFY(window->cbChannels.at(3)->isEnabled());
            QVERIFY(!window->cbChannels.at(4)->isEnabled());
            window->SpinEditPrintCount->setValue(2);
        }
        TIniSettings ini(storageFile(), QStringLiteral("FormTEUSB"));
        QCOMPARE(ini.readInteger(QStringLiteral("dot_count"), 0), 4);
        QCOMPARE(ini.readInteger(QStringLiteral("dot_count_Ampere"), 0), 4);
        QCOMPARE(ini.readInteger(QStringLiteral("Volt_Delay_Manual"), 0), 1);
        QCOMPARE(ini.readInteger(QStringLiteral("Volt_Delay_Manual_Ampere"), 0), 1);
        QCOMPARE(ini.readString(QStringLiteral("PathDLL")), m_dir->filePath(QStringLiteral("nodrivers")));
        QCOMPARE(ini.readInteger(QStringLiteral("SpinEditPrintCount_Value"), 0), 2);
        QCOMPARE(ini.readString(QStringLiteral("CheckBoxNoSevrverSQL_Checked")), QStringLiteral("TRUE"));
    }

    // "Сохранять PDF" can be checked only while the protocol is saved, is stored with the window, and
    // asks the protocol for a PDF beside the DOCX: with no LibreOffice to make it, that is what the box
    // tells; unchecked, the DOCX alone is written.
    void savePdfBox()
    {
        writeOptions(QString(), 2, 1,
                     QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/Протокол калибровки ROZU.docx"));
        {
            auto window = shownWindow();
            QVERIFY(window);
            QCOMPARE(window->CheckBoxSavePDF->text(), QStringLiteral("Сохранять PDF"));
            QVERIFY(!window->CheckBoxSavePDF->isEnabled());
            window->CheckBoxSaveReport->setChecked(true);
            QVERIFY(window->CheckBoxSavePDF->isEnabled());
            window->CheckBoxSavePDF->setChecked(true);
            window->CheckBoxSaveReport->setChecked(false);
            QVERIFY(!window->CheckBoxSavePDF->isEnabled());
            window->CheckBoxSaveReport->setChecked(true);
        }
        auto window = shownWindow();
        QVERIFY(window);
        QVERIFY(window->CheckBoxSavePDF->isChecked());
        QVERIFY(window->CheckBoxSavePDF->isEnabled());

        qputenv("ZORIVURID_OFFICE", QFile::encodeName(m_dir->filePath(QStringLiteral("no-office"))));
        const auto office = qScopeGuard([] { qunsetenv("ZORIVURID_OFFICE"); });
        for (const bool pdf : {true, false}) {
            window->CheckBoxSavePDF->setChecked(pdf);
            m_prompter.clear();
            QSignalSpy written(window->run(), &TCheckRun::finished);
            window->saveProtocol();
            QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 120000);
            const auto outcome = written.first().first().value<TCheckOutcome>();
            QVERIFY(QFileInfo(outcome.protocolPath).isFile());
            QVERIFY(outcome.pdfPath.isEmpty());
            if (pdf) {
                QCOMPARE(m_prompter.asked().size(), 1);
                QVERIFY2(m_prompter.last().text.contains(CheckProtocol::officeMissingText()),
                         qPrintable(m_prompter.last().text));
            } else {
                QVERIFY(m_prompter.asked().isEmpty());
            }
        }
    }

    // The status bar: six panels; panel 0 hints with "Калибровка: ".
    void statusPanels()
    {
        auto window = makeWindow(TCheckKind::Board);
        window->SetStatusText(0, QStringLiteral("Ручная"));
        window->SetStatusText(6, QStringLiteral("x"));
        QCOMPARE(window->panelText(0), QStringLiteral("Ручная"));
        QCOMPARE(window->StatusPanels[0]->toolTip(), QStringLiteral("Калибровка: Ручная"));
        window->SetStatusText(3, QStringLiteral("2417"));
        QCOMPARE(window->StatusPanels[3]->toolTip(), QStringLiteral("2417"));
    }

#ifdef ZORIVURID_PLUGIN_DIR
    // A device check of the emulated device through the bench's calibrator and switch, the readings
    // stored in SQLite: the ordinary rows are judged (row 2 fails), the value the calibrator cannot put
    // out is shaded and skipped, the "HZ" and "R" rows are left alone with their boxes unchecked; the
    // end question counts the error and Yes shows the recommendations.
    void deviceCheckRun()
    {
        writeOptions(QStringLiteral(ZORIVURID_PLUGIN_DIR), 2);
        auto window = shownWindow();
        QVERIFY(window);
        QCOMPARE(window->ComboBoxCalibrations->count(), 2);
        QVERIFY(window->CheckBoxAutoCalibrator->isChecked());
        window->CheckBoxLog->setChecked(true);
        QSignalSpy ended(window->run(), &TCheckRun::finished);
        m_prompter.queueAnswer(TMessageKinds::mrYes);
        window->ButtonTE->click();
        QCOMPARE(window->ButtonTE->text(), QStringLiteral("Остановить калибровку"));
        QCOMPARE(window->ButtonTE->property("tag").toInt(), 1);
        for (QWidget* w : std::initializer_list<QWidget*>{
                 window->ButtonOptions, window->ButtonRefresh, window->CheckBoxAutoCom,
                 window->CheckBoxAutoCalibrator, window->ComboBoxCalibrations})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 240000);
        const auto outcome = ended.first().first().value<TCheckOutcome>();
        QVERIFY2(outcome.completed, qPrintable(outcome.errorBoxText() + outcome.endReason));
        QCOMPARE(window->ButtonTE->text(), QStringLiteral("Начать калибровку"));
        QCOMPARE(window->ButtonTE->property("tag").toInt(), 0);
        QVERIFY(window->ButtonTE->isEnabled());
        QVERIFY(window->ButtonOptions->isEnabled());

        TCheckTableModel* model = window->tableModel();
        QCOMPARE(model->rowCount(), 9);
        const auto text = [&](int row, int column) {
            return model->index(row, column).data().toString();
        };
        const QStringList marks{"✓", "✓", "X", "✓", "✓", "", "✓", "", ""};
        for (int row = 0; row < marks.size(); ++row)
            QVERIFY2(text(row, 8) == marks.at(row),
                     qPrintable(QStringLiteral("row %1: %2").arg(row).arg(text(row, 8))));
        QCOMPARE(model->rows().at(0).GetRangeColor(), Model_DADO::kColorPass);
        QCOMPARE(model->rows().at(2).GetRangeColor(), Model_DADO::kColorFail);
        for (int row : {5, 7, 8})
            QCOMPARE(text(row, 7), QStringLiteral("- / -"));
        QVERIFY(text(0, 7) != QStringLiteral("- / -"));
        QCOMPARE(model->errors(), 1);
        QCOMPARE(model->warnings(), 0);
        // The calibrator the check found cannot put out 1500 V: that row is shaded (once the calibrators
        // have answered, which a quick start may have put off until the check's end).
        QCOMPARE(window->panelText(0), window->ComboBoxCalibrations->itemText(1));
        QTRY_COMPARE_WITH_TIMEOUT(shadedRows(*model), QList<int>{5}, 60000);

        const QList<ScriptedPrompter::Question> asked = m_prompter.asked();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).text,
                 QStringLiteral("Калибровка завершена!\r\nСтатистика:\r\nКоличество ошибок: "
                                "1\r\nКоличество предупреждений: 0\r\nВы хотите получить "
                                "рекомендации?"));
        QCOMPARE(asked.at(0).icon, TMessageKinds::ICONQUESTION);
        QCOMPARE(asked.at(1).text, outcome.ChitStr);
        QCOMPARE(asked.at(1).icon, TMessageKinds::ICONINFORMATION);
        // The check record and its readings: two for each of the six judged rows.
        QVERIFY(outcome.id_header >= 0);
        QCOMPARE(countRows(databaseFile(), QStringLiteral("dado_test_detail")), 12);
        QVERIFY(window->MemoLog->logText().contains(QStringLiteral("Thread completed")));
        QVERIFY(window->isVisible());

        // Ctrl+S writes the protocol of the rows shown, under the device's product identifier; the
        // failed row's mark is in its table.
        writeOptions(QStringLiteral(ZORIVURID_PLUGIN_DIR), 2, 1,
                     QStringLiteral(ZORIVURID_BUILD_TEMPLATES "/Протокол калибровки ROZU.docx"));
        window->CheckBoxSaveReport->setChecked(true);
        m_prompter.clear();
        QSignalSpy written(window->run(), &TCheckRun::finished);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window->ButtonTE->property("tag").toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 120000);
        const auto protocol = written.first().first().value<TCheckOutcome>();
        QVERIFY2(protocol.errorBoxText().isEmpty(), qPrintable(protocol.errorBoxText()));
        QVERIFY(m_prompter.asked().isEmpty()); // nothing to announce after a protocol
        QCOMPARE(window->ButtonTE->property("tag").toInt(), 0);
        const QFileInfo docx(protocol.protocolPath);
        QCOMPARE(docx.absolutePath(), m_dir->filePath(QStringLiteral("Documents")));
        QVERIFY2(docx.fileName().startsWith(QStringLiteral("57100000002417-")), qPrintable(docx.fileName()));
        QFile file(docx.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        const auto tables = CheckProtocol::readTables(file.readAll(), &error);
        QVERIFY2(tables, qPrintable(error));
        QCOMPARE(tables->at(0).at(1).at(0), QStringLiteral("2417"));
        // Table 2 holds channel 1's rows from its fourth row: the third of them failed.
        QCOMPARE(tables->at(1).at(5).at(10), QStringLiteral("X"));
        QCOMPARE(tables->at(1).at(3).at(6), model->rows().at(0).GetResultMin());
    }

    // A check started while the calibrators are still being asked what they can produce cuts the
    // question short; the check's end asks again, and the value they cannot put out is shaded.
    void shadedAfterEarlyStart()
    {
        writeOptions(QStringLiteral(ZORIVURID_PLUGIN_DIR), 2);
        // The bench answers on the emulator's thread: while it is held, the question stays open.
        std::promise<void> held;
        std::promise<void> release;
        bool released = false;
        std::thread holder([&] {
            EmulatorHost::instance()->run([&](DadoEmulator&) {
                held.set_value();
                release.get_future().wait();
            });
        });
        const auto letGo = qScopeGuard([&] {
            if (!released)
                release.set_value();
            holder.join();
        });
        held.get_future().wait();

        auto window = shownWindow();
        QVERIFY(window);
        window->CheckBoxNoSevrverSQL->setChecked(true);
        QSignalSpy ended(window->run(), &TCheckRun::finished);
        window->ButtonTE->click();
        release.set_value();
        released = true;
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 240000);
        const auto outcome = ended.first().first().value<TCheckOutcome>();
        QVERIFY2(outcome.completed, qPrintable(outcome.errorBoxText() + outcome.endReason));
        QCOMPARE(window->panelText(0), window->ComboBoxCalibrations->itemText(1));
        QTRY_COMPARE_WITH_TIMEOUT(shadedRows(*window->tableModel()), QList<int>{5}, 60000);
    }

    // The stop button ends a running check at once: the button is back at its start, nothing is
    // announced. A check started right after a calibration (the data module's flag) starts as the window
    // opens and clears the flag when the window goes; closing while it runs asks first.
    void stopAndAutoStart()
    {
        writeOptions(QStringLiteral(ZORIVURID_PLUGIN_DIR), 2, 60000); // every point waits a minute
        {
            auto window = shownWindow();
            QVERIFY(window);
            window->CheckBoxNoSevrverSQL->setChecked(true);
            window->ButtonTE->click();
            QTRY_VERIFY_WITH_TIMEOUT(
                window->MemoLog->logText().contains(QStringLiteral("Set value +0.5 В is OK")), 60000);
            QTRY_VERIFY(window->panelText(2).startsWith(QStringLiteral("Время калибровки: 00:0")));
            QSignalSpy ended(window->run(), &TCheckRun::finished);
            window->ButtonTE->click();
            QCOMPARE(window->ButtonTE->text(), QStringLiteral("Начать калибровку"));
            QCOMPARE(window->ButtonTE->property("tag").toInt(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
            QVERIFY(ended.first().first().value<TCheckOutcome>().stopped);
            QTRY_VERIFY(!window->run()->isRunning() && window->ButtonTE->isEnabled());
            QVERIFY(m_prompter.asked().isEmpty());
            QVERIFY(window->isVisible());
        }

        TDataModule1 module;
        module.AutoStartTest = true;
        auto window = shownWindow();
        QVERIFY(window);
        QTRY_VERIFY(window->run()->isRunning());
        QCOMPARE(window->ButtonTE->property("tag").toInt(), 1);
        QVERIFY(module.AutoStartTest);

        m_prompter.queueAnswer(TMessageKinds::mrNo);
        window->reject();
        QCOMPARE(askedTexts(m_prompter),
                 QStringList{
                     QStringLiteral("Выполняется калибровка, вы действительно хотите оставить калибровку?")});
        QVERIFY(window->isVisible());
        QVERIFY(window->run()->isRunning());

        QSignalSpy finished(window.get(), &QDialog::finished);
        m_prompter.queueAnswer(TMessageKinds::mrYes);
        window->reject();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
        QVERIFY(!window->run()->isRunning());
        QCOMPARE(m_prompter.asked().size(), 2);
        window.reset();
        QVERIFY(!module.AutoStartTest);
    }
#endif
};

QTEST_MAIN(TestFormTEUSB)
#include "tst_formteusb.moc"
