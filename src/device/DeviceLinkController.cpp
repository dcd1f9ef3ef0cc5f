/*
 * Turns numbered requests from the windows into exchanges with the device, and turns the device's
 * notifications back into signals, panel texts and replies. request() builds a list of steps for a
 * code and runFlow() plays them one after another; each step calls its continuation when its
 * answer, pause or action is done. Answers also arrive through onNotified(), which copies the
 * state they carry into m_shared before the display is refreshed from it. The connection keeps a
 * state of its own, reached through DeviceIR(), so UpdateRecordState() carries some fields across
 * to m_shared by hand. A link starts in ButtonDeviceConnectClick() and ends either by request or
 * through onWorkerFinished(), and both ways pass through SetLinkState().
 */
#include "DeviceLinkController.h"

#include "DeviceLinkCodes.h"
#include "DevicePorts.h"
#include "Model_DeviceCommands.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace {
// The balloons' caption, translated where it is shown.
const char* const kInfoTitle = QT_TRANSLATE_NOOP("DeviceLinkController", "Информация");

// Surrounding spaces are ignored; text that is empty, not a number or too large for int gives the
// fallback. " 7 " yields 7, while "" and "7a" yield the fallback.
int toIntOr(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The clock source codes of setTimeSource: the external crystal and the internal RC oscillator.
constexpr char kClockSourceExternal = '>';
constexpr char kClockSourceInternal = '?';
// The device clock counts as the PC's within this many seconds.
constexpr int kClockToleranceSec = 10;

// The sign of the difference is dropped, so a clock that runs ahead and one that lags are treated
// alike. A state without a readable clock counts as out of tolerance.
bool clockWithin(const TDeviceIRState& s, int seconds)
{
    const std::optional<QDateTime> clock = s.deviceClock();
    return clock && std::abs(QDateTime::currentDateTime().secsTo(*clock)) <= seconds;
}

// Whether a measurement answer shows the ranges (and channel 3's shunt) of the options.
bool channelsHold(const TDeviceIRState& s, const QList<TChannelOption>& options)
{
    // A short list can never hold, and leaving here also keeps the at() calls below inside the
    // list.
    if (options.size() < TDeviceIRState::ChannelCount)
        return false;
    for (int ch = 0; ch < TDeviceIRState::ChannelCount; ++ch) {
        if (s.getModeMeasureIndex(ch) != options.at(ch).indexRange())
            return false;
    }
    // The shunt only matters in channel 3's 0.1 V range; the device reports it in amperes.
    const TChannelOption& ch3 = options.at(2);
    // The two shunt values are doubles that took different routes, so they are compared with a
    // margin: 0.0750 against 0.0754 passes, 0.0750 against 0.0770 does not. In other ranges of
    // channel 3 the shunt is ignored.
    if (ch3.indexRange() == 0 && std::fabs(s.getShuntValue() - ch3.valueShunt()) > 0.001)
        return false;
    return true;
}

// Whether the recording parameters the device reports are those sent: start, period, end, position
// and the battery flag (the names come back padded and in the device's code page).
bool recordingHolds(const TDeviceIRState& s, const TObjectOptions& o)
{
    // The report and the options number their fields differently, so the pairs below are not in
    // step: report field 1 is option time 3, field 2 is option time 2, and field 9 is option time
    // 4. Only the device's side is trimmed, so padding in an option string would make the
    // comparison fail.
    const QStringList& p = s.FRecordParams;
    if (p.size() < TDeviceIRState::RecordParamCount)
        return false;
    return p.at(0).trimmed() == o.getTimesStr(1) && p.at(1).trimmed() == o.getTimesStr(3) &&
           p.at(2).trimmed() == o.getTimesStr(2) && p.at(3).trimmed() == o.getTimesStr(5) &&
           p.at(4).trimmed() == o.getTimesStr(6) && p.at(9).trimmed() == o.getTimesStr(4);
}
} // namespace

// A null state is replaced by a private one, so the rest of the class can use m_shared without
// checking it.
DeviceLinkController::DeviceLinkController(std::shared_ptr<TDeviceIR> sharedDeviceIR, QObject* parent)
    : QObject(parent), m_shared(std::move(sharedDeviceIR)), m_deviceUSB(std::make_unique<TDeviceUSB>())
{
    if (!m_shared)
        m_shared = std::make_shared<TDeviceIR>();
    connect(m_deviceUSB.get(), &TDeviceUSB::notified, this, &DeviceLinkController::onNotified);
    connect(m_deviceUSB.get(), &TDeviceUSB::workerFinished, this, &DeviceLinkController::onWorkerFinished);
    // The blink timer has to be running before UpdateRecordState() asks for its elapsed time,
    // because an unstarted QElapsedTimer has no meaningful value.
    m_lastBlink.start();
}

DeviceLinkController::~DeviceLinkController()
{
    // Signals are cut before the connection is stopped. Otherwise the end of the worker could call
    // onWorkerFinished() on a controller that is being destroyed.
    m_deviceUSB->disconnect(this);
    m_deviceUSB->Stop(0);
}

// An installed m_detector takes precedence over the search of the system's ports. An empty result
// means that no port was found, and ButtonDeviceConnectClick() reports it as a failure.
QString DeviceLinkController::detectPort() const
{
    return m_detector ? m_detector() : DMDetectNameOfComPortByVidPid();
}

QString DeviceLinkController::statusPanel(int index) const
{
    if (index < 0 || index >= StatusPanelCount)
        return QString();
    return m_statusPanels.at(size_t(index));
}

// An index out of range is ignored without a signal. As used by onNotified(), panel 0 shows the
// battery, 1 the free memory, 2 the device time, and 3 to 5 the number, production date and
// firmware.
void DeviceLinkController::setStatusPanel(int index, const QString& text)
{
    if (index < 0 || index >= StatusPanelCount)
        return;
    m_statusPanels.at(size_t(index)) = text;
    Q_EMIT statusPanelChanged(index, text);
}

// Works as a toggle on m_connected. The link counts as connected from the moment the start is
// ordered, not from the first answer; if the port cannot be used, onWorkerFinished() takes that
// state back.
void DeviceLinkController::ButtonDeviceConnectClick()
{
    if (!m_connected) {
        const QString port = m_autoDetect ? detectPort() : m_comPort.trimmed();
        // The port in use is kept even when it was detected, so a failed detection leaves
        // m_comPort empty.
        m_comPort = port;
        if (port.isEmpty()) {
            // Nothing to open: say so instead of letting the system fail on an empty name.
            const LinkFailure failure = LinkFailure::noPort();
            m_lastFailure = failure;
            Q_EMIT linkFailed(failure);
            Q_EMIT errorMessage(failure.message());
            return;
        }
        m_lastFailure = LinkFailure();
        // The display, the link state and m_answered are all reset before Start(), so that nothing
        // the new link delivers can be wiped by the reset or counted as an answer of the previous
        // one.
        clearDisplay();
        SetLinkState(0);
        m_answered = false;
        m_deviceUSB->Start(port);
    } else {
        SetLinkState(1);
        m_deviceUSB->Stop(100);
    }
}

