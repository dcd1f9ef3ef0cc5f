#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

enum class TEventStatusComPort
{
    XComPort_Close,
    XComPort_Connect,
    XComPort_CanRead,
    XComPort_CanWrite,
    XComPort_ReadCount,
    XComPort_WriteCount,
    XComPort_Wait,
    XComPort_Unknown
};

// The value's name as the logs print it ("XComPort_Close" ...).
QString eventStatusName(TEventStatusComPort status);

// The bus names the port posts under.
namespace XComPortMessages {
inline constexpr char Status[] = "subscribeComPortStatus";
inline constexpr char EventStatus[] = "subscribeComPortEventStatus";
inline constexpr char Error[] = "subscribeComPortError";
inline constexpr char Data[] = "subscribeComPortData";
} // namespace XComPortMessages

class XComPortListener;

// A device port with its own listening thread, opened by name through DevicePortFactory (serial
// ports, pseudo-terminals, "EMULATOR"). Everything it reads, its status texts, events and errors
// go to the process-wide message bus (TMessageManager) under the four names above; nothing is
// reported any other way.
//
// The port object lives on the listening thread: it is created, opened, read, written and closed
// there. Connect() and Disconnect() return at once; what happens is told on the bus. Received bytes
// are read only while the bus has fewer than a few MiB of them undelivered, so a UI thread that
// falls behind leaves the rest in the driver (or the device) instead of in memory.
class TXComPort : public QObject
{
    Q_OBJECT
public:
    // pidvid: the hardware id fragment detection looks for (empty: the device's, "VID_0483&PID_5740").
    // portsGuid: the Windows device class searched; kept for the settings' sake, detection lists the
    // serial ports the system reports.
    explicit TXComPort(const QString& pidvid = QString(), const QString& portsGuid = QString(),
                       QObject* parent = nullptr);
    // Disconnect; joins the listening thread briefly, never longer than a second.
    ~TXComPort() override;

    void setAutoDetect(bool on);
    bool AutoDetect() const;
    // The explicit name; read with AutoDetect it is the detected port instead: the one port whose
    // hardware id holds the fragment, empty when none or several do (a fresh scan of the ports).
    void setComPortName(const QString& name);
    QString ComPortName() const;
    // Milliseconds the listener waits for data before it posts error 20000; -1 waits without limit.
    void setTimeOut(int ms);
    int TimeOut() const;
    QString PIDVID() const { return m_pidvid; }
    QString PortsGUID() const { return m_portsGuid; }

    // Closes a port that is open, then opens and listens on the listening thread. Detection (with
    // AutoDetect) runs there too. Failures are posted on "subscribeComPortError" only.
    void Connect();
    // Stops listening and closes the port (posted: "**HR_SerialClose**", then
    // "**_StartListen is cancel**").
    void Disconnect();
    // Writes all of value on the listening thread, after the writes before it; thread-safe.
    // Dropped when no port is open. Nothing is posted for the call itself.
    void SendData(const QByteArray& value);
    // The port is open (it may have stopped listening after a time-out).
    bool isOpen() const;
    // A port Disconnect() let go of is still closing; closed() follows.
    bool isClosing() const;

Q_SIGNALS:
    // The port Disconnect() let go of has closed and its thread has ended: the port may be opened
    // by someone else now.
    void closed();

public:
    // The port name detection finds for pidvid among the present ports; empty unless exactly one.
    static QString DetectComPortName(const QString& pidvid);

    // The text of an error message: "Error: %s (%d)", or the bare text when code is 0.
    static QString errorText(const QString& text, int code);
    // Bytes read but not yet delivered by the bus above which the listener stops reading.
    static constexpr qint64 kMaxUndeliveredBytes = 4 * 1024 * 1024;
    // Bytes all ports have read that the bus has not delivered yet.
    static qint64 undeliveredBytes();

private:
    // Waits up to ms for the listener Disconnect() cancelled to end, then lets go of it.
    void joinClosing(int ms);
    static void release(std::shared_ptr<XComPortListener> listener);

    QString m_pidvid;
    QString m_portsGuid;
    bool m_autoDetect = true;
    QString m_name;
    int m_timeOut = -1;
    std::shared_ptr<XComPortListener> m_listener;
    std::shared_ptr<XComPortListener> m_closing; // cancelled, maybe still closing its port
};
