#pragma once
#include "CliSession.h"

#include <QString>
#include <QStringList>

#include <functional>

// The commands that change the device: its clock, channels, recording and settings. Each waits for
// the link's first measurement answer (the recording state and the channel ranges are then known),
// refuses what the windows refuse while the device records, writes through the same requests as the
// windows and ends with the message the windows show for the read-back.
namespace CliDeviceCommands {

// A parsed command line: an exit code at once (help, a usage error), or a run on a port.
struct Parsed
{
    int exitCode = -1; // 0 or more: done, nothing to run
    std::function<int(Streams io, const QString& port, int timeoutMs)> run;
};

bool isCommand(const QString& command);
// args[0] names the program and the command; the rest are the command's own arguments. Options are
// checked here, before any port is opened: a bad one gives exit code 2 and a message on io.err.
Parsed parse(const QString& command, const QStringList& args, Streams io);
// The commands' lines of the usage text.
QString usage();

} // namespace CliDeviceCommands