// Resets the display copies and announces each of them. The device state in m_shared is not
// touched here; the next answers replace it through CopyState().
void DeviceLinkController::clearDisplay()
{
    // A new link shows nothing of the previous one: its panels fill from its own answers.
    for (int i = 0; i < StatusPanelCount; ++i)
        setStatusPanel(i, QString());
    for (int ch = 0; ch < 3; ++ch) {
        m_rangeLabels.at(size_t(ch)).clear();
        m_valueLabels.at(size_t(ch)).clear();
        Q_EMIT channelLabelsChanged(ch, QString(), QString());
    }
    for (int i = 0; i < 4; ++i) {
        m_ippLabels.at(size_t(i)).clear();
        // All four IPP values count as awaited until updateIPPLabels() finds them done.
        m_ippWaiting.at(size_t(i)) = true;
    }
    setIppRecordEnabled(false);
    Q_EMIT ippStagesChanged();
    Q_EMIT ippLabelsChanged();
}

void DeviceLinkController::disconnectDevice()
{
    SetLinkState(1);
    m_deviceUSB->Stop(100);
}

// The argument is inverted: 0 means connected, since 1 - 0 is 1, and 1 means disconnected. The
// signal goes out on every call, even if the state stays the same, so receivers must cope with
// repeated values.
void DeviceLinkController::SetLinkState(int current)
{
    const bool connected = (1 - current) == 1;
    m_connected = connected;
    // The working mode is forgotten in both directions; it is known again once the device reports
    // it through kNotifyModeWork.
    m_modeWorkKnown = false;
    if (!connected) {
        m_recordPanelVisible = false;
        m_recording = false;
    }
    Q_EMIT linkStateChanged(connected);
}

// Runs when the connection's worker has ended, whether by failure or by order. An end without an
// error emits neither linkFailed nor errorMessage.
void DeviceLinkController::onWorkerFinished(const QString& /*lastError*/)
{
    // The cause comes with the link's end; lastError is its system text alone.
    const LinkFailure failure = m_deviceUSB->lastFailure();
    // Known before the link state changes, so whoever follows the state can tell why it ended.
    m_lastFailure = failure;
    if (failure.isError())
        Q_EMIT linkFailed(failure);
    SetLinkState(1);
    m_deviceUSB->Stop(100);
    Q_EMIT log(QStringLiteral("Thread completed"));
    // The message comes last, so a receiver that blocks on it, such as a modal dialog, finds the
    // link already down and stopped.
    if (failure.isError())
        Q_EMIT errorMessage(failure.message());
}

void DeviceLinkController::CopyState(const DeviceNotification& n)
{
    // The state of the answer being handled, not whatever the link has parsed since.
    if (n.state)
        m_shared->assign(*n.state);
}

// ---------------------------------------------------------------------------------------------
// Request flows

void DeviceLinkController::runFlow(int code, QList<Step> steps)
{
    // An empty list marks the successful end of a flow. m_flows was raised once in request() and
    // must drop exactly once per flow, either here or on a failed step. A flow of three steps
    // passes through this method four times, and the fourth call lowers the counter.
    if (steps.isEmpty()) {
        --m_flows;
        return;
    }
    // The step lives only until this call returns. A step that finishes later must therefore give
    // its callbacks copies of what they need, as txStep() and verifyStep() do.
    Step step = steps.takeFirst();
    // The continuation may fire long after this call, so it holds the controller through a
    // QPointer and does nothing once that is gone. It owns the remaining steps and moves them on,
    // so a step must call it exactly once: a second call would lower m_flows again, and no call at
    // all would leave the flow counted for good.
    step([self = QPointer<DeviceLinkController>(this), code, rest = std::move(steps)](bool ok) mutable {
        if (!self)
            return;
        if (!ok) {
            --self->m_flows;
            return;
        }
        self->runFlow(code, std::move(rest));
    });
}

// Builds a step for one exchange without sending anything yet. With mustSucceed a failure ends the
// flow, and onFailure, if given, takes the place of reportFailure(). Without it a failure is
// merely logged and the flow goes on, which suits a write whose result a later read will check.
DeviceLinkController::Step
DeviceLinkController::txStep(int code, TransactionRequest req, bool mustSucceed,
                             std::function<void(const TransactionResult&)> onDone,
                             std::function<void(const TransactionResult&)> onFailure)
{
    return [this, code, req = std::move(req), mustSucceed, onDone = std::move(onDone),
            onFailure = std::move(onFailure)](Next next) {
        // A skipped write does not run onDone and does not stop the flow. A verifyStep() behind it
        // still reads the device and reports whether the wanted value is there.
        if (req.packet.isEmpty() && req.expect != TransactionRequest::Expect::Answer) {
            next(true); // nothing to send (a value the packet builder refuses)
            return;
        }
        m_deviceUSB->transact(
            req, this, [this, code, mustSucceed, onDone, onFailure, next](const TransactionResult& r) {
                if (!r.ok())
                    Q_EMIT log(QStringLiteral("Request %1 failed: %2").arg(r.name, r.errorText()));
                if (r.ok() && onDone)
                    onDone(r);
                if (!r.ok() && mustSucceed) {
                    if (onFailure)
                        onFailure(r);
                    else
                        reportFailure(code, r);
                    next(false);
                    return;
                }
                next(true);
            });
    };
}

// Hands over all requests at once and continues when the last of them has finished. Its requests
// must not depend on each other's results.
DeviceLinkController::Step DeviceLinkController::txAllStep(int code, QList<TransactionRequest> requests)
{
    return [this, code, requests = std::move(requests)](Next next) {
        struct Join
        {
            // Counts the answers still due. With two requests of which the first fails, left drops
            // to 1 and the failure is reported, then the second answer brings it to 0 and
            // next(false) ends the flow.
            int left;
            bool failed = false;
        };
        auto join = std::make_shared<Join>(Join{int(requests.size())});
        // With no requests no callback would ever run, and the flow would hang, so it moves on at
        // once.
        if (join->left == 0) {
            next(true);
            return;
        }
        for (const TransactionRequest& req : requests) {
            m_deviceUSB->transact(req, this, [this, code, join, next](const TransactionResult& r) {
                // Just the first failure is logged and reported, so one user action does not
                // produce a row of messages.
                if (!r.ok() && !join->failed) {
                    join->failed = true;
                    Q_EMIT log(QStringLiteral("Request %1 failed: %2").arg(r.name, r.errorText()));
                    reportFailure(code, r);
                }
                // The step waits for every answer even after a failure; calling next earlier would
                // let the flow end or go on while callbacks are still due, and lower m_flows more
                // than once.
                if (--join->left == 0)
                    next(!join->failed);
            });
        }
    };
}

