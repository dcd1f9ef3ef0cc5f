// What the program sets up at start: its window title, Qt's own Russian texts and the port given with
// --port, the last through the real executable and a pseudo-terminal.

#include "AppStartup.h"
#include "DevicePorts.h"
#include "Prompter.h"
#include "SettingsStorage.h"
#include "UiLanguage.h"
#include "UnitMain.h"
#include "support/PtyPair.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

const QString kProgramName = QStringLiteral("ROZU «Zorivurid»");

// Whether an application display name is set: without one it follows the application name.
bool displayNameSet()
{
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("display-name-probe"));
    const bool set = QGuiApplication::applicationDisplayName() != QStringLiteral("display-name-probe");
    QCoreApplication::setApplicationName(name);
    return set;
}

// The title the window system shows: on X11 and Wayland Qt appends " — " and the application display name
// to a title that does not end with it.
QString shownTitle(const QWidget& window)
{
    const QString title = window.windowTitle();
    const QString displayName = QGuiApplication::applicationDisplayName();
    if (displayNameSet() && !title.endsWith(displayName))
        return title + QStringLiteral(" — ") + displayName;
    return title;
}

bool qtRussianInstalled()
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                         QStringLiteral("/qtbase_ru.qm"));
}

QStringList contextMenuTexts(QPlainTextEdit& edit)
{
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text().section(QLatin1Char('\t'), 0, 0); // without the shortcut
    return texts;
}

// The program started by a test: drawn off screen, its lock and settings in the test's folder.
QProcessEnvironment guiEnvironment(const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString runtime = folder + QStringLiteral("/run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), folder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    // The interface follows the locale: the C locale keeps it in the Russian of the code.
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    ScriptedPrompter m_prompter;
    std::unique_ptr<PrompterScope> m_prompterScope;

private Q_SLOTS:
    void initTestCase()
    {
        m_prompterScope = std::make_unique<PrompterScope>(&m_prompter);
        AppStartup::setProgramIdentity();
    }

    void identity()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Zorivurid"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("DADO"));
        QCOMPARE(AppStartup::programTitle(),
                 QStringLiteral("ROZU «Zorivurid» (%1-bit)")
                     .arg(sizeof(void*) == 8 ? QStringLiteral("64") : QStringLiteral("32")));
        // A display name would be appended to every window title by Qt on X11 and Wayland.
        QVERIFY(!displayNameSet());
    }

    // The program's name shows once, also after the administrator mark is added when the window shows.
    void windowTitleNamesTheProgramOnce()
    {
        QTemporaryDir dir;
        TRDX::ConfigFolders folders;
        folders.programFolder = dir.path();
        folders.userConfigFolder = dir.filePath(QStringLiteral("user"));
        TSettingsPaths::setFolders(folders);
        {
            TMainForm form;
            form.setWindowTitle(AppStartup::programTitle()); // as main() gives it
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            const QString title = shownTitle(form);
            QCOMPARE(title.count(kProgramName), 1);
            QVERIFY(title.startsWith(AppStartup::programTitle()));
            QCOMPARE(title.endsWith(QStringLiteral(" [Администратор]")), ::geteuid() == 0);

            QDialog dialog(&form);
            dialog.setWindowTitle(QStringLiteral("Опции"));
            QCOMPARE(shownTitle(dialog), QStringLiteral("Опции"));
        }
        TSettingsPaths::setFolders(TRDX::ConfigFolders());
    }

    // Runs before the translations are loaded below: once installed they stay for the process.
    void withoutTheTranslationsTheProgramGoesOnInEnglish()
    {
        QTemporaryDir empty;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("qtbase_ru\\.qm.*not found")));
        // Russian needs no file of the program's own; Qt's is optional.
        QVERIFY(UiLanguage::install(QStringLiteral("ru"), nullptr, {empty.path()}, empty.path()));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QVERIFY(m_prompter.asked().isEmpty());
    }

    void qtTextsAreRussianWhateverTheLocale()
    {
        if (!qtRussianInstalled())
            QSKIP("Qt's Russian translations (qt6-translations-l10n) are not installed");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(UiLanguage::install(QStringLiteral("ru")));
        QLocale::setDefault(QLocale::system());

        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        QPlainTextEdit edit(QStringLiteral("текст"));
        const QStringList menu = contextMenuTexts(edit);
        QVERIFY2(menu.contains(QStringLiteral("&Копировать")), qPrintable(menu.join(u'|')));
        QVERIFY2(menu.contains(QStringLiteral("Выделить всё")), qPrintable(menu.join(u'|')));
    }

    void helpNamesThePortOption()
    {
#ifdef ZORIVURID_EXE
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess gui;
        gui.setProcessEnvironment(guiEnvironment(dir.path()));
        gui.start(QStringLiteral(ZORIVURID_EXE), {QStringLiteral("--help")});
        QVERIFY(gui.waitForFinished(30000));
        const QString help = QString::fromLocal8Bit(gui.readAllStandardOutput());
        QCOMPARE(gui.exitCode(), 0);
        QVERIFY2(help.contains(QStringLiteral("--port <name>")), qPrintable(help));
        QVERIFY2(help.contains(QStringLiteral("/dev/pts/")), qPrintable(help));
#else
        QSKIP("built without the program");
#endif
    }

    void anEmptyPortIsRefused()
    {
#ifdef ZORIVURID_EXE
        QTemporaryDir dir;
        QProcess gui;
        gui.setProcessEnvironment(guiEnvironment(dir.path()));
        gui.start(QStringLiteral(ZORIVURID_EXE), {QStringLiteral("--port"), QString()});
        QVERIFY(gui.waitForFinished(30000));
        QCOMPARE(gui.exitCode(), 2);
        QVERIFY(gui.readAllStandardError().contains("--port"));
#else
        QSKIP("built without the program");
#endif
    }

    // The program started with --port opens that port and asks the device at once: its first request
    // arrives on the device's side of a pseudo-terminal.
    void portOptionConnectsAtStart_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QStringList>("more");
        QTest::newRow("pseudo-terminal") << false << QStringList();
        QTest::newRow("relative path") << true << QStringList();
        QTest::newRow("beside the emulator") << false << QStringList{QStringLiteral("--emulator")};
    }

    void portOptionConnectsAtStart()
    {
#ifdef ZORIVURID_EXE
        QFETCH(bool, relative);
        QFETCH(QStringList, more);
        PtyPair device;
        QVERIFY(device.isValid());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The program keeps its settings beside itself: a copy of it in a folder of its own keeps them there.
        const QString program = dir.filePath(QStringLiteral("zorivurid"));
        QVERIFY(QFile::copy(QStringLiteral(ZORIVURID_EXE), program));
        QString port = device.slavePath();
        if (relative) {
            // Without a leading "./" the serial port would look for it below /dev.
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("links")));
            QVERIFY(QFile::link(device.slavePath(), dir.filePath(QStringLiteral("links/device"))));
            port = QStringLiteral("links/device");
        }

        QProcess gui;
        gui.setWorkingDirectory(dir.path());
        gui.setProcessEnvironment(guiEnvironment(dir.path()));
        gui.start(program, QStringList{QStringLiteral("--port"), port} + more);
        QVERIFY(gui.waitForStarted(10000));
        QByteArray request;
        QDeadlineTimer deadline(30000);
        while (!(request.contains('\x02') && request.contains('\x03')) && !deadline.hasExpired() &&
               gui.state() == QProcess::Running)
            request += device.read(200);
        const QByteArray output = gui.readAllStandardError();
        gui.kill();
        gui.waitForFinished(10000);
        QVERIFY2(
            request.contains('\x02') && request.contains('\x03'),
            qPrintable(QStringLiteral("read %1; the program said: %2")
                           .arg(QString::fromLatin1(request.toHex(' ')), QString::fromLocal8Bit(output))));
