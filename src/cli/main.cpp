// zorivurid-cli: scripted work with the device over the same core objects as the windows.
#include "CliCommands.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorivurid-cli"));
    QCoreApplication::setOrganizationName(QStringLiteral("DADO"));
    return runCli(app.arguments());
}
