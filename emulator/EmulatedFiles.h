#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// One file in the emulated device's memory: either a deterministic byte pattern of any size or a
// real file on disk.
struct EmulatedFile
{
    QByteArray name;  // as the device lists it (ANSI bytes)
    qint64 size = 0;  // bytes
    quint64 seed = 0; // pattern of the contents (when path is empty)
    QString path;     // contents from this file on disk

    // A pattern file whose contents follow from its name and size alone.
    static EmulatedFile pattern(const QByteArray& name, qint64 size);
    static EmulatedFile onDisk(const QByteArray& name, const QString& path, qint64 size);
};

namespace EmulatedFiles {

// The built-in set: recordings ("DADO") and IPP records ("PP2") from a few bytes to a few megabytes.
QList<EmulatedFile> defaultFiles();

// The regular files of a folder (not recursive) whose names fit the ANSI code page, sorted by name.
QList<EmulatedFile> fromFolder(const QString& folder);

// len bytes of the file from offset (fewer at its end, none past it). A file on disk that cannot be
// read gives zero bytes in place of its contents, so the listed size always holds.
QByteArray read(const EmulatedFile& file, qint64 offset, qint64 len);
QByteArray readAll(const EmulatedFile& file);

// Bytes of the deterministic pattern with this seed.
QByteArray patternBytes(quint64 seed, qint64 offset, qint64 len);

// The device's memory image: the files' contents one after another from address 0, the rest erased
// flash (0xFF). Returns len bytes from offset.
QByteArray memoryImage(const QList<EmulatedFile>& files, qint64 offset, qint64 len);

} // namespace EmulatedFiles
