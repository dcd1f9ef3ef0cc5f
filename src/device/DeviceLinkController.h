#pragma once
#include "Model_ChannelOption.h"
#include "Model_DeviceIR.h"
#include "Model_DeviceUSB.h"
#include "Model_ObjectOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// The connection frame's logic without its widgets: connects and disconnects, carries out the
// windows' requests (WM_DEVICE_LINK codes) on the device connection, turns the connection's
// notifications into what the main window shows, and answers with replies.
//
// The main window and the command line both drive the device through this object. Everything here
// runs on the owner's (UI) thread; pauses between requests are timers, never blocking waits.
class DeviceLinkController : public QObject
{
    Q_OBJECT
public:
    static constexpr int StatusPanelCount = 6;

    // sharedDeviceIR is the process-wide device state the windows read; it is refreshed from the
    // connection's own state after every answer.
    explicit DeviceLinkController(std::shared_ptr<TDeviceIR> sharedDeviceIR, QObject* parent = nullptr);
    ~DeviceLinkController() override;

    TDeviceUSB* DeviceUSB() const { return m_deviceUSB.get(); }
    std::shared_ptr<TDeviceIR> SharedDeviceIR() const { return m_shared; }

    // Port choice: automatic detection of the device's port, or the port chosen by hand.
    bool autoDetect() const { return m_autoDetect; }
    void setAutoDetect(bool on) { m_autoDetect = on; }
    QString ComPort() const { return m_comPort; }
    void setComPort(const QString& name) { m_comPort = name; }
    // Replaces the port detection (tests); the default asks the system.
    void setDetector(std::function<QString()> detector) { m_detector = std::move(detector); }
    QString detectPort() const;

    // The connect button: connects when disconnected, disconnects when connected.
    void ButtonDeviceConnectClick();
    bool isConnected() const { return m_connected; }
    // Why the last link ended or could not start; Cause::None after a link ended on request.
    LinkFailure lastFailure() const { return m_lastFailure; }

    // A request of the windows (WM_DEVICE_LINK code and its parameter). Pointer parameters of the
    // original message are passed by value: a QList<TChannelOption>, a TObjectOptions or a QString.
    void request(int code, const QVariant& lParam = QVariant());

    // Whether the main window shows its developer tab (production buttons follow it).
    void setDeveloperPageActive(bool active) { m_developerPage = active; }
    bool isDeveloperPageActive() const { return m_developerPage; }

    // What the main window shows.
    QString statusPanel(int index) const;
    TModeWork modeWork() const { return m_modeWork; }
    bool modeWorkKnown() const { return m_modeWorkKnown; }
    bool recording() const { return m_recording; }
    QString recordStatusLine() const { return m_recordLine; }
    QString rangeLabel(int channel) const { return m_rangeLabels.at(size_t(channel)); }
    QString valueLabel(int channel) const { return m_valueLabels.at(size_t(channel)); }
    int activeChannels() const { return m_activeChannels; }
    // The four IPP value labels (1185..1188) and whether each stage is still waiting.
    QString ippLabel(int index) const { return m_ippLabels.at(size_t(index)); }
    bool ippWaiting(int index) const { return m_ippWaiting.at(size_t(index)); }
    bool ippRecordEnabled() const { return m_ippRecordEnabled; }

    // Shortens the pauses inside request handling (tests); 1.0 keeps them as they are.
    void setPauseScale(double scale) { m_pauseScale = scale; }
    // A flow of requests is running (a reply may still come).
    bool isBusy() const { return m_flows > 0; }

