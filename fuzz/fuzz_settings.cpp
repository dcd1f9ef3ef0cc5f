// The settings files as the program reads them: the input is parsed as a settings file and written back,
// which must read as it was read; then it is written as an INI file in a temporary folder and read
// back through TIniSettings, a window's TPropertyStorage, the production options
// (TOptions::read) and the proxy settings (TProxySettings::read); the same bytes are read as a driver's
// version file (ReadDriverVersionInfo, JSON) too.

#include "FuzzSupport.h"

#include "DriverInfo.h"
#include "IniFile.h"
#include "OptionsModel.h"
#include "ProxySettings.h"
#include "SecretStore.h"
#include "SettingsStorage.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QVariant>

namespace {

using fuzzing::check;

// Keys of the seeds and of the readers, so mutations land on names that are read.
const char* const kKeys[] = {"CheckBoxLog_Checked", "CheckBoxLog.Checked", "EditCount_Text",
                             "SpinDelay_Value",     "Splitter_Sizes",      "Window_Geometry",
                             "Edit_Text",           "Missing_Key"};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
          "cannot write the input file");
}

void readWindowFile(const QString& path)
{
    for (const QString& section : {QStringLiteral("FormMain"), QStringLiteral("General")}) {
        TIniSettings ini(path, section);
        for (const char* key : kKeys) {
            const QString name = QLatin1String(key);
            ini.contains(name);
            ini.readString(name, QStringLiteral("default"));
            ini.readInteger(name, 7);
            ini.readBool(name, true);
            ini.readBytes(name);
        }
    }

    // A window's controls: bound properties of the kinds the windows store.
    QObject controls;
    controls.setProperty("checked", false);
    controls.setProperty("count", 3);
    controls.setProperty("delay", 2.5);
    controls.setProperty("text", QStringLiteral("design"));
    controls.setProperty("geometry", QByteArray());
    QString applied;
    TPropertyStorage storage(QStringLiteral("FormMain"), path);
    storage.addProperty(QStringLiteral("CheckBoxLog.Checked"), &controls, "checked");
    storage.addProperty(QStringLiteral("EditCount.Text"), &controls, "count");
    storage.addProperty(QStringLiteral("SpinDelay.Value"), &controls, "delay");
    storage.addProperty(QStringLiteral("Edit.Text"), &controls, "text");
    storage.addProperty(QStringLiteral("Window.Geometry"), &controls, "geometry");
    storage.addValue(
        QStringLiteral("Splitter.Sizes"), [] { return QString(); },
        [&applied](const QString& text) { applied = text; });
    storage.restore();
    check(controls.property("checked").metaType().id() == QMetaType::Bool &&
              controls.property("count").metaType().id() == QMetaType::Int,
          "a restored value changed the type of its property");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::application();
    // A clear-text proxy password in the file goes to the secret store: keep it in memory here.
    static TMemorySecretStore secrets;
    TSecretStore::setInstance(&secrets);
    TRDX::ConfigFolders folders;
    folders.programFolder = fuzzing::tempDir().path();
    TSettingsPaths::setFolders(folders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzing::bytes(data, size);

    const QSettings::SettingsMap read = IniFile::parse(input);
    QStringList refused;
    const QByteArray written = IniFile::serialize(read, &refused);
    check(refused.isEmpty(), "the writer refused a value the reader gave");
    check(IniFile::parse(written) == read, "a written file does not read back as the file it came from");

    // A new name each time: QSettings caches a file by name and may not notice a rewrite within the
    // same millisecond.
    static quint64 run = 0;
    const QString base = fuzzing::tempDir().filePath(QStringLiteral("run%1").arg(++run));
    const QString ini = base + QStringLiteral(".ini");
    writeFile(ini, input);

    readWindowFile(ini);

    const TOptions options = TOptions::read(ini, fuzzing::tempDir().path());
    const TOptions bounded = options.bounded();
    check(bounded.dot_count >= TOptions::kMinDots && bounded.CounCol_TE >= TOptions::kMinColumns &&
              bounded.CounCol_TE <= TOptions::kMaxColumns && bounded.TimeOut_Delay_TE >= TOptions::kMinDelay,
          "bounded options outside their limits");

    const TProxySettings proxy = TProxySettings::read(ini);
    proxy.timeoutSeconds();
    proxy.networkProxy();
    check(proxy.timeoutSeconds() > 0, "a proxy time-out that is not positive");
    // A password read from the file is taken out of it.
    check(TIniSettings(ini, TProxySettings::section())
              .readString(QStringLiteral("EditPassword_Text"))
              .isEmpty(),
          "a clear-text proxy password stayed in the file");
    QCoreApplication::processEvents();

    const QString library = base + QStringLiteral(".so");
    writeFile(library + QStringLiteral(".json"), input);
    ReadDriverVersionInfo(library);

    QFile::remove(ini);
    QFile::remove(library + QStringLiteral(".json"));
    return 0;
}
