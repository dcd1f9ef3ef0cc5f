#pragma once
#include "CliSession.h"

#include <QCommandLineParser>
#include <QStringList>

// `firmware <action>`: work with firmware packages. Each action has its own parse function; run() picks
// the action by its name.
//   inspect PKG  every field of the package, the CRC check and the device match; exit 0 when the package
//                could be written to the device, 1 with the reason when not
//   pack         a package from an image file, written whole or not at all
// Exit codes: 0 done, 1 failed (or the package is not usable), 2 usage.
namespace CliFirmwareCommands {

bool isCommand(const QString& command);
// The commands' lines of the usage text.
QString usage();
// args: the program and command first, then the action and its options; global: the parsed global
// options.
int run(const QStringList& args, const QCommandLineParser& global, Streams io);

} // namespace CliFirmwareCommands
