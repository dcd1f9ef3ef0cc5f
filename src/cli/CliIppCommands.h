#pragma once
#include "CliDeviceCommands.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

struct TModeIPPData;

// The IPP commands: measure a cycle (and keep its series as CSV or a picture), record it in the
// device, read and write the six time points and the relay resistance. They follow the IPP panel and
// its dialogs: the same checks, refusals and messages, through the same requests.
namespace CliIppCommands {

using Parsed = CliDeviceCommands::Parsed;

// Draws the decay chart of a cycle into a picture file; false with *error when it cannot. Installed by
// the program, which has the widgets for it; without one, --png is refused.
using PngWriter = std::function<bool(const QString& path, const TModeIPPData& data, QString* error)>;
void setPngWriter(PngWriter writer);
// Whether a command line (program name first) draws a picture, so the program needs a GUI application.
bool needsPictures(const QStringList& arguments);

bool isCommand(const QString& command);
// args[0] names the program and the command; the rest are the command's own arguments. Options are
// checked here, before any port is opened: a bad one gives exit code 2 and a message on io.err.
Parsed parse(const QStringList& args, Streams io);
// The commands' lines of the usage text.
QString usage();

} // namespace CliIppCommands
