// zorivurid-cli: scripted work with the device over the same core objects as the windows.
#include "ChartIPPView.h"
#include "CliCommands.h"
#include "CliIppCommands.h"
#include "UiLanguage.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>

namespace {

// The size of the IPP chart's picture.
constexpr QSize kChartPictureSize(1200, 700);

} // namespace

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Only a command that draws a picture needs the GUI application (Qt Charts draws with widgets); it
    // works on a machine without a display through the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    if (CliIppCommands::needsPictures(arguments)) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QApplication>(argc, argv);
        CliIppCommands::setPngWriter([](const QString& path, const TModeIPPData& data, QString* error) {
            return ChartIPPView::writePng(path, data, kChartPictureSize, error);
        });
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("zorivurid-cli"));
    QCoreApplication::setOrganizationName(QStringLiteral("DADO"));
    // The texts the device's windows share with the command line (status panels, link errors, messages)
    // follow the locale like the GUI's default; the usage and option help are English in any case.
    UiLanguage::install(UiLanguage::fromUiLanguages(UiLanguage::systemUiLanguages()));
    return runCli(QCoreApplication::arguments());
}
