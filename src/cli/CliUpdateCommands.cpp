/*
 * Runs the update check as one blocking command. run() turns the options into settings of an
 * UpdateCheck, starts it, waits in a local event loop until it reports that it has finished, then
 * prints the section, the versions and the decision. The settings are complete before start() is
 * called, and bad options end the command before that point. Results go to io.out and errors to
 * io.err, while the return value carries the decision for scripts.
 */
#include "CliUpdateCommands.h"

#include "UpdateCheck.h"
#include "UpdateList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSslCertificate>

namespace CliUpdateCommands {

bool isCommand(const QString& command)
{
    return command == QLatin1String("update");
}

QString usage()
{
    return QStringLiteral("  update check [--firmware [--old-firmware]] [--current VERSION] [--server URL]\n"
                          "               [--ca-file FILE] [--download DIR]\n"
                          "                    ask the update server's list for a newer program (or\n"
                          "                    firmware); with --download fetch it and unpack its file\n"
                          "                    into DIR (exit 0 found, 3 no update needed, 1 errors)\n");
}

int run(const QStringList& args, Streams io)
{
    QCommandLineParser cmd;
    cmd.addHelpOption();
    cmd.setApplicationDescription(
        QStringLiteral("update check: read the update list, print what it offers and the decision;\n"
                       "with --download fetch the archive and unpack its file into DIR.\n"
                       "Exit codes: 0 an update was found (or downloaded), 3 no update is needed, 1 errors.\n"
                       "The proxy and the time-out are those of the proxy settings dialog."));
    cmd.addPositionalArgument(QStringLiteral("check"), QStringLiteral("The only subcommand."));
    cmd.addOption(
        {QStringLiteral("firmware"), QStringLiteral("Look for the device's firmware, not the program.")});
    cmd.addOption({QStringLiteral("old-firmware"), QStringLiteral("The device runs the old firmware.")});
    cmd.addOption({QStringLiteral("current"),
                   QStringLiteral("The current version (default: this program's, or none for firmware)."),
                   QStringLiteral("VERSION")});
    cmd.addOption(
        {QStringLiteral("server"),
         QStringLiteral("The update server (default: the setting, %1).").arg(UpdateCheck::defaultServer()),
         QStringLiteral("URL")});
    cmd.addOption({QStringLiteral("ca-file"),
                   QStringLiteral("Trust the certificate authorities in FILE (PEM) besides the system's."),
                   QStringLiteral("FILE")});
    cmd.addOption(
        {QStringLiteral("download"), QStringLiteral("Download and unpack into DIR."), QStringLiteral("DIR")});
    // parse() leaves the reaction to the caller, whereas process() would print the error and end
    // the program itself. It skips the first element of args, taking it for the program name.
    if (!cmd.parse(args)) {
        io.err << cmd.errorText() << Qt::endl;
        return 2;
    }
    // Tested before the subcommand, so that --help without "check" gives the help text and 0
    // instead of the error below.
    if (cmd.isSet(QStringLiteral("help"))) {
        io.out << cmd.helpText();
        return 0;
    }
    const QStringList positional = cmd.positionalArguments();
    // The whole list is compared, so a missing subcommand, a different one and an extra word after
    // "check" are all refused.
    if (positional != QStringList{QStringLiteral("check")}) {
        io.err << QStringLiteral("update needs the subcommand: check") << Qt::endl;
        return 2;
    }

    UpdateCheck check;
    const bool firmware = cmd.isSet(QStringLiteral("firmware"));
    check.setType(firmware ? TTypeUpdate::ttuFirmware : TTypeUpdate::ttuExe);
    // --old-firmware has an effect only together with --firmware; alone it is accepted and
    // ignored.
    check.setOldFirmwareDevice(firmware && cmd.isSet(QStringLiteral("old-firmware")));
    if (cmd.isSet(QStringLiteral("current"))) {
        // One option feeds two different settings, depending on what is being looked for. Without
        // --current neither setter is called and the check keeps its own default.
        if (firmware)
            check.setFirmwareDevice(cmd.value(QStringLiteral("current")).trimmed());
        else
            check.setProgramVersion(cmd.value(QStringLiteral("current")).trimmed());
    }
    if (cmd.isSet(QStringLiteral("server")))
        check.setServer(cmd.value(QStringLiteral("server")));
    if (cmd.isSet(QStringLiteral("ca-file"))) {
        const QString file = cmd.value(QStringLiteral("ca-file"));
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(file, QSsl::Pem);
        // fromPath() gives an empty list for an unreadable file as well as for one without
        // certificates, so one message covers both. Stopping here keeps the check from running
        // without the authorities the user asked for.
        if (ca.isEmpty()) {
            io.err << QStringLiteral("--ca-file: no PEM certificate in %1").arg(file) << Qt::endl;
            return 2;
        }
        check.setExtraCaCertificates(ca);
    }
    const bool download = cmd.isSet(QStringLiteral("download"));
    check.setDownloadEnabled(download);
    if (download) {
        // A relative DIR is resolved against the working directory and then cleaned: in /home/u,
        // "out/../new" becomes "/home/u/new". mkpath() also succeeds when the directory already
        // exists.
        const QString dir =
            QDir::cleanPath(QFileInfo(cmd.value(QStringLiteral("download"))).absoluteFilePath());
        if (!QDir().mkpath(dir)) {
            io.err << QCoreApplication::translate("CliUpdateCommands", "Ошибка создания директории!\n%1")
                          .arg(dir)
                   << Qt::endl;
            return 1;
        }
        check.setTargetFolder(dir);
    }

    QEventLoop loop;
    bool downloaded = false;
    // The loop is the context object, so the connection ends with it. Being declared after the
    // check, it is destroyed first, and the lambda cannot run later with dangling references to
    // these locals.
    QObject::connect(&check, &UpdateCheck::finished, &loop, [&](bool done) {
        downloaded = done;
        loop.quit();
    });
    io.out << QCoreApplication::translate("CliUpdateCommands", "Список обновлений: %1")
                  .arg(check.listUrl().toString())
           << Qt::endl;
    check.start();
    // The check may finish inside start(). quit() has no effect on a loop that is not running yet,
    // so entering the loop then would wait for a signal that has already passed.
    if (check.isRunning())
        loop.exec();

    const UpdateList::Entry offered = check.offered();
    const QString current = check.currentVersion();
    // The old-firmware condition must stay the same as the one given to setOldFirmwareDevice(), or
    // the printed section would differ from the requested one.
    io.out << QCoreApplication::translate("CliUpdateCommands", "Раздел: %1")
                  .arg(UpdateList::sectionName(check.type(),
                                               firmware && cmd.isSet(QStringLiteral("old-firmware"))))
           << Qt::endl;
    io.out << QCoreApplication::translate("CliUpdateCommands", "Текущая версия: %1")
                  .arg(current.isEmpty() ? QStringLiteral("-") : current)
           << Qt::endl;
    // One filled field is enough to print both lines, so an incomplete entry stays visible to the
    // user.
    if (!offered.version.isEmpty() || !offered.path.isEmpty()) {
        io.out << QCoreApplication::translate("CliUpdateCommands", "Версия в списке: %1").arg(offered.version)
               << Qt::endl;
        io.out << QCoreApplication::translate("CliUpdateCommands", "Архив: %1").arg(offered.path) << Qt::endl;
    }
    if (downloaded) {
        io.out << check.outcome() << Qt::endl;
        io.out << QCoreApplication::translate("CliUpdateCommands", "Файл: %1")
                      .arg(QDir::toNativeSeparators(check.downloadedFile()))
               << Qt::endl;
        return 0;
    }
    // With --download, finding an update is not yet success: if no file was fetched, control
    // passes on to the error output and 1.
    if (!download && check.updateFound()) {
        io.out << check.outcome() << Qt::endl;
        return 0;
    }
    // The outcome text alone does not give 3. If a detail is present as well, the same outcome
    // goes to io.err and the command returns 1.
    if (check.outcome() == UpdateList::notNeededText() && check.detail().isEmpty()) {
        io.out << check.outcome() << Qt::endl;
        return kExitNoUpdate;
    }
    // After a failed request the detail stands alone; otherwise the outcome comes first and the
    // detail, if there is one, follows on its own line.
    if (check.requestFailed())
        io.err << check.detail() << Qt::endl;
    else
        io.err << (check.detail().isEmpty() ? check.outcome() : check.outcome() + u'\n' + check.detail())
               << Qt::endl;
    return 1;
}

} // namespace CliUpdateCommands
