#pragma once
// Which of the files and folders dropped on the firmware window are packages.

#include <QString>
#include <QStringList>

namespace FirmwareDrop {

// The package files among the dropped paths, in order: a dropped file that exists and has the extension
// (letter case ignored); for a dropped folder every such file in it and its subfolders, breadth first,
// each folder's entries in name order. At most `limit` folders are searched, so a dropped disk root
// cannot keep the window busy.
QStringList packageCandidates(const QStringList& dropped, const QString& extension, int limit = 10000);

} // namespace FirmwareDrop
