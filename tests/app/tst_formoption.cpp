/*
 * Exercises the options dialog TFormOption, the TOptions model behind it and the functions that
 * list driver libraries, using real files in a temporary program folder. Before a test, init()
 * builds that folder, points TSettingsPaths at it and puts a scripted prompter in place of message
 * boxes and choosers; cleanup() undoes the last two. Most dialog tests follow one path: ini text
 * is written raw, setPathOption() loads it, the widgets are read or changed, and a click on OK or
 * Cancel decides what reaches the disk. The default paths depend on the folders set in init(), so
 * TOptions::defaults() has to be called after it.
 */
#include "DriverInfo.h"
#include "FormOptionUnit.h"
#include "Model_Option.h"
#include "OptionsModel.h"
#include "Prompter.h"
#include "SettingsStorage.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened, so a missing file
// shows up as a failed startsWith() or contains() in the caller.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file's content; the folder must exist already, since QFile creates none. QVERIFY
// returns from this helper only: on a failed open the test is marked failed but its body runs on.
// The bytes are on disk at return because the QFile destructor closes the file.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The order is a contract with the expected list in
// withoutFileTheDialogShowsDefaultsAndOkCreatesTheFile(): a box moved here must move there too.
// SpinEditCountCol is left out and checked separately.
QList<int> spinValues(const TFormOption& f)
{
    return {f.SpinEditDotCA->value(),        f.SpinEditTimeCA->value(),       f.SpinEditDotCAAmpere->value(),
            f.SpinEditTimeCAAmpere->value(), f.SpinEditTimeOut->value(),      f.SpinEditTimeTE->value(),
            f.SpinEditDotTE->value(),        f.SpinEditTimeTEAmpere->value(), f.SpinEditDotTEAmpere->value(),
            f.SpinEditTimeOutTE->value()};
}

} // namespace

// Qt Test runs the private slots as tests, with init() and cleanup() around each one and around
// each row of a data-driven one. A slot ending in _data supplies rows to the slot of the same
// name.
class TestFormOption : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The slash matters because file paths are formed by plain appending, as in m_program +
    // "Config/Options.ini".
    QString m_program; // with trailing '/'
    // init() creates the Config folder but not this file, so a test starts in the "no settings
    // yet" state unless it writes the file itself.
    QString m_options;
    ScriptedPrompter m_prompter;
    // Holds a pointer to m_prompter, so it is declared after it and thus destroyed before it.
    std::unique_ptr<PrompterScope> m_scope;

