// The update list from the update server (section search, key values, the version decision) and the
// downloaded archive (the entry name check, the unpacking of the first entry): all come from outside.
//
// Input: the bytes as the update list, read for every kind of update against a current version taken
// from the input's last line; the input's first line as a zip entry name; the bytes as a zip archive
// unpacked into a private folder with a small size limit.

#include "FuzzSupport.h"

#include "Unpack.h"
#include "UpdateList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

using fuzzing::check;

void readList(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const QString current = text.section(u'\n', -1).trimmed();
    for (const TTypeUpdate type : {TTypeUpdate::ttuExe, TTypeUpdate::ttuFirmware}) {
        for (const bool old : {false, true}) {
            const UpdateList::Entry entry = UpdateList::readEntry(bytes, type, old);
            check(entry.version == entry.version.trimmed() && entry.path == entry.path.trimmed(),
                  "a value with blanks around it");
            if (!entry.version.isEmpty())
                check(text.contains(QStringLiteral("version=")), "a version from a list without the key");
            if (!entry.path.isEmpty())
                check(text.contains(QStringLiteral("path=")), "a path from a list without the key");

            const UpdateList::Decision decision = UpdateList::decide(entry, current);
            if (decision.status.isEmpty()) {
                check(!decision.path.isEmpty() && decision.path == entry.path, "a download of another path");
                check(entry.version != current, "a download of the current version");
            } else {
                check(decision.path.isEmpty(), "a path handed on with an outcome text");
                check(decision.status == UpdateList::notFoundText() ||
                          decision.status == UpdateList::notNeededText(),
                      "an unknown outcome text");
                if (decision.status == UpdateList::notNeededText())
                    check(entry.version == current, "no update for another version");
            }
        }
    }
}

void checkEntryName(const QString& name)
{
    if (!Unpack::isSafeEntryName(name))
        return;
    const QString folder = QDir::cleanPath(fuzzing::tempDir().path());
    const QString target = QDir::cleanPath(QDir(folder).absoluteFilePath(name));
    check(QFileInfo(target).absolutePath() == folder, "a safe name that leaves the folder");
    check(!name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".."),
          "a path taken for a name");
}

void unpack(const QByteArray& bytes)
{
    const QString folder = QDir::cleanPath(fuzzing::tempDir().path());
    const Unpack::Result result = Unpack::unpackFirstEntry(bytes, folder, 1024 * 1024);
    if (result.file.isEmpty()) {
        check(!result.error.isEmpty(), "a failure without a reason");
        return;
    }
    check(QFileInfo(result.file).absolutePath() == folder, "a file written outside the folder");
    check(QFileInfo(result.file).size() <= 1024 * 1024, "a file past the size limit");
    QFile::remove(result.file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    const QByteArray bytes = fuzzing::bytes(data, size);
    readList(bytes);
    checkEntryName(
        QString::fromUtf8(bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'))));
    unpack(bytes);
    return 0;
}
