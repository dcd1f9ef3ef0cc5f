#pragma once
#include "CliSession.h"

#include <QString>
#include <QStringList>

// The update check from the command line: what the update list offers, the decision, and on request
// the download and unpacking of the archive's file. Exit codes: 0 an update was found (or downloaded),
// 3 no update is needed, 1 errors, 2 bad options.
namespace CliUpdateCommands {

inline constexpr int kExitNoUpdate = 3;

bool isCommand(const QString& command);
// args[0] names the program and the command; the rest are the command's own arguments.
int run(const QStringList& args, Streams io);
// The commands' lines of the usage text.
QString usage();

} // namespace CliUpdateCommands
