#pragma once
#include "CliSession.h"

#include <QCommandLineParser>
#include <QStringList>

// `check`: the check of a finished device (or, with --board, of its measuring or input board) over the
// same run as the check windows: for every selected point of the check table the calibrator from the
// driver folder (or the operator, --manual) applies the value, the device measures it, and the
// readings are judged against the point's limits. The device check stores its record and readings in
// the production database (unless --no-sql) and writes the protocol with --protocol DIR.
// Prints one line per judged row and a summary; --verbose adds the run's log.
// Exit codes: 0 every judged row passed, 1 the run ended early or could not start (with its text),
// 2 usage, 3 a judged row failed or no row was judged, 130 Ctrl+C (the instruments are left in
// standby).
namespace CliCheckCommand {

enum ExitCode
{
    Passed = 0,
    Error = 1,
    Usage = 2,
    RowsFailed = 3,
};

bool isCommand(const QString& command);
// The command's lines of the usage text.
QString usage();
// args: the program and command first, then the options; global: the parsed global options.
int run(const QStringList& args, const QCommandLineParser& global, Streams io);

// The channel boxes of --channels, parsed against the table's keys ("%s %s" of channel and range
// caption, in row order): the chosen keys in the order given, or an error text. Items are the box
// numbers 1..keys.size() or the keys themselves (letter case and blanks ignored), separated by commas.
bool parseChannels(const QString& list, const QStringList& keys, QStringList* chosen, QString* error);

} // namespace CliCheckCommand
