/*
 * Translates between the raw bytes of a settings file and the "Section/key" map of QSettings.
 * format() registers readFile() and writeFile(), which QSettings calls and which pass the work to
 * parse() and serialize(). The reader and the writer share the tests for section names,
 * section-like lines and quotes, so the writer can refuse or wrap what would read back
 * differently; changing one of these tests changes both directions. storedName() and storedKey()
 * add the lookup without regard to case, since the map keys keep their spelling.
 */
#include "IniFile.h"

#include "AnsiCodec.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcIniFile, "zorivurid.settings.ini")

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

QString decodeText(const QByteArray& bytes)
{
    // Stateless: a sequence cut at the end counts as invalid. The decoder skips a leading BOM.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object and the conversion runs when it becomes a QString. With auto
    // here, hasError() would be asked before anything was decoded.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError() || bytes.startsWith("\xEF\xBB\xBF"))
        return text;
    return AnsiCodec::toUnicode(bytes);
}

QStringView unquoted(QStringView value)
{
    // The size test keeps a lone quote character, which is its own front and back, from being
    // taken for a pair.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

bool needsQuotes(QStringView value)
{
    // Quotes are also needed when the reader would strip a pair that belongs to the value: 'a'
    // with its single quotes is written as "'a'", and only the outer pair comes off again.
    return value != value.trimmed() || unquoted(value).size() != value.size();
}

bool isSectionName(QStringView name)
{
    // A ']' is allowed, because the reader closes the header at the last one: "[a]b]" gives "a]b".
    return !name.isEmpty() && name == name.trimmed() && !hasLineBreak(name) && !name.contains(u'/');
}

bool isKeyName(QStringView key)
{
    return !key.isEmpty() && key == key.trimmed() && !hasLineBreak(key) && !key.contains(u'=') &&
           !key.startsWith(u';') && !key.startsWith(u'#');
}

// A line that the reader would take for a section header.
bool readsAsSection(QStringView line)
{
    return line.startsWith(u'[') && line.contains(u']');
}

bool readFile(QIODevice& device, QSettings::SettingsMap& map)
{
    // One byte more than the limit is enough to detect a file that is too large without loading
    // all of it.
    const QByteArray bytes = device.read(IniFile::kMaxFileSize + 1);
    if (bytes.size() > IniFile::kMaxFileSize) {
        const auto* file = qobject_cast<const QFileDevice*>(&device);
        qCWarning(lcIniFile).noquote()
            << "Settings file" << (file ? file->fileName() : QString()) << "is larger than"
            << IniFile::kMaxFileSize << "bytes; it is not read and not written";
        return false;
    }
    map = IniFile::parse(bytes);
    return true;
}

bool writeFile(QIODevice& device, const QSettings::SettingsMap& map)
{
    QStringList refused;
    const QByteArray bytes = IniFile::serialize(map, &refused);
    // Refused keys are only logged and do not fail the save; the remaining keys are still written.
    if (!refused.isEmpty()) {
        const auto* file = qobject_cast<const QFileDevice*>(&device);
        for (const QString& why : std::as_const(refused))
            qCWarning(lcIniFile).noquote() << "Settings file" << (file ? file->fileName() : QString())
                                           << "cannot keep" << why << "- left out";
    }
    return device.write(bytes) == bytes.size();
}

} // namespace

namespace IniFile {

QSettings::Format format()
{
    // The static makes the registration happen once, even with several threads. Each
    // registerFormat() call would take another of the few custom format slots of QSettings.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("ini"), readFile, writeFile);
    return registered;
}

bool fitsLimit(const QString& fileName)
{
    // QFileInfo gives size 0 for a missing file, so it passes.
    return QFileInfo(fileName).size() <= kMaxFileSize;
}

QSettings::SettingsMap parse(const QByteArray& bytes)
{
    const QString text = decodeText(bytes);
    QSettings::SettingsMap map;
    QHash<QString, QString> sections; // case-folded name -> the spelling of its first appearance
    QSet<QString> seen;               // case-folded "section/key"
    QString section;                  // empty: keys are ignored
    QString foldedSection;

    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && !isLineBreak(text.at(end)))
            ++end;
        const QStringView line = QStringView(text).sliced(pos, end - pos).trimmed();
        // This skips one break character. CR LF therefore yields an extra empty line, which is
        // ignored below.
        pos = end + 1;

        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (readsAsSection(line)) {
            const QStringView name = line.sliced(1, line.lastIndexOf(u']') - 1).trimmed();
            // Cleared before the name is checked, so that keys under an unusable header do not
            // land in the previous section.
            section.clear();
            if (!isSectionName(name))
                continue;
            foldedSection = name.toString().toCaseFolded();
            section = sections.value(foldedSection);
            // Accepted names are never empty, so an empty result means the section has not
            // appeared before.
            if (section.isEmpty()) {
                section = name.toString();
                sections.insert(foldedSection, section);
            }
            continue;
        }
        // Only the first '=' separates: "a=b=c" gives key "a" and value "b=c".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || section.isEmpty())
            continue;
        const QStringView key = line.first(equals).trimmed();
        if (key.isEmpty())
            continue;
        // A section name holds no '/', so the joined text is unambiguous even when the key
        // contains one.
        const QString folded = foldedSection + u'/' + key.toString().toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        // Trimming comes before unquoting, so blanks inside the quotes survive.
        map.insert(section + u'/' + key, unquoted(line.sliced(equals + 1).trimmed()).toString());
    }
    return map;
}