DeviceLinkController::Step DeviceLinkController::pauseStep(int ms)
{
    return [this, ms](Next next) {
        QTimer::singleShot(int(ms * m_pauseScale), this, [next] { next(true); });
    };
}

// Runs its function at once and always continues. Such a step cannot end the flow.
DeviceLinkController::Step DeviceLinkController::doStep(std::function<void()> fn)
{
    return [fn = std::move(fn)](Next next) {
        fn();
        next(true);
    };
}

// Reads the device back and tests the answer with holds. A wrong value is read again until the
// attempts are used up, while a failed exchange ends the flow at once. The verdict is announced
// either way and the flow continues, so steps placed behind a verification also run when the value
// did not hold. Zero or negative attempts still give one read.
DeviceLinkController::Step DeviceLinkController::verifyStep(int code, TransactionRequest read,
                                                            std::function<bool(const TDeviceIRState&)> holds,
                                                            int attempts)
{
    return [this, code, read = std::move(read), holds = std::move(holds), attempts](Next next) {
        // Each read's callback holds the next attempt; nothing is left behind once the last has run.
        using Attempt = std::function<void(int)>;
        auto attempt = std::make_shared<Attempt>();
        // The function refers to itself through a weak pointer, because a strong one stored inside
        // it would form a cycle and never be freed. While an attempt runs, the local pointer or
        // the previous callback keeps it alive, so the lock succeeds and passes ownership to the
        // next callback.
        std::weak_ptr<Attempt> weak = attempt;
        *attempt = [this, code, read, holds, next, weak](int left) {
            m_deviceUSB->transact(
                read, this, [this, code, holds, next, left, self = weak.lock()](const TransactionResult& r) {
                    if (!r.ok()) {
                        Q_EMIT log(QStringLiteral("Request %1 failed: %2").arg(r.name, r.errorText()));
                        reportFailure(code, r);
                        next(false);
                        return;
                    }
                    const bool ok = r.answer.state && holds(*r.answer.state);
                    // With four attempts left runs 4, 3, 2, 1; a mismatch at 1 is final and falls
                    // through to the verdict. An answer without a state counts as a mismatch. The
                    // next read follows without a pause, so a device that needs time must get a
                    // pauseStep() before the verification.
                    if (!ok && left > 1) {
                        (*self)(left - 1);
                        return;
                    }
                    Q_EMIT log(
                        QStringLiteral("Request %1 verified: %2").arg(code).arg(ok ? "held" : "not held"));
                    Q_EMIT requestVerified(code, ok, verifyText(code, ok));
                    next(true);
                });
        };
        (*attempt)(std::max(1, attempts));
    };
}

// Calls done once per exchange, whether it succeeded or not. Either device is set and error is
// empty, or device is empty and error tells why.
void DeviceLinkController::readClock(
    std::function<void(std::optional<QDateTime> device, const QDateTime& pc, const QString& error)> done)
{
    TDeviceCommands cmd;
    m_deviceUSB->transact(
        TransactionRequest::read(QStringLiteral("getCurrentTime"), cmd.getCurrentTime(), '<'), this,
        [done = std::move(done)](const TransactionResult& r) {
            // The PC time is taken when the answer is handled, so the travel time is part of the
            // difference: an answer handled 300 ms after the device read its clock makes that
            // clock look 300 ms slow.
            const QDateTime pc = QDateTime::currentDateTime();
            const std::optional<QDateTime> clock =
                r.ok() && r.answer.state ? r.answer.state->deviceClock() : std::nullopt;
            QString error;
            if (!clock)
                error = r.ok() ? QStringLiteral("the clock parts form no date") : r.errorText();
            done(clock, pc, error);
        });
}

// A positive offset means the device is ahead of the PC; a clock 5 s behind gives -5000. When
// known is false the offset is 0 and has no meaning.
void DeviceLinkController::checkClock(std::function<void(bool known, qint64 offsetMs)> done)
{
    readClock([done = std::move(done)](std::optional<QDateTime> device, const QDateTime& pc, const QString&) {
        if (!device) {
            done(false, 0);
            return;
        }
        done(true, pc.msecsTo(*device));
    });
}

