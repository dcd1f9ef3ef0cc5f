/*
 * Loads, saves and clamps the options shared by several windows. One table of member pointers
 * drives the reading, writing and clamping of the integer options, so the three passes cover the
 * same keys; the four texts are handled one by one in both read() and write(). Reading starts from
 * the defaults and lays the file over them without applying the limits, so a caller that needs
 * values in range has to go through bounded().
 */
#include "OptionsModel.h"

#include <QtGlobal>

#include "DataPaths.h"
#include "SettingsStorage.h"

namespace {

// Names are appended directly to the result, so it must end in a separator: "D:/app" becomes
// "D:/app/", while a folder already ending in a slash or backslash is returned unchanged.
QString folderWithSlash(const QString& folder)
{
    if (folder.isEmpty())
        return TSettingsPaths::programFolder();
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

// The integer options in file order, with their limits.
struct IntOption
{
    const char* key;
    int TOptions::*field;
    int minimum;
    int maximum;
};

// An integer option added to TOptions is loaded, saved and clamped only once it has a row here.
// The key is the name in the file, so changing it makes saved values count as missing.
constexpr IntOption kIntOptions[] = {
    {"dot_count", &TOptions::dot_count, TOptions::kMinDots, TOptions::kMaxValue},
    {"Volt_Delay_Manual", &TOptions::Volt_Delay_Manual, TOptions::kMinDelay, TOptions::kMaxValue},
    {"dot_count_ampere", &TOptions::dot_count_ampere, TOptions::kMinDots, TOptions::kMaxValue},
    {"Volt_Delay_Manual_ampere", &TOptions::Volt_Delay_Manual_ampere, TOptions::kMinDelay,
     TOptions::kMaxValue},
    {"TimeOut_Delay_CA", &TOptions::TimeOut_Delay_CA, TOptions::kMinDelay, TOptions::kMaxValue},
    {"Volt_Delay_Manual_TE", &TOptions::Volt_Delay_Manual_TE, TOptions::kMinDelay, TOptions::kMaxValue},
    {"dot_count_TE", &TOptions::dot_count_TE, TOptions::kMinDots, TOptions::kMaxValue},
    {"Volt_Delay_Manual_TE_Ampere", &TOptions::Volt_Delay_Manual_TE_Ampere, TOptions::kMinDelay,
     TOptions::kMaxValue},
    {"dot_count_TE_Ampere", &TOptions::dot_count_TE_Ampere, TOptions::kMinDots, TOptions::kMaxValue},
    {"TimeOut_Delay_TE", &TOptions::TimeOut_Delay_TE, TOptions::kMinDelay, TOptions::kMaxValue},
    {"CounCol_TE", &TOptions::CounCol_TE, TOptions::kMinColumns, TOptions::kMaxColumns},
};

} // namespace

QString TOptions::defaultFileName()
{
    return TSettingsPaths::optionsFile();
}

TOptions TOptions::defaults(const QString& programFolder)
{
    const TDataPaths paths(TDataPaths::Folders{folderWithSlash(programFolder), {}, {}});
    TOptions options;
    options.PathDLL = paths.pluginsFolder();
    options.TemplatesPath = paths.templatesFolder() + QStringLiteral("Протокол калибровки ROZU.doc");
    options.TemplatesSavePath = paths.documentsFolder();
    return options;
}

TOptions TOptions::read(const QString& fileName, const QString& programFolder)
{
    TOptions options = defaults(programFolder);
    TIniSettings ini(fileName, section());
    options.PathDLL = ini.readString(QStringLiteral("PathDLL"), options.PathDLL);
    // The default already in options serves as the fallback. A readable number is taken even
    // outside its limits: dot_count=5 comes back as 5 and turns into 20 only in bounded().
    for (const IntOption& option : kIntOptions)
        options.*option.field = ini.readInteger(QLatin1String(option.key), options.*option.field);
    options.TemplatesPath = ini.readString(QStringLiteral("TemplatesPath"), options.TemplatesPath);
    options.TemplatesSavePath =
        ini.readString(QStringLiteral("TemplatesSavePath"), options.TemplatesSavePath);
    options.MaskNameFile = ini.readString(QStringLiteral("MaskNameFile"), options.MaskNameFile);
    return options;
}

bool TOptions::write(const QString& fileName) const
{
    TIniSettings ini(fileName, section());
    ini.writeString(QStringLiteral("PathDLL"), PathDLL);
    for (const IntOption& option : kIntOptions)
        ini.writeInteger(QLatin1String(option.key), this->*option.field);
    ini.writeString(QStringLiteral("TemplatesPath"), TemplatesPath);
    ini.writeString(QStringLiteral("TemplatesSavePath"), TemplatesSavePath);
    ini.writeString(QStringLiteral("MaskNameFile"), MaskNameFile);
    // The write calls return nothing, so this is where a failure reaches the caller.
    return ini.flush();
}

TOptions TOptions::bounded() const
{
    TOptions options = *this;
    // CounCol_TE 150 becomes 100 and -1 becomes 0; the texts are copied as they are.
    for (const IntOption& option : kIntOptions)
        options.*option.field = qBound(option.minimum, options.*option.field, option.maximum);
    return options;
}