QByteArray serialize(const QSettings::SettingsMap& map, QStringList* refused)
{
    struct Section
    {
        QString name;
        QString lines;
    };
    QList<Section> sections;
    QHash<QString, qsizetype> index; // case-folded name -> position in sections
    const auto refuse = [refused](const QString& key, const char* why) {
        if (refused)
            refused->append(QStringLiteral("\"%1\" (%2)").arg(key, QLatin1String(why)));
    };

    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString& full = it.key();
        // Only the first '/' splits: "S/a/b" is key "a/b" in section "S", and parse() builds the
        // same map key from it.
        const qsizetype slash = full.indexOf(u'/');
        if (slash < 0) {
            refuse(full, "a key outside any section");
            continue;
        }
        const QString name = full.first(slash);
        const QString key = full.sliced(slash + 1);
        if (!isSectionName(name)) {
            refuse(full, "a section name that would not read back");
            continue;
        }
        if (!isKeyName(key)) {
            refuse(full, "a key name that would not read back");
            continue;
        }
        const std::optional<QString> text = valueText(it.value());
        if (!text) {
            refuse(full, "a value with no text form");
            continue;
        }
        if (!isStorable(*text)) {
            refuse(full, "a value with a line break");
            continue;
        }
        const QString value = needsQuotes(*text) ? u'"' + *text + u'"' : *text;
        const QString line = key + u'=' + value;
        // The whole line is tested because '[' and ']' may come from different parts: key "[x" is
        // fine with value "1" but not with "a]".
        if (readsAsSection(line)) {
            refuse(full, "a line that would read as a section");
            continue;
        }
        const QString folded = name.toCaseFolded();
        // Map keys that differ in the case of the section, such as "A/x" and "a/y", go under one
        // header in the spelling met first.
        auto found = index.constFind(folded);
        if (found == index.cend()) {
            // The size is taken before the append, so it is the index of the section added next.
            found = index.insert(folded, sections.size());
            sections.append({name, QString()});
        }
        sections[*found].lines += line + u'\n';
    }

    QString text;
    for (const Section& s : std::as_const(sections)) {
        if (!text.isEmpty())
            text += u'\n';
        text += u'[' + s.name + QStringLiteral("]\n") + s.lines;
    }
    return text.toUtf8();
}

std::optional<QString> valueText(const QVariant& value)
{
    switch (value.metaType().id()) {
    // An invalid QVariant is written as an empty value and reads back as empty text.
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::QStringList:
        return value.toStringList().join(u',');
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : value.toList()) {
            // Nested lists are flattened by the recursion, and one item without a text form makes
            // the whole list unwritable.
            const std::optional<QString> text = valueText(item);
            if (!text)
                return std::nullopt;
            items.append(*text);
        }
        return items.join(u',');
    }
    default:
        if (value.canConvert(QMetaType::fromType<QString>()))
            return value.toString();
        return std::nullopt;
    }
}

bool isStorable(const QString& text)
{
    return !hasLineBreak(text);
}

QString storedName(const QStringList& names, const QString& wanted)
{
    if (names.contains(wanted))
        return wanted;
    for (const QString& name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    }
    return wanted;
}

QString storedKey(QSettings& settings, const QString& section, const QString& key)
{
    const QString group = storedName(settings.childGroups(), section);
    settings.beginGroup(group);
    // contains() comes first also because childKeys() does not list a key that itself holds '/';
    // such a key is found in its exact spelling only.
    const QString stored = settings.contains(key) ? key : storedName(settings.childKeys(), key);
    settings.endGroup();
    return group + u'/' + stored;
}

} // namespace IniFile
