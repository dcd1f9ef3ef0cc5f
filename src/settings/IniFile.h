#pragma once
// The settings files in the classic INI form that the Windows profile functions read and write: no
// escapes at all, so the files of the program this one replaces read as they stand and the files written
// here read there.
//
// Reading:
// - lines end at CR or LF (any mix); blanks around every part are ignored;
// - "[name]" opens a section: the text between '[' and the last ']', trimmed, taken as it stands
//   (spaces, '%', '\' and all). "[]" and names with '/' (the group separator of QSettings) open a
//   section whose keys are ignored, as are keys before the first section;
// - "key=value" at the first '='; key and value trimmed; a value wrapped in one pair of matching double
//   or single quotes loses them; no other character is special: '\' , ';', ',' and '%' are text;
// - lines starting with ';' or '#', and lines without '=', are ignored;
// - section and key names are compared without regard to letter case; a repeated section continues the
//   first one and a repeated key is ignored (the first one counts). The names keep the spelling of their
//   first appearance; TIniSettings and storedKey() look a name up in that spelling, so a program asking
//   for "Option/PathDLL" finds "[OPTION] pathdll=...", and a write replaces that value in place;
// - text is UTF-8 when the bytes are valid UTF-8 (a BOM is skipped), otherwise the Windows ANSI code
//   page of AnsiCodec (windows-1251 unless set otherwise). A file with a BOM is UTF-8 in any case.
// - a file over kMaxFileSize is not read: QSettings reports FormatError, and TIniSettings (and whoever
//   checks fitsLimit()) writes nothing to it, so the file stays as it is. QSettings keeps a file it has
//   read in a cache by name, so only the first QSettings of such a file sees the error.
//
// Writing (QSettings replaces the file atomically through QSaveFile):
// - UTF-8 without BOM, LF line ends; "[Section]" then "key=value" lines, raw; an empty line between
//   sections; sections and keys in QSettings' sorted order (the order and comments of a file read are
//   not kept);
// - a value with blanks at either end, or starting and ending with the same quote, is wrapped in double
//   quotes, which the reader takes off again; every other value is written as it stands;
// - values: texts as they are, booleans TRUE/FALSE, numbers as C-locale text, string lists joined with
//   ',' (they read back as one text), byte arrays as lower-case hex digits, anything else QVariant turns
//   into text as that text;
// - what cannot be written so that it reads back the same is left out of the file with a warning that
//   names the file and the key: a value with a line break, a key outside any section, a name with blanks
//   at its ends, a line break, '=' in a key, a key starting with ';' or '#', a line "[...]" that would
//   read as a section, values QVariant cannot turn into text.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace IniFile {

// Files larger than this are not read (settings files are a few kilobytes).
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

// The QSettings format of the settings files, registered on first use (any thread).
QSettings::Format format();

// Whether the file is small enough to be read (a missing file is).
bool fitsLimit(const QString& fileName);

// The file's bytes as QSettings keys ("Section/key") and their texts.
QSettings::SettingsMap parse(const QByteArray& bytes);

// The file for `map`; the keys left out are added to `refused` with the reason.
QByteArray serialize(const QSettings::SettingsMap& map, QStringList* refused = nullptr);

// The text a value is written as; nothing for a value that has none.
std::optional<QString> valueText(const QVariant& value);

// Whether a text can be a value of the file (it holds no line break).
bool isStorable(const QString& text);

// The name among `names` equal to `wanted` without regard to letter case (the exact one first);
// `wanted` when none is.
QString storedName(const QStringList& names, const QString& wanted);

// "Section/key" in the spelling the file of `settings` has (settings outside any group).
QString storedKey(QSettings& settings, const QString& section, const QString& key);

} // namespace IniFile
