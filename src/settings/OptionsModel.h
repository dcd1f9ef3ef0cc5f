#pragma once
// The production options shared by the calibration and check windows: "Options.ini" in Config/ (no
// per-user level), section "Option".

#include <QString>

class TOptions
{
public:
    // Lower and upper limits of the integer options.
    static constexpr int kMinDots = 20;
    static constexpr int kMinDelay = 1;
    static constexpr int kMaxValue = 2147483647;
    static constexpr int kMinColumns = 0;
    static constexpr int kMaxColumns = 100;

    QString PathDLL;
    int dot_count = 20;
    int Volt_Delay_Manual = 10000;
    int dot_count_ampere = 20;
    int Volt_Delay_Manual_ampere = 15000;
    int TimeOut_Delay_CA = 1000;
    int Volt_Delay_Manual_TE = 10000;
    int dot_count_TE = 20;
    int Volt_Delay_Manual_TE_Ampere = 15000;
    int dot_count_TE_Ampere = 20;
    int TimeOut_Delay_TE = 1000;
    QString TemplatesPath;
    QString TemplatesSavePath;
    QString MaskNameFile;
    int CounCol_TE = 0;

    static QString section() { return QStringLiteral("Option"); }
    // Config/Options.ini.
    static QString defaultFileName();

    // The defaults with the paths below programFolder (empty: the running program's folder):
    // "bin/x<32|64>/", "Templates/Протокол калибровки ROZU.doc", "Documents/"; for an installed program
    // the installed plug-in and Templates folders and the user's documents folder (TDataPaths).
    static TOptions defaults(const QString& programFolder = QString());
    // The file's values; a missing key or a number that cannot be read gives its default.
    static TOptions read(const QString& fileName, const QString& programFolder = QString());
    // Writes every key; false when the file could not be written.
    bool write(const QString& fileName) const;

    // The values moved into their limits (points at least 20, times at least 1 ms, columns 0..100).
    TOptions bounded() const;

    friend bool operator==(const TOptions&, const TOptions&) = default;
};
