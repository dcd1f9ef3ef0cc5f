#pragma once
// Helper library shared by every window and model: numbers, byte units, the configuration folder,
// version texts, CRC-32 of a file, a strict JSON check, process helpers and colours.

#include <QChar>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include "CommonLog.h"
#include "CopyProperties.h"
#include "MessageKinds.h"

class QPainter;
class QRect;
class QWidget;

namespace ZIVAddons {

// Raised by the process starters when the system refuses to start a process; what() is the system's text.
class EOSError : public std::runtime_error
{
public:
    explicit EOSError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

} // namespace ZIVAddons

// The message box kinds (TRDX::ICONERROR, TRDX::YESNO, TRDX::mrYes ...) come from TMessageKinds.
class TRDX : public TMessageKinds
{
public:
    // The extended user-name formats, with the system's values.
    enum TEXTENDED_NAME_FORMAT : int
    {
        NameUnknown = 0,
        NameFullyQualifiedDN = 1,
        NameSamCompatible = 2,
        NameDisplay = 3,
        NameUniqueId = 6,
        NameCanonical = 7,
        NameUserPrincipal = 8,
        NameCanonicalEx = 9,
        NameServicePrincipal = 10,
        NameDnsDomain = 12,
        NameGivenName = 13,
        NameSurname = 14,
    };

    // Where the configuration folder may live. Empty members take the running program's values.
    struct ConfigFolders
    {
        QString programFolder;    // the program's folder
        QString appDataFolder;    // the per-user application data root (APPDATA)
        QString userConfigFolder; // used when the program's folder cannot be written
        QString applicationTitle; // names the program's folder below appDataFolder
    };

    // Message box through the current Prompter (works on any thread; no window owner).
    static int MessageDialog(const QString& Text, TMesssageIcon icon, TMessageButton buttons,
                             TMessageLanguage language = RUS);
    // Modal message box owned by h. Defined in the UI library (ZIVAddonsUI.cpp).
    static int MessageDialog(QWidget* h, const QString& Text, TMesssageIcon icon, TMessageButton buttons,
                             TMessageLanguage language);

    // Waits ATimeout ms while dispatching the calling thread's events; false when the thread or the
    // application was asked to quit (the quit stays in force for the outer loop) or the thread was asked
    // to stop (QThread::requestInterruption, noticed within 50 ms).
    // FOR WORKER THREADS ONLY: the UI thread must never call it (use QTimer::singleShot continuations).
    static bool Delay(unsigned ATimeout);

    // The number in S with '.' or ',' as decimal separator on any locale; Default when unreadable.
    static double StrToFloatSafeDef(const QString& S, double Default);
    // Turns a typed '.' or ',' into the decimal separator of the default locale.
    static void DetectDecimal(QChar& Key);
    static QString DecimalSeparator();

    // Bytes in the largest fitting unit, "###0.##" with the default locale's decimal separator.
    static QString ConvertBytesToMeasure(quint64 Bytes, bool RUS);

    // The configuration folder, with a trailing '/'. FolderName may use '\' or '/'.
    // Where the program's folder cannot be written, the platform's per-user configuration folder
    // (QStandardPaths::AppConfigLocation) takes its place, so settings are never silently lost.
    static QString GetPathConfig(bool useAPPDATA, const QString& FolderName);
    static QString GetPathConfig(bool useAPPDATA, const QString& FolderName, const ConfigFolders& folders);

    // The program's link (build) time in local time.
    static QDateTime LinkTime();
    // Text + link time "ddMMyy.HHmmss"; with onlyYear the link year alone ("yyyy").
    static QString GetAppVersion(bool onlyYear, const QString& Text);
    // Text with its "%s" replaced by the years: "2018", or "2018 - <link year>" when linked later.
    static QString GetAppBuildYear(int yearBuild, const QString& Text);

