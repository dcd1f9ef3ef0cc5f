/*
 * Reads one section out of the ini-like list text and turns it into an entry and then a decision.
 * A step that finds nothing hands an empty string to the next one, so a missing section ends as an
 * empty entry and finally as the "not found" text, with no separate error path.
 */
#include "UpdateList.h"

#include <QRegularExpression>

namespace UpdateList {

QString sectionName(TTypeUpdate type, bool oldFirmwareDevice)
{
    // The old-device flag counts for firmware only; any other kind, ttuChecked included, reads the
    // program's section.
    if (type == TTypeUpdate::ttuFirmware)
        return oldFirmwareDevice ? QStringLiteral("firmware_v1") : QStringLiteral("firmware");
    return QStringLiteral("win32 DeveloperRelease");
}

QString findSection(const QString& text, const QString& section)
{
    // The section name is escaped because it goes into a pattern. The \s* after a line break also
    // swallows blank lines, so these don't end a section; a line starting with '[' does.
    const QRegularExpression re(
        QStringLiteral("^\\[%1\\].*(?:\\r?\\n\\s*[^\\]\\[\\s].*)+").arg(QRegularExpression::escape(section)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = re.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

QString keyValue(const QString& sectionText, const QString& key)
{
    const QString escaped = QRegularExpression::escape(key);
    const QRegularExpression lineRe(QStringLiteral("^%1=.*[^=]*$").arg(escaped),
                                    QRegularExpression::MultilineOption);
    const QRegularExpressionMatch line = lineRe.match(sectionText);
    if (!line.hasMatch())
        return QString();
    // The look-behind drops only the leading key and '=': "path=a?x=1" gives "a?x=1".
    const QRegularExpression valueRe(QStringLiteral("(?<=%1\\=).*[^=]*$").arg(escaped),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch value = valueRe.match(line.captured(0));
    return value.hasMatch() ? value.captured(0).trimmed() : QString();
}

Entry readEntry(const QByteArray& list, TTypeUpdate type, bool oldFirmwareDevice)
{
    const QString text = QString::fromUtf8(list).trimmed();
    const QString section = findSection(text, sectionName(type, oldFirmwareDevice));
    return {keyValue(section, QStringLiteral("version")), keyValue(section, QStringLiteral("path")),
            keyValue(section, QStringLiteral("sha256"))};
}

Decision decide(const Entry& entry, const QString& currentVersion)
{
    // A section without an archive to fetch offers nothing either.
    if (entry.version.isEmpty() || entry.path.isEmpty())
        return {notFoundText(), QString()};
    // An empty currentVersion can't match here, since an empty offered version has already
    // returned above.
    if (entry.version == currentVersion)
        return {notNeededText(), QString()};
    return {QString(), entry.path};
}

} // namespace UpdateList
