// The interface language: the choice from the locale and from the "Вид" tab, the stored choice, and the
// English translation installed into the running program (the main window's texts in both languages).

#include "Prompter.h"
#include "SettingsStorage.h"
#include "UiLanguage.h"
#include "UnitMain.h"

#include <QComboBox>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Returns the captions in tab order, hidden tabs included. With no tab widget in the form the loop
// never starts and the list stays empty, so a contains() check fails with a message instead of
// following a null pointer.
QStringList tabTexts(const TMainForm& form)
{
    QStringList texts;
    const auto* tabs = form.findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// A missing button gives a marker such as "<no ButtonAbout>", so the comparison in the test fails
// and names the button it could not find.
QString buttonText(const TMainForm& form, const char* name)
{
    const auto* button = form.findChild<QToolButton*>(QString::fromLatin1(name));
    return button ? button->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

} // namespace

// The installed language and the settings folders belong to the process, not to a test or a form.
// Each test therefore starts from an empty folder set in init(), and cleanup() puts Russian and
// the default folders back, whatever the test left behind.
class TestLanguage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Must stay above m_prompterScope: members are destroyed in reverse order, and the scope holds
    // a pointer to this object.
    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_prompterScope;

private Q_SLOTS:
    void initTestCase() { m_prompterScope = std::make_unique<PrompterScope>(&m_prompter); }

    // Qt Test runs this before each test function and again before each data row, so no row sees a
    // choice stored by the row before it.
    void init()
    {
        // Assigning the new folder deletes the previous one with its files, Interface.ini among
        // them.
        m_dir = std::make_unique<QTemporaryDir>();
        TRDX::ConfigFolders folders;
        folders.programFolder = m_dir->path();
        TSettingsPaths::setFolders(folders);
        // The tests count the messages asked, so the count has to start at zero.
        m_prompter.clear();
    }

    void cleanup()
    {
        UiLanguage::install(QStringLiteral("ru"));
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    // The rows fix the rule: the list is read in order and the first language that settles the
    // matter wins. German settles nothing, so German then Russian gives "ru", while German alone
    // ends in "en". An empty list or "C" gives "ru", as do Ukrainian and Kazakh. Codes come with a
    // dash or an underscore, and both must work.
    void languageFromTheLocale_data()
    {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QString>("language");
        QTest::newRow("C locale") << QStringList{QStringLiteral("C")} << QStringLiteral("ru");
        QTest::newRow("nothing known") << QStringList{} << QStringLiteral("ru");
        QTest::newRow("Russian") << QStringList{QStringLiteral("ru-RU"), QStringLiteral("ru")}
                                 << QStringLiteral("ru");
        QTest::newRow("Ukrainian") << QStringList{QStringLiteral("uk-UA")} << QStringLiteral("ru");
        QTest::newRow("Kazakh") << QStringList{QStringLiteral("kk_KZ")} << QStringLiteral("ru");
        QTest::newRow("English US") << QStringList{QStringLiteral("en-US"), QStringLiteral("en")}
                                    << QStringLiteral("en");
        QTest::newRow("English GB, underscore")
            << QStringList{QStringLiteral("en_GB")} << QStringLiteral("en");
        QTest::newRow("German only") << QStringList{QStringLiteral("de-DE"), QStringLiteral("de")}
                                     << QStringLiteral("en");
        QTest::newRow("German, then Russian")
            << QStringList{QStringLiteral("de-DE"), QStringLiteral("ru-RU")} << QStringLiteral("ru");
        QTest::newRow("English before Russian")
            << QStringList{QStringLiteral("en"), QStringLiteral("ru-RU")} << QStringLiteral("en");
    }

    void languageFromTheLocale()
    {
        QFETCH(QStringList, uiLanguages);
        QFETCH(QString, language);
        QCOMPARE(UiLanguage::fromUiLanguages(uiLanguages), language);
        // Choice::System has to give the same answer as the plain locale lookup, for every row.
        QCOMPARE(UiLanguage::languageFor(UiLanguage::Choice::System, uiLanguages), language);
        // A choice made by hand wins over the locale.
        QCOMPARE(UiLanguage::languageFor(UiLanguage::Choice::Russian, uiLanguages), QStringLiteral("ru"));
        QCOMPARE(UiLanguage::languageFor(UiLanguage::Choice::English, uiLanguages), QStringLiteral("en"));
    }

    void choiceIsStoredPerUser()
    {
        // Holds only because init() has just set an empty folder: with nothing stored the choice
        // is System.
        QCOMPARE(UiLanguage::storedChoice(), UiLanguage::Choice::System);
        QVERIFY(UiLanguage::storeChoice(UiLanguage::Choice::English));
        QCOMPARE(UiLanguage::storedChoice(), UiLanguage::Choice::English);
        QVERIFY(QFile::exists(TSettingsPaths::userConfigPath() + QStringLiteral("Interface.ini")));
        QVERIFY(UiLanguage::storeChoice(UiLanguage::Choice::Russian));
        QCOMPARE(UiLanguage::storedChoice(), UiLanguage::Choice::Russian);

        // A value written by hand that is not a language falls back to the locale.
        {
            // The inner block ends the life of this settings object before storedChoice() reads
            // the file again, and flush() is checked so that the bad value is known to be written
            // by then.
            TIniSettings ini(TSettingsPaths::userConfigPath() + QStringLiteral("Interface.ini"),
                             QStringLiteral("Interface"));
            ini.writeString(QStringLiteral("Language"), QStringLiteral("klingon"));
            QVERIFY(ini.flush());
        }
        QCOMPARE(UiLanguage::storedChoice(), UiLanguage::Choice::System);
    }

    void missingTranslationKeepsRussian()
    {
        QTemporaryDir empty;
        QString error;
        // Has to be set before the call that warns. It also works as a check: Qt Test fails the
        // test if the announced warning never comes.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("zorivurid_en\\.qm was not found")));
        // The same empty folder is given for both folder arguments, so the translation cannot be
        // found and install() must return false with the file name in the error.
        QVERIFY(!UiLanguage::install(QStringLiteral("en"), &error, {empty.path()}, empty.path()));
        QVERIFY2(error.contains(QStringLiteral("zorivurid_en.qm")), qPrintable(error));
        // The failed install must leave the language as it was, and a window built afterwards must
        // still have its Russian tabs.
        QCOMPARE(UiLanguage::current(), QStringLiteral("ru"));
        TMainForm form;
        QVERIFY(tabTexts(form).contains(QStringLiteral("Главная")));
    }

    void mainWindowInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("aboutButton");
        QTest::addColumn<QString>("languageGroupItem");
        QTest::newRow("ru") << QStringLiteral("ru")
                            << QStringList{QStringLiteral("Главная"), QStringLiteral("Инструменты"),
                                           QStringLiteral("Сеть"), QStringLiteral("Вид"),
                                           QStringLiteral("Разработчик")}
                            << QStringLiteral("О программе") << QStringLiteral("Как в системе");
        QTest::newRow("en") << QStringLiteral("en")
                            << QStringList{QStringLiteral("Home"), QStringLiteral("Tools"),
                                           QStringLiteral("Network"), QStringLiteral("View"),
                                           QStringLiteral("Developer")}
                            << QStringLiteral("About") << QStringLiteral("System default");
    }

    // The translation is installed before the form is built, because the form's texts are looked
    // up while it is being made.
    void mainWindowInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, tabs);
        QFETCH(QString, aboutButton);
        QFETCH(QString, languageGroupItem);

        QString error;
        // The folder of the translation files comes from a macro set by the build, so the test
        // does not depend on where the program is installed.
        QVERIFY2(UiLanguage::install(language, &error, {QStringLiteral(ZORIVURID_QM_FOLDER)}),
                 qPrintable(error));
        QCOMPARE(UiLanguage::current(), language);
        TMainForm form;
        const QStringList shown = tabTexts(form);
        // Only the presence of each expected tab is checked, not the order or the total. On
        // failure the message lists the tabs that were shown.
        for (const QString& tab : tabs)
            QVERIFY2(shown.contains(tab), qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(buttonText(form, "ButtonAbout"), aboutButton);
        const auto* combo = form.findChild<QComboBox*>(QStringLiteral("ComboBoxLanguage"));
        QVERIFY(combo);
        // These three checks also fix the order of the items: the system choice at 0, Russian at
        // 1, English at 2.
        QCOMPARE(combo->itemText(0), languageGroupItem);
        // Each language names itself in its own words, whatever the interface's.
        QCOMPARE(combo->itemText(1), QStringLiteral("Русский"));
        QCOMPARE(combo->itemText(2), QStringLiteral("English"));
    }

    void choosingALanguageStoresItAndTellsOfTheRestart()
    {
        UiLanguage::install(QStringLiteral("ru"));
        TMainForm form;
        auto* combo = form.findChild<QComboBox*>(QStringLiteral("ComboBoxLanguage"));
        QVERIFY(combo);
        QCOMPARE(combo->currentData().toInt(), int(UiLanguage::Choice::System));

        // The item is looked up by its stored choice, not by its place or caption.
        const int english = combo->findData(int(UiLanguage::Choice::English));
        combo->setCurrentIndex(english);
        // QComboBox sends activated() only when the user picks an item. setCurrentIndex() from
        // code does not, so the signal is sent by hand to run the form's handler.
        Q_EMIT combo->activated(english);
        QCOMPARE(UiLanguage::storedChoice(), UiLanguage::Choice::English);
        QCOMPARE(m_prompter.asked().size(), 1);
        QCOMPARE(m_prompter.asked().first().text,
                 QStringLiteral("Язык интерфейса изменится после перезапуска программы."));

        // Back to the language running now: stored, and nothing to restart for.
        const int russian = combo->findData(int(UiLanguage::Choice::Russian));
        combo->setCurrentIndex(russian);
        Q_EMIT combo->activated(russian);
        QCOMPARE(UiLanguage::storedChoice(), UiLanguage::Choice::Russian);
        // The count covers the whole test, so 1 here means that the second choice added no
        // message.
        QCOMPARE(m_prompter.asked().size(), 1);

        // The next window shows the stored choice.
        TMainForm next;
        const auto* nextCombo = next.findChild<QComboBox*>(QStringLiteral("ComboBoxLanguage"));
        QVERIFY(nextCombo);
        QCOMPARE(nextCombo->currentData().toInt(), int(UiLanguage::Choice::Russian));
    }

    // The command line takes the language from the locale; its own usage stays English.
    void cliFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("modeLine");
        QTest::newRow("LANG English") << QStringLiteral("LANG") << QStringLiteral("en_US.UTF-8")
                                      << QStringLiteral("Operating mode: Recorder");
        // LANG stays at C.UTF-8 in this row, so the English output can only come from LANGUAGE.
        // Its value is a list in order of preference, with English first.
        QTest::newRow("LANGUAGE English") << QStringLiteral("LANGUAGE") << QStringLiteral("en:ru")
                                          << QStringLiteral("Operating mode: Recorder");
        QTest::newRow("LANG Russian") << QStringLiteral("LANG") << QStringLiteral("ru_RU.UTF-8")
                                      << QStringLiteral("Режим работы: Регистратор");
        QTest::newRow("C locale") << QStringLiteral("LC_ALL") << QStringLiteral("C.UTF-8")
                                  << QStringLiteral("Режим работы: Регистратор");
    }

    void cliFollowsTheLocale()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, modeLine);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables outrank one another, LC_ALL over LANG for one, so a value left from the
        // machine running the test could decide instead of the row's.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            env.remove(QString::fromLatin1(name));
        // The neutral base goes in first and the row's value second, since insert() replaces an
        // existing entry. In the other order the LANG rows would end up as C.UTF-8.
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(variable, value);
        // Both folders point into the temporary one, so that a choice stored by the user running
        // the test does not affect the child process.
        env.insert(QStringLiteral("HOME"), m_dir->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->path() + QStringLiteral("/config"));
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(ZORIVURID_CLI_EXE), {QStringLiteral("--emulator"), QStringLiteral("info")});
        // False after 60 seconds or if the program did not start, so the output is read only from
        // a finished run.
        QVERIFY(cli.waitForFinished(60000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(cli.exitCode() == 0, qPrintable(out + QString::fromUtf8(cli.readAllStandardError())));
        QVERIFY2(out.contains(modeLine), qPrintable(out));

        // The same QProcess keeps its environment, so the help text is checked under each row's
        // locale, the Russian ones included.
        cli.start(QStringLiteral(ZORIVURID_CLI_EXE), {QStringLiteral("--help")});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY(QString::fromUtf8(cli.readAllStandardOutput()).contains(QStringLiteral("Commands:")));
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc has to be included after it.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