    // CRC-32 (IEEE 802.3) of the file; 0 when it is missing or cannot be opened.
    static quint32 FileCRC32(const QString& FileName);
    // Whether the whole text is one JSON object or array under the strict grammar below.
    static bool ValidJSON(const QString& jsonText);

    // true for a 32-bit build.
    static bool isAppX32_64();
    // "32" or "64".
    static QString AppX32_64();
    // true when a debugger is attached to this process.
    static bool isDebug();
    // Asks for a leak report at exit where the toolchain offers one (MSVC debug heap); elsewhere a
    // no-op, since sanitizers report on their own.
    static void DetectMemoryLeak(bool onlyDebug);

    // Takes the named instance lock of this user session and keeps it until the program ends.
    // true when another holder (this process included) already has it; a lock left by a crashed
    // process is taken over. With isShowMessage the operator is told through the Prompter.
    static bool isProgrammRunning(const QString& AppName, bool isShowMessage);

    // Starts AFileName with the verb AOperation ("open", "", "edit", "explore" or "runas") and returns
    // the new process id. Executables are started directly (AParameters split like a command line,
    // ADirectory as working folder), other files through the desktop's opener. "runas": elevation has
    // no portable form; the file is started as for "open" when the program already runs as root
    // (administrator), through pkexec when that is installed, otherwise EOSError.
    // AShowCmd is accepted for compatibility and ignored. Throws ZIVAddons::EOSError on failure.
    static qint64 ShellExecute(const QString& AOperation, const QString& AFileName,
                               const QString& AParameters = QString(), const QString& ADirectory = QString(),
                               int AShowCmd = 1);
    static qint64 ShellExecute(QObject* AWnd, const QString& AOperation, const QString& AFileName,
                               const QString& AParameters, const QString& ADirectory, int AShowCmd);
    // Starts the command line as a new detached process; throws ZIVAddons::EOSError on failure.
    static void WinExec(const QString& ACmdLine, unsigned ACmdShow = 1);
    // Ends the process with that id at once; errors are ignored, ids <= 0 do nothing.
    static void KillProcById(qint64 PID);

    // The current user's name in each format, one line per format into outResult ("Unknown - <code>"
    // for a format this platform cannot give). Returns the error code of the last format (0: given).
    // Does nothing and returns 0 when outResult is null or the list empty.
    static quint32 GetUserName(const QList<TEXTENDED_NAME_FORMAT>& NameFormat, QStringList* outResult);
    // The login name: USERNAME, USER or LOGNAME from the environment, else the account database.
    static QString CurrentUserName();

    template <typename T> static void CopyProperties(const T* source, T* target)
    {
        ::CopyProperties(source, target);
    }
};

class TRDXGraphics
{
public:
    // "0d47a1", "#0D47A1" or "$0d47a1": red, green, blue; an invalid QColor for malformed text.
    static QColor HexToColor(const QString& hexColor);
    // Six upper-case hex digits, red first, no prefix.
    static QString ColorToHex(const QColor& Color);
    // Paints a vertical gradient from ColorBegin (top) to ColorEnd (bottom) over Rect and, with
    // ShowText, S at 3 px right of and below the corner. Defined in the UI library (ZIVAddonsUI.cpp).
    static void CustomSelect(const QColor& ColorBegin, const QColor& ColorEnd, const QRect& Rect,
                             QPainter* Canvas, const QString& S, bool ShowText);
};

// The plain routines used by most windows, where they differ from TRDX.
namespace ZIVAddons {

// Text + "v1." + link time "yyMMdd.HHmmss"; with onlyYear the link year alone ("yyyy").
QString GetAppVersion(bool onlyYear, const QString& Text);
// The message box with the Russian captions, through the current Prompter.
int MessageDialog(const QString& Text, TRDX::TMesssageIcon icon, TRDX::TMessageButton buttons);
// The configuration folder with the folder name "Config".
QString GetPathConfig(bool useAPPDATA);

} // namespace ZIVAddons
