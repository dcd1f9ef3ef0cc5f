/*
 * Checks the settings code against real INI files in a temporary folder, from single values up to
 * whole dialogs. The lower tests write through TIniSettings and compare the raw bytes as well as
 * the values read back, so the on-disk format is pinned too. The middle ones set folders through
 * TSettingsPaths and check which paths come out. The upper ones bind object properties to
 * TPropertyStorage or TFormStorage, save, and restore into fresh objects. Tests share the process
 * environment and the configured folders, so init and cleanup reset these around every run.
 */
#include "FormStorage.h"
#include "SettingsStorage.h"
#include "UnitDataModule.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened. A check that some
// text is absent would then pass by itself, so it needs a check beside it that other text is
// present.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the bytes untranslated, since no text mode is set, so a test decides its own line ends. A
// failed open is recorded as a test failure, but QVERIFY returns from this helper only and the
// caller carries on.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A window's control with the property kinds the windows store.
class Control : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool checked MEMBER checked)
    Q_PROPERTY(int index MEMBER index)
    Q_PROPERTY(QString text MEMBER text)
public:
    // The start values matter to the restore tests: a target must begin with something other than
    // the stored value, or a restore that did nothing would go unnoticed.
    bool checked = false;
    int index = 0;
    QString text;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Builds a name inside the current temporary folder and creates nothing. It may name a nested
    // path such as blocker/sub/x.ini. It needs the folder made by init.
    QString path(const QString& name) const { return m_dir->filePath(name); }

