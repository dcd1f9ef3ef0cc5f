// A second program start for the single-instance tests.
// Arguments: <key> start [arguments to hand over...]  -> exit 0 when first, 3 when handed over
//            <key> hold                               -> takes the lock, prints "holding", runs until killed
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    TSingleInstance guard(args.at(1));
    const bool primary = guard.start(args.mid(3));
    if (args.at(2) == QLatin1String("hold")) {
        QTextStream(stdout) << (primary ? "holding" : "not first") << Qt::endl;
        return primary ? app.exec() : 4;
    }
    return primary ? 0 : 3;
}
