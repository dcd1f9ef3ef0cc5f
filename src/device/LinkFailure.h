#pragma once
#include <QCoreApplication>
#include <QMetaType>
#include <QString>

// Why a link to the device ended (or never started), in words a user can act on.
//
// The message keeps the "Произошла ошибка:" line the program has always shown, and adds a short
// explanation of the cause (Russian, or its translation) followed by the system's own text in brackets, e.g.
//   Произошла ошибка:
//   Нет доступа к порту /dev/ttyACM0. … (Permission denied)
struct LinkFailure
{
    enum class Cause
    {
        None,             // the link ended on request
        NoPort,           // no port chosen, or the device's port was not detected: nothing was opened
        PortMissing,      // the named port does not exist
        PortBusy,         // another program holds the port
        PermissionDenied, // the user may not open the port
        NotSerialPort,    // the name is not a serial port (a directory, a plain file)
        Unplugged,        // the port failed while the link was up: the device was pulled
        NoAnswer,         // silence for the link's time-out
        ChecksumErrors,   // bytes came, but no answer passed its checksum
        Other,            // anything else the system reported
    };

    Cause cause = Cause::None;
    QString port;           // the port's name as the user gave it
    QString systemText;     // the system's or the serial layer's own text
    int seconds = 0;        // NoAnswer, ChecksumErrors: how long the device was not understood
    int checksumErrors = 0; // answers that failed their checksum since the last good one

    bool isError() const { return cause != Cause::None; }

    // The short explanation (one or two sentences, translated), without the system's text.
    QString explanation() const;
    // The explanation followed by the system's text in brackets (when there is one).
    QString text() const;
    // What the error box and the command line show: "Произошла ошибка:" and text() on the next line.
    QString message() const;

    // A port's open() failed with the serial layer's error code (QSerialPort::SerialPortError or the
    // DevicePort codes) and text.
    static LinkFailure openFailed(const QString& port, int code, const QString& systemText);
    // An open port failed while the link was up.
    static LinkFailure portFailed(const QString& port, int code, const QString& systemText);
    // Nothing was opened: no port was chosen or detected.
    static LinkFailure noPort();
    // The device said nothing readable for `seconds`; checksumErrors answers came but were damaged.
    static LinkFailure silence(const QString& port, int seconds, int checksumErrors);

    Q_DECLARE_TR_FUNCTIONS(LinkFailure)
};

Q_DECLARE_METATYPE(LinkFailure)
