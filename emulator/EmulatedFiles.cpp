/*
 * Supplies the contents of the emulated files and of the memory they lie in, without keeping the
 * bytes in memory. Pattern bytes are computed from a seed and a position, and files on disk are
 * opened for each read. Both go through read(), on which memoryImage() builds by laying the files
 * end to end in list order. The same request on the same pattern file gives the same bytes, so a
 * repeated packet matches the first.
 */
#include "EmulatedFiles.h"

#include "AnsiCodec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Spreads neighbouring inputs over all 64 bits, so that consecutive block numbers give unrelated
// words.
quint64 splitmix64(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The size is part of the hash, so two files with one name but different sizes differ from the
// first byte on, not just in length.
quint64 seedOf(const QByteArray& name, qint64 size)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray(name + '/' + QByteArray::number(size)), QCryptographicHash::Sha1);
    quint64 seed = 0;
    for (int i = 0; i < 8; ++i)
        seed = (seed << 8) | quint8(hash.at(i));
    return seed;
}

} // namespace

EmulatedFile EmulatedFile::pattern(const QByteArray& name, qint64 size)
{
    EmulatedFile file;
    file.name = name;
    file.size = std::max<qint64>(0, size);
    // Uses the size after clamping, so any negative size gives the same file as size 0.
    file.seed = seedOf(name, file.size);
    return file;
}

EmulatedFile EmulatedFile::onDisk(const QByteArray& name, const QString& path, qint64 size)
{
    EmulatedFile file;
    file.name = name;
    file.path = path;
    file.size = std::max<qint64>(0, size);
    return file;
}

namespace EmulatedFiles {

QList<EmulatedFile> defaultFiles()
{
    return {
        EmulatedFile::pattern("REC0001.DADO", 12),     EmulatedFile::pattern("REC0002.DADO", 5000),
        EmulatedFile::pattern("REC0003.DADO", 180000), EmulatedFile::pattern("REC0004.DADO", 3000000),
        EmulatedFile::pattern("IPP0001.PP2", 2400),    EmulatedFile::pattern("IPP0002.PP2", 24567),
    };
}

QList<EmulatedFile> fromFolder(const QString& folder)
{
    QList<EmulatedFile> files;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        // Converting the name back and comparing shows whether the code page lost or replaced a
        // character.
        const QByteArray name = AnsiCodec::fromUnicode(info.fileName());
        // A name the code page cannot carry, or one that would break the list's framing, is left out.
        if (AnsiCodec::toUnicode(name) != info.fileName() || name.contains(';') || name.contains(':') ||
            name.contains('\x02') || name.contains('\x03'))
            continue;
        // The size is fixed here; if the file later grows, read() does not go past the listed
        // size.
        files.append(EmulatedFile::onDisk(name, info.absoluteFilePath(), info.size()));
    }
    return files;
}

// Each block of eight bytes comes from one hashed word, lowest byte first. Offset 10 is byte 2 of
// block 1, so that word is shifted right by 16 bits. A range therefore reads the same in one call
// or in several.
QByteArray patternBytes(quint64 seed, qint64 offset, qint64 len)
{
    QByteArray out;
    if (len <= 0 || offset < 0)
        return out;
    out.resize(len);
    char* dst = out.data();
    qint64 pos = offset;
    qint64 block = pos / 8;
    quint64 word = splitmix64(seed ^ quint64(block));
    for (qint64 i = 0; i < len; ++i, ++pos) {
        const qint64 b = pos / 8;
        if (b != block) {
            block = b;
            word = splitmix64(seed ^ quint64(block));
        }
        dst[i] = char((word >> ((pos % 8) * 8)) & 0xFF);
    }
    return out;
}

QByteArray read(const EmulatedFile& file, qint64 offset, qint64 len)
{
    if (offset < 0 || offset >= file.size || len <= 0)
        return {};
    // From here on exactly n bytes are owed, whatever the disk gives.
    const qint64 n = std::min(len, file.size - offset);
    if (file.path.isEmpty())
        return patternBytes(file.seed, offset, n);
    QByteArray out;
    QFile f(file.path);
    if (f.open(QIODevice::ReadOnly) && f.seek(offset))
        out = f.read(n);
    // Covers a failed open or seek as well as a file that has become shorter, so packet lengths
    // and memory addresses stay right.
    if (out.size() < n)
        out.append(QByteArray(n - out.size(), '\0'));
    return out;
}

QByteArray readAll(const EmulatedFile& file)
{
    return read(file, 0, file.size);
}

QByteArray memoryImage(const QList<EmulatedFile>& files, qint64 offset, qint64 len)
{
    QByteArray out;
    if (len <= 0 || offset < 0)
        return out;
    out.reserve(len);
    qint64 start = 0; // address of the current file
    for (const EmulatedFile& file : files) {
        if (out.size() >= len)
            break;
        const qint64 end = start + file.size;
        // The address still wanted. With files of 12 and 5000 bytes, offset 10 and len 20, the
        // first file gives 2 bytes; pos is then 12, and the second file gives 18 from its own
        // offset 0.
        const qint64 pos = offset + out.size();
        // Files that end at or before pos are skipped, empty ones included.
        if (pos < end)
            out.append(read(file, pos - start, len - out.size()));
        start = end;
    }
    if (out.size() < len)
        out.append(QByteArray(len - out.size(), char(0xFF)));
    return out;
}

} // namespace EmulatedFiles
