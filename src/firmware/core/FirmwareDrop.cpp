/*
 * Turns a mixed drop of files and folders into a flat list of absolute package paths, with one
 * extension test deciding for dropped files and folder entries alike.
 */
#include "FirmwareDrop.h"

#include <QDir>
#include <QFileInfo>
#include <QQueue>

namespace FirmwareDrop {

namespace {

bool isPackage(const QFileInfo& info, const QString& extension)
{
    // suffix() is the text after the last dot, so the extension is passed without one: "bin"
    // matches "a.b.BIN".
    return info.isFile() && info.suffix().compare(extension, Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList packageCandidates(const QStringList& dropped, const QString& extension, int limit)
{
    QStringList found;
    for (const QString& path : dropped) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (!info.isDir()) {
            if (isPackage(info, extension))
                found << info.absoluteFilePath();
            continue;
        }
        QQueue<QString> folders;
        folders.enqueue(info.absoluteFilePath());
        int searched = 0;
        while (!folders.isEmpty() && searched < limit) {
            const QDir dir(folders.dequeue());
            ++searched;
            const QFileInfoList entries =
                dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
            for (const QFileInfo& entry : entries) {
                // A linked folder is not queued, as a link to a parent would loop; isPackage then
                // turns it down, since it is no file.
                if (entry.isDir() && !entry.isSymLink())
                    folders.enqueue(entry.absoluteFilePath());
                else if (isPackage(entry, extension))
                    found << entry.absoluteFilePath();
            }
        }
    }
    return found;
}

} // namespace FirmwareDrop
