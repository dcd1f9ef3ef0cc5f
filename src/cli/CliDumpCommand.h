#pragma once
#include "CliSession.h"

#include <QCommandLineParser>
#include <QStringList>

// `dump --out FILE`: the device's whole memory into FILE, through the same DumpSession as the
// window. A progress bar on a terminal, a line per tenth otherwise. Ctrl+C closes the link (the
// device stops streaming when its port closes; the protocol has no request to stop the dump) and
// writes nothing; FILE appears whole or not at all. Exit codes: 0 saved, 1 failed, 2 usage, 130
// interrupted.
namespace CliDumpCommand {

// The line of the commands' list in the usage text.
QString usageLine();
// args: the command and its options (args[0] names it); global: the parsed global options
// (--port, --emulator, --timeout, --record).
int run(const QStringList& args, const QCommandLineParser& global, Streams io);

} // namespace CliDumpCommand