QString DeviceLinkController::clockOffsetText(const QDateTime& device, const QDateTime& pc)
{
    const qint64 ms = pc.msecsTo(device);
    // The sign is split off because the whole seconds cannot carry it: -50 ms divided by 1000 is
    // 0, which would lose the minus. With the magnitude and a three-digit remainder, -50 gives
    // "-0.050" and 1234 gives "+1.234".
    const qint64 magnitude = ms < 0 ? -ms : ms;
    return QStringLiteral("Device clock offset: %1%2.%3 s (device %4, PC %5)")
        .arg(QChar(ms < 0 ? u'-' : u'+'))
        .arg(magnitude / 1000)
        .arg(magnitude % 1000, 3, 10, QLatin1Char('0'))
        .arg(device.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             pc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

void DeviceLinkController::logClockOffset()
{
    readClock([this](std::optional<QDateTime> device, const QDateTime& pc, const QString& error) {
        Q_EMIT log(device ? clockOffsetText(*device, pc)
                          : QStringLiteral("Device clock offset: not known (%1)").arg(error));
    });
}

// Holds a text for each code that request() verifies. A new verified request needs its own case
// here, or requestVerified goes out with an empty text.
QString DeviceLinkController::verifyText(int code, bool ok)
{
    switch (code) {
    case kLinkSetChargeUSB:
        return ok ? tr("Настройка зарядки прибора от USB сохранена успешно!")
                  : tr("Не удалось изменить настройку зарядки прибора от USB!");
    case kLinkSetChannels:
        return ok ? tr("Диапазоны каналов установлены успешно!")
                  : tr("Не удалось установить диапазоны каналов!");
    case kLinkStartRecording:
        return ok ? tr("Запись запущена успешно!") : tr("Не удалось запустить запись!");
    case kLinkStopRecording:
        return ok ? tr("Запись остановлена успешно!") : tr("Не удалось остановить запись!");
    case kLinkTimeSync:
        return ok ? tr("Синхронизация времени выполнена успешно!")
                  : tr("Произошла ошибка при выполнении синхронизации, попробуйте еще раз!");
    case kLinkMemoryClear:
        return ok ? tr("Память прибора очищена успешно!") : tr("Не удалось очистить память!");
    case kLinkTimeOutWrite:
        return ok ? tr("Таймаут отключения установлен успешно!")
                  : tr("Не удалось установить таймаут отключения!");
    case kLinkTimeRangeWrite:
        return ok ? tr("Период регистрации при старте с кнопки установлен успешно!")
                  : tr("Не удалось установить период регистрации при старте с кнопки!");
    case kLinkTimeSourceWrite:
        return ok ? tr("Значение для источника тактирования часов установлено успешно!")
                  : tr("Не удалось установить значение для источника тактирования часов!");
    case kLinkSetModeWork:
        return ok ? tr("Режим работы переключен успешно!") : tr("Не удалось переключить режим работы!");
    case kLinkResistanceWrite:
        return ok ? tr("Сопротивление реле ИПП установлен успешно!")
                  : tr("Не удалось установить сопротивления реле ИПП!");
    case kLinkStartIPPRecording:
        return ok ? tr("Измерения ИПП записаны успешно!") : tr("Не удалось записать измерения ИПП!");
    case kLinkTempDotsWrite:
        return ok ? tr("Временные точки установлены успешно!") : tr("Не удалось установить временные точки!");
    case kLinkButtonRecStateWrite:
    case kLinkButtonRecSecWrite:
        return ok ? tr("Длительность записи с кнопки установлена успешно!")
                  : tr("Не удалось установить длительность записи с кнопки!");
    default:
        return QString();
    }
}

// Does not end the flow; the caller does that by passing false to its continuation. Without the
// exception for a lost link, each request pending at that moment would add its own message to the
// one from onWorkerFinished().
void DeviceLinkController::reportFailure(int code, const TransactionResult& result)
{
    // A lost link is reported once, by the link's end.
    if (result.error == TransactionError::LinkLost)
        return;
    Q_EMIT requestFailed(code, result.errorText());
}

// A case either fills flow and breaks, so that the flow is counted and started at the end, or does
// its work directly and returns. Values used by later steps are captured by copy, because the
// steps outlive this call.
void DeviceLinkController::request(int code, const QVariant& lParam)
{
    TDeviceUSB& usb = *m_deviceUSB;
    // Handled before the link check, since it must also work while there is no link.
    if (code == kLinkReconnect) {
        ButtonDeviceConnectClick();
        return;
    }
    // Without a link the request is dropped silently: neither reply nor requestFailed follows, so
    // a caller must not wait for one.
    if (!usb.ComsState())
        return;

    // The packets are built while the flow is put together, not when their step runs. Anything
    // that depends on an earlier answer has to be worked out inside a step.
    TDeviceCommands cmd;
    using TS = TransactionRequest;
    QList<Step> flow;
    switch (code) {
    case kLinkAKBState:
        flow << txStep(code, TS::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'), true,
                       [this](const TransactionResult&) { Q_EMIT reply(kLinkAKBState, 0); });
        break;
    case kLinkVersion: {
        // The parameter is handed back unchanged in the reply, so the requester can tell what its
        // request was for. A missing one becomes 0.
        const QVariant target = lParam.isValid() ? lParam : QVariant(0);
        flow << txStep(code, TS::read(QStringLiteral("getVersion"), cmd.getVersion(), '0'), true,
                       [this, target](const TransactionResult&) { Q_EMIT reply(kLinkVersion, target); });
        break;
    }
    case kLinkMemoryState:
        flow << txStep(code, TS::read(QStringLiteral("getMemoryState"), cmd.getMemoryState(), 'D'), true,
                       [this](const TransactionResult&) { Q_EMIT reply(kLinkMemoryState, 0); });
        break;
    case kLinkSetChargeUSB: {
        // Any value other than 1 forbids charging. The closing reply is sent whether or not the
        // setting held, but not if an exchange failed, because that ends the flow first.
        const bool allowed = lParam.toInt() == 1;
        const TUSBPower wanted = allowed ? TUSBPower::USB_E : TUSBPower::USB_D;
        flow << txStep(code,
                       TS::send(QStringLiteral("setChargeAKBFromUSB"), cmd.setChargeAKBFromUSB(allowed)))
             << pauseStep(2000)
             << verifyStep(code, TS::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'),
                           [wanted](const TDeviceIRState& s) { return s.FUSBPower == wanted; })
             << doStep([this] { Q_EMIT reply(kLinkSetChargeUSB, 0); });
        break;
    }
    case kLinkFileListRelease:
        if (m_connected) {
            // An empty port in the reply stands for automatic detection. releasingPort is emitted
            // while the link is still up, and the reply follows after the connection has been told
            // to stop, so the receiver can take over the port.
            const QString port = m_autoDetect ? QString() : m_comPort;
            Q_EMIT releasingPort(code);
            disconnectDevice();
            Q_EMIT reply(kLinkFileListRelease, port);
        }
        return;
    case kLinkButtonRecRead:
        // The two values come from separate answers, and the reply waits until both are in.
        flow << txAllStep(code, {TS::read(QStringLiteral("getDurationRecByButtonState"),
                                          cmd.getDurationRecByButtonState(), 'p'),
                                 TS::read(QStringLiteral("getDurationRecByButton"),
                                          cmd.getDurationRecByButton(), 'q')})
             << doStep([this] { Q_EMIT reply(kLinkButtonRecRead, 0); });
        break;
    case kLinkProductionRelease:
        if (m_connected) {
            // The order is the same as for the file list, but the reply has a number of its own,
            // kReplyPortReleased, and not that of the request.
            Q_EMIT releasingPort(code);
            disconnectDevice();
            Q_EMIT reply(kReplyPortReleased, 0);
        }
        return;
    case kLinkSetChannels: {
        // A parameter of another type yields an empty list, which channelsHold() rejects, so the
        // verdict is then negative.
        const QList<TChannelOption> list = lParam.value<QList<TChannelOption>>();
        usb.CopyListChannelOption(&list);
        // The device does not acknowledge the change: the next measurement answers tell whether it
        // took it (one may already be on its way, so a few are read).
        flow << txStep(code,
                       TS::send(QStringLiteral("setChangeChannelParam"), cmd.setChangeChannelParam(list)))
             << verifyStep(
                    code, TS::read(QStringLiteral("getMeasuringVolt"), cmd.getMeasuringVolt(), '7'),
                    [list](const TDeviceIRState& s) { return channelsHold(s, list); }, 4);
        break;
    }
    case kLinkStartRecording: {
        // The closing measurement read may fail without ending in an error, because by then the
        // verdict on the recording has been given.
        const TObjectOptions options = lParam.value<TObjectOptions>();
        usb.CopyObjectOptions(&options);
        // The recording's parameters as the device reports them, then the recording state for the strip.
        flow << txStep(code,
                       TS::send(QStringLiteral("StartStopRecording"), cmd.StartStopRecording(true, options)))
             << verifyStep(code, TS::read(QStringLiteral("getRecordingInfo"), cmd.getRecordingInfo(), 'E'),
                           [options](const TDeviceIRState& s) { return recordingHolds(s, options); })
             << txStep(code, TS::read(QStringLiteral("getMeasuringVolt"), cmd.getMeasuringVolt(), '7'),
                       false);
        break;
    }
    case kLinkStopRecording:
        // A measurement answer may still show the recording that is being stopped, so up to four
        // are read before the stop counts as failed.
        flow << txStep(code, TS::send(QStringLiteral("StartStopRecording"), cmd.StartStopRecording(false)))
             << verifyStep(
                    code, TS::read(QStringLiteral("getMeasuringVolt"), cmd.getMeasuringVolt(), '7'),
                    [](const TDeviceIRState& s) { return !s.getLogState(); }, 4);
        break;
    case kLinkTimeSync:
        Q_EMIT balloon(tr(kInfoTitle), tr("Выполняется синхронизация..."), false, 3000);
        // The acknowledgement alone does not settle it: the clock is read back and must lie within
        // kClockToleranceSec of the PC's time at that moment.
        flow << txStep(code, TS::write(QStringLiteral("setCurrentTime"), cmd.setCurrentTime()))
             << verifyStep(code, TS::read(QStringLiteral("getCurrentTime"), cmd.getCurrentTime(), '<'),
                           [](const TDeviceIRState& s) { return clockWithin(s, kClockToleranceSec); });
        break;
    case kLinkTimeSyncBeforeRecord: {
        Q_EMIT balloon(tr(kInfoTitle), tr("Выполняется синхронизация..."), false, 3000);
        // The clock is compared once the device has taken the time and told its clock again; a
        // device that does not answer counts as out of sync (the window says so).
        const auto outOfSync = [this](const TransactionResult&) {
            Q_EMIT reply(kReplyTimeEqual, 0);
        };
        // Either exchange can fail, and both then reply kReplyTimeEqual with 0 in place of a
        // requestFailed. The flow stops there, so the notification step is not reached and the
        // window does not get a second verdict.
        flow << txStep(code, TS::write(QStringLiteral("setCurrentTime"), cmd.setCurrentTime()), true, {},
                       outOfSync)
             << txStep(code, TS::read(QStringLiteral("getCurrentTime"), cmd.getCurrentTime(), '<'), true, {},
                       outOfSync);
        // The verdict is not formed here: onNotified() compares the clocks when kNotifyTimeSync
        // comes in and sends kReplyTimeEqual.
        flow << doStep([this] { m_deviceUSB->ExportTaskSendCommand(QString(), kNotifyTimeSync); });
        break;
    }
    case kLinkReadRecordOptions:
        Q_EMIT balloon(tr(kInfoTitle), tr("Выполняется чтение параметров..."), false, 3000);
        // The flow sends no reply of its own; kReplyRecordOptions comes from onNotified() when the
        // 'E' answer is handled.
        flow << txStep(code, TS::read(QStringLiteral("getRecordingInfo"), cmd.getRecordingInfo(), 'E'));
        break;
    case kLinkMemoryClear:
        Q_EMIT balloon(tr(kInfoTitle), tr("Выполняется очистка памяти..."), false, 3000);
        // The device gets a second to clear its memory before the check, which passes when no
        // memory is reported as allocated.
        flow << txStep(code, TS::send(QStringLiteral("getMemoryClear"), cmd.getMemoryClear()))
             << pauseStep(1000)
             << verifyStep(code, TS::read(QStringLiteral("getMemoryState"), cmd.getMemoryState(), 'D'),
                           [](const TDeviceIRState& s) { return s.getMemoryAlloc() == 0; });
        break;
    case kLinkWriteNumber: {
        Q_EMIT balloon(tr(kInfoTitle), tr("Выполняется запись номера и даты производства..."), false, 3000);
        QStringList f = lParam.toString().split(QLatin1Char(';'));
        // Missing fields are filled up so that at() below stays within the list. "12;5;24;1" gives
        // number 12, month 5, year 24 and a rename, with the other three flags off.
        while (f.size() < 7)
            f.append(QString());
        const int number = toIntOr(f.at(0), 0);
        const int month = toIntOr(f.at(1), 0);
        const int year = toIntOr(f.at(2), 0);
        const bool rename = toIntOr(f.at(3), 0) == 1;
        const bool charge = toIntOr(f.at(4), 0) == 1;
        const bool clear = toIntOr(f.at(5), 0) == 1;
        const bool syncTime = toIntOr(f.at(6), 0) == 1;
        flow << txStep(code, TS::write(QStringLiteral("setSN"), cmd.setSN(number, month, year)));
        if (syncTime)
            flow << txStep(code, TS::write(QStringLiteral("setCurrentTime"), cmd.setCurrentTime()));
        // The charging setting is written every time, so a missing or zero flag switches charging
        // off instead of leaving it as it was. Clearing and renaming are added only when asked
        // for.
        flow << txAllStep(code,
                          {TS::read(QStringLiteral("getVersion"), cmd.getVersion(), '0'),
                           TS::send(QStringLiteral("setChargeAKBFromUSB"), cmd.setChargeAKBFromUSB(charge))})
             << pauseStep(1000)
             << txStep(code, TS::read(QStringLiteral("getAKBState"), cmd.getAKBState(), '9'));
        if (clear)
            flow << txStep(code, TS::send(QStringLiteral("getMemoryClear"), cmd.getMemoryClear()))
                 << pauseStep(1000)
                 << txStep(code, TS::read(QStringLiteral("getMemoryState"), cmd.getMemoryState(), 'D'));
        if (rename)
            flow << txStep(code, TS::send(QStringLiteral("getBluetoothRename"), cmd.getBluetoothRename()));
        break;
    }
    case kLinkTimeOutRead:
        flow << txStep(code, TS::read(QStringLiteral("getTimeOutOFF"), cmd.getTimeOutOFF(), '='));
        // This reply goes out before the flow has even started and carries no value. The value is
        // ready with kReplyTimeOutRead, sent when the answer is handled. The reads of the time
        // range, time source and resistance follow the same pattern.
        Q_EMIT reply(kLinkTimeOutRead, 0);
        break;
    case kLinkTimeOutWrite: {
        // The read-back's reply (1045) lets the window compare; a refused write shows there too.
        const int seconds = lParam.toInt();
        // The write need not succeed, because the read behind it tells what the device holds in
        // either case.
        flow << txStep(code, TS::write(QStringLiteral("setTimeOutOFF"), cmd.setTimeOutOFF(seconds)), false)
             << verifyStep(code, TS::read(QStringLiteral("getTimeOutOFF"), cmd.getTimeOutOFF(), '='),
                           [seconds](const TDeviceIRState& s) { return s.FTimeOutOFF == seconds; });
        break;
    }
    case kLinkTimeRangeRead:
        flow << txStep(code, TS::read(QStringLiteral("getTimeRangeReg"), cmd.getTimeRangeReg(), '>'));
        Q_EMIT reply(kLinkTimeRangeRead, 0);
        break;
    case kLinkTimeRangeWrite: {
        const int ms = lParam.toInt();
        flow << txStep(code, TS::write(QStringLiteral("setTimeRangeReg"), cmd.setTimeRangeReg(ms)), false)
             << verifyStep(code, TS::read(QStringLiteral("getTimeRangeReg"), cmd.getTimeRangeReg(), '>'),
                           [ms](const TDeviceIRState& s) { return s.FTimeRangeReg == ms; });
        break;
    }
    case kLinkTimeSourceRead:
        flow << txStep(code, TS::read(QStringLiteral("getTimeSource"), cmd.getTimeSource(), 'C'));
        Q_EMIT reply(kLinkTimeSourceRead, 0);
        break;
    case kLinkTimeSourceWrite: {
        QStringList f = lParam.toString().split(QLatin1Char(';'));
        while (f.size() < 2)
            f.append(QString());
        const int value = toIntOr(f.at(0), 0);
        // A missing code becomes 1, which names no source. The codes that can be verified are 62
        // for '>' and 63 for '?': "5;62" expects FRTC_LSE to be 5, "5;63" expects it of FRTC_LSI,
        // and a code of 300 is replaced by 1.
        const int sourceCode = toIntOr(f.at(1), 1);
        // A code outside the byte range can never be a clock source; it builds nothing.
        const char sc = sourceCode >= 0 && sourceCode < 256 ? char(sourceCode) : char(1);
        flow << txStep(code, TS::write(QStringLiteral("setTimeSource"), cmd.setTimeSource(value, sc)), false);
        const TS read = TS::read(QStringLiteral("getTimeSource"), cmd.getTimeSource(), 'C');
        // Only a named source has a value to compare; an unknown one is read and left to the window.
        if (sc == kClockSourceExternal || sc == kClockSourceInternal)
            flow << verifyStep(code, read, [value, sc](const TDeviceIRState& s) {
                return (sc == kClockSourceExternal ? s.FRTC_LSE : s.FRTC_LSI) == value;
            });
        else
            flow << txStep(code, read);
        break;
    }
    case kLinkSetModeWork: {
        const int mode = lParam.toInt();
        const QString text = mode == 1 ? tr("Выполняется переключение в режим «Регистратор»...")
                             : mode == 4 ? tr("Выполняется переключение в режим «ИПП»...")
                                         : QString();
        Q_EMIT balloon(tr(kInfoTitle), text, false, 3000);
        // Only these two modes have a counterpart in TModeWork to verify against, so any other
        // number starts no flow.
        if (mode != 1 && mode != 4)
            return;
        const TModeWork wanted = mode == 1 ? TModeWork::REGISTRATOR : TModeWork::IPP;
        flow << txStep(code, TS::write(QStringLiteral("setModeWork"), cmd.setModeWork(mode)), false)
             << verifyStep(code, TS::read(QStringLiteral("getModeWork"), cmd.getModeWork(), 'K'),
                           [wanted](const TDeviceIRState& s) { return s.FModeWork == wanted; });
        // This step follows the verification, so it runs whatever the verdict was, but not if the
        // read itself failed.
        if (mode == 4)
            flow << doStep([this] { m_deviceUSB->ComsStartMeasureIPP(); });
        break;
    }
    case kLinkResistanceRead:
        flow << txStep(code, TS::read(QStringLiteral("getResistanceIPP"), cmd.getResistanceIPP(), 'L'));
        Q_EMIT reply(kLinkResistanceRead, 0);
        break;
    case kLinkResistanceWrite: {
        const int ohms = lParam.toInt();
        flow << txStep(code, TS::write(QStringLiteral("setResistanceIPP"), cmd.setResistanceIPP(ohms)), false)
             << verifyStep(code, TS::read(QStringLiteral("getResistanceIPP"), cmd.getResistanceIPP(), 'L'),
                           [ohms](const TDeviceIRState& s) { return s.FResistanceIPP == ohms; });
        break;
    }
    case kLinkCancelIPP:
        // Handled without a flow: the connection is told to cancel, then the shared copy of the
        // IPP values is emptied. Recording is disabled first, so the cycle being dropped can no
        // longer be chosen.
        setIppRecordEnabled(false);
        Q_EMIT balloon(tr("Выполняется отмена измерений..."), QString(), false, 3000);
        usb.ComsCancelMeasureIPP();
        m_shared->clearAllIPP();
        return;
    case kLinkStartIPP:
        setIppRecordEnabled(false);
        // Forgets the cycle whose error was last shown. Otherwise an error in the new measurement
        // would stay hidden if its cycle had the same number.
        m_ippErrorCycle = TModeIPPData::UnknownPacket;
        Q_EMIT balloon(tr("Выполняется запуск измерений..."), QString(), false, 3000);
        usb.ComsStartMeasureIPP();
        return;
    case kLinkStartIPPRecording: {
        // The state is set before the button is disabled and the write is sent. While it reads
        // Recording, updateIPPLabels() leaves the button alone, so IPP answers arriving in between
        // cannot enable it again.
        usb.DeviceIR()->setIPPModeState(IPPModeState_Recording);
        setIppRecordEnabled(false);
        const TObjectOptions options = lParam.value<TObjectOptions>();
        usb.CopyObjectOptions(&options);
        // The device acknowledges once it has stored the cycle. Whatever the outcome, the cycle is
        // finished again and can be recorded anew: a refusal or a silent device loses nothing.
        const auto finish = [this] {
            // The state goes to Done only if it is still Recording, so a state set by something
            // else in the meantime is not overwritten.
            if (m_deviceUSB->DeviceIR()->getIPPModeState() == IPPModeState_Recording)
                m_deviceUSB->DeviceIR()->setIPPModeState(IPPModeState_Done);
            setIppRecordEnabled(true);
        };
        TS write = TS::write(QStringLiteral("setMeasuringIPP"), cmd.setMeasuringIPP(options));
        // Storing a cycle has its own time limit, taken from the connection's intervals instead of
        // the one the request came with.
        write.timeoutMs = usb.intervals().ippRecordTimeoutMs;
        flow << txStep(
            code, write, true,
            [this, code, finish](const TransactionResult&) {
                finish();
                Q_EMIT requestVerified(code, true, verifyText(code, true));
            },
            [this, code, finish](const TransactionResult& r) {
                finish();
                // A refusal is a definite answer and is shown as a negative verdict. Other
                // failures leave the outcome unknown and go through reportFailure(), which stays
                // silent for a lost link.
                if (r.error == TransactionError::Refused)
                    Q_EMIT requestVerified(code, false, verifyText(code, false));
                else
                    reportFailure(code, r);
            });
        break;
    }
    case kLinkTempDotsRead:
        flow << txStep(code, TS::read(QStringLiteral("getTempDots"), cmd.getTempDots(), 'M'));
        break;
    case kLinkTempDotsWrite: {
        // The points given with the request (six, milliseconds), else those the shared state holds.
        QList<int> dots = lParam.canConvert<QList<int>>() ? lParam.value<QList<int>>() : QList<int>();
        // An empty list, or a parameter that is no list, means the points in m_shared are to be
        // written. Points given with the request are stored there first, so the shared state shows
        // what was asked for even before the device confirms it.
        if (dots.isEmpty())
            dots = m_shared->snapshot().FTempDots;
        else
            m_shared->update([&dots](TDeviceIRState& s) { s.FTempDots = dots; });
        // The comparison needs lists of equal length, so the expected points are cut or filled
        // with zeros to TempDotCount: with six points, {100, 200} becomes {100, 200, 0, 0, 0, 0}.
        // The packet itself is built from the list as given.
        QList<int> expected = dots.mid(0, TDeviceIRState::TempDotCount);
        while (expected.size() < TDeviceIRState::TempDotCount)
            expected.append(0);
        flow << txStep(code, TS::write(QStringLiteral("setIPPTempDots"), cmd.setIPPTempDots(dots)), false)
             << verifyStep(code, TS::read(QStringLiteral("getTempDots"), cmd.getTempDots(), 'M'),
                           [expected](const TDeviceIRState& s) { return s.FTempDots == expected; });
        break;
    }
    case kLinkModeUI:
        usb.ComsSetModeWork_U_I(lParam.toInt());
        return;
    case kLinkButtonRecStateWrite: {
        const bool on = lParam.toInt() == 1;
        flow << txStep(code,
                       TS::write(QStringLiteral("setDurationRecByButtonState"),
                                 cmd.setDurationRecByButtonState(on)),
                       false)
             << verifyStep(code,
                           TS::read(QStringLiteral("getDurationRecByButtonState"),
                                    cmd.getDurationRecByButtonState(), 'p'),
                           [on](const TDeviceIRState& s) { return s.FButtonRecDurationState == on; });
        break;
    }
    case kLinkButtonRecSecWrite: {
        const qint64 seconds = lParam.toLongLong();
        flow << txStep(
                    code,
                    TS::write(QStringLiteral("setDurationRecByButton"), cmd.setDurationRecByButton(seconds)),
                    false)
             << verifyStep(
                    code,
                    TS::read(QStringLiteral("getDurationRecByButton"), cmd.getDurationRecByButton(), 'q'),
                    [seconds](const TDeviceIRState& s) { return s.FButtonRecDurationSec == seconds; });
        break;
    }
    default:
        return;
    }
    // Counted before the start, because steps that finish at once can run a flow to its end, and
    // lower the counter, inside runFlow().
    ++m_flows;
    runFlow(code, std::move(flow));
}

// In each case that copies a state, CopyState() has to come before the getters of shared, which
// would otherwise show the previous answer. Replies go out after it for the same reason: their
// receivers read the values from the shared state.
void DeviceLinkController::onNotified(const DeviceNotification& n)
{
    TDeviceIR& shared = *m_shared;
    // The first real answer proves that a device is there, not merely an open port. The flag is
    // set before the signal and before the clock is read, so the answer to that read does not
    // trigger this again. ButtonDeviceConnectClick() clears it for the next link.
    if (n.answerCode != 0 && !m_answered) {
        m_answered = true;
        Q_EMIT linkAnswered();
        if (m_logClockOffset)
            logClockOffset();
    }
    switch (n.id) {
    case kNotifyLog:
        Q_EMIT log(n.text);
        break;
    case kNotifyCrcError:
        Q_EMIT balloon(tr("Ошибка"), n.text, true, 5000);
        Q_EMIT fileListIdle();
        break;
    case kNotifyDeviceInfo:
        CopyState(n);
        setStatusPanel(3, shared.GetNumberDevice(false));
        setStatusPanel(4, shared.GetMonthYearDevice(false));
        setStatusPanel(5, shared.GetFirmwareDevice(false));
        break;
    case kNotifyAKBState:
        CopyState(n);
        setStatusPanel(0, shared.GetPercentAKB(QString()));
        break;
    case kNotifyMemoryState:
        CopyState(n);
        setStatusPanel(1, QStringLiteral("%1%").arg(shared.getMemoryFree()));
        break;
    case kNotifyMeasuring: {
        CopyState(n);
        setStatusPanel(2, tr("Время на приборе: %1").arg(shared.getDateTimeOnDevice()));
        // Must follow CopyState(), which overwrites fields of m_shared that UpdateRecordState()
        // then corrects from the connection's own state.
        UpdateRecordState(shared.getLogState());
        updateChannelLabels();
        break;
    }
    case kNotifyTimeSync:
        // This notification brings no state to copy: the comparison works on the clock that an
        // earlier 'E' or '<' style answer left in m_shared, here the getCurrentTime read of the
        // same flow.
        shared.ParseCurrentTime(10);
        Q_EMIT reply(kReplyTimeEqual, shared.snapshot().FisTimeEqual ? 1 : 0);
        break;
    case kNotifyRecordParams:
        CopyState(n);
        Q_EMIT reply(kReplyRecordOptions, 0);
        break;
    case kNotifyTimeOutOFF:
        CopyState(n);
        Q_EMIT reply(kReplyTimeOutRead, 0);
        break;
    case kNotifyTimeRangeReg:
        CopyState(n);
        Q_EMIT reply(kReplyTimeRangeRead, 0);
        break;
    case kNotifyTimeSource:
        CopyState(n);
        Q_EMIT reply(kReplyTimeSourceRead, 0);
        break;
    case kNotifyModeWork:
        CopyState(n);
        m_modeWork = shared.snapshot().FModeWork;
        m_modeWorkKnown = true;
        Q_EMIT modeWorkChanged(m_modeWork);
        break;
    case kNotifyCurrentTime:
        CopyState(n);
        setStatusPanel(2, tr("Время на приборе: %1").arg(shared.getDateTimeOnDevice()));
        // Here the buttons are only ever enabled, never disabled; UpdateRecordState() is what
        // switches them off. The developer page is needed in each mode, and in addition the
        // recorder must not be recording and IPP needs a link.
        if (!shared.checkOldFirmwareDevice()) {
            bool enable = m_developerPage;
            if (m_modeWork == TModeWork::REGISTRATOR)
                enable = enable && !m_recording;
            if (m_modeWork == TModeWork::IPP)
                enable = enable && m_connected;
            if (enable)
                Q_EMIT productionButtonsEnabled(true);
        }
        break;
    case kNotifyAnswerCommand:
        if (n.ack.command == 'C') {
            setIppRecordEnabled(true);
            m_deviceUSB->DeviceIR()->setIPPModeState(IPPModeState_Done);
            CopyState(n);
        }
        break;
    case kNotifyResistanceIPP:
        CopyState(n);
        Q_EMIT reply(kReplyResistanceRead, 0);
        break;
    case kNotifyIPP_P:
    case kNotifyIPP_Q:
    case kNotifyIPP_R:
    case kNotifyIPP_T:
        CopyState(n);
        setStatusPanel(2, tr("Время на приборе: %1").arg(shared.getDateTimeOnDevice()));
        // The values that came with the notification are preferred, because the connection's live
        // data may already belong to a later answer.
        updateIPPLabels(n.ipp ? *n.ipp : m_deviceUSB->DeviceIR()->getModeIPP()->snapshot());
        break;
    case kNotifyIPP_S: {
        CopyState(n);
        // The series may come in several answers: a cycle's error is shown once, not once per answer.
        const QString error = n.ipp ? n.ipp->valuePPError.trimmed() : QString();
        const int cycle = n.ipp ? n.ipp->numberReceivedPacket : TModeIPPData::UnknownPacket;
        // Without IPP data the error is empty, so n.ipp is not dereferenced inside this branch
        // when it is null.
        if (!error.isEmpty() && cycle != m_ippErrorCycle) {
            m_ippErrorCycle = cycle;
            Q_EMIT ippError(n.ipp->valuePPError);
        }
        break;
    }
    case kNotifyIPP_U:
        CopyState(n);
        // The approximation is requested once the time-point values are in; its result arrives as
        // kNotifyApproximation.
        m_deviceUSB->ComsGetApproximationData();
        break;
    case kNotifyApproximation:
        CopyState(n);
        break;
    case kNotifyTempDots:
        CopyState(n);
        Q_EMIT reply(kReplyTempDotsRead, 0);
        break;
    case kNotifyMeasuringUI:
        CopyState(n);
        // This slot is also written by updateIPPLabels(), so it shows whichever of the two came
        // last.
        m_ippLabels[2] = n.uiData;
        Q_EMIT ippLabelsChanged();
        break;
    case kNotifyButtonRecState:
    // No reply is sent from here, because the kLinkButtonRecRead flow sends one itself when both
    // values are in.
    case kNotifyButtonRecSec:
        CopyState(n);
        break;
    default:
        break;
    }
}

// Called for every measurement answer, so it has to tell a change from a repetition. It does so by
// comparing the new flag with m_recordPanelVisible, which still holds the previous one until it is
// assigned further down.
void DeviceLinkController::UpdateRecordState(bool recording)
{
    TDeviceIR& link = *m_deviceUSB->DeviceIR();
    if (!recording) {
        // Dropping the start time makes the next recording ask for its parameters again. While a
        // recording runs without a known start, each measurement answer repeats that request until
        // a valid time is there.
        link.update([](TDeviceIRState& s) { s.FTimeDurationRecord = QDateTime(); });
    } else if (!link.read([](const TDeviceIRState& s) { return s.FTimeDurationRecord.isValid(); })) {
        // The start of a running recording becomes known from its parameters.
        m_deviceUSB->ComsGetRecordingInfo();
    }
    if (m_recordPanelVisible && !recording)
        m_deviceUSB->ComsGetMemoryState(); // a recording has just ended
    if (recording) {
        // Memory figures read before the recording no longer apply while it fills the memory, so
        // they are dropped and the panel is emptied. The memory request made when a recording ends
        // brings fresh ones.
        link.update([](TDeviceIRState& s) {
            s.FMemoryFull.clear();
            s.FMemoryFree.clear();
        });
    }
    if (recording)
        setStatusPanel(1, QString());
    Q_EMIT productionButtonsEnabled(!recording && m_developerPage);

    m_recording = recording;
    m_recordPanelVisible = recording;
    // The changes above were made in the connection's state, while the windows read m_shared. The
    // three fields are carried over before getLogStateRecord() is called, since it builds the line
    // from the shared state.
    const TDeviceIRState own = link.snapshot();
    m_shared->update([&own](TDeviceIRState& s) {
        s.FTimeDurationRecord = own.FTimeDurationRecord;
        s.FMemoryFull = own.FMemoryFull;
        s.FMemoryFree = own.FMemoryFree;
    });
    m_recordLine = m_shared->getLogStateRecord();
    // The label blinks at the pace of the answers, but not faster than every 250 ms: with an
    // answer every 100 ms it changes on each third one, at 300 ms. Once the recording ends it
    // stays visible.
    if (recording && m_lastBlink.elapsed() >= 250) {
        m_recordLabelVisible = !m_recordLabelVisible;
        m_lastBlink.restart();
    } else if (!recording) {
        m_recordLabelVisible = true;
    }
    Q_EMIT recordStateChanged(recording, m_recordLine, m_recordLabelVisible);
}

// Builds the texts from m_shared, so the answer must have been copied there first. A channel in
// mode "0" is not counted as active: modes "0", "3", "1" give two active channels.
void DeviceLinkController::updateChannelLabels()
{
    const TDeviceIR& shared = *m_shared;
    const double shunt = shared.getShuntValue();
    const QStringList modes = shared.snapshot().FModeMeasure;
    int active = 0;
    for (int ch = 0; ch < 3; ++ch) {
        m_rangeLabels.at(size_t(ch)) = shared.getModeMeasureStrFormat(ch, shunt);
        m_valueLabels.at(size_t(ch)) = shared.getValueMeasureStrFormat(ch, shunt);
        if (modes.value(ch) != QStringLiteral("0"))
            ++active;
        Q_EMIT channelLabelsChanged(ch, m_rangeLabels.at(size_t(ch)), m_valueLabels.at(size_t(ch)));
    }
    m_activeChannels = active;
}

void DeviceLinkController::setIppRecordEnabled(bool enabled)
{
    // updateIPPLabels() calls this for each IPP answer; without the check receivers would get a
    // signal every time, even with nothing changed.
    if (m_ippRecordEnabled == enabled)
        return;
    m_ippRecordEnabled = enabled;
    Q_EMIT ippRecordEnabledChanged(enabled);
}

void DeviceLinkController::updateIPPLabels(const TModeIPPData& ipp)
{
    for (int i = 0; i < 4; ++i) {
        // The order of ippValueCells() decides which label slot a value lands in, and the table
        // needs at least four entries. The cell's code is used both to fetch the text and to ask
        // whether the value is final.
        const TIPPValueCell& cell = ippValueCells().at(i);
        const int code = cell.code;
        m_ippLabels.at(size_t(i)) = ipp.getMeasuringIPP(code, cell.unit);
        m_ippWaiting.at(size_t(i)) = !ipp.getMeasuringIPPDone(code);
    }
    // A cycle can be recorded once its polarisation potential is in; a new cycle's first values take
    // that away again (while the device stores a cycle the recording decides).
    if (ipp.ippModeState != IPPModeState_Recording)
        setIppRecordEnabled(ipp.getMeasuringIPPDone(kNotifyIPP_T));
    Q_EMIT ippStagesChanged();
    Q_EMIT ippLabelsChanged();
}
