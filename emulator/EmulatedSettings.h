#pragma once
#include "EmulatedRequest.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <optional>

class QTimer;

// The device's own settings and measurements: identity, power, memory, clock, channels (the
// measurement answers and the stream), recording, the plain settings and the mode of work.
//
// Commands: 0 channel settings, 1 measuring, 3 (the queries not of another unit), 4 (the writes not
// of another unit), 5 memory clear, 6 USB charging, 7 and 8 recording stop and start, @ Bluetooth
// rename, E and F the current or voltage input of channel 3.
class EmulatedSettings : public EmulatedSubsystem
{
public:
    explicit EmulatedSettings(DadoEmulator& emulator);
    ~EmulatedSettings() override;

    bool handle(const EmulatedRequest& request) override;
    void linkClosed() override;

    void setStreamInterval(int ms);
    bool isStreaming() const;
    void sendMeasurement();

    qint32 rawAdc(int channel);
    char adcCode(int channel) const;

    // A programmed recording that has run to its end leaves its file.
    void refreshRecording();

private:
    void handleQuery(char sub);
    void handleSet(char sub, const QList<QByteArray>& fields);
    bool handleChannelParams(const QList<QByteArray>& fields);
    bool handleStartRecording(const QList<QByteArray>& fields);
    void handleMeasuring(char sub);

    QByteArray recordingStateText();
    void finishRecording(qint64 endSeconds);
    double channelValue(int ch);
    double stepChannel(int ch);

    QTimer* m_streamTimer; // a child of the emulator: follows it to its thread
    std::array<qint64, 3> m_channelStep{};
};
