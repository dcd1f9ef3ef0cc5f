#pragma once
// Where the programs find their read-only data and where they put the files they write, in either of
// the two layouts they run from:
//
//  - beside the executable (the build tree, a Windows or portable installation): Templates/, the
//    instrument driver plug-ins in bin/x64/ (bin/x32/ on 32-bit), Documents/ and Config/ in the
//    program's folder;
//  - installed below a prefix: the programs in <prefix>/bin, the data in <prefix>/share/zorivurid
//    (Templates/, translations/) and the plug-ins in <prefix>/lib/zorivurid/plugins. The program's folder
//    is then shared by every user and written by the package manager only, so settings and documents go
//    to the user's own folders (even for root, who could write there).
//
// The layout is told from what is on disk: a Templates folder beside the executable always means the
// first; the second needs the installed data folder below the prefix. In the first layout, a program
// folder that cannot be written sends settings and documents to the user's folders as well.

#include <QString>

class TDataPaths
{
public:
    // Empty members take the running program's values.
    struct Folders
    {
        QString programFolder;       // the executable's folder (TSettingsPaths::programFolder())
        QString userConfigFolder;    // per-user settings (userConfigRoot())
        QString userDocumentsFolder; // per-user output of protocols and tables (userDocumentsRoot())
    };

    // The running program's folders, with what TSettingsPaths::setFolders() gave in place of the defaults.
    TDataPaths();
    explicit TDataPaths(const Folders& folders);

    // The per-user settings folder shared by the GUI and the command line: the platform's configuration
    // folder + "/DADO/Zorivurid" (the GUI's QStandardPaths::AppConfigLocation; the command line has an
    // application name of its own and would otherwise keep separate settings and a separate database).
    static QString userConfigRoot();
    // The user's documents folder + "/Zorivurid".
    static QString userDocumentsRoot();

    // Every folder below ends with '/'.
    QString programFolder() const { return m_folders.programFolder; }
    // <prefix>/share/zorivurid/ for an executable in <prefix>/bin, whether it exists or not.
    QString installedDataFolder() const;
    // <prefix>/lib/zorivurid/plugins/, whether it exists or not.
    QString installedPluginsFolder() const;

    // No Templates folder beside the executable, and the installed data folder exists.
    bool isInstalled() const;

    // The "Templates" folder: beside the executable, or the installed one.
    QString templatesFolder() const;
    // The default folder of the instrument driver plug-ins: bin/x64/ (bin/x32/) beside the executable,
    // or the installed plug-in folder.
    QString pluginsFolder() const;
    // The default output folder of protocols: Documents/ beside the executable when the program's folder
    // (or that Documents folder) can be written and the program is not installed; otherwise the user's
    // documents folder, created here so that the windows, which insist on an existing folder, can use it.
    QString documentsFolder() const;
    // The folder for the program's own files the user saves by choice (tables), where the save dialogs
    // start: the program's folder where it can be written and the program is not installed, otherwise
    // the user's documents folder (created).
    QString outputFolder() const;
    // A configuration folder such as "Config" or "Config/<user>": installed, below the per-user settings
    // folder (created); otherwise by TRDX::GetPathConfig's rules below the program's folder, which fall
    // back to the per-user settings folder where the program's folder cannot be written.
    QString configFolder(const QString& folderName) const;

private:
    QString userDocuments() const;

    Folders m_folders;
};
