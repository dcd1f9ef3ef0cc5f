#pragma once
// A calibrator driver plug-in: a library of the driver folder that exports the nine calibrator functions
// of <zorivurid/instrument_driver.h>, bound over QLibrary. Also the conversions of the texts that cross
// the plug-in boundary (short strings, the description), used by both wrappers.

#include "InstrumentDriver.h"

#include <zorivurid/instrument_driver.h>

#include <QLibrary>
#include <QString>

#include <functional>
#include <memory>

namespace DriverTexts {

// The longest description copied from a driver, in UTF-16 units; a longer text is cut there.
inline constexpr int kMaxDescriptionUnits = 4096;

// Writes text into a short-string buffer in the ANSI code page (AnsiCodec), cut at 255 bytes; the
// bytes after the text are left as they were.
void toShortString(const QString& text, zv_short_string buffer);
// The text of a short-string buffer: the length byte, then that many bytes in the ANSI code page. Never
// reads past the buffer's 256 bytes.
QString fromShortString(const unsigned char* buffer);

// The zero-terminated UTF-16 text at `text`, cut at maxUnits units (null: empty).
QString fromWideText(const uint16_t* text, int maxUnits = kMaxDescriptionUnits);

// A driver's description: "ProductName" TAB "FileVersion" TAB "FileDescription"; missing parts are
// empty, parts after the third are ignored.
struct TDescription
{
    QString ProductName;
    QString FileVersion;
    QString FileDescription;
};
TDescription splitDescription(const QString& text);

// Returns true when the file name of path (any letter case) names one of the TLS libraries that may
// share the driver folder ("libcrypto", "libssl"); those are never loaded as drivers.
bool isTlsLibrary(const QString& path);

} // namespace DriverTexts

// What both plug-in wrappers share: the loaded library and the parts of the driver's description.
class TDriverModule
{
public:
    // The loaded library; null before IniLib or when it did not load.
    QLibrary* LibHandle() const { return FLibHandle.get(); }
    QString FileVersion() const { return FFileVersion; }
    QString FileDescription() const { return FFileDescription; }

protected:
    // Loads the library at Path (never a TLS library) and binds its exports with bind, which stops at the
    // first missing one; then reads the description through *getDescription, which bind has set. A library
    // that lacks an export stays loaded until the wrapper goes.
    bool load(const QString& Path, const std::function<bool(QLibrary&)>& bind,
              const zv_GetDllDescription* getDescription);

    std::shared_ptr<QLibrary> FLibHandle;
    QString FFileVersion;
    QString FProductName;
    QString FFileDescription;
};

class TDLLClass : public TCalibratorDriver, public TDriverModule
{
public:
    // The exports, in the order they are looked up; null when missing.
    struct TExports
    {
        zv_Connect Connect = nullptr;
        zv_Oper Oper = nullptr;
        zv_Stby Stby = nullptr;
        zv_Voltage Voltage = nullptr;
        zv_CodeError CodeError = nullptr;
        zv_GetVersion GetVersion = nullptr;
        zv_GetDllDescription GetDllDescription = nullptr;
        zv_NeedSwitch NeedSwitch = nullptr;
        zv_VoltageSupport VoltageSupport = nullptr;
    };

    TDLLClass();
    ~TDLLClass() override; // releases the library: the last wrapper of a file unloads it

    // Loads the library at Path and binds its exports. False (the object stays unusable) for a TLS
    // library (not loaded), a library that does not load, or one that lacks an export (it stays loaded
    // until this object goes). On success ProductName, FileVersion and FileDescription hold the parts
    // of the driver's description.
    bool IniLib(const QString& Path);

    QString ProductName() const override { return FProductName; }
    const TExports& exports() const { return FExports; }

    // The calls, with Param empty. Each answer buffer starts empty, so a driver that writes nothing
    // answers "". Only valid after IniLib returned true.
    QString Connect(int timeOutMs) override;
    QString Oper(int timeOutMs) override;
    QString Stby(int timeOutMs) override;
    QString Voltage(double value, const QString& units, int frequency, int timeOutMs) override;
    quint8 CodeError() override;
    bool NeedSwitch() override;
    bool VoltageSupport(double value, int frequency) override;

private:
    TExports FExports;
};

namespace DriverLoading {
// The library at path, loaded (with the system's critical-error boxes off on Windows), or null when it
// does not load. Every wrapper of the same file shares one QLibrary: the file is loaded once and unloaded
// when the last pointer to it goes. (QLibrary objects of one file share a system handle, and unloading
// one of them unloads it for all.)
std::shared_ptr<QLibrary> loadLibrary(const QString& path);
// Calls GetDllDescription and converts its text (freeing the BSTR on Windows).
QString callDescription(zv_GetDllDescription getDescription);
// Binds the export `name` of library to fn; false (fn null) when it is missing.
template <typename Fn> bool bindExport(QLibrary& library, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(library.resolve(name));
    return fn != nullptr;
}
} // namespace DriverLoading
