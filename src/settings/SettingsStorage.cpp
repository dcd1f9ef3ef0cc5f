/*
 * Decides where the settings files lie, reads and writes one section of an INI file through
 * QSettings, and ties object properties to its keys. TIniSettings maps names to keys, looks them
 * up in the file's own spelling and falls back to a default when a text cannot be parsed. Its
 * write calls report no failure to the caller; flush() does. TPropertyStorage works through its
 * list of bindings, which must be added before restore() or save(), and opens the file anew in
 * each of them. The configured folders are shared by the whole process.
 */
#include "SettingsStorage.h"

#include "DataPaths.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QMutex>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSettings, "zorivurid.settings")

namespace {

// The folders are copied in and out under the mutex, so a caller works on its own copy and a later
// setFolders() does not change it.
struct FoldersHolder
{
    QMutex mutex;
    TRDX::ConfigFolders folders;
};

FoldersHolder& foldersHolder()
{
    static FoldersHolder holder;
    return holder;
}

QString withSlash(const QString& folder)
{
    // An empty folder stays empty, because a lone "/" would mean the root folder.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder;
    return folder + QLatin1Char('/');
}

// A value as the file holds it; the settings file reads only texts, but a value set in this process
// through another QSettings of the same file keeps its type until the file is read again.
QString variantText(const QVariant& value)
{
    return IniFile::valueText(value).value_or(QString());
}

// The key in the current group of `settings` in the spelling the file has.
QString storedKeyIn(const QSettings& settings, const QString& key)
{
    // An exact match is tried first, which saves going through the list of keys.
    return settings.contains(key) ? key : IniFile::storedName(settings.childKeys(), key);
}

// Needed because QByteArray::fromHex() skips characters that are not hex digits: "zz12" would
// decode to the byte 0x12 instead of being refused. An odd length such as "ABC" is refused too,
// and an empty text passes.
bool isHexText(const QString& text)
{
    if (text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- TSettingsPaths

TRDX::ConfigFolders TSettingsPaths::folders()
{
    FoldersHolder& holder = foldersHolder();
    QMutexLocker lock(&holder.mutex);
    return holder.folders;
}

void TSettingsPaths::setFolders(const TRDX::ConfigFolders& folders)
{
    FoldersHolder& holder = foldersHolder();
    QMutexLocker lock(&holder.mutex);
    holder.folders = folders;
}

// Gives the user name in a form usable as a folder name. With no variable set it is empty, and
// userConfigPath() then asks for plain "Config/".
QString TSettingsPaths::CurrentUserEx()
{
    QString user = qEnvironmentVariable("USERNAME");
#if !defined(Q_OS_WIN)
    // Unix shells set USER, not USERNAME.
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
#endif
    // These characters would split the path or are not allowed in Windows file names: "a/b"
    // becomes "a_b".
    for (QChar& c : user) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    }
    // As folder names these would lead to Config itself or to its parent.
    if (user == QLatin1String(".") || user == QLatin1String(".."))
        user = QStringLiteral("_");
    return user;
}

QString TSettingsPaths::programFolder()
{
    const TRDX::ConfigFolders f = folders();
    if (!f.programFolder.isEmpty())
        return withSlash(f.programFolder);
    // applicationDirPath() needs an application object; before one exists the current folder is
    // used.
    return withSlash(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                  : QDir::currentPath());
}

QString TSettingsPaths::userConfigPath()
{
    return TDataPaths().configFolder(QStringLiteral("Config/") + CurrentUserEx());
}

QString TSettingsPaths::commonConfigPath()
{
    return TDataPaths().configFolder(QStringLiteral("Config"));
}

QString TSettingsPaths::windowFile(const QString& windowName)
{
    // Joined without a separator, so this relies on configFolder() returning a path that ends in
    // one.
    return userConfigPath() + windowName + QStringLiteral(".ini");
}

QString TSettingsPaths::optionsFile()
{
    return commonConfigPath() + QStringLiteral("Options.ini");
}

QString TSettingsPaths::frameComFile()
{
    return commonConfigPath() + QStringLiteral("FrameCom.ini");
}

// ---------------------------------------------------------------- TIniSettings

TIniSettings::TIniSettings(const QString& fileName, const QString& section)
    : m_fileName(fileName), m_section(section),
      m_settings(std::make_unique<QSettings>(fileName, IniFile::format()))
{
    // A file that could not be read must not be replaced by the few values written here.
    m_readable = IniFile::fitsLimit(fileName) && m_settings->status() != QSettings::FormatError;
    // The group stays open for the life of the object, so the keys used below are relative to the
    // section. The name comes in the spelling the file already has.
    m_settings->beginGroup(IniFile::storedName(m_settings->childGroups(), section));
}

TIniSettings::~TIniSettings() = default;

// Property-style names become keys: "EditAddr.Text" is stored as "EditAddr_Text". Names that
// differ only in this character therefore share one key.
QString TIniSettings::keyOf(const QString& storedName)
{
    QString key = storedName;
    key.replace(QLatin1Char('.'), QLatin1Char('_'));
    return key;
}

// Ignores case and outer spaces, so " yes " is true. Other texts, "1" and "0" among them, give
// nullopt and leave the choice to the caller.
std::optional<bool> TIniSettings::parseBool(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("TRUE") || t == QLatin1String("YES") || t == QLatin1String("Y"))
        return true;
    if (t == QLatin1String("FALSE") || t == QLatin1String("NO") || t == QLatin1String("N"))
        return false;
    return std::nullopt;
}

QString TIniSettings::keyIn(const QString& name) const
{
    return storedKeyIn(*m_settings, keyOf(name));
}

// Has to be asked before each change. A refused value is logged and skipped, and what the file
// held for that key stays.
bool TIniSettings::canWrite(const QString& name, const QString& value) const
{
    if (!m_readable) {
        qCWarning(lcSettings).noquote()
            << "Settings file" << m_fileName << "could not be read;" << keyOf(name) << "is not stored";
        return false;
    }
    if (!IniFile::isStorable(value)) {
        qCWarning(lcSettings).noquote() << "Settings file" << m_fileName << "cannot keep a line break;"
                                        << keyOf(name) << "in section" << m_section << "is not stored";
        return false;
    }
    return true;
}

bool TIniSettings::contains(const QString& name) const
{
    return m_settings->contains(keyIn(name));
}

QString TIniSettings::readString(const QString& name, const QString& defaultValue) const
{
    const QVariant value = m_settings->value(keyIn(name));
    // The default is for a missing key only; a key that is present wins even when its text is
    // empty.
    return value.isValid() ? variantText(value) : defaultValue;
}

int TIniSettings::readInteger(const QString& name, int defaultValue) const
{
    const QVariant value = m_settings->value(keyIn(name));
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // " 42 " gives 42; "4.5" and "3000000000", which does not fit an int, give the default.
    const int number = variantText(value).trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

bool TIniSettings::readBool(const QString& name, bool defaultValue) const
{
    const QVariant value = m_settings->value(keyIn(name));
    if (!value.isValid())
        return defaultValue;
    return parseBool(variantText(value)).value_or(defaultValue);
}

// "0aFF" gives the two bytes 0x0A and 0xFF. A missing key and a malformed text both give an empty
// array, so the caller cannot tell them from an empty value.
QByteArray TIniSettings::readBytes(const QString& name) const
{
    const QString text = readString(name).trimmed();
    return isHexText(text) ? QByteArray::fromHex(text.toLatin1()) : QByteArray();
}

void TIniSettings::writeString(const QString& name, const QString& value)
{
    if (canWrite(name, value))
        m_settings->setValue(keyIn(name), value);
}

void TIniSettings::writeInteger(const QString& name, int value)
{
    // Numbers, flags and bytes are stored as text through writeString(), so they pass the same
    // check in canWrite().
    writeString(name, QString::number(value));
}

void TIniSettings::writeBool(const QString& name, bool value)
{
    writeString(name, boolText(value));
}

void TIniSettings::writeBytes(const QString& name, const QByteArray& value)
{
    writeString(name, QString::fromLatin1(value.toHex()));
}

void TIniSettings::remove(const QString& name)
{
    // There is no value to check here; the empty text leaves just the test that the file was
    // readable.
    if (canWrite(name, QString()))
        m_settings->remove(keyIn(name));
}

// QSettings also writes pending changes when it is destroyed, but only this call tells whether
// that worked. A text refused for its line break is logged and does not turn the result false.
bool TIniSettings::flush()
{
    if (!m_readable)
        return false;
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

// ---------------------------------------------------------------- TPropertyStorage

TPropertyStorage::TPropertyStorage(const QString& section, const QString& fileName)
    : m_section(section), m_fileName(fileName)
{
}

TPropertyStorage::~TPropertyStorage() = default;

// Bindings are handled in the order they were added, which matters when setting one property
// changes another.
void TPropertyStorage::addProperty(const QString& storedName, QObject* object, const char* property)
{
    Binding binding;
    binding.storedName = storedName;
    binding.object = object;
    binding.property = property;
    m_bindings.append(binding);
}

// For state that is not a single property. The apply function gets the stored text unparsed, so
// converting it and refusing a bad one is its own task.
void TPropertyStorage::addValue(const QString& storedName, std::function<QString()> read,
                                std::function<void(const QString&)> apply)
{
    Binding binding;
    binding.storedName = storedName;
    binding.read = std::move(read);
    binding.apply = std::move(apply);
    m_bindings.append(binding);
}

void TPropertyStorage::restore()
{
    if (m_fileName.isEmpty())
        return;
    TIniSettings ini(m_fileName, m_section);
    for (const Binding& binding : std::as_const(m_bindings)) {
        // A key the file does not have leaves the property at its present value.
        if (!ini.contains(binding.storedName))
            continue;
        const QString text = ini.readString(binding.storedName);
        if (binding.apply) {
            binding.apply(text);
            continue;
        }
        if (!binding.object)
            continue;
        // The type of the present value decides how the text is read.
        const QVariant current = binding.object->property(binding.property.constData());
        const int type = current.metaType().id();
        // Handled apart because QVariant turns nearly any text into true: "No" would switch the
        // property on.
        if (type == QMetaType::Bool) {
            if (const std::optional<bool> value = TIniSettings::parseBool(text))
                binding.object->setProperty(binding.property.constData(), *value);
            continue;
        }
        // "12 " sets 12, while "12px" leaves the property alone.
        if (type == QMetaType::Int) {
            bool ok = false;
            const int value = text.trimmed().toInt(&ok);
            if (ok)
                binding.object->setProperty(binding.property.constData(), value);
            continue;
        }
        // For a property the object does not have, current is invalid and the text is set
        // unconverted, which makes it a dynamic property.
        QVariant value(text);
        if (current.isValid() && type != QMetaType::QString && !value.convert(current.metaType()))
            continue; // unreadable text keeps the design value
        binding.object->setProperty(binding.property.constData(), value);
    }
    // Runs after the bindings, on the same open section, so it can build on the values just
    // restored.
    restoreExtra(ini);
}

bool TPropertyStorage::save()
{
    // Without a file name nothing is stored, and the caller learns it from the result; restore()
    // just returns in that case.
    if (m_fileName.isEmpty())
        return false;
    TIniSettings ini(m_fileName, m_section);
    for (const Binding& binding : std::as_const(m_bindings)) {
        if (binding.read) {
            ini.writeString(binding.storedName, binding.read());
            continue;
        }
        if (!binding.object)
            continue;
        // Bools go through writeBool() so that the file has one spelling for them; other types are
        // stored as QVariant's text.
        const QVariant value = binding.object->property(binding.property.constData());
        if (value.metaType().id() == QMetaType::Bool)
            ini.writeBool(binding.storedName, value.toBool());
        else
            ini.writeString(binding.storedName, value.toString());
    }
    // Must come before flush(), so that the extra values are covered by the same write and its
    // result.
    saveExtra(ini);
    return ini.flush();
}

void TPropertyStorage::restoreExtra(TIniSettings&) {}

void TPropertyStorage::saveExtra(TIniSettings&) {}