    // Reads the device clock (a transaction) and calls done with whether it could be read and the
    // device clock minus the PC clock in milliseconds, on this object's thread. Without a link, or
    // when the device does not answer, known is false.
    void checkClock(std::function<void(bool known, qint64 offsetMs)> done);
    // Reads the device clock once every link has answered for the first time and logs its offset
    // from the PC clock (clockOffsetText()); off by default.
    void setLogClockOffset(bool on) { m_logClockOffset = on; }
    // "Device clock offset: +1.234 s (device 2026-12-15 10:00:01, PC 2026-12-15 09:59:59.766)": the
    // device clock minus the PC clock, and both clocks.
    static QString clockOffsetText(const QDateTime& device, const QDateTime& pc);
    // The message the windows show when a write of the request code was (ok) or was not taken by the
    // device; empty for codes that are not verified writes.
    static QString verifyText(int code, bool ok);

Q_SIGNALS:
    // The connect button's state changed (SetLinkState): connected, or back to disconnected.
    void linkStateChanged(bool connected);
    void statusPanelChanged(int index, const QString& text);
    // The device reported its mode of work (UpdateModeWorkPanel).
    void modeWorkChanged(TModeWork mode);
    // Recording display (UpdateRecordState): running or not, the status line, and whether the
    // blinking label is to be shown now.
    void recordStateChanged(bool recording, const QString& line, bool labelVisible);
    void channelLabelsChanged(int channel, const QString& range, const QString& value);
    // The four IPP labels, their waiting marks or the third label's U/I text changed.
    void ippLabelsChanged();
    // An IPP value answer (1185..1188) arrived: the waiting marks follow the stages (emitted before
    // ippLabelsChanged). The U/I text alone does not touch the marks.
    void ippStagesChanged();
    void ippRecordEnabledChanged(bool enabled);
    // The IPP model reported an error text to show in an error box.
    void ippError(const QString& text);
    // The production buttons may be enabled (clock read and firmware new enough).
    void productionButtonsEnabled(bool enabled);
    // The file list button returns to idle after a checksum error.
    void fileListIdle();
    // A reply to the windows (posted WM_DEVICE_LINK code and parameter).
    void reply(int code, const QVariant& lParam);
    // A line for the debug log.
    void log(const QString& text);
    // A tray balloon.
    void balloon(const QString& title, const QString& text, bool error, int durationMs);
    // An error box: "Произошла ошибка:" and the text on the next line.
    void errorMessage(const QString& text);
    // A write of the windows has been read back: ok when the device holds what was written, text the
    // message for the user (verifyText()). Emitted once per verified write request (1030, 1161, 1162,
    // 1163, 1164, 1168, 1171, 1173, 1175 with a known clock source, 1180, 1184, 1196, 1203, 1205), and
    // once for 1194 (the IPP recording) with the device's acknowledgement: ok accepted, not ok refused; a
    // request whose transactions fail ends with requestFailed() instead.
    void requestVerified(int code, bool ok, const QString& text);
    // A request of the windows could not be carried out: the device did not answer, refused or
    // answered with checksum errors. One per failed flow; nothing when the link itself ended (the
    // link's own error says so).
    void requestFailed(int code, const QString& text);
    // The link could not start or ended with an error (before linkStateChanged(false) and
    // errorMessage(), which shows failure.message()).
    void linkFailed(const LinkFailure& failure);
    // The first valid answer of a new link arrived.
    void linkAnswered();
    // The port is about to be handed over (1052, 1152): the link stops next.
    void releasingPort(int code);

private:
    // One step of a request flow: calls next(true) to go on, next(false) to end the flow.
    using Next = std::function<void(bool)>;
    using Step = std::function<void(Next)>;
    // Runs the steps in order; each starts when the previous one has finished.
    void runFlow(int code, QList<Step> steps);
    // A transaction; with mustSucceed a failure ends the flow, reported by onFailure or else with
    // requestFailed(); without, the flow goes on (a write whose read-back tells the outcome).
    Step txStep(int code, TransactionRequest req, bool mustSucceed = true,
                std::function<void(const TransactionResult&)> onDone = {},
                std::function<void(const TransactionResult&)> onFailure = {});
    // Several transactions written back to back; done when all have finished.
    Step txAllStep(int code, QList<TransactionRequest> requests);
    Step pauseStep(int ms);
    // Reads with read until holds() is true of the answer's state, up to attempts reads, then
    // reports requestVerified(code, ...). A failed read ends the flow with requestFailed().
    Step verifyStep(int code, TransactionRequest read, std::function<bool(const TDeviceIRState&)> holds,
                    int attempts = 1);
    Step doStep(std::function<void()> fn);
    void reportFailure(int code, const TransactionResult& result);
    // Reads the device clock; done gets it (none when it could not be read, with the reason) and the
    // PC clock when the answer came.
    void readClock(
        std::function<void(std::optional<QDateTime> device, const QDateTime& pc, const QString& error)> done);
    void logClockOffset();

    void onNotified(const DeviceNotification& n);
    void onWorkerFinished(const QString& lastError);
    void SetLinkState(int current);
    void clearDisplay();
    void setStatusPanel(int index, const QString& text);
    void CopyState(const DeviceNotification& n);
    void UpdateRecordState(bool recording);
    void updateChannelLabels();
    void updateIPPLabels(const TModeIPPData& ipp);
    void setIppRecordEnabled(bool enabled);

public:
    // Ends the link without an error (the frame's disconnect); used when the port is handed over.
    void disconnectDevice();

private:
    std::shared_ptr<TDeviceIR> m_shared;
    std::unique_ptr<TDeviceUSB> m_deviceUSB;
    std::function<QString()> m_detector;
    bool m_autoDetect = true;
    QString m_comPort;
    LinkFailure m_lastFailure;
    bool m_connected = false;
    bool m_developerPage = false;
    double m_pauseScale = 1.0;
    int m_flows = 0;
    bool m_answered = false;
    bool m_logClockOffset = false;

    std::array<QString, StatusPanelCount> m_statusPanels;
    TModeWork m_modeWork = TModeWork::UNKNOWNMODE;
    bool m_modeWorkKnown = false;
    bool m_recording = false;
    bool m_recordPanelVisible = false;
    bool m_recordLabelVisible = true;
    QString m_recordLine;
    QElapsedTimer m_lastBlink;
    std::array<QString, 3> m_rangeLabels;
    std::array<QString, 3> m_valueLabels;
    int m_activeChannels = 0;
    std::array<QString, 4> m_ippLabels;
    std::array<bool, 4> m_ippWaiting{{true, true, true, true}};
    bool m_ippRecordEnabled = false;
    int m_ippErrorCycle = TModeIPPData::UnknownPacket; // the cycle (packet number) whose error was shown
};
