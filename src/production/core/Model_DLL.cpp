/*
 * Loads calibrator driver libraries, binds their exports and wraps the calls in Qt types. IniLib
 * passes a binding lambda to TDriverModule::load, which takes the library from a shared table,
 * binds the functions and then reads the description. The table is keyed by absolute path, guarded
 * by a mutex and counts its users, so wrappers of one file share one loaded library. The driver
 * calls go through the bound pointers without a check, so IniLib must have returned true first.
 */
#include "Model_DLL.h"

#include "AnsiCodec.h"

#include <QByteArray>
#include <QFileInfo>
#include <QMutex>

#include <cstring>
#include <map>

#ifdef Q_OS_WIN
#include <oleauto.h>
#include <windows.h>
#endif

namespace DriverTexts {

// The length has to fit in byte 0, hence the cut at 255: a text of 300 encoded bytes stores 255
// there and its first 255 bytes after it. The limit counts encoded bytes, not characters.
void toShortString(const QString& text, zv_short_string buffer)
{
    const QByteArray bytes = AnsiCodec::fromUnicode(text);
    const int length = int(qMin<qsizetype>(bytes.size(), 255));
    buffer[0] = static_cast<unsigned char>(length);
    if (length > 0)
        std::memcpy(buffer + 1, bytes.constData(), size_t(length));
}

QString fromShortString(const unsigned char* buffer)
{
    const int length = buffer[0]; // 0..255: the text ends at byte 255 at the latest
    return AnsiCodec::toUnicode(QByteArray(reinterpret_cast<const char*>(buffer + 1), length));
}

QString fromWideText(const uint16_t* text, int maxUnits)
{
    if (!text)
        return {};
    int length = 0;
    // The limit is tested before the unit is read, so a text without a terminator is not read
    // beyond maxUnits.
    while (length < maxUnits && text[length] != 0)
        ++length;
    return QString(reinterpret_cast<const QChar*>(text), length);
}

TDescription splitDescription(const QString& text)
{
    TDescription d;
    QString* parts[] = {&d.ProductName, &d.FileVersion, &d.FileDescription};
    qsizetype from = 0;
    // Each round takes the text up to the next tab, or the rest when there is none. "A\tB" gives
    // "A", then "B", and the loop ends with FileDescription still empty; with more than three
    // parts the third stops at its tab.
    for (QString* part : parts) {
        const qsizetype tab = text.indexOf(QLatin1Char('\t'), from);
        *part = text.mid(from, tab < 0 ? -1 : tab - from);
        if (tab < 0)
            break;
        from = tab + 1;
    }
    return d;
}

bool isTlsLibrary(const QString& path)
{
    // Only the file name is compared, so a folder with such a name does not exclude the drivers in
    // it.
    const QString name = QFileInfo(path).fileName().toLower();
    return name.contains(QLatin1String("libcrypto")) || name.contains(QLatin1String("libssl"));
}

} // namespace DriverTexts

namespace DriverLoading {

namespace {

struct TLoadedLibrary
{
    std::unique_ptr<QLibrary> library;
    // Counts the loadLibrary calls whose pointer is still held; copies of one returned pointer
    // count once.
    int users = 0;
};

// The libraries loaded by the wrappers, by absolute path. Never destroyed: a wrapper may outlive the
// statics.
struct TLoadedLibraries
{
    QMutex mutex;
    std::map<QString, TLoadedLibrary> byPath;
};

TLoadedLibraries& loadedLibraries()
{
    static auto* libraries = new TLoadedLibraries;
    return *libraries;
}

} // namespace

std::shared_ptr<QLibrary> loadLibrary(const QString& path)
{
    // A relative and an absolute spelling of the same path give the same key, which the sharing
    // depends on.
    const QString key = QFileInfo(path).absoluteFilePath();
    TLoadedLibraries& loaded = loadedLibraries();
    // Held during loading, and likewise in the deleter during unloading, so no caller can pick up
    // an entry that another thread is removing.
    QMutexLocker lock(&loaded.mutex);
    auto it = loaded.byPath.find(key);
    if (it == loaded.byPath.end()) {
        auto library = std::make_unique<QLibrary>(key);
#ifdef Q_OS_WIN
        // No "file not found" or critical-error box from the system while the library loads.
        const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        const bool ok = library->load();
        // The error mode belongs to the whole process, so it is put back at once, whether or not
        // the load succeeded.
        SetErrorMode(oldMode);
#else
        const bool ok = library->load();
#endif
        // Nothing has been entered in the table yet, so a later call for the same path tries
        // again.
        if (!ok)
            return nullptr;
        it = loaded.byPath.emplace(key, TLoadedLibrary{std::move(library), 0}).first;
    }
    ++it->second.users;
    // The table owns the QLibrary, so the deleter ignores its argument and only gives back one
    // use. The key is captured by copy because the deleter outlives this call. With two wrappers,
    // users goes 2, 1, 0, and only the last step unloads.
    return std::shared_ptr<QLibrary>(it->second.library.get(), [key](QLibrary*) {
        TLoadedLibraries& libraries = loadedLibraries();
        QMutexLocker lock(&libraries.mutex);
        const auto entry = libraries.byPath.find(key);
        if (entry != libraries.byPath.end() && --entry->second.users == 0) {
            // Must come before erase: destroying a QLibrary does not unload the file by itself.
            entry->second.library->unload();
            libraries.byPath.erase(entry);
        }
    });
}

QString callDescription(zv_GetDllDescription getDescription)
{
    zv_wide_text text = nullptr;
    getDescription(&text);
#ifdef Q_OS_WIN
    // A BSTR allocated by the driver: its length prefix bounds the copy; ours to free.
    QString result;
    if (text) {
        const int length = int(
            qMin<UINT>(SysStringLen(reinterpret_cast<BSTR>(text)), UINT(DriverTexts::kMaxDescriptionUnits)));
        // This constructor copies the units, so the driver's string can be freed right after it.
        result = QString(reinterpret_cast<const QChar*>(text), length);
        SysFreeString(reinterpret_cast<BSTR>(text));
    }
    return result;
#else
    return DriverTexts::fromWideText(text);
#endif
}

} // namespace DriverLoading

