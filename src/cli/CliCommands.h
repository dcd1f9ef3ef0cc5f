#pragma once
#include <QStringList>
#include <QTextStream>

// Runs one command line (arguments[0] is the program); returns the process exit code.
// Output and errors go to the given streams (stdout / stderr by default).
int runCli(const QStringList& arguments, QTextStream* out = nullptr, QTextStream* err = nullptr);
