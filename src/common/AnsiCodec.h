#pragma once
#include <QByteArray>
#include <QString>

// Text fields that travel to and from the device (remarks, file names) are bytes in the Windows
// ANSI code page of the PC they were typed on; the devices in use were set up on Russian PCs,
// hence windows-1251 by default. The code page is one process-wide setting; every function here
// may be called from any thread.
namespace AnsiCodec {

// Characters the code page cannot represent become '?'.
QByteArray fromUnicode(const QString& text);
QString toUnicode(const QByteArray& bytes);

// Switches the code page for the whole process (any name or alias QTextCodec knows, e.g.
// "windows-1252", "cp1251"). Returns false and keeps the current one when the name is unknown.
bool setCodePage(const QByteArray& name);

// The canonical name of the current code page (e.g. "windows-1251").
QByteArray codePage();

} // namespace AnsiCodec