#else
        QSKIP("built without the program");
#endif
    }

    void portArgument_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        const QString here = QStringLiteral("/home/user/work");
        QTest::newRow("serial port name") << QStringLiteral("ttyUSB0") << QStringLiteral("ttyUSB0");
        QTest::newRow("Windows name") << QStringLiteral("COM3") << QStringLiteral("COM3");
        QTest::newRow("emulator") << QStringLiteral("EMULATOR") << QStringLiteral("EMULATOR");
        QTest::newRow("pseudo-terminal") << QStringLiteral("/dev/pts/7") << QStringLiteral("/dev/pts/7");
        QTest::newRow("absolute, untidy") << QStringLiteral("/dev//pts/./7") << QStringLiteral("/dev/pts/7");
        QTest::newRow("./ relative") << QStringLiteral("./link") << here + QStringLiteral("/link");
        QTest::newRow("../ relative")
            << QStringLiteral("../ports/link") << QStringLiteral("/home/user/ports/link");
        QTest::newRow("folder relative")
            << QStringLiteral("ports/link") << here + QStringLiteral("/ports/link");
        QTest::newRow("hidden file") << QStringLiteral(".link") << here + QStringLiteral("/.link");
        QTest::newRow("replay of a relative file")
            << QStringLiteral("REPLAY:logs/a.log") << QStringLiteral("REPLAY:logs/a.log");
        QTest::newRow("empty") << QString() << QString();
        QVERIFY(here.startsWith(u'/'));
    }

    void portArgument()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(resolvePortName(given, QStringLiteral("/home/user/work")), expected);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
