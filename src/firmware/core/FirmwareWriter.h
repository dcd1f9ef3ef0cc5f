#pragma once
// Writes a firmware image into the device through its bootloader.
//
// The writer is a state machine on a thread of its own, driven by the port's readyRead and by timers;
// nothing waits. With the device in its normal firmware it stops the measurement stream, asks for the
// running version (checked against the package's list), sends setFirmwareMode and waits until the
// device's port has gone and come back; then it talks to the bootloader: the bootloader greets with
// 0xFE and four version characters, and every 0xFE (page taken) or 0xFD (page wanted again) is
// answered with the next or the same page — its 7-byte header, then two 64-byte blocks, each after a
// 2 ms pause and written 4 bytes at a time, then a 40 ms pause, the pacing the bootloader needs.
//
// Before anything is sent, a device that runs on its battery below kMinBatteryPercent is refused.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class FirmwareWriter : public QObject
{
    Q_OBJECT
public:
    struct Job
    {
        QByteArray image;
        int pageCount = 0;              // pages to write (FirmwarePages::pagesFor of the stored size)
        bool unknownVersion = false;    // go straight to the bootloader
        bool oldFirmwareDevice = false; // stop with RES_NO_TRANS, no version request
        QStringList allowedVersions;    // device firmware versions the package may replace
        // The device's port name, empty when none is there. Called on the writer's thread.
        std::function<QString()> detectPort;
        int restartWaitMs = 10000;   // longest wait for the port to go and come back after setFirmwareMode
        int answerTimeoutMs = 10000; // for the version answer
        int silenceMs = 10000;       // the bootloader silent this long ends the write
        int batteryPercent = -1;     // the device's battery charge, -1 unknown
        bool externalPower = true;   // the device runs on a mains adapter or USB
    };

    // Below this charge, on battery, a write is refused: a device that switches off mid-write is left
    // with half a firmware.
    static constexpr int kMinBatteryPercent = 30;

    explicit FirmwareWriter(QObject* parent = nullptr);
    // Ends a running write (its port is closed) and the writer's thread.
    ~FirmwareWriter() override;

    // Starts a write; ignored while one runs.
    void start(const Job& job);
    bool isRunning() const { return m_running.load(); }

    // Texts of the writer, besides the status texts of the steps.
    static QString successText(int pages); // "Прошивка завершена успешно! Прошито: %d стр."
    static QString lowBatteryText(int percent);           // the refusal on a low battery
    static QString portLostText(int page, int pageCount); // the port went during the write
    static QString silenceText(); // "Превышен тайм-аут ожидания!"

Q_SIGNALS:
    void status(const QString& text);
    void bootVersion(const QString& text); // "Версия загрузчика: %s"
    void progress(int page, int pageAll, int repeats);
    void buttonsEnabled(bool enabled);
    // message: the success text, or the failure's status text / "Произошла ошибка!\r\n..."; unknownVersion:
    // the device's version is not known any more (a retry goes straight to the bootloader); alert: the
    // failure is an error to show as a message ("Произошла ошибка!\r\n...", the port could not be opened)
    // rather than in the status line.
    void finished(bool ok, const QString& message, bool unknownVersion, bool alert);

private:
    class Session;
    friend class Session;

    QThread m_thread;
    QPointer<QObject> m_session;
    std::atomic<bool> m_running{false};
};
