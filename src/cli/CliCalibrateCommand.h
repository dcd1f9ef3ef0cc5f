#pragma once
#include "CliSession.h"

#include <QCommandLineParser>
#include <QStringList>

// `calibrate`: the production calibration of the device's ranges over the same run as the calibration
// window: the calibrator from the driver folder (or the operator, --manual), the coefficients written
// into the device and stored in the production database. Prints one line per change of a table row;
// --verbose adds the run's log. Exit codes: 0 every selected range done, 1 the run ended early (with
// its text), 2 usage, 130 Ctrl+C (the instruments are left in standby).
namespace CliCalibrateCommand {

bool isCommand(const QString& command);
// The command's lines of the usage text.
QString usage();
// args: the program and command first, then the options; global: the parsed global options.
int run(const QStringList& args, const QCommandLineParser& global, Streams io);

// The range boxes of --ranges, parsed: the row indexes to calibrate (five per range), or an error text.
// Items are the box numbers 1-9 or the range names ("1DC1V" ... "3DC30mA", letter case and blanks
// ignored), separated by commas.
bool parseRanges(const QString& list, QList<int>* boxes, QString* error);

} // namespace CliCalibrateCommand
