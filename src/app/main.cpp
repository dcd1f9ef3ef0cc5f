#include "UnitMain.h"

#include <QApplication>
#include <QSysInfo>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorivurid"));
    QApplication::setOrganizationName(QStringLiteral("DADO"));
    QApplication::setApplicationDisplayName(QStringLiteral("%1 (%2-bit)")
                                                .arg(QStringLiteral("ROZU «Zorivurid»"))
                                                .arg(QSysInfo::WordSize));
    TMainForm window;
    window.show();
    return app.exec();
}
