#pragma once
#include "CliDeviceCommands.h"
#include "CliSession.h"

#include <QString>
#include <QStringList>

// The device's files from the command line: list them, download some or all into a folder. Files
// are written only once complete, through a temporary file, so an interrupted or failed download
// leaves nothing under the file's name.
namespace CliFileCommands {

bool isCommand(const QString& command);
// args[0] names the program and the command; the rest are the command's own arguments (the
// sub-command first), checked here before any port opens (exit code 2 and a message when wrong).
// The run's exit code: 0 done, 1 a file failed or the link did, 130 interrupted.
CliDeviceCommands::Parsed parse(const QStringList& args, Streams io);
// The commands' lines of the usage text.
QString usage();

} // namespace CliFileCommands