private Q_SLOTS:
    void init()
    {
        // Assigning the new folder destroys the previous QTemporaryDir, which deletes the last
        // test's files.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_program = m_dir->filePath(QStringLiteral("prog")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(m_program + QStringLiteral("Config")));
        TRDX::ConfigFolders folders;
        folders.programFolder = m_program;
        TSettingsPaths::setFolders(folders);
        m_options = m_program + QStringLiteral("Config/Options.ini");
        // The prompter outlives the single test; without this, questions recorded or answers
        // queued earlier would leak into the next one.
        m_prompter.clear();
        m_scope = std::make_unique<PrompterScope>(&m_prompter);
    }

    void cleanup()
    {
        m_scope.reset();
        TSettingsPaths::setFolders({});
    }

    // Covers the model without the dialog: reading a missing file yields the defaults and must not
    // create the file as a side effect.
    void modelDefaultsReadAndWrite()
    {
        const TOptions defaults = TOptions::defaults();
        QCOMPARE(defaults.PathDLL,
                 m_program + QStringLiteral("bin/x") + TRDX::AppX32_64() + QLatin1Char('/'));
        QCOMPARE(defaults.TemplatesPath,
                 m_program + QStringLiteral("Templates/Протокол калибровки ROZU.doc"));
        QCOMPARE(defaults.TemplatesSavePath, m_program + QStringLiteral("Documents/"));
        QCOMPARE(TOptions::defaultFileName(), m_options);
        QCOMPARE(TOptions::read(m_options), defaults);
        QVERIFY(!QFile::exists(m_options));

        TOptions changed = defaults;
        // The changed values include Cyrillic letters and backslashes, which an ini format may
        // have to escape, so the comparison after reading proves they survive the round trip.
        changed.dot_count_TE = 33;
        changed.MaskNameFile = QStringLiteral("%s_протокол");
        changed.PathDLL = QStringLiteral("D:\\drivers\\");
        QVERIFY(changed.write(m_options));
        QCOMPARE(TOptions::read(m_options), changed);
    }

    // Separates two steps: read() replaces unreadable text by the default ("abc" gives 10000) but
    // keeps a number outside the limits (5 stays 5), while bounded() moves such numbers to the
    // nearest limit: 5 to 20, 500 to 100, -3 to 1.
    void modelUnreadableNumbersAndLimits()
    {
        writeRaw(m_options,
                 "[Option]\ndot_count=5\nVolt_Delay_Manual=abc\nCounCol_TE=500\nTimeOut_Delay_TE=-3\n");
        const TOptions read = TOptions::read(m_options);
        QCOMPARE(read.dot_count, 5);
        QCOMPARE(read.Volt_Delay_Manual, 10000);
        const TOptions bounded = read.bounded();
        QCOMPARE(bounded.dot_count, 20);
        QCOMPARE(bounded.CounCol_TE, 100);
        QCOMPARE(bounded.TimeOut_Delay_TE, 1);
    }

    void withoutFileTheDialogShowsDefaultsAndOkCreatesTheFile()
    {
        TFormOption form;
        form.setPathOption(m_options);
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Опции"));
        QCOMPARE(spinValues(form), (QList<int>{20, 10000, 20, 15000, 1000, 10000, 20, 15000, 20, 1000}));
        const TOptions defaults = TOptions::defaults();
        QCOMPARE(form.Edit1->text(), defaults.PathDLL);
        QCOMPARE(form.EditTempPath->text(), defaults.TemplatesPath);
        QCOMPARE(form.EditSaveTempPath->text(), defaults.TemplatesSavePath);
        QCOMPARE(form.EditMaskNameFile->text(), QString());
        QCOMPARE(form.SpinEditCountCol->value(), 0);
        QVERIFY(!form.SpinEditCountCol->isEnabled());
        QCOMPARE(form.Edit1->placeholderText(),
                 QStringLiteral("Выберите папку, которая содержит dll для работы калибраторов"));
        QCOMPARE(form.EditTempPath->placeholderText(),
                 QStringLiteral("Выберите файл, которая содержит шаблон протокола калибровки"));
        QCOMPARE(form.EditSaveTempPath->placeholderText(),
                 QStringLiteral("Выберите папку для сохранения протокола калибровки"));
        QCOMPARE(form.EditMaskNameFile->placeholderText(),
                 QStringLiteral("Выберите маску файла, которая будет использована при сохранении"));

        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        QCOMPARE(form.result(), int(QDialog::Accepted));
        const QByteArray bytes = fileBytes(m_options);
        QVERIFY(bytes.startsWith("[Option]\n"));
        // Each entry is searched with a line feed on both sides, so it must be a whole line:
        // "dot_count=20" does not match "dot_count=200", and "MaskNameFile=" matches an empty
        // value only. The first key finds its leading line feed at the end of the section header.
        for (const char* line :
             {"dot_count=20", "Volt_Delay_Manual=10000", "dot_count_ampere=20",
              "Volt_Delay_Manual_ampere=15000", "TimeOut_Delay_CA=1000", "Volt_Delay_Manual_TE=10000",
              "dot_count_TE=20", "Volt_Delay_Manual_TE_Ampere=15000", "dot_count_TE_Ampere=20",
              "TimeOut_Delay_TE=1000", "CounCol_TE=0", "MaskNameFile="})
            QVERIFY2(bytes.contains(QByteArray(QByteArray("\n") + line + "\n")), line);
        QCOMPARE(TOptions::read(m_options), defaults);

        // OK also stores the dialog's own geometry, in a separate file beside the options.
        const QByteArray own = fileBytes(m_program + QStringLiteral("Config/FormOption.ini"));
        QVERIFY(own.startsWith("[FormOption]\n"));
        QVERIFY(own.contains("\nTable_Width="));
        QVERIFY(own.contains("\nHeight="));
    }

    // The dialog shows bounded values: 5 becomes 20, 500 becomes 100 and 0 becomes 1, whereas 44
    // is within the limits and stays. "%d" must appear as typed, not expanded.
    void fileValuesAreShownWithinTheLimits()
    {
        writeRaw(m_options,
                 "[Option]\ndot_count=5\nVolt_Delay_Manual=abc\nCounCol_TE=500\nTimeOut_Delay_CA=0\n"
                 "dot_count_TE=44\nPathDLL=/opt/drivers/\nMaskNameFile=%d\n");
        TFormOption form;
        form.setPathOption(m_options);
        form.show();
        QCOMPARE(form.SpinEditDotCA->value(), 20);
        QCOMPARE(form.SpinEditTimeCA->value(), 10000);
        QCOMPARE(form.SpinEditTimeOut->value(), 1);
        QCOMPARE(form.SpinEditDotTE->value(), 44);
        QCOMPARE(form.SpinEditCountCol->value(), 100);
        QCOMPARE(form.Edit1->text(), QStringLiteral("/opt/drivers/"));
        QCOMPARE(form.EditMaskNameFile->text(), QStringLiteral("%d"));
    }

    void okWritesWhatWasTypedAndCancelWritesNothing()
    {
        {
            TFormOption form;
            form.setPathOption(m_options);
            form.show();
            form.SpinEditDotTEAmpere->setValue(25);
            form.EditMaskNameFile->setText(QStringLiteral("Протокол %s"));
            form.resize(900, 650);
            QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
            QCOMPARE(form.result(), int(QDialog::Rejected));
        }
        // Checked after the block has ended, so it covers the form's destructor as well as the
        // Cancel click.
        QVERIFY(!QFile::exists(m_options));
        QVERIFY(!QFile::exists(m_program + QStringLiteral("Config/FormOption.ini")));

        {
            TFormOption form;
            form.setPathOption(m_options);
            form.show();
            form.SpinEditDotTEAmpere->setValue(25);
            form.EditMaskNameFile->setText(QStringLiteral("Протокол %s"));
            form.resize(900, 650);
            QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        }
        const TOptions read = TOptions::read(m_options);
        QCOMPARE(read.dot_count_TE_Ampere, 25);
        QCOMPARE(read.MaskNameFile, QStringLiteral("Протокол %s"));

        // The stored size is back once setPathOption() returns, without show(). 900 x 650 lies
        // inside the limits that sizeLimits() checks, so no clamping can blur the comparison.
        TFormOption again;
        again.setPathOption(m_options);
        QCOMPARE(again.size(), QSize(900, 650));
    }

    // The limits hold from construction, before a path is set. Asking for 2000 x 300 gives 1024 x
    // 600: the width is cut to the maximum and the height raised to the minimum.
    void sizeLimits()
    {
        TFormOption form;
        QCOMPARE(form.maximumSize(), QSize(1024, 768));
        QCOMPARE(form.minimumHeight(), 600);
        form.resize(2000, 300);
        QCOMPARE(form.size(), QSize(1024, 600));
    }

    void treeOfPages()
    {
        TFormOption form;
        form.setPathOption(m_options);
        form.show();
        QTreeWidget* tree = form.Tree;
        QVERIFY(tree->isHeaderHidden());
        QCOMPARE(tree->columnCount(), 1);
        QCOMPARE(tree->topLevelItemCount(), 3);
        const QStringList top = {QStringLiteral("Библиотеки"), QStringLiteral("Параметры"),
                                 QStringLiteral("Внешний вид")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tree->topLevelItem(i)->text(0), top.at(i));
            QVERIFY(tree->topLevelItem(i)->font(0).bold());
        }
        QTreeWidgetItem* parameters = tree->topLevelItem(1);
        QCOMPARE(parameters->childCount(), 2);
        QVERIFY(parameters->isExpanded());
        QCOMPARE(parameters->child(0)->text(0), QStringLiteral("Юстировка"));
        QCOMPARE(parameters->child(1)->text(0), QStringLiteral("Калибровка"));
        QCOMPARE(tree->topLevelItem(2)->child(0)->text(0), QStringLiteral("Калибровка"));
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
        QVERIFY(tree->topLevelItem(0)->isSelected());
        QCOMPARE(form.currentPage(), form.TabSheetDLLPath);

        // The flat list behind the tree: three top nodes, two children and one child make six. A
        // child names its parent by ID, as 21 does with 2.
        const QList<TTreeNode> nodes = OptionTreeNodes();
        QCOMPARE(nodes.size(), 6);
        QCOMPARE(nodes.at(2).ID(), 21);
        QCOMPARE(nodes.at(2).Parent_ID(), 2);
        QCOMPARE(nodes.at(5).FFrameName, QStringLiteral("TabSheetTEView"));
    }

    // Nodes 2 and 3 share one page. The last row's name includes the parent because two nodes
    // carry the same caption.
    void selectingANodeShowsItsPage_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("page");
        QTest::newRow("Библиотеки") << 1 << QStringLiteral("TabSheetDLLPath");
        QTest::newRow("Параметры") << 2 << QStringLiteral("TabSheetGeneral");
        QTest::newRow("Юстировка") << 21 << QStringLiteral("TabSheetCAOption");
        QTest::newRow("Калибровка") << 22 << QStringLiteral("TabSheetTEOption");
        QTest::newRow("Внешний вид") << 3 << QStringLiteral("TabSheetGeneral");
        QTest::newRow("Внешний вид / Калибровка") << 32 << QStringLiteral("TabSheetTEView");
    }

    void selectingANodeShowsItsPage()
    {
        QFETCH(int, id);
        QFETCH(QString, page);
        TFormOption form;
        form.setPathOption(m_options);
        form.show();
        QVERIFY(form.selectNode(id));
        QCOMPARE(form.currentPage()->objectName(), page);
        if (id == 2) {
            // isVisible() is true only when all parents are visible too, hence the show() above.
            QVERIFY(form.LabelGeneral->isVisible());
            QCOMPARE(form.LabelGeneral->text(), QStringLiteral("Выберите параметр"));
        }
        QVERIFY(m_prompter.asked().isEmpty());
    }

    void driverFolderWithTwoPlugins()
    {
        const QString folder = m_dir->filePath(QStringLiteral("drivers"));
        QVERIFY(QDir().mkpath(folder));
        // Dropping the first character turns a filter such as "*.so" into the bare suffix, which
        // lets the test run with each platform's library extension.
        const QString first = DriverFileFilters().first().mid(1); // ".so" / ".dll"
        // The literal is split because a hex escape takes in all hex digits that follow: in
        // "\x7fELF" the E would become part of the number.
        writeRaw(folder + QStringLiteral("/calibrator") + first, "\x7f"
                                                                 "ELF");
        // The version texts come from a file named after the whole library name plus ".json", for
        // example calibrator.so.json.
        writeRaw(
            folder + QStringLiteral("/calibrator") + first + QStringLiteral(".json"),
            R"({"ProductName":"Калибратор Н4-7","FileVersion":"1.2.0.15","FileDescription":"Драйвер калибратора"})");
        writeRaw(folder + QStringLiteral("/switch") + first, "\x7f"
                                                             "ELF");
        writeRaw(folder + QStringLiteral("/readme.txt"), "not a driver");

        // Five lines per library: file name, three tabbed texts, an empty line. "switch" has no
        // JSON file, so its labels stay with empty values; readme.txt must not appear.
        const QStringList expected = {
            QStringLiteral("calibrator") + first,
            QStringLiteral("\tНазвание: Калибратор Н4-7"),
            QStringLiteral("\tВерсия: 1.2.0.15"),
            QStringLiteral("\tОписание: Драйвер калибратора"),
            QString(),
            QStringLiteral("switch") + first,
            QStringLiteral("\tНазвание: "),
            QStringLiteral("\tВерсия: "),
            QStringLiteral("\tОписание: "),
            QString(),
        };
        QCOMPARE(DriverListLines(folder), expected);

        TFormOption form;
        form.setPathOption(m_options);
        form.show();
        QVERIFY(form.driverLines().isEmpty()); // the default folder does not exist
        // Changing the text alone refreshes the list; no button is pressed.
        form.Edit1->setText(folder);
        QCOMPARE(form.driverLines(), expected);
        form.Edit1->setText(folder + QStringLiteral("/missing"));
        QVERIFY(form.driverLines().isEmpty());
    }

    void driverVersionFileThatIsBrokenOrHugeGivesEmptyTexts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not json") << QByteArray("{\"ProductName\":");
        QTest::newRow("array") << QByteArray("[\"ProductName\"]");
        QTest::newRow("numbers") << QByteArray("{\"ProductName\":5,\"FileVersion\":null}");
        // Well-formed JSON of kMaxDriverInfoSize + 18 bytes, so the empty texts cannot be blamed
        // on its syntax.
        QTest::newRow("huge") << QByteArray("{\"ProductName\":\"") + QByteArray(kMaxDriverInfoSize, 'a') +
                                     QByteArray("\"}");
    }

    void driverVersionFileThatIsBrokenOrHugeGivesEmptyTexts()
    {
        QFETCH(QByteArray, json);
        // The library itself is never created; only the JSON file beside its path exists.
        const QString library = m_dir->filePath(QStringLiteral("x.so"));
        writeRaw(library + QStringLiteral(".json"), json);
        const TDriverVersionInfo info = ReadDriverVersionInfo(library);
        QCOMPARE(info.ProductName, QString());
        QCOMPARE(info.FileVersion, QString());
        QCOMPARE(info.FileDescription, QString());
    }

    void emptyDriverFolderTextListsNothing()
    {
        // An empty text must not list the working folder.
        const QString saved = QDir::currentPath();
        const QString folder = m_dir->filePath(QStringLiteral("cwd"));
        QVERIFY(QDir().mkpath(folder));
        // Puts a matching library into the working folder, so that listing that folder by mistake
        // would give lines and fail the test.
        writeRaw(folder + QStringLiteral("/a") + DriverFileFilters().first().mid(1), "x");
        QDir::setCurrent(folder);
        const QStringList lines = DriverListLines(QString());
        // Restored before the check, because a failing QVERIFY returns at once and would leave
        // later tests in the temporary folder.
        QDir::setCurrent(saved);
        QVERIFY(lines.isEmpty());
    }

    void choosersGoThroughThePrompter()
    {
        TFormOption form;
        form.setPathOption(m_options);
        form.show();
        const QString before = form.Edit1->text();

        // A queued path answers one question. The second click finds the queue empty, which counts
        // as a cancelled chooser and must leave the text alone.
        m_prompter.queuePath(QStringLiteral("/srv/dll"));
        QTest::mouseClick(form.ButtonDLLPath, Qt::LeftButton);
        QCOMPARE(form.Edit1->text(), QStringLiteral("/srv/dll/"));
        QCOMPARE(m_prompter.last().kind, ScriptedPrompter::Question::Folder);
        // The chooser opens at the folder shown in the box before the click, which is why that
        // text was saved first. Chosen folders gain a trailing slash, a chosen file does not.
        QCOMPARE(m_prompter.last().folder, before);

        QTest::mouseClick(form.ButtonDLLPath, Qt::LeftButton); // cancelled
        QCOMPARE(form.Edit1->text(), QStringLiteral("/srv/dll/"));

        m_prompter.queuePath(QStringLiteral("/srv/t.docx"));
        const QString template0 = form.EditTempPath->text();
        QTest::mouseClick(form.ButtonTempPath, Qt::LeftButton);
        QCOMPARE(form.EditTempPath->text(), QStringLiteral("/srv/t.docx"));
        QCOMPARE(m_prompter.last().kind, ScriptedPrompter::Question::OpenFile);
        QCOMPARE(m_prompter.last().folder, template0);
        QVERIFY(m_prompter.last().filter.contains(QStringLiteral("*.doc")));
        QVERIFY(m_prompter.last().filter.contains(QStringLiteral("*.docx")));

        m_prompter.queuePath(QStringLiteral("/srv/out"));
        QTest::mouseClick(form.ButtonSaveTempPath, Qt::LeftButton);
        QCOMPARE(form.EditSaveTempPath->text(), QStringLiteral("/srv/out/"));
    }

    void aFileThatCannotBeWrittenKeepsTheDialogOpen()
    {
        // A regular file takes the place of the folder in the path, so Options.ini cannot be
        // created there, whatever rights the user running the test has.
        writeRaw(m_dir->filePath(QStringLiteral("blocker")), "x");
        TFormOption form;
        form.setPathOption(m_dir->filePath(QStringLiteral("blocker/Options.ini")));
        form.show();
        QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
        QVERIFY(form.isVisible());
        // 0 is also the value of QDialog::Rejected, so it is the visibility check above that shows
        // the dialog is still open.
        QCOMPARE(form.result(), 0);
        QCOMPARE(m_prompter.last().icon, TRDX::ICONERROR);
    }
};

// Supplies a main() with the QApplication that widgets need. The .moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFormOption)
#include "tst_formoption.moc"
