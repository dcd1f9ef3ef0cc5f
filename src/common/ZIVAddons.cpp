#include "ZIVAddons.h"

#include "BuildStamp.h"
#include "Prompter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QStringView>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#if defined(Q_OS_WIN)
#include <windows.h>
#if defined(_MSC_VER) && defined(_DEBUG)
#include <crtdbg.h>
#endif
#endif

namespace {

// ---- numbers and text

QString normalizedFolderName(const QString& folderName)
{
    // Leading slashes go because the name is appended to a base that already ends in one.
    // "\Config\Sub/" becomes "Config/Sub"; a name of slashes alone becomes empty, which means the
    // base folder itself.
    QString name = folderName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

QString withSlash(const QString& path)
{
    // An empty path would come out as "/", the root, so callers with an optional part test it for
    // emptiness first.
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// The characters a Windows file name may not hold, so the folder name works on every system.
QString fileNameSafe(const QString& text)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString out = text;
    for (QChar& c : out) {
        // One character replaces one, so the length stays: "A/B: C" becomes "A_B_ C".
        if (c.unicode() < 0x20 || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    return out;
}

// Delphi-style Format for the one string argument of a version text: "%s" takes the value, "%%" is '%'.
QString formatWithString(const QString& pattern, const QString& value)
{
    QString out;
    out.reserve(pattern.size() + value.size());
    // The inserted value is not scanned again, so a percent sign in it is harmless. A lone '%' or
    // an unknown letter stays as written: "100%% %d %s" with "2020" gives "100% %d 2020".
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar n = pattern.at(i + 1);
            if (n == QLatin1Char('s') || n == QLatin1Char('S')) {
                out += value;
                ++i;
                continue;
            }
            if (n == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Gives -1 for anything but a hex digit; the JSON check and HexToColor() both reject on a negative
// value.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// ---- CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320)

constexpr std::array<quint32, 256> makeCrcTable()
{
    // Entry n is what remains of the byte n after eight shift steps, worked out at compile time.
    // For n = 128 seven plain shifts leave 1, and the eighth brings in the polynomial, so the
    // entry is 0xEDB88320.
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto crcTable = makeCrcTable();

// ---- strict JSON check; iterative, so deep nesting cannot exhaust the stack

class JsonChecker
{
public:
    // Only views the text, which must outlive the checker. p moves forward and never passes end,
    // so each read of *p needs a test against end first.
    explicit JsonChecker(QStringView text) : p(text.utf16()), end(text.utf16() + text.size()) {}

    bool run()
    {
        skipSpace();
        // The outermost value must be an object or an array: a bare "12" or "true", like an empty
        // text, is refused.
        if (p == end || (*p != u'{' && *p != u'['))
            return false;
        // The closing bracket each open level still waits for, innermost last. After {"a":[1 it
        // holds '}' and then ']'.
        std::vector<char16_t> open;
        enum
        {
            Value,
            Key,
            After
        } state = Value;
        for (;;) {
            switch (state) {
            case Value:
                skipSpace();
                if (p == end)
                    return false;
                if (*p == u'{' || *p == u'[') {
                    const char16_t close = *p == u'{' ? u'}' : u']';
                    ++p;
                    // An empty container is recognised here alone, right after its opening
                    // bracket. That is why "[1,]" fails: the comma leads back to Value, where ']'
                    // starts no value.
                    skipSpace();
                    if (p != end && *p == close) {
                        ++p;
                        state = After;
                    } else {
                        open.push_back(close);
                        state = close == u'}' ? Key : Value;
                    }
                } else if (*p == u'"') {
                    if (!string())
                        return false;
                    state = After;
                } else if (*p == u'-' || isDigit()) {
                    // number() may stop early, and After judges what follows: in "[01]" it takes
                    // the 0, then the 1 is neither a comma nor a bracket.
                    if (!number())
                        return false;
                    // literal() moves p past the word it matches, so a successful test has already
                    // consumed it.
                    state = After;
                } else if (!literal(u"true") && !literal(u"false") && !literal(u"null")) {
                    return false;
                } else {
                    state = After;
                }
                break;
            case Key:
                skipSpace();
                // string() steps over the opening quote without looking, so the quote is tested
                // first.
                if (p == end || *p != u'"' || !string())
                    return false;
                skipSpace();
                if (p == end || *p != u':')
                    return false;
                ++p;
                state = Value;
                break;
            case After:
                skipSpace();
                // The outermost container is closed; nothing but white space may follow it.
                if (open.empty())
                    return p == end;
                if (p == end)
                    return false;
                if (*p == u',') {
                    ++p;
                    // The bracket being waited for tells the kind of container: in an object a
                    // comma must lead to another key, in an array to another value.
                    state = open.back() == u'}' ? Key : Value;
                } else if (*p == open.back()) {
                    ++p;
                    open.pop_back();
                } else {
                    return false;
                }
                break;
            }
        }
    }

private:
    void skipSpace()
    {
        while (p != end && (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r'))
            ++p;
    }
    bool isDigit() const { return p != end && *p >= u'0' && *p <= u'9'; }
    void digits()
    {
        while (isDigit())
            ++p;
    }
    bool literal(QStringView word)
    {
        if (QStringView(p, end).startsWith(word)) {
            p += word.size();
            return true;
        }
        return false;
    }
    bool number()
    {
        // Called with p on '-' or a digit, so the first read is within the text. "-0.5e+3" passes;
        // "-", "1." and "1e" fail because each part needs at least one digit.
        if (*p == u'-')
            ++p;
        if (!isDigit())
            return false;
        if (*p == u'0')
            ++p;
        else
            digits();
        if (p != end && *p == u'.') {
            ++p;
            if (!isDigit())
                return false;
            digits();
        }
        if (p != end && (*p == u'e' || *p == u'E')) {
            ++p;
            if (p != end && (*p == u'+' || *p == u'-'))
                ++p;
            if (!isDigit())
                return false;
            digits();
        }
        return true;
    }
    bool string()
    {
        ++p; // opening quote
        while (p != end) {
            const char16_t c = *p;
            if (c == u'"') {
                ++p;
                return true;
            }
            // Raw control characters are refused, DEL included; a tab in a string has to be
            // written as an escape.
            if (c < 0x20 || c == 0x7F)
                return false;
            ++p;
            if (c != u'\\')
                continue;
            if (p == end)
                return false;
            // Steps over the escaped character here, so an escaped quote does not end the string.
            // After 'u' exactly four hex digits must follow.
            const char16_t e = *p++;
            if (e == u'u') {
                for (int i = 0; i < 4; ++i) {
                    if (p == end || hexValue(QChar(*p)) < 0)
                        return false;
                    ++p;
                }
            } else if (!QStringView(u"\"\\/bfnrt").contains(QChar(e))) {
                return false;
            }
        }
        return false;
    }

    const char16_t* p;
    const char16_t* end;
};

// ---- configuration folder

bool existsOrCreated(const QString& folder)
{
    // One level only: a missing parent is not created. Create first and look afterwards, so that when
    // another thread or process creates the folder in between, both callers see it.
    return QDir().mkdir(folder) || QFileInfo(folder).isDir();
}

bool canWriteIn(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    // Creates a real file, since permission flags do not tell of a read-only volume. The object
    // deletes it when it goes out of scope. The folder must end in a slash, as the name is simply
    // appended.
    QTemporaryFile probe(folder + QStringLiteral(".write-test-XXXXXX"));
    return probe.open();
}

// Fills in only the fields the caller left empty, so single folders can be given while the rest
// come from the system.
TRDX::ConfigFolders completed(const TRDX::ConfigFolders& given)
{
    TRDX::ConfigFolders f = given;
    if (f.programFolder.isEmpty()) {
        // applicationDirPath() needs an application object; without one the current folder takes
        // its place.
        f.programFolder =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    }
    if (f.appDataFolder.isEmpty()) {
        // APPDATA is the variable Windows sets; where it is missing, Qt's folder for shared
        // configuration is used.
        f.appDataFolder = qEnvironmentVariable("APPDATA");
        if (f.appDataFolder.isEmpty())
            f.appDataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    if (f.userConfigFolder.isEmpty())
        f.userConfigFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (f.applicationTitle.isEmpty())
        f.applicationTitle = QGuiApplication::applicationDisplayName();
    return f;
}

// Falls back to the program folder itself, without the subfolder, whenever a step fails. With
// useAPPDATA, data folder "/d", title "My:App" and name "Config" the result is
// "/d/My_App/Config/".
QString resolveConfigFolder(bool useAPPDATA, const QString& folder, const TRDX::ConfigFolders& f)
{
    const QString program = withSlash(f.programFolder);
    const QString sub = folder.isEmpty() ? QString() : withSlash(folder);
    QString result = program + sub;
    if (useAPPDATA) {
        if (f.appDataFolder.isEmpty() || f.applicationTitle.isEmpty())
            return program;
        result = withSlash(withSlash(f.appDataFolder) + fileNameSafe(f.applicationTitle));
    }
    // The title folder has to exist before the subfolder is added, because existsOrCreated() makes
    // one level per call. For the same reason a name like "A/B" works only if "A" is already
    // there.
    if (!existsOrCreated(result))
        return program;
    if (useAPPDATA) {
        result += sub;
        if (!existsOrCreated(result))
            return program;
    }
    return result;
}

// ---- single instance

QString instanceLockPath(const QString& appName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    // Cutting the name and replacing characters can make different names equal: "A:B" and "A?B"
    // both become "A_B". The digest of the full name keeps their lock files apart.
    const QByteArray digest =
        QCryptographicHash::hash(appName.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return withSlash(folder) + fileNameSafe(appName.left(60)).replace(QLatin1Char(' '), QLatin1Char('_')) +
           QLatin1Char('-') + QString::fromLatin1(digest) + QStringLiteral(".lock");
}

struct InstanceLocks
{
    // Destroying a QLockFile releases its lock, so the map keeps each one alive until the program
    // ends. The mutex guards the map.
    QMutex mutex;
    std::map<QString, std::unique_ptr<QLockFile>> held;
};

InstanceLocks& instanceLocks()
{
    static InstanceLocks locks;
    return locks;
}

// ---- user names

#if defined(Q_OS_UNIX)
struct AccountNames
{
    QString login;
    QString fullName;
};

AccountNames accountNames()
{
    AccountNames names;
    // sysconf() gives -1 when the system states no limit; the buffer then gets 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings lie in the buffer, so they are copied into QStrings before it goes. An
    // unknown user gives 0 with found still null, and both names stay empty.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        names.login = QString::fromLocal8Bit(found->pw_name);
        // By convention this field is a comma-separated list that starts with the full name: "Full
        // Name,Room 5" gives "Full Name".
        if (found->pw_gecos)
            names.fullName =
                QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    }
    return names;
}
#endif

// ---- processes

QString startFailureText(const QProcess& process, const QString& program)
{
    // Qt's "Unknown error" tells the operator nothing, so a text with the program's name replaces
    // it.
    const QString text = process.errorString();
    if (!text.isEmpty() && text != QLatin1String("Unknown error"))
        return text;
    return QStringLiteral("Could not start \"%1\"").arg(program);
}

qint64 startDetached(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    qint64 pid = 0;
    // The child is independent of this program and of the QProcess object. Only a failure to start
    // is reported here; how the child ends is not seen.
    if (!process.startDetached(&pid))
        throw ZIVAddons::EOSError(startFailureText(process, program));
    return pid;
}

bool runsAsAdministrator()
{
#if defined(Q_OS_UNIX)
    return geteuid() == 0;
#else
    return false;
#endif
}

QString desktopOpener()
{
#if defined(Q_OS_MACOS)
    return QStandardPaths::findExecutable(QStringLiteral("open"));
#elif defined(Q_OS_WIN)
    return QStandardPaths::findExecutable(QStringLiteral("explorer"));
#else
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
}

} // namespace

// ---------------------------------------------------------------- TRDX

int TRDX::MessageDialog(const QString& Text, TMesssageIcon icon, TMessageButton buttons,
                        TMessageLanguage language)
{
    return Prompter::instance().messageDialog(Text, icon, buttons, language);
}

bool TRDX::Delay(unsigned ATimeout)
{
    QThread* thread = QThread::currentThread();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread == app->thread()) {
        // exchange() returns the earlier value, so the warning appears once per process, whichever
        // call comes first.
        static std::atomic_bool warned{false};
        if (!warned.exchange(true))
            qCWarning(lcCommon) << "TRDX::Delay called on the UI thread; use a timer continuation instead";
    }
    // A thread already asked to stop does not wait at all, even for a zero timeout.
    if (thread->isInterruptionRequested())
        return false;
    // QTimer counts in int milliseconds, so a larger value is capped at about 24.8 days instead of
    // turning negative.
    const int timeout = int(std::min<unsigned>(ATimeout, INT_MAX));

    if (!app) {
        // No event loop without an application: sleep in slices and still honour a stop request.
        QDeadlineTimer deadline(timeout);
        while (!deadline.hasExpired()) {
            if (thread->isInterruptionRequested())
                return false;
            QThread::msleep(ulong(std::min<qint64>(deadline.remainingTime(), 50)));
        }
        return true;
    }

    QEventLoop loop; // before the timers: it gives the thread its event dispatcher
    bool elapsed = false;
    bool stopped = false;
    QTimer done;
    done.setSingleShot(true);
    // A coarse timer may be off by some five percent; the wait should keep to the requested time.
    done.setTimerType(Qt::PreciseTimer);
    QObject::connect(&done, &QTimer::timeout, &loop, [&] {
        elapsed = true;
        loop.quit();
    });
    // An interruption request sends no signal, so it has to be polled; a stop is noticed within
    // about 50 ms.
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (thread->isInterruptionRequested()) {
            stopped = true;
            loop.quit();
        }
    });
    // With the loop as context object the lambda runs in the loop's own thread even though the
    // signal comes from the application's thread, so the flags need no lock.
    QObject::connect(app, &QCoreApplication::aboutToQuit, &loop, [&] {
        stopped = true;
        loop.quit();
    });
    done.start(timeout);
    watch.start();
    // QThread::quit()/QCoreApplication::exit() end every loop of the thread, this one included, and
    // leave the quit in force, so the thread's own loop ends after the caller returns.
    loop.exec();
    // A loop ended from outside leaves both flags false, which also counts as an interrupted wait.
    // True means the full time has passed.
    return elapsed && !stopped;
}

double TRDX::StrToFloatSafeDef(const QString& S, double Default)
{
    QString text = S;
    // Both separators are accepted whatever the user's locale: " 3,5 " gives 3.5. Grouped digits
    // are not: "1,234.5" turns into "1.234.5" and yields Default.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    text = text.trimmed();
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // The parser accepts "inf" and "nan" too, and these must not reach calculations as values.
    if (!ok || !std::isfinite(value))
        return Default;
    return value;
}

QString TRDX::DecimalSeparator()
{
    return QLocale().decimalPoint();
}

void TRDX::DetectDecimal(QChar& Key)
{
    if (Key == QLatin1Char('.') || Key == QLatin1Char(',')) {
        // Changes the typed key in place, so '.' and ',' both enter the locale's separator. A
        // separator longer than one QChar does not fit in Key, which then stays as typed.
        const QString separator = DecimalSeparator();
        if (separator.size() == 1)
            Key = separator.at(0);
    }
}

QString TRDX::ConvertBytesToMeasure(quint64 Bytes, bool RUS)
{
    static const char* const english[] = {"Bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    static const char* const russian[] = {
        QT_TRANSLATE_NOOP("TRDX", "Байт"),  QT_TRANSLATE_NOOP("TRDX", "КБайт"),
        QT_TRANSLATE_NOOP("TRDX", "МБайт"), QT_TRANSLATE_NOOP("TRDX", "ГБайт"),
        QT_TRANSLATE_NOOP("TRDX", "ТБайт"), QT_TRANSLATE_NOOP("TRDX", "ПБайт"),
        QT_TRANSLATE_NOOP("TRDX", "ЭБайт"), QT_TRANSLATE_NOOP("TRDX", "ЗБайт"),
        QT_TRANSLATE_NOOP("TRDX", "ЙБайт")};
    // The smallest unit i with 1024^(i+1) >= Bytes; 1024^7 exceeds every 64-bit count.
    int i = 0;
    // The comparison is strict, so 1024 stays "1024 Bytes" and 1025 is the first count shown in
    // KB. The limit of 6 also keeps the shift below 64 bits.
    while (i < 6 && Bytes > (quint64(1) << (10 * (i + 1))))
        ++i;

    // "###0.##": hundredths rounded half up, exact on integers where the compiler has 128 bits.
    const int shift = 10 * i;
    quint64 whole = 0;
    int fraction = 0;
#if defined(__SIZEOF_INT128__)
    // Bytes * 100 can exceed 64 bits, hence the wide type. Adding half the divisor before the
    // shift rounds; shift 0 is apart because shift - 1 would be negative. For 1536: (153600 + 512)
    // >> 10 = 150, that is 1 whole and 50 hundredths.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(Bytes) * 100u;
    const unsigned __int128 hundredths =
        shift == 0 ? scaled : (scaled + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift;
    whole = quint64(hundredths / 100u);
    fraction = int(hundredths % 100u);
#else
    const quint64 hundredths =
        quint64(std::floor(std::ldexp(static_cast<long double>(Bytes), -shift) * 100 + 0.5L));
    whole = hundredths / 100u;
    fraction = int(hundredths % 100u);
#endif

    QString number = QString::number(whole);
    // Trailing zeros are dropped but a leading one is kept: 50 gives ".5", 5 gives ".05", and 0
    // gives no separator at all.
    if (fraction != 0) {
        number += DecimalSeparator();
        number += fraction % 10 == 0 ? QString::number(fraction / 10)
                                     : QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
    }
    const QString unit =
        RUS ? QCoreApplication::translate("TRDX", russian[i]) : QString::fromLatin1(english[i]);
    return number + QLatin1Char(' ') + unit;
}

QString TRDX::GetPathConfig(bool useAPPDATA, const QString& FolderName)
{
    // Passes empty folders, which completed() replaces with the system's.
    return GetPathConfig(useAPPDATA, FolderName, ConfigFolders());
}

QString TRDX::GetPathConfig(bool useAPPDATA, const QString& FolderName, const ConfigFolders& folders)
{
    const ConfigFolders f = completed(folders);
    const QString folder = normalizedFolderName(FolderName);
    const QString result = resolveConfigFolder(useAPPDATA, folder, f);
    if (canWriteIn(result))
        return result;

    // The program's folder is read-only (an installed program): keep the settings per user instead.
    if (!f.userConfigFolder.isEmpty()) {
        const QString user =
            withSlash(f.userConfigFolder) + (folder.isEmpty() ? QString() : withSlash(folder));
        // mkpath() also creates missing parents, unlike the single level made for the folders
        // above, as the per-user folder may not exist at all on a first start.
        if (QDir().mkpath(user) && canWriteIn(user)) {
            qCDebug(lcCommon) << "Configuration folder" << result << "is read-only; using" << user;
            return user;
        }
    }
    qCWarning(lcCommon) << "No writable configuration folder; settings in" << result << "cannot be saved";
    // Returned all the same, so settings already there can be read; callers must expect saving to
    // fail.
    return result;
}

QDateTime TRDX::LinkTime()
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(buildEpochSeconds(), Qt::UTC);
    // The stamp counts seconds in UTC but is shown in local time, so the same program can show
    // another version text in another time zone.
    const QDateTime local = utc.toLocalTime();
    return local.isValid() ? local : utc;
}

QString TRDX::GetAppVersion(bool onlyYear, const QString& Text)
{
    const QDateTime linked = LinkTime();
    if (onlyYear)
        return linked.toString(QStringLiteral("yyyy"));
    // Day first, without a prefix of its own; ZIVAddons::GetAppVersion() writes "v1." and puts the
    // year first.
    return Text + linked.toString(QStringLiteral("ddMMyy.HHmmss"));
}

QString TRDX::GetAppBuildYear(int yearBuild, const QString& Text)
{
    const int linkYear = LinkTime().date().year();
    // yearBuild 2020 with a link year of 2024 gives "2020 - 2024". A link year equal to or before
    // yearBuild gives just "2020", so the range never runs backwards.
    const QString years = linkYear > yearBuild ? QStringLiteral("%1 - %2").arg(yearBuild).arg(linkYear)
                                               : QString::number(yearBuild);
    return formatWithString(Text, years);
}

// Returns 0 if the name is empty or the file cannot be opened. An empty file gives 0 as well,
// since the start value and the final inversion cancel out.
quint32 TRDX::FileCRC32(const QString& FileName)
{
    if (FileName.isEmpty())
        return 0;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    quint32 crc = 0xFFFFFFFFu;
    std::vector<char> block(32768);
    for (;;) {
        const qint64 n = file.read(block.data(), qint64(block.size()));
        if (n <= 0)
            break; // end of file, or a read error: the value so far
        // The low byte of the running value, combined with the data byte, picks the table entry;
        // the other three bytes move down. The bytes "123456789" give the standard check value
        // 0xCBF43926.
        for (qint64 k = 0; k < n; ++k)
            crc = crcTable[(crc ^ quint8(block[size_t(k)])) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

bool TRDX::ValidJSON(const QString& jsonText)
{
    return JsonChecker(jsonText).run();
}

bool TRDX::isAppX32_64()
{
    // Tells the pointer size of this program, not of the system: a 32-bit build on 64-bit Windows
    // gives true.
    return sizeof(void*) == 4;
}

QString TRDX::AppX32_64()
{
    return isAppX32_64() ? QStringLiteral("32") : QStringLiteral("64");
}

// Tells whether a debugger is attached right now, not whether this is a debug build.
bool TRDX::isDebug()
{
#if defined(Q_OS_WIN)
    return IsDebuggerPresent() != 0;
#elif defined(Q_OS_LINUX)
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // The kernel puts the id of the tracing process here, 0 when there is none; 10 is the
        // length of "TracerPid:".
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
#else
    return false;
#endif
}

void TRDX::DetectMemoryLeak(bool onlyDebug)
{
    if (onlyDebug && !isDebug())
        return;
#if defined(_MSC_VER) && defined(_DEBUG)
    // The inner call reads the current flags, so the outer one adds the leak report at exit
    // without clearing the others.
    _CrtSetDbgFlag(_CrtSetDbgFlag(_CRTDBG_REPORT_FLAG) | _CRTDBG_LEAK_CHECK_DF);
#endif
}

// Asking also claims the name: if no one holds the lock, this call takes it and keeps it until the
// program ends, so another instance asking later gets true.
bool TRDX::isProgrammRunning(const QString& AppName, bool isShowMessage)
{
    if (AppName.isEmpty())
        return false; // an unnamed lock never exists twice
    bool running = false;
    {
        // The block ends before the message is shown, so the mutex is not held while the operator
        // reads it.
        InstanceLocks& locks = instanceLocks();
        QMutexLocker lock(&locks.mutex);
        auto file = std::make_unique<QLockFile>(instanceLockPath(AppName));
        // Held for the program's whole life: only a dead owner makes a lock stale, never its age.
        file->setStaleLockTime(0);
        if (file->tryLock(0)) {
            locks.held.try_emplace(AppName, std::move(file));
        } else if (file->error() == QLockFile::LockFailedError) {
            running = true;
        } else {
            // A lock that cannot be made, for lack of permission for instance, counts as "not
            // running", so it does not keep the program from starting.
            qCWarning(lcCommon) << "Instance lock" << instanceLockPath(AppName) << "unavailable, error"
                                << file->error();
        }
    }
    if (running && isShowMessage) {
        Prompter::instance().messageDialog(
            QCoreApplication::translate("TRDX", "Программа «%1» уже запущена!").arg(AppName), ICONINFORMATION,
            OK, RUS);
    }
    return running;
}

qint64 TRDX::ShellExecute(QObject* AWnd, const QString& AOperation, const QString& AFileName,
                          const QString& AParameters, const QString& ADirectory, int AShowCmd)
{
    return ShellExecute(AOperation, AFileName, AParameters, ADirectory, AShowCmd);
}

qint64 TRDX::ShellExecute(const QString& AOperation, const QString& AFileName, const QString& AParameters,
                          const QString& ADirectory, int AShowCmd)
{
    if (AFileName.trimmed().isEmpty())
        throw ZIVAddons::EOSError(QStringLiteral("The file name is empty"));
    // An empty verb, "open", "edit" and "explore" all take the same path below; "runas" alone
    // changes how the program is started.
    const QString verb = AOperation.trimmed().toLower();
    const bool elevate = verb == QLatin1String("runas");
    if (!elevate && !verb.isEmpty() && verb != QLatin1String("open") && verb != QLatin1String("edit") &&
        verb != QLatin1String("explore")) {
        throw ZIVAddons::EOSError(QStringLiteral("The operation \"%1\" is not supported").arg(AOperation));
    }

    QString program;
    QStringList arguments;
    const QFileInfo file(AFileName);
    const bool isUrl =
        AFileName.contains(QLatin1String("://")) || AFileName.startsWith(QLatin1String("mailto:"));
    // Only a bare name is looked up on the PATH; one with a slash is a path already, and an
    // address is no file.
    const QString onPath =
        (isUrl || AFileName.contains(QLatin1Char('/')) || AFileName.contains(QLatin1Char('\\')))
            ? QString()
            : QStandardPaths::findExecutable(AFileName);
    // Programs are tested before documents, so an executable file is run rather than opened.
    // isFile() matters because folders carry the executable flag on Unix. AParameters is used in
    // this branch only.
    if (!onPath.isEmpty() || (file.isFile() && file.isExecutable())) {
        program = onPath.isEmpty() ? file.absoluteFilePath() : onPath;
        arguments = QProcess::splitCommand(AParameters);
    } else if (isUrl || file.exists()) {
        // A document, folder or address: the desktop's opener chooses the application.
        program = desktopOpener();
        if (program.isEmpty()) {
            throw ZIVAddons::EOSError(
                QStringLiteral("No application is associated with \"%1\" for this operation").arg(AFileName));
        }
        arguments = {isUrl ? AFileName : file.absoluteFilePath()};
    } else {
        throw ZIVAddons::EOSError(
            QStringLiteral("The system cannot find the file specified: %1").arg(AFileName));
    }

    // The chosen program becomes the first argument of pkexec, ahead of its own arguments. An
    // administrator already has the rights, so the start stays direct.
    if (elevate && !runsAsAdministrator()) {
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (pkexec.isEmpty())
            throw ZIVAddons::EOSError(
                QStringLiteral("Running as administrator is not available on this system"));
        arguments.prepend(program);
        program = pkexec;
    }
    // For a document the id is the opener's, not that of the application it picks.
    return startDetached(program, arguments, ADirectory);
}

void TRDX::WinExec(const QString& ACmdLine, unsigned ACmdShow)
{
    // Double quotes keep a path with spaces together: "my tool" -x, with the quotes, gives the
    // program my tool and one argument.
    QStringList arguments = QProcess::splitCommand(ACmdLine);
    if (arguments.isEmpty())
        throw ZIVAddons::EOSError(QStringLiteral("The command line is empty"));
    const QString program = arguments.takeFirst();
    startDetached(program, arguments, QString());
}

void TRDX::KillProcById(qint64 PID)
{
#if defined(Q_OS_UNIX)
    // kill() with 0 or a negative id would hit a whole process group: never let a wide id wrap there.
    if (PID <= 0 || PID > qint64(std::numeric_limits<pid_t>::max()))
        return;
    ::kill(pid_t(PID), SIGKILL);
#elif defined(Q_OS_WIN)
    // The range test comes before the cast, since a wider id would be cut down to the id of some
    // other process.
    if (PID <= 0 || PID > qint64(std::numeric_limits<DWORD>::max()))
        return;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(PID))) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
#else
    Q_UNUSED(PID);
#endif
}

// Writes one entry per requested format, in the same order, and returns the code of the last one.
// An earlier failure shows only in its own entry. Without a list to fill or formats to serve it
// returns 0 and changes nothing.
quint32 TRDX::GetUserName(const QList<TEXTENDED_NAME_FORMAT>& NameFormat, QStringList* outResult)
{
    if (!outResult || NameFormat.isEmpty())
        return 0;
    constexpr quint32 errorInvalidParameter = 87; // the system's codes, as the callers show them
    constexpr quint32 errorNoneMapped = 1332;

    QString login = CurrentUserName();
    QString fullName;
#if defined(Q_OS_UNIX)
    const AccountNames account = accountNames();
    // The account database outranks the environment variables, which the user's session can set
    // freely.
    if (!account.login.isEmpty())
        login = account.login;
    fullName = account.fullName;
#endif
    outResult->clear();
    quint32 lastError = 0;
    for (const TEXTENDED_NAME_FORMAT format : NameFormat) {
        QString name;
        quint32 code = errorNoneMapped;
        if (format == NameUnknown)
            code = errorInvalidParameter;
        else if (format == NameSamCompatible)
            name = login;
        else if (format == NameDisplay)
            name = fullName;
        // A format without a name keeps its error code: NameDisplay for an account without a full
        // name gives "Unknown - 1332", NameUnknown gives "Unknown - 87".
        if (!name.isEmpty())
            code = 0;
        outResult->append(code == 0 ? name
                                    : QStringLiteral("%1 - %2").arg(QStringLiteral("Unknown")).arg(code));
        lastError = code;
    }
    return lastError;
}

QString TRDX::CurrentUserName()
{
    // The first variable with a value wins; the account lookup follows only when all three are
    // empty.
    for (const char* variable : {"USERNAME", "USER", "LOGNAME"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
#if defined(Q_OS_UNIX)
    return accountNames().login;
#else
    return QString();
#endif
}

// ---------------------------------------------------------------- TRDXGraphics

QColor TRDXGraphics::HexToColor(const QString& hexColor)
{
    QString hex = hexColor;
    // The marks are removed wherever they stand, then the first six digits are read as red, green
    // and blue and the rest is ignored. "#FF8000" gives 255, 128, 0. Short or non-hex text gives
    // an invalid QColor, which callers can test with isValid().
    hex.remove(QLatin1Char('#'));
    hex.remove(QLatin1Char('$'));
    if (hex.size() < 6)
        return QColor();
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hexValue(hex.at(2 * i));
        const int low = hexValue(hex.at(2 * i + 1));
        if (high < 0 || low < 0)
            return QColor();
        channel[i] = high * 16 + low;
    }
    return QColor(channel[0], channel[1], channel[2]);
}

QString TRDXGraphics::ColorToHex(const QColor& Color)
{
    // Converts first, as a colour may be stored in another model such as HSV. Zero padding keeps
    // two digits per channel: 255, 128, 0 gives "FF8000", without '#' and without alpha, which
    // HexToColor() reads back.
    const QColor rgb = Color.toRgb();
    return QStringLiteral("%1%2%3")
        .arg(rgb.red(), 2, 16, QLatin1Char('0'))
        .arg(rgb.green(), 2, 16, QLatin1Char('0'))
        .arg(rgb.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// ---------------------------------------------------------------- the plain routines

namespace ZIVAddons {

QString GetAppVersion(bool onlyYear, const QString& Text)
{
    const QDateTime linked = TRDX::LinkTime();
    if (onlyYear)
        return linked.toString(QStringLiteral("yyyy"));
    return Text + QStringLiteral("v1.") + linked.toString(QStringLiteral("yyMMdd.HHmmss"));
}

int MessageDialog(const QString& Text, TRDX::TMesssageIcon icon, TRDX::TMessageButton buttons)
{
    // The language is fixed to Russian here; callers that need English use TRDX::MessageDialog().
    return Prompter::instance().messageDialog(Text, icon, buttons, TRDX::RUS);
}

QString GetPathConfig(bool useAPPDATA)
{
    return TRDX::GetPathConfig(useAPPDATA, QStringLiteral("Config"));
}

} // namespace ZIVAddons
