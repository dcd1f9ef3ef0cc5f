#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Status events of a port, logged by the device connection.
enum class THookSerialReason
{
    HR_SerialClose,
    HR_Connect,
    HR_CanRead,
    HR_CanWrite,
    HR_ReadCount,
    HR_WriteCount,
    HR_Wait,
};

// One serial link to the device. A port object lives on one thread and is used only from there.
// It serves two styles of use:
//  - event-driven: readyRead() is emitted when bytes are waiting (the link and listener threads);
//  - blocking: waitForReadyRead() with a time-out, on a worker thread (firmware writer, production runs).
// A fatal error (device unplugged, peer closed) closes the port and emits errorOccurred() once.
class DevicePort : public QObject
{
    Q_OBJECT
public:
    // Error codes beside the operating system's: 0 means no error.
    enum : int
    {
        NoError = 0,
        ErrTimeout = 9997, // "Timeout during operation"
        ErrNotOpen = 9996,
    };

    explicit DevicePort(QString name, QObject* parent = nullptr) : QObject(parent), m_name(std::move(name)) {}
    ~DevicePort() override = default;

    QString name() const { return m_name; }

    // Opens the port; raises HR_Connect on success. On failure lastError()/lastErrorText() tell why.
    // What waits in the driver is dropped at the open unless setPurgeOnOpen(false) was called: a
    // device that speaks first as soon as it is opened (the bootloader's greeting) would lose its words.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Writes all of data (one packet per call); returns false when the port is not open or the write failed.
    virtual bool write(const QByteArray& data) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;
    // Blocking use only: waits up to msecs for bytes; false on time-out (lastError() becomes ErrTimeout)
    // or when the port failed.
    virtual bool waitForReadyRead(int msecs) = 0;
    // Drops whatever is waiting in both directions.
    virtual void purge() = 0;

    int lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastErrorText; }
    void clearError() { setError(NoError, QString()); }
    void setPurgeOnOpen(bool purge) { m_purgeOnOpen = purge; }
    bool purgeOnOpen() const { return m_purgeOnOpen; }

    static QString timeoutText() { return QStringLiteral("Timeout during operation"); }

Q_SIGNALS:
    void readyRead();
    // The port failed and was closed (code and text as lastError()/lastErrorText()).
    void errorOccurred(int code, const QString& text);
    void statusEvent(THookSerialReason reason, const QString& value);

protected:
    void setError(int code, const QString& text)
    {
        m_lastError = code;
        m_lastErrorText = text;
    }

private:
    QString m_name;
    bool m_purgeOnOpen = true;
    int m_lastError = NoError;
    QString m_lastErrorText;
};

// Creates port objects by name. Real names go to the serial port implementation; registered names
// (for example "EMULATOR") to their providers; tests may replace the whole factory.
class DevicePortFactory
{
public:
    using Creator = std::function<std::unique_ptr<DevicePort>(const QString& name)>;

    static std::unique_ptr<DevicePort> create(const QString& name);

    // Registers a provider for one exact port name; an empty creator removes it.
    static void registerName(const QString& name, Creator creator);
    static bool isRegistered(const QString& name);
    static QStringList registeredNames();
    // Replaces the factory for every name (tests); an empty creator restores the default.
    static void setOverride(Creator creator);
    // Every port created from now on records its traffic to this file (appended); empty: none.
    // A name "REPLAY:<file>" always plays such a file back.
    static void setTrafficLog(const QString& path);
    static QString trafficLog();
    // Every port created from now on records into the capture (TrafficLog::startCapture) whenever one
    // runs, from its start, also when the port was opened before. Off by default: the ports are then
    // the creators' own objects.
    static void setCaptureReady(bool on);
    static bool captureReady();
};
