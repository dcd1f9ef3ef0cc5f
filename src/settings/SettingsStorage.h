#pragma once
// Where the settings files live and how a window's values are kept in them.
//
// Every window has one ini file named after it in the per-user configuration folder
// (Config/<user>/ below the program's folder), with its values in the section named after the window.
// A stored property is named "Control.Property" and kept under the key "Control_Property". Booleans are
// written "TRUE"/"FALSE" and read from TRUE/YES/Y and FALSE/NO/N in any case. The files are in the
// classic INI form of IniFile.h (no escapes, names in any letter case), written through QSettings,
// which replaces a file atomically.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "ZIVAddons.h"

class QSettings;

// The configuration folders of this program.
class TSettingsPaths
{
public:
    // The base folders the paths are resolved from; empty members take the running program's values.
    static TRDX::ConfigFolders folders();
    // Replaces the base folders (tests, portable set-ups); a default-constructed value restores the
    // running program's.
    static void setFolders(const TRDX::ConfigFolders& folders);

    // The user name of the per-user folder: the environment variable USERNAME, or on systems without it
    // USER. Characters a folder name cannot hold become '_', so the name never leaves Config/.
    static QString CurrentUserEx();

    // The program's folder with a trailing '/'.
    static QString programFolder();
    // Config/<user>/ (per window files); the program's folder when Config is missing below it; the
    // per-user configuration folder when the program's folder cannot be written or the program is
    // installed (TDataPaths).
    static QString userConfigPath();
    // Config/ without the per-user level (Options.ini, FrameCom.ini), with the same fall-backs.
    static QString commonConfigPath();

    // userConfigPath() + name + ".ini".
    static QString windowFile(const QString& windowName);
    // commonConfigPath() + "Options.ini".
    static QString optionsFile();
    // commonConfigPath() + "FrameCom.ini".
    static QString frameComFile();
};

// One section of one ini file.
class TIniSettings
{
public:
    TIniSettings(const QString& fileName, const QString& section);
    ~TIniSettings();
    TIniSettings(const TIniSettings&) = delete;
    TIniSettings& operator=(const TIniSettings&) = delete;

    QString fileName() const { return m_fileName; }
    QString section() const { return m_section; }

    // "Control.Property" -> "Control_Property"; other names are kept.
    static QString keyOf(const QString& storedName);
    // TRUE, YES, Y -> true; FALSE, NO, N -> false (any case, surrounding blanks ignored); else nothing.
    static std::optional<bool> parseBool(const QString& text);
    static QString boolText(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

    // Names below are stored names ("CheckBoxLog.Checked") or plain keys; both are converted by keyOf().
    // The section and the keys are found without regard to letter case; a write keeps the spelling the
    // file has.
    bool contains(const QString& name) const;
    QString readString(const QString& name, const QString& defaultValue = QString()) const;
    // The default for a missing key or a text that is not a whole number.
    int readInteger(const QString& name, int defaultValue) const;
    // The default for a missing key or a text that is not one of the accepted spellings.
    bool readBool(const QString& name, bool defaultValue) const;
    // Bytes are kept as lower-case hex digits; a text that is not whole hex digits reads as empty.
    QByteArray readBytes(const QString& name) const;

    // A value with a line break cannot be kept in the file: it is not written (the stored one stays)
    // and a warning says so. Nothing is written to a file that could not be read (too large).
    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, int value);
    void writeBool(const QString& name, bool value);
    void writeBytes(const QString& name, const QByteArray& value);
    void remove(const QString& name);

    // Writes pending changes to the file; false when the file could not be written.
    bool flush();

private:
    // keyOf(name) in the spelling the file has.
    QString keyIn(const QString& name) const;
    bool canWrite(const QString& name, const QString& value) const;

    QString m_fileName;
    QString m_section;
    std::unique_ptr<QSettings> m_settings;
    bool m_readable = true;
};

// The stored values of one window: properties of its controls bound by name, read back on restore() and
// written on save(). A dialog restores on creation and saves only when closed with OK, so a cancelled
// dialog leaves its file untouched.
class TPropertyStorage
{
public:
    explicit TPropertyStorage(const QString& section, const QString& fileName = QString());
    virtual ~TPropertyStorage();
    TPropertyStorage(const TPropertyStorage&) = delete;
    TPropertyStorage& operator=(const TPropertyStorage&) = delete;

    QString section() const { return m_section; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // Binds the stored name "Control.Property" to the Qt property `property` of `object` (for example
    // "CheckBoxLog.Checked" to the check box's "checked"). bool properties are kept as TRUE/FALSE.
    void addProperty(const QString& storedName, QObject* object, const char* property);
    // Binds a stored name to a value the window reads and applies itself.
    void addValue(const QString& storedName, std::function<QString()> read,
                  std::function<void(const QString&)> apply);

    // Applies every bound value present in the file; missing keys leave the design values.
    virtual void restore();
    // Writes every bound value; false when the file could not be written.
    virtual bool save();

protected:
    virtual void restoreExtra(TIniSettings& ini);
    virtual void saveExtra(TIniSettings& ini);

private:
    struct Binding
    {
        QString storedName;
        QPointer<QObject> object;
        QByteArray property;
        std::function<QString()> read;
        std::function<void(const QString&)> apply;
    };

    QString m_section;
    QString m_fileName;
    QList<Binding> m_bindings;
};
