/*
 * Works out every folder from one program folder and two per-user folders, which the constructor
 * completes and ends with a separator so that the other methods can append names directly.
 * isInstalled() looks at the disk on each call and chooses the branch in the methods for
 * templates, plug-ins, documents, output and settings. Where the program is not installed, write
 * probes decide between its own folder and the user's documents. Asking for a folder can therefore
 * change the disk: a probe file comes and goes, and user folders are created on demand.
 */
#include "DataPaths.h"

#include "SettingsStorage.h"
#include "ZIVAddons.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryFile>

Q_LOGGING_CATEGORY(lcDataPaths, "zorivurid.settings.paths")

// The installed folders relative to the programs' folder; the build passes the ones its install rules use.
#ifndef ZORIVURID_DATA_DIR_FROM_BIN
#define ZORIVURID_DATA_DIR_FROM_BIN "../share/zorivurid"
#endif
#ifndef ZORIVURID_PLUGIN_DIR_FROM_BIN
#define ZORIVURID_PLUGIN_DIR_FROM_BIN "../lib/zorivurid/plugins"
#endif

namespace {

QString withSlash(const QString& folder)
{
    // An empty path stays empty, since adding '/' would turn it into the root of the file system.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

// Whether a file can be created in the folder: permission bits do not tell on every system (Windows ACLs,
// read-only mounts), a probe does.
bool canWriteIn(const QString& folder)
{
    // A missing folder counts as not writable, so documentsFolder() has to ask about the parent as
    // well.
    if (!QFileInfo(folder).isDir())
        return false;
    // The X's become a unique name, and QTemporaryFile deletes the file when probe goes out of
    // scope.
    QTemporaryFile probe(withSlash(folder) + QStringLiteral(".write-test-XXXXXX"));
    return probe.open();
}

QString relativeToProgram(const QString& programFolder, const char* relative)
{
    // cleanPath() resolves ".." in the text alone, so the target need not exist: "/opt/z/bin/"
    // with "../share/zorivurid" gives "/opt/z/share/zorivurid".
    return withSlash(QDir::cleanPath(withSlash(programFolder) + QLatin1String(relative)));
}

// The folder, created when missing; a folder that cannot be created is still returned, so that the
// message of whoever uses it names the place.
QString created(const QString& folder)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        qCWarning(lcDataPaths) << "Cannot create the folder" << folder;
    return folder;
}

} // namespace

TDataPaths::TDataPaths() : TDataPaths(Folders()) {}

TDataPaths::TDataPaths(const Folders& folders) : m_folders(folders)
{
    const TRDX::ConfigFolders set = TSettingsPaths::folders();
    m_folders.programFolder =
        folders.programFolder.isEmpty() ? TSettingsPaths::programFolder() : withSlash(folders.programFolder);
    // The caller's folder comes first, then the one set in TSettingsPaths, then the platform
    // default.
    if (m_folders.userConfigFolder.isEmpty())
        m_folders.userConfigFolder = set.userConfigFolder.isEmpty() ? userConfigRoot() : set.userConfigFolder;
    m_folders.userConfigFolder = withSlash(m_folders.userConfigFolder);
    if (m_folders.userDocumentsFolder.isEmpty())
        m_folders.userDocumentsFolder = userDocumentsRoot();
    m_folders.userDocumentsFolder = withSlash(m_folders.userDocumentsFolder);
}

QString TDataPaths::userConfigRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/DADO/Zorivurid");
}

QString TDataPaths::userDocumentsRoot()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without this fallback an unknown documents location would give "/Zorivurid" in the root.
    if (documents.isEmpty())
        documents = QDir::homePath();
    return documents + QStringLiteral("/Zorivurid");
}

QString TDataPaths::installedDataFolder() const
{
    return relativeToProgram(m_folders.programFolder, ZORIVURID_DATA_DIR_FROM_BIN);
}

QString TDataPaths::installedPluginsFolder() const
{
    return relativeToProgram(m_folders.programFolder, ZORIVURID_PLUGIN_DIR_FROM_BIN);
}

bool TDataPaths::isInstalled() const
{
    return !QFileInfo(m_folders.programFolder + QStringLiteral("Templates")).isDir() &&
           QFileInfo(installedDataFolder()).isDir();
}

QString TDataPaths::templatesFolder() const
{
    return (isInstalled() ? installedDataFolder() : m_folders.programFolder) + QStringLiteral("Templates/");
}

QString TDataPaths::pluginsFolder() const
{
    if (isInstalled())
        return installedPluginsFolder();
    return m_folders.programFolder + QStringLiteral("bin/x") + TRDX::AppX32_64() + QLatin1Char('/');
}

QString TDataPaths::documentsFolder() const
{
    const QString beside = m_folders.programFolder + QStringLiteral("Documents/");
    // The first probe accepts a writable Documents folder inside a read-only program folder. The
    // second accepts one that does not exist yet; it is returned without being created.
    if (!isInstalled() && (canWriteIn(beside) || canWriteIn(m_folders.programFolder)))
        return beside;
    return userDocuments();
}

QString TDataPaths::outputFolder() const
{
    if (!isInstalled() && canWriteIn(m_folders.programFolder))
        return m_folders.programFolder;
    return userDocuments();
}

QString TDataPaths::configFolder(const QString& folderName) const
{
    if (isInstalled()) {
        QString folder = folderName;
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Leading separators go because userConfigFolder already ends with one: "\Config\A"
        // becomes "Config/A".
        while (folder.startsWith(QLatin1Char('/')))
            folder.remove(0, 1);
        return created(withSlash(m_folders.userConfigFolder + folder));
    }
    TRDX::ConfigFolders folders = TSettingsPaths::folders();
    // GetPathConfig() must work from this object's folders, which may differ from the global ones.
    folders.programFolder = m_folders.programFolder;
    folders.userConfigFolder = m_folders.userConfigFolder;
    return TRDX::GetPathConfig(false, folderName, folders);
}

QString TDataPaths::userDocuments() const
{
    return created(m_folders.userDocumentsFolder);
}
