#pragma once
// The update list on the update server: an ini-like UTF-8 text with one section per kind of update
// ("win32 DeveloperRelease" for the program, "firmware" and "firmware_v1" for the device), each with
// "version" and "path" keys (and an optional "sha256" of the archive), and the decision whether the
// offered version is to be downloaded.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

enum class TTypeUpdate
{
    ttuChecked,
    ttuExe,
    ttuFirmware
};

namespace UpdateList {

// The list's path on the update server.
inline QString listPath()
{
    return QStringLiteral("/firmware/DADO/updates.txt");
}

// The section read for a kind of update; an old firmware reads its own section.
QString sectionName(TTypeUpdate type, bool oldFirmwareDevice);
// The section's header line and every following line whose first non-blank character is neither '['
// nor ']'; empty when there is no such section or only its header.
QString findSection(const QString& text, const QString& section);
// The trimmed value of the first line of the section that starts with `key` and '='; empty when none.
QString keyValue(const QString& sectionText, const QString& key);

struct Entry
{
    QString version;
    QString path;
    QString sha256; // hex, empty when the list gives none
};
Entry readEntry(const QByteArray& list, TTypeUpdate type, bool oldFirmwareDevice);

struct Decision
{
    QString status; // the outcome text; empty when a download follows
    QString path;   // the archive to download; empty when none
};
// The offered entry against the current version (the program's version text or the device's firmware
// version): any difference, in either direction, downloads; the comparison is exact.
Decision decide(const Entry& entry, const QString& currentVersion);

inline QString notFoundText()
{
    return QCoreApplication::translate("UpdateList", "Не найден файл обновлений");
}
inline QString notNeededText()
{
    return QCoreApplication::translate("UpdateList", "Обновление не требуется");
}

} // namespace UpdateList
