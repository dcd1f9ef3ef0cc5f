/*
 * Turns the command line into a connected main window. Options are parsed first; then the
 * single-instance guard decides whether this process goes on, and only the first instance sets up
 * the traffic log and the emulated port. Both must be in place before the window is told to
 * connect. Exit status 2 means an unusable option value, 1 an emulator port that could not be
 * installed or a picture that could not be saved.
 */
#include "AppStartup.h"
#include "DadoEmulator.h"
#include "DevicePort.h"
#include "DevicePorts.h"
#include "EmulatorOptions.h"
#include "FrameComUnit.h"
#include "UnitDataModule.h"
#include "UnitMain.h"
#include "WidgetPrompter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

const QString kEmulatorPort = QStringLiteral("EMULATOR");

// Saves a picture of the window after delaySeconds and ends the program (documentation screenshots).
void scheduleScreenshot(TMainForm& window, const QString& fileName, double delaySeconds)
{
    // The file name is captured by value because the timer fires after this function has returned.
    // With the window as context object, the callback is dropped if the window is destroyed first.
    // A delay of 0.5 gives 500 ms.
    QTimer::singleShot(int(delaySeconds * 1000), &window, [&window, fileName] {
        const bool saved = window.grab().save(fileName);
        if (!saved)
            std::fprintf(stderr, "Cannot save the screenshot to %s\n", qPrintable(fileName));
        // Ends app.exec() in main(), whose result becomes the process status, so a calling script
        // can tell whether the picture was written.
        QApplication::exit(saved ? 0 : 1);
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    AppStartup::setProgramIdentity();

    QCommandLineParser parser;
    parser.setApplicationDescription(AppStartup::programTitle());
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Connects to this serial port at start, for example ttyUSB0, /dev/pts/3 or ./link "
                       "(a relative path is taken from the current folder). With --emulator this port "
                       "is the one connected; the port \"EMULATOR\" is still added."),
        QStringLiteral("name"));
    const QCommandLineOption emulatorOption(
        QStringLiteral("emulator"),
        QStringLiteral("Adds the emulated device on the port \"EMULATOR\" and connects to it."));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Saves a picture of the main window and ends."),
                                              QStringLiteral("file"));
    const QCommandLineOption delayOption(QStringLiteral("screenshot-delay"),
                                         QStringLiteral("Seconds before the picture is taken (default 6)."),
                                         QStringLiteral("seconds"), QStringLiteral("6"));
    const QCommandLineOption recordOption(
        QStringLiteral("record"),
        QStringLiteral(
            "Appends the device traffic, both directions, time-stamped, to the file (for support). "
            "The port name REPLAY:<file> plays such a file back."),
        QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(emulatorOption);
    parser.addOption(recordOption);
    parser.addOption(screenshotOption);
    parser.addOption(delayOption);
    addEmulatorOptions(parser);
    // Ends the process itself for --help, an unknown option or a missing value; nothing below runs
    // then.
    parser.process(app);
    // After the command line, whose help and errors stay in English like the option texts.
    AppStartup::loadTranslations();

    QString port;
    if (parser.isSet(portOption)) {
        // A relative path is resolved against this process's current folder; an empty result is
        // refused before the instance guard is touched.
        port = resolvePortName(parser.value(portOption), QDir::currentPath());
        if (port.isEmpty()) {
            std::fprintf(stderr, "--port needs the name of a serial port\n");
            return 2;
        }
    }

    // Declared before the window, so it is destroyed after it and outlives everything the window
    // does.
    TDataModule1 dataModule;
    // A second start hands its command line to the running instance and ends.
    if (!dataModule.AppInstances()->start(QApplication::arguments()))
        return 0;

    if (parser.isSet(recordOption))
        DevicePortFactory::setTrafficLog(parser.value(recordOption));

    const bool emulator = parser.isSet(emulatorOption);
    if (emulator) {
        EmulatorOptions options;
        QString error;
        if (!readEmulatorOptions(parser, options, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        // Its bench under a name another emulator serves would mix two devices' inputs.
        if (!DadoEmulator::installPort(options, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            // No parent is given, as the main window does not exist yet.
            QMessageBox::critical(nullptr, AppStartup::programTitle(), error);
            return 1;
        }
    }

    TMainForm window;
    WidgetPrompter prompter(&window);
    // Locals are destroyed in reverse order: the scope goes first, then the prompter it points to,
    // then the window.
    const PrompterScope prompterScope(&prompter);
    // The slot takes no arguments, so a later start only brings this window forward; its --port
    // does not change the connection.
    QObject::connect(dataModule.AppInstances(), &TSingleInstance::instanceStarted, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();

    // The demonstration starts connected, so the live values show at once; a port given by name wins.
    if (emulator && port.isEmpty())
        port = kEmulatorPort;
    if (!port.isEmpty()) {
        // Without an active frame nothing is connected and the window simply stays open.
        if (TFrameCom* frame = window.activeFrame())
            frame->connectThrough(port);
    }
    if (parser.isSet(screenshotOption)) {
        bool ok = false;
        const double delay = parser.value(delayOption).toDouble(&ok);
        // Text that is no number, or a negative one such as -1, falls back to 6 seconds; 0 is
        // accepted and fires once the event loop runs.
        scheduleScreenshot(window, parser.value(screenshotOption), ok && delay >= 0 ? delay : 6.0);
    }
    return app.exec();
}