private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row, so each
    // starts with an empty folder; assigning the new one deletes the old. The fixed user name is
    // what makes paths such as /Config/tester/ predictable below.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("USERNAME", "tester");
    }

    // Runs after failed tests as well, so folders set by one test cannot leak into the next.
    void cleanup() { TSettingsPaths::setFolders({}); }

    void valuesRoundTripWithDottedNamesAsUnderscoreKeys()
    {
        const QString file = path(QStringLiteral("MainForm.ini"));
        {
            // The inner scope destroys the writer before the file is examined, so the later reads
            // depend on what reached the disk and not on a live object.
            TIniSettings ini(file, QStringLiteral("MainForm"));
            ini.writeBool(QStringLiteral("CheckBoxLog.Checked"), true);
            ini.writeBool(QStringLiteral("ButtonUSB.Down"), false);
            ini.writeInteger(QStringLiteral("ButtonUSB.Tag"), -7);
            ini.writeString(QStringLiteral("Remark0"), QStringLiteral("Объект, канал 1; C:\\Data\\"));
            ini.writeString(QStringLiteral("Empty"), QString());
            QVERIFY(ini.flush());
        }
        const QByteArray bytes = fileBytes(file);
        // The section header must be the very first thing in the file, and the line end a bare
        // line feed. The checks below start with a line feed too, so a key has to match from the
        // beginning of its line.
        QVERIFY(bytes.startsWith("[MainForm]\n"));
        QVERIFY(bytes.contains("\nCheckBoxLog_Checked=TRUE\n"));
        QVERIFY(bytes.contains("\nButtonUSB_Down=FALSE\n"));
        QVERIFY(bytes.contains("\nButtonUSB_Tag=-7\n"));
        QVERIFY(!bytes.contains("CheckBoxLog.Checked"));

        TIniSettings again(file, QStringLiteral("MainForm"));
        QCOMPARE(again.readBool(QStringLiteral("CheckBoxLog.Checked"), false), true);
        // The dotted and the underscore spelling must reach the same entry.
        QCOMPARE(again.readBool(QStringLiteral("CheckBoxLog_Checked"), false), true);
        // The default passed is the opposite of the stored value, so falling back to it would fail
        // the check.
        QCOMPARE(again.readBool(QStringLiteral("ButtonUSB.Down"), true), false);
        QCOMPARE(again.readInteger(QStringLiteral("ButtonUSB.Tag"), 0), -7);
        QCOMPARE(again.readString(QStringLiteral("Remark0")), QStringLiteral("Объект, канал 1; C:\\Data\\"));
        // An empty text that was written counts as present: reading it gives the empty text and
        // not the default x.
        QVERIFY(again.contains(QStringLiteral("Empty")));
        QCOMPARE(again.readString(QStringLiteral("Empty"), QStringLiteral("x")), QString());
    }

    void booleanSpellings_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 the default
        QTest::newRow("TRUE") << QByteArray("TRUE") << 1;
        QTest::newRow("true") << QByteArray("true") << 1;
        QTest::newRow("Yes") << QByteArray("Yes") << 1;
        QTest::newRow("YES") << QByteArray("YES") << 1;
        QTest::newRow("y") << QByteArray("y") << 1;
        QTest::newRow("Y") << QByteArray("Y") << 1;
        QTest::newRow("FALSE") << QByteArray("FALSE") << 0;
        QTest::newRow("False") << QByteArray("False") << 0;
        QTest::newRow("no") << QByteArray("no") << 0;
        QTest::newRow("NO") << QByteArray("NO") << 0;
        QTest::newRow("n") << QByteArray("n") << 0;
        QTest::newRow("N") << QByteArray("N") << 0;
        QTest::newRow("1") << QByteArray("1") << -1;
        QTest::newRow("on") << QByteArray("on") << -1;
        QTest::newRow("yess") << QByteArray("yess") << -1;
        QTest::newRow("empty") << QByteArray("") << -1;
    }

    // Runs once per row, with CRLF line ends in the file, unlike the bare line feeds checked in
    // the round trip.
    void booleanSpellings()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        const QString file = path(QStringLiteral("b.ini"));
        writeRaw(file, "[FormProxySettings]\r\nCheckBoxProxyOn_Checked=" + stored + "\r\n");
        TIniSettings ini(file, QStringLiteral("FormProxySettings"));
        // One read cannot tell a returned default from a parsed value. Reading with both defaults
        // can: the text "on" must give true when the default is true and false when it is false.
        if (expected < 0) {
            QCOMPARE(ini.readBool(QStringLiteral("CheckBoxProxyOn.Checked"), true), true);
            QCOMPARE(ini.readBool(QStringLiteral("CheckBoxProxyOn.Checked"), false), false);
        } else {
            // The default is always the opposite of the expected result. For "Yes" expected is 1,
            // so the default is false and true must come back; for "no" expected is 0, so the
            // default is true and false must come back.
            QCOMPARE(ini.readBool(QStringLiteral("CheckBoxProxyOn.Checked"), expected == 0), expected == 1);
        }
    }

    void missingOrUnreadableValuesGiveDefaults()
    {
        const QString missing = path(QStringLiteral("none.ini"));
        {
            TIniSettings ini(missing, QStringLiteral("FormOption"));
            QCOMPARE(ini.readString(QStringLiteral("PathDLL"), QStringLiteral("def")), QStringLiteral("def"));
            QCOMPARE(ini.readInteger(QStringLiteral("dot_count"), 20), 20);
            QCOMPARE(ini.readBool(QStringLiteral("A.B"), true), true);
            QVERIFY(!ini.contains(QStringLiteral("A.B")));
        }
        QVERIFY2(!QFile::exists(missing), "reading must not create the file");

        const QString file = path(QStringLiteral("bad.ini"));
        // One entry for each case: text that is no number, a number with trailing letters, a value
        // with a comma, a key named like another section, and a key that exists only in that other
        // section.
        writeRaw(file,
                 "[Option]\ndot_count=abc\nVolt=12x\nList=one, two\nOther=1\n[Other]\nPathDLL=elsewhere\n");
        TIniSettings ini(file, QStringLiteral("Option"));
        QCOMPARE(ini.readInteger(QStringLiteral("dot_count"), 20), 20);
        // A leading number is not enough: 12x must give the default 5, not 12.
        QCOMPARE(ini.readInteger(QStringLiteral("Volt"), 5), 5);
        QCOMPARE(ini.readInteger(QStringLiteral("Other"), 5), 1);
        // PathDLL is stored under [Other] only, so a reader opened on [Option] must not find it.
        QCOMPARE(ini.readString(QStringLiteral("PathDLL"), QStringLiteral("def")), QStringLiteral("def"));
        // An unquoted value with commas is still read as one text.
        QCOMPARE(ini.readString(QStringLiteral("List")), QStringLiteral("one, two"));
    }

    void flushReportsAFileThatCannotBeWritten()
    {
        // A regular file stands where a folder would be needed, so blocker/sub cannot be created
        // and flush has to return false.
        writeRaw(path(QStringLiteral("blocker")), "x");
        TIniSettings ini(path(QStringLiteral("blocker/sub/x.ini")), QStringLiteral("S"));
        ini.writeString(QStringLiteral("K"), QStringLiteral("v"));
        QVERIFY(!ini.flush());
    }

    void userName_data()
    {
        QTest::addColumn<QByteArray>("username");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("expected");
        // Both variables are set here, and USERNAME must win over USER.
        QTest::newRow("USERNAME") << QByteArray("operator") << QByteArray("root")
                                  << QStringLiteral("operator");
#if !defined(Q_OS_WIN)
        QTest::newRow("USER without USERNAME")
            << QByteArray() << QByteArray("alice") << QStringLiteral("alice");
#endif
        // The name becomes a folder name, so the backslash and the slash each turn into one
        // underscore while the leading dots stay. A name of two dots alone would mean the parent
        // folder, so the next row expects a single underscore.
        QTest::newRow("separators") << QByteArray("..\\a/b") << QByteArray() << QStringLiteral(".._a_b");
        QTest::newRow("dot dot") << QByteArray("..") << QByteArray() << QStringLiteral("_");
    }

    void userName()
    {
        QFETCH(QByteArray, username);
        QFETCH(QByteArray, user);
        QFETCH(QString, expected);
        const QByteArray savedUser = qgetenv("USER");
        // An empty column means the variable is removed, not set to an empty text.
        username.isEmpty() ? qunsetenv("USERNAME") : qputenv("USERNAME", username);
        user.isEmpty() ? qunsetenv("USER") : qputenv("USER", user);
        const QString name = TSettingsPaths::CurrentUserEx();
        // USER is put back before the comparison, because a failing QCOMPARE leaves the function
        // at once. USERNAME needs no such step, as init sets it again.
        qputenv("USER", savedUser);
        QCOMPARE(name, expected);
    }

    void withoutConfigFolderFilesLandInTheProgramFolder()
    {
        const QString program = path(QStringLiteral("prog"));
        QVERIFY(QDir().mkpath(program));
        TRDX::ConfigFolders folders;
        folders.programFolder = program;
        // A per-user folder is offered as well, yet the program folder must be chosen because it
        // can be written to.
        folders.userConfigFolder = path(QStringLiteral("user"));
        TSettingsPaths::setFolders(folders);

        // The folder path ends with a slash, so file names can be appended directly.
        QCOMPARE(TSettingsPaths::userConfigPath(), program + QLatin1Char('/'));
        const QString file = TSettingsPaths::windowFile(QStringLiteral("MainForm"));
        QCOMPARE(file, program + QStringLiteral("/MainForm.ini"));
        TIniSettings ini(file, QStringLiteral("MainForm"));
        ini.writeBool(QStringLiteral("CheckBoxLog.Checked"), true);
        QVERIFY(ini.flush());
        QVERIFY(QFile::exists(file));
        QVERIFY(!QFile::exists(program + QStringLiteral("/Config")));
    }

    void withConfigFolderFilesArePerUser()
    {
        const QString program = path(QStringLiteral("prog"));
        // Only Config is made here. The tester folder below it must come from the path code, which
        // the isDir check confirms.
        QVERIFY(QDir().mkpath(program + QStringLiteral("/Config")));
        TRDX::ConfigFolders folders;
        folders.programFolder = program;
        TSettingsPaths::setFolders(folders);

        QCOMPARE(TSettingsPaths::userConfigPath(), program + QStringLiteral("/Config/tester/"));
        QVERIFY(QFileInfo(program + QStringLiteral("/Config/tester")).isDir());
        QCOMPARE(TSettingsPaths::windowFile(QStringLiteral("FormOption")),
                 program + QStringLiteral("/Config/tester/FormOption.ini"));
        // These two files sit directly in Config, not in the user's folder, so they are the same
        // for every user.
        QCOMPARE(TSettingsPaths::optionsFile(), program + QStringLiteral("/Config/Options.ini"));
        QCOMPARE(TSettingsPaths::frameComFile(), program + QStringLiteral("/Config/FrameCom.ini"));
    }

    void unwritableProgramFolderUsesThePerUserFolder()
    {
        // Below a regular file nothing can be created, not even by root.
        writeRaw(path(QStringLiteral("blocker")), "x");
        const QString user = path(QStringLiteral("userconf"));
        TRDX::ConfigFolders folders;
        folders.programFolder = path(QStringLiteral("blocker/prog"));
        folders.userConfigFolder = user;
        TSettingsPaths::setFolders(folders);

        const QString folder = TSettingsPaths::userConfigPath();
        // Only the start and the end of the path are pinned; the folders between them are left
        // open.
        QVERIFY2(folder.startsWith(user + QLatin1Char('/')), qPrintable(folder));
        QVERIFY2(folder.endsWith(QStringLiteral("/tester/")), qPrintable(folder));
        const QString file = TSettingsPaths::windowFile(QStringLiteral("MainForm"));
        TIniSettings ini(file, QStringLiteral("MainForm"));
        ini.writeString(QStringLiteral("Remark0"), QStringLiteral("kept"));
        QVERIFY(ini.flush());
        QCOMPARE(TIniSettings(file, QStringLiteral("MainForm")).readString(QStringLiteral("Remark0")),
                 QStringLiteral("kept"));
        QVERIFY(TSettingsPaths::optionsFile().startsWith(user + QLatin1Char('/')));
    }

    void boundPropertiesRoundTrip()
    {
        const QString file = path(QStringLiteral("FormX.ini"));
        Control source;
        source.checked = true;
        source.index = 3;
        source.text = QStringLiteral("Текст");
        TPropertyStorage out(QStringLiteral("FormX"), file);
        out.addProperty(QStringLiteral("CheckBox1.Checked"), &source, "checked");
        out.addProperty(QStringLiteral("ComboBox1.ItemIndex"), &source, "index");
        out.addProperty(QStringLiteral("Edit1.Text"), &source, "text");
        QString custom = QStringLiteral("42");
        // The first function supplies the text on saving and the empty second one means nothing is
        // applied on restore. The reading side below binds the same name the other way round.
        out.addValue(QStringLiteral("Table.Width"), [&] { return custom; }, {});
        QVERIFY(out.save());
        const QByteArray bytes = fileBytes(file);
        QVERIFY(bytes.contains("\nCheckBox1_Checked=TRUE\n"));
        QVERIFY(bytes.contains("\nComboBox1_ItemIndex=3\n"));
        QVERIFY(bytes.contains("\nTable_Width=42\n"));

        Control target;
        // Neither the stored 3 nor the initial 0, so only a real restore can produce the expected
        // value.
        target.index = 9;
        QString applied;
        TPropertyStorage in(QStringLiteral("FormX"), file);
        in.addProperty(QStringLiteral("CheckBox1.Checked"), &target, "checked");
        in.addProperty(QStringLiteral("ComboBox1.ItemIndex"), &target, "index");
        in.addProperty(QStringLiteral("Edit1.Text"), &target, "text");
        in.addValue(QStringLiteral("Table.Width"), {}, [&](const QString& v) { applied = v; });
        in.restore();
        QCOMPARE(target.checked, true);
        QCOMPARE(target.index, 3);
        QCOMPARE(target.text, QStringLiteral("Текст"));
        QCOMPARE(applied, QStringLiteral("42"));
    }

    void unreadableStoredValueKeepsTheDesignValue()
    {
        const QString file = path(QStringLiteral("FormX.ini"));
        writeRaw(file, "[FormX]\nCheckBox1_Checked=maybe\nComboBox1_ItemIndex=two\n");
        Control target;
        // Both values differ from false and 0, so the test also catches an unreadable entry being
        // turned into a zero value instead of being skipped.
        target.checked = true;
        target.index = 1;
        TPropertyStorage in(QStringLiteral("FormX"), file);
        in.addProperty(QStringLiteral("CheckBox1.Checked"), &target, "checked");
        in.addProperty(QStringLiteral("ComboBox1.ItemIndex"), &target, "index");
        in.restore();
        QCOMPARE(target.checked, true);
        QCOMPARE(target.index, 1);
    }

    void dialogSettingsAreWrittenOnlyOnOk()
    {
        const QString file = path(QStringLiteral("FormButtonRec.ini"));
        // Prepares one run of the dialog. The property is bound before restore, since restore can
        // only fill what is already registered. The dialog owns the check box as its parent.
        auto open = [&](QDialog& dialog, QCheckBox*& box, std::unique_ptr<TFormStorage>& storage) {
            box = new QCheckBox(&dialog);
            box->setObjectName(QStringLiteral("CB"));
            storage = std::make_unique<TFormStorage>(&dialog, QStringLiteral("FormButtonRec"),
                                                     TFormStorage::Placement::Full, file);
            storage->addProperty(QStringLiteral("CB.Checked"), box, "checked");
            storage->saveWhenAccepted(&dialog);
            storage->restore();
        };

        {
            QDialog dialog;
            QCheckBox* box = nullptr;
            // Declared after the dialog, so it is destroyed first and never outlives the window it
            // was given.
            std::unique_ptr<TFormStorage> storage;
            open(dialog, box, storage);
            dialog.show();
            box->setChecked(true);
            dialog.reject();
        }
        QVERIFY2(!QFile::exists(file), "a cancelled dialog writes nothing");

        {
            QDialog dialog;
            QCheckBox* box = nullptr;
            std::unique_ptr<TFormStorage> storage;
            open(dialog, box, storage);
            // The size is set after the storage has restored, so 420 by 310 is what accept must
            // write.
            dialog.resize(420, 310);
            dialog.show();
            box->setChecked(true);
            dialog.accept();
        }
        const QByteArray bytes = fileBytes(file);
        QVERIFY(bytes.contains("[FormButtonRec]"));
        QVERIFY(bytes.contains("\nCB_Checked=TRUE\n"));
        QVERIFY(bytes.contains("\nWidth=420\n"));
        QVERIFY(bytes.contains("\nHeight=310\n"));

        {
            QDialog dialog;
            QCheckBox* box = nullptr;
            std::unique_ptr<TFormStorage> storage;
            open(dialog, box, storage);
            // Nothing has touched the new box and dialog except restore, so the tick and the size
            // can only come from the file of the accepted run.
            QCOMPARE(box->isChecked(), true);
            QCOMPARE(dialog.size(), QSize(420, 310));
            box->setChecked(false);
            dialog.reject();
        }
        // The box was changed before the cancel, so comparing the whole file shows that neither
        // the new value nor the geometry was written.
        QCOMPARE(fileBytes(file), bytes);
    }

    void sizeAndStatePlacementKeepsNoPosition()
    {
        const QString file = path(QStringLiteral("FormProxySettings.ini"));
        QDialog dialog;
        TFormStorage storage(&dialog, QStringLiteral("FormProxySettings"),
                             TFormStorage::Placement::SizeAndState, file);
        dialog.resize(300, 200);
        // Saves directly, without showing or accepting the dialog. The zero for WindowState
        // belongs to a window that is neither minimised, maximised nor full screen.
        QVERIFY(storage.save());
        const QByteArray bytes = fileBytes(file);
        QVERIFY(bytes.contains("\nWidth=300\n"));
        QVERIFY(bytes.contains("\nWindowState=0\n"));
        QVERIFY(!bytes.contains("Left="));
        QVERIFY(!bytes.contains("Top="));
    }

    // Follows a window's settings through the data module: the folders must be set and the file in
    // place first, then the module supplies the name and loads the values.
    void dataModulePointsTheStorageAtTheWindowsFile()
    {
        const QString program = path(QStringLiteral("prog"));
        QVERIFY(QDir().mkpath(program + QStringLiteral("/Config")));
        TRDX::ConfigFolders folders;
        folders.programFolder = program;
        TSettingsPaths::setFolders(folders);
        const QString expected = program + QStringLiteral("/Config/tester/MainForm.ini");
        QVERIFY(QDir().mkpath(program + QStringLiteral("/Config/tester")));
        writeRaw(expected, "[MainForm]\nCheckBoxLog_Checked=Y\n");

        TDataModule1 module;
        QCOMPARE(TDataModule1::instance(), &module);
        QCOMPARE(module.AutoStartTest, false);
        QCOMPARE(module.CurrentUserEx(), QStringLiteral("tester"));
        QCOMPARE(module.SettingsFileName(QStringLiteral("MainForm")), expected);
        QCOMPARE(module.OptionsFileName(), program + QStringLiteral("/Config/Options.ini"));
        QCOMPARE(module.FrameComFileName(), program + QStringLiteral("/Config/FrameCom.ini"));

        Control log;
        // Built without a file name, so the name checked at the end must have been assigned by
        // SettingsLoad.
        TPropertyStorage storage(QStringLiteral("MainForm"));
        storage.addProperty(QStringLiteral("CheckBoxLog.Checked"), &log, "checked");
        module.SettingsLoad(QStringLiteral("MainForm"), storage);
        QCOMPARE(storage.fileName(), expected);
        // The control starts unticked, so true proves that the stored Y was also applied, not just
        // the file name set.
        QCOMPARE(log.checked, true);
    }
};

// The dialogs need an application object, which this macro creates before running the tests. The
// moc file is included after it because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