TDLLClass::TDLLClass() = default;

TDLLClass::~TDLLClass() = default;

bool TDriverModule::load(const QString& Path, const std::function<bool(QLibrary&)>& bind,
                         const zv_GetDllDescription* getDescription)
{
    // Tested before loading, since loading alone already runs a library's start-up code.
    if (DriverTexts::isTlsLibrary(Path))
        return false;
    // Stored before binding, because the bound addresses are valid only while the library stays
    // loaded. When the same file is loaded again, the new use is counted before the old one is
    // dropped, so it is not unloaded in between.
    FLibHandle = DriverLoading::loadLibrary(Path);
    if (!FLibHandle || !bind(*FLibHandle))
        return false;
    // getDescription points to the field, not to the function: the field is still null when load
    // is called and is filled by bind.
    const DriverTexts::TDescription d =
        DriverTexts::splitDescription(DriverLoading::callDescription(*getDescription));
    FProductName = d.ProductName;
    FFileVersion = d.FileVersion;
    FFileDescription = d.FileDescription;
    return true;
}

bool TDLLClass::IniLib(const QString& Path)
{
    TExports& x = FExports;
    return load(
        Path,
        [&x](QLibrary& lib) {
            using DriverLoading::bindExport;
            // The chain stops at the first missing export, leaving the later pointers as they
            // were. GetVersion is required too, although no method of this class calls it.
            return bindExport(lib, "Connect", x.Connect) && bindExport(lib, "Oper", x.Oper) &&
                   bindExport(lib, "Stby", x.Stby) && bindExport(lib, "Voltage", x.Voltage) &&
                   bindExport(lib, "CodeError", x.CodeError) && bindExport(lib, "GetVersion", x.GetVersion) &&
                   bindExport(lib, "GetDllDescription", x.GetDllDescription) &&
                   bindExport(lib, "NeedSwitch", x.NeedSwitch) &&
                   bindExport(lib, "VoltageSupport", x.VoltageSupport);
        },
        &x.GetDllDescription);
}

QString TDLLClass::Connect(int timeOutMs)
{
    zv_short_string answer = {0};
    const zv_short_string param = {0};
    FExports.Connect(answer, param, timeOutMs);
    return DriverTexts::fromShortString(answer);
}

QString TDLLClass::Oper(int timeOutMs)
{
    zv_short_string answer = {0};
    const zv_short_string param = {0};
    FExports.Oper(answer, param, timeOutMs);
    return DriverTexts::fromShortString(answer);
}

QString TDLLClass::Stby(int timeOutMs)
{
    zv_short_string answer = {0};
    const zv_short_string param = {0};
    FExports.Stby(answer, param, timeOutMs);
    return DriverTexts::fromShortString(answer);
}

QString TDLLClass::Voltage(double value, const QString& units, int frequency, int timeOutMs)
{
    zv_short_string answer = {0};
    zv_short_string unitText = {0};
    const zv_short_string param = {0};
    DriverTexts::toShortString(units, unitText);
    // Here the parameter string comes last, after the timeout, unlike in Connect, Oper and Stby.
    FExports.Voltage(answer, value, unitText, frequency, timeOutMs, param);
    return DriverTexts::fromShortString(answer);
}

quint8 TDLLClass::CodeError()
{
    return FExports.CodeError();
}

bool TDLLClass::NeedSwitch()
{
    return FExports.NeedSwitch() != 0;
}

bool TDLLClass::VoltageSupport(double value, int frequency)
{
    return FExports.VoltageSupport(value, frequency) != 0;
}
