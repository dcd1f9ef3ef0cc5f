/*
 * Extracts the first entry of a zip archive held in memory and writes it as one file into an
 * existing folder. unpackFirstEntry picks the entry's name, preferring the Unicode one from the
 * extra field, and passes it through isSafeEntryName before any data is inflated. The content is
 * collected in memory under a size limit and reaches the disk only after the archive library has
 * reported no error. Failures come back as a text in Result with an empty file path.
 */
#include "Unpack.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace Unpack {

bool isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Counted in UTF-16 units, so a character outside the basic plane counts twice.
    if (name.size() > 255)
        return false;
    for (const QChar c : name) {
        // Besides the separators, a colon would name a drive or an alternate stream on Windows.
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c.unicode() == 0x7f)
            return false;
    }
    // Names that Windows takes for something else: trailing dots or blanks.
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return false;
    return true;
}

QString unicodePathFromExtra(const QByteArray& extra)
{
    qsizetype pos = 0;
    // The extra field is a chain of records: a 2-byte id, a 2-byte size, then the data. A first
    // record of size 5 takes bytes 0 to 8, so the next starts at 9. A record that runs past the
    // end stops the search with an empty result.
    while (pos + 4 <= extra.size()) {
        const quint16 id = qFromLittleEndian<quint16>(extra.constData() + pos);
        const quint16 size = qFromLittleEndian<quint16>(extra.constData() + pos + 2);
        const qsizetype data = pos + 4;
        if (data + size > extra.size())
            return QString();
        // Version 1, the CRC-32 of the stored name, the UTF-8 name.
        if (id == 0x7075 && size > 5 && quint8(extra.at(data)) == 1)
            return QString::fromUtf8(extra.mid(data + 5, size - 5));
        pos = data + size;
    }
    return QString();
}

Result unpackFirstEntry(const QByteArray& archive, const QString& folder, qint64 maxEntryBytes)
{
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir())
        return {QString(),
                QCoreApplication::translate("Unpack", "Папка для распаковки не найдена: %1").arg(folder)};

    QBuffer buffer;
    buffer.setData(archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return {QString(), QCoreApplication::translate("Unpack", "Архив повреждён или пуст")};
    if (zip.getEntriesCount() < 1 || !zip.goToFirstFile())
        return {QString(), QCoreApplication::translate("Unpack", "Архив пуст")};
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return {QString(), QCoreApplication::translate("Unpack", "Архив повреждён")};

    // The plain name depends on a code page, the extra field is UTF-8, so the latter wins when
    // present. The check below applies to whichever was chosen.
    QString name = unicodePathFromExtra(info.extra);
    if (name.isEmpty())
        name = info.name;
    if (!isSafeEntryName(name))
        return {QString(),
                QCoreApplication::translate("Unpack", "Недопустимое имя файла в архиве: %1").arg(name)};
    if (info.uncompressedSize > quint64(maxEntryBytes))
        return {QString(),
                QCoreApplication::translate("Unpack", "Файл в архиве больше %1 байт").arg(maxEntryBytes)};

    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return {QString(), QCoreApplication::translate("Unpack", "Архив повреждён")};
    // The declared size may lie: read no further than the limit allows.
    QByteArray content;
    content.reserve(qsizetype(std::min<quint64>(info.uncompressedSize, quint64(maxEntryBytes))));
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = entry.read(chunk, sizeof chunk);
        if (n < 0) {
            entry.close();
            return {QString(), QCoreApplication::translate("Unpack", "Архив повреждён")};
        }
        if (n == 0)
            break;
        // Tested before appending, so content stays within the limit. With a limit of 100000, a
        // first chunk of 65536 is kept and a second of 40000 is refused.
        if (content.size() + n > maxEntryBytes) {
            entry.close();
            return {QString(),
                    QCoreApplication::translate("Unpack", "Файл в архиве больше %1 байт").arg(maxEntryBytes)};
        }
        content.append(chunk, qsizetype(n));
    }
    entry.close();
    // Read after close(), because that is when the library compares the CRC-32 of the inflated
    // data with the stored one.
    if (entry.getZipError() != UNZ_OK)
        return {QString(), QCoreApplication::translate("Unpack", "Архив повреждён")};

    const QDir dir(folderInfo.absoluteFilePath());
    const QString target = QDir::cleanPath(dir.absoluteFilePath(name));
    // A second guard on the resolved path: the parent of the target must be the folder itself,
    // whatever the name looked like.
    if (QFileInfo(target).absolutePath() != QDir::cleanPath(dir.absolutePath()))
        return {QString(),
                QCoreApplication::translate("Unpack", "Недопустимое имя файла в архиве: %1").arg(name)};

    // QSaveFile writes to a temporary file and renames it in commit(), so a failed write leaves an
    // existing file of that name untouched.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        return {QString(), QCoreApplication::translate("Unpack", "Не удалось записать файл %1: %2")
                               .arg(target, out.errorString())};
    return {target, QString()};
}

} // namespace Unpack
