#pragma once
// Takes the first file out of a downloaded zip archive and writes it into a folder.
//
// The archive comes from outside, so its entry name may only name a file directly in the folder (no
// absolute path, no "..", no folder part, no drive or control characters), and the entry may not be
// larger than kMaxEntryBytes, neither as declared in the archive nor as actually inflated.

#include <QByteArray>
#include <QString>

namespace Unpack {

inline constexpr qint64 kMaxEntryBytes = 64 * 1024 * 1024;

// Whether an entry name may be written into the target folder as it stands.
bool isSafeEntryName(const QString& name);

// The entry's name from the Info-ZIP Unicode path extra field (0x7075), or empty when the field is
// missing or malformed.
QString unicodePathFromExtra(const QByteArray& extra);

struct Result
{
    QString file;  // full path of the written file; empty on failure
    QString error; // why nothing was written
};

// Entry 0 of the archive into `folder` (which must exist), written through QSaveFile.
Result unpackFirstEntry(const QByteArray& archive, const QString& folder,
                        qint64 maxEntryBytes = kMaxEntryBytes);

} // namespace Unpack
