#include "DataPaths.h"
#include "OptionsModel.h"
#include "SettingsStorage.h"
#include "ZIVAddons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every file and folder below root, relative to it, sorted.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    const QDir dir(root);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        entries << info.fileName();
        if (info.isDir()) {
            for (const QString& below : treeOf(info.filePath()))
                entries << info.fileName() + QLatin1Char('/') + below;
        }
    }
    entries.sort();
    return entries;
}

} // namespace

class TestDataPaths : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QTemporaryDir m_home; // the user's folders of the defaults: not the real home

    QString root() const { return m_root->path() + QLatin1Char('/'); }
    // Paths in the table are relative to the scratch root; "-" is the empty path.
    QString rooted(const QString& relative) const
    {
        return relative == QLatin1String("-") ? QString() : root() + relative;
    }
    TDataPaths::Folders folders(const QString& program) const
    {
        return {rooted(program), root() + QStringLiteral("user-config"),
                root() + QStringLiteral("user-docs")};
    }
    static QString plugins() { return QStringLiteral("bin/x") + TRDX::AppX32_64() + QLatin1Char('/'); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("USERNAME", "alice");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        QVERIFY(TDataPaths::userDocumentsRoot().startsWith(m_home.path() + QLatin1Char('/')));
        QVERIFY(TDataPaths::userConfigRoot().startsWith(m_home.path() + QLatin1Char('/')));
    }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // A program folder below a plain file can neither exist nor be written, even for root.
        QVERIFY(writeFile(root() + QStringLiteral("blocker"), "x"));
    }

    void cleanup() { TSettingsPaths::setFolders({}); }

    // Where each layout finds its data and puts its settings and documents.
    void layouts_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("folders"); // created before the question
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("templates");
        QTest::addColumn<QString>("pluginFolder");
        QTest::addColumn<QString>("documents");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("config");     // configFolder("Config")
        QTest::addColumn<QString>("userConfig"); // configFolder("Config/alice")

        const QString x = plugins();
        // The build and Windows layout: beside the executable, even with an installed data folder nearby.
        QTest::newRow("beside the executable")
            << "prefix/bin/"
            << QStringList{"prefix/bin/Templates", "prefix/bin/Config/alice", "prefix/share/zorivurid"}
            << false << "prefix/bin/Templates/"
            << "prefix/bin/" + x << "prefix/bin/Documents/"
            << "prefix/bin/"
            << "prefix/bin/Config/"
            << "prefix/bin/Config/alice/";
        // A fresh build folder: the configuration folder's own rule (no Config below the program: the
        // program's folder) is kept, nothing moves to the user's folders.
        QTest::newRow("beside, nothing there yet")
            << "app/" << QStringList{"app"} << false << "app/Templates/"
            << "app/" + x << "app/Documents/"
            << "app/"
            << "app/Config/"
            << "app/";
        QTest::newRow("installed below a prefix")
            << "usr/bin"
            << QStringList{"usr/bin", "usr/share/zorivurid/Templates", "usr/lib/zorivurid/plugins"} << true
            << "usr/share/zorivurid/Templates/"
            << "usr/lib/zorivurid/plugins/"
            << "user-docs/"
            << "user-docs/"
            << "user-config/Config/"
            << "user-config/Config/alice/";
        // The data folder decides, not the plug-in folder: an installation without plug-ins is still one,
        // and its plug-in folder is named even though it is missing.
        QTest::newRow("installed, no plug-ins")
            << "opt/z/bin/" << QStringList{"opt/z/bin", "opt/z/share/zorivurid"} << true
            << "opt/z/share/zorivurid/Templates/"
            << "opt/z/lib/zorivurid/plugins/"
            << "user-docs/"
            << "user-docs/"
            << "user-config/Config/"
            << "user-config/Config/alice/";
        QTest::newRow("unwritable program folder")
            << "blocker/app/" << QStringList{} << false << "blocker/app/Templates/"
            << "blocker/app/" + x << "user-docs/"
            << "user-docs/"
            << "user-config/Config/"
            << "user-config/Config/alice/";
    }

    void layouts()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, folders);
        QFETCH(bool, installed);
        QFETCH(QString, templates);
        QFETCH(QString, pluginFolder);
        QFETCH(QString, documents);
        QFETCH(QString, output);
        QFETCH(QString, config);
        QFETCH(QString, userConfig);
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(root() + folder));
        const QString programFolder = rooted(program);
        const QStringList programBefore = treeOf(programFolder);

        const TDataPaths paths(this->folders(program));
        QCOMPARE(paths.isInstalled(), installed);
        QCOMPARE(paths.templatesFolder(), rooted(templates));
        QCOMPARE(paths.pluginsFolder(), rooted(pluginFolder));
        QCOMPARE(paths.documentsFolder(), rooted(documents));
        QCOMPARE(paths.outputFolder(), rooted(output));
        // The user's level first: asking for Config would create it, and the rule for a missing Config
        // below the program's folder could not show.
        QCOMPARE(paths.configFolder(QStringLiteral("Config\\alice")), rooted(userConfig));
        QCOMPARE(paths.configFolder(QStringLiteral("Config")), rooted(config));

        // The user's folders handed out for writing exist and take files.
        for (const QString& folder :
             {paths.documentsFolder(), paths.configFolder(QStringLiteral("Config/alice"))}) {
            if (!folder.startsWith(root() + QStringLiteral("user-")))
                continue;
            QVERIFY2(writeFile(folder + QStringLiteral("probe.ini"), "[Probe]\n"), qPrintable(folder));
            QVERIFY(QFile::remove(folder + QStringLiteral("probe.ini")));
        }
        // An installed program leaves its own folder as the package put it there.
        if (installed)
            QCOMPARE(treeOf(programFolder), programBefore);
    }

    // The settings files and the production options' defaults of the running program follow its layout.
    void settingsAndOptionsOfAnInstalledProgram()
    {
        for (const char* folder : {"usr/bin", "usr/share/zorivurid/Templates", "usr/lib/zorivurid/plugins"})
            QVERIFY(QDir().mkpath(root() + QLatin1String(folder)));
        TRDX::ConfigFolders set;
        set.programFolder = root() + QStringLiteral("usr/bin");
        set.userConfigFolder = root() + QStringLiteral("user-config");
        TSettingsPaths::setFolders(set);

        QCOMPARE(TSettingsPaths::windowFile(QStringLiteral("MainForm")),
                 root() + QStringLiteral("user-config/Config/alice/MainForm.ini"));
        QCOMPARE(TSettingsPaths::optionsFile(), root() + QStringLiteral("user-config/Config/Options.ini"));
        QCOMPARE(TSettingsPaths::programFolder(), root() + QStringLiteral("usr/bin/"));

        const TOptions options = TOptions::defaults();
        QCOMPARE(options.PathDLL, root() + QStringLiteral("usr/lib/zorivurid/plugins/"));
        QCOMPARE(options.TemplatesPath,
                 root() + QStringLiteral("usr/share/zorivurid/Templates/Протокол калибровки ROZU.doc"));
        QCOMPARE(options.TemplatesSavePath, TDataPaths::userDocumentsRoot() + QLatin1Char('/'));
        QVERIFY(QFileInfo(options.TemplatesSavePath).isDir());
        QCOMPARE(treeOf(root() + QStringLiteral("usr/bin")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDataPaths)
#include "tst_datapaths.moc"
