/*
 * Plays a measuring cycle as a chain of timed stages and answers the settings that shape it.
 * startCycle() schedules stage 0, and each stage sends one packet and schedules the next, until
 * the U packet marks the cycle as done. A cycle number handed along the chain lets stopCycle() end
 * it without keeping the timers. The curve comes from the device state and a seeded hash, so the
 * samples in S and the values in U agree as long as the state stays the same.
 */
#include "EmulatedIpp.h"

#include "AnsiCodec.h"
#include "DadoEmulator.h"
#include "EmulatedFilesTransfer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace EmulatorText;

namespace {

constexpr double SamplePeriodMs = 0.4; // IPP samples are 400 µs apart

} // namespace

bool EmulatedIpp::handle(const EmulatedRequest& r)
{
    DadoDeviceState& s = m_e.m_state;
    switch (r.command) {
    case 'B':
        // An accepted start gets no acknowledgement here; the first answer is the P packet of
        // stage 0.
        if (s.modeWork == 4)
            startCycle();
        else
            m_e.sendAck('B', '0', DadoEmulator::StatusRefused);
        return true;
    case 'C':
        recordCycle(r.fields);
        return true;
    case 'D':
        // Accepted even when nothing is running. A cycle that had already finished can still be
        // recorded afterwards, because m_done stays set.
        stopCycle();
        m_e.sendAck('D', '0', DadoEmulator::StatusAccepted);
        return true;
    case '3':
        switch (r.sub) {
        case 'L':
            m_e.sendText('L', {QByteArray::number(s.resistanceIPP)});
            return true;
        case 'M': {
            QList<QByteArray> dots;
            // Six fields go out even if fewer points were set; the rest are 0.
            for (int i = 0; i < 6; ++i)
                dots.append(QByteArray::number(i < s.tempDots.size() ? s.tempDots.at(i) : 0));
            m_e.sendText('M', dots);
            return true;
        }
        case 'W':
            m_e.sendText('W', {QByteArray::number(m_packetNumber), QByteArray::number(s.ippChartNumber),
                               fixed(s.ippApproxA, 6), fixed(s.ippApproxB, 6)});
            return true;
        default:
            return false;
        }
    case '4':
        if (r.sub != 'L' && r.sub != 'M')
            return false;
        // The first field is the sub-command letter itself, so the values begin at the second.
        m_e.sendAck('4', r.sub,
                    handleSet(r.sub, r.fields.mid(1)) ? DadoEmulator::StatusAccepted
                                                      : DadoEmulator::StatusRefused);
        return true;
    default:
        return false;
    }
}

bool EmulatedIpp::handleSet(char sub, const QList<QByteArray>& values)
{
    DadoDeviceState& s = m_e.m_state;
    if (sub == 'L') {
        const auto v = values.size() == 1 ? toInt(values[0]) : std::nullopt;
        if (!v || *v < 1 || *v > 30)
            return false;
        s.resistanceIPP = int(*v);
        return true;
    }
    // Time points: one to six values, each at least 0.
    QList<qint32> dots;
    // All or nothing: the new points replace the old ones after every value has passed, so a bad
    // value leaves the old list whole.
    bool allNumbers = !values.isEmpty() && values.size() <= 6;
    for (const QByteArray& v : values) {
        const auto d = toInt32(v);
        allNumbers = allNumbers && d && *d >= 0;
        dots.append(d.value_or(0));
    }
    if (!allNumbers)
        return false;
    s.tempDots = dots;
    return true;
}

void EmulatedIpp::recordCycle(const QList<QByteArray>& fields)
{
    // A cycle that was cancelled or is still running cannot be recorded, as startCycle() clears
    // m_done and the last stage sets it.
    const bool ok = fields.size() >= 4 && toInt(fields[0]) && toInt(fields[1]) && m_done;
    // The file grows with the cycle: 175 samples make 320 + 1400 = 1720 bytes, cut if less memory
    // is free.
    if (ok)
        m_e.m_transfer->addRecordedFile("IPP", "PP2", 320 + qint64(m_samples) * 8);
    m_e.sendAck('C', '0', ok ? DadoEmulator::StatusAccepted : DadoEmulator::StatusRefused);
}

void EmulatedIpp::startCycle()
{
    // Makes the stages of a running cycle stale before the new number is captured below; otherwise
    // two chains would send side by side.
    stopCycle();
    m_running = true;
    m_done = false;
    ++m_packetNumber;
    const int cycle = m_cycle;
    // A delayed request delays the whole cycle it starts.
    const int firstMs = std::max(0, m_e.m_options.timing.ippFirstStepMs) + m_e.heldOutputMs();
    // With the emulator as context, the call is dropped if the emulator is destroyed first.
    QTimer::singleShot(firstMs, &m_e, [this, cycle] { stage(0, cycle); });
}

void EmulatedIpp::stopCycle()
{
    m_running = false;
    ++m_cycle; // stages still scheduled see another cycle and do nothing
}

double EmulatedIpp::sample(int j) const
{
    const DadoDeviceState& s = m_e.m_state;
    // Half a millivolt of noise, the same for the same cycle and sample.
    const quint64 h = mix(m_e.m_options.seed ^ (quint64(m_packetNumber) << 32) ^ quint64(j));
    // The remainder runs from 0 to 1000: 0 gives -0.0005, 500 gives 0 and 1000 gives +0.0005.
    const double noise = (double(h % 1001) / 1000.0 - 0.5) * 0.001;
    if (j < s.ippSwitchOffSample)
        return s.ippOnVolts + noise;
    // The curve follows the index from the start of the series, not from the switch-off. As j
    // grows, B / j fades and the value nears -exp(A), the one sent in T. The lower bound of 1
    // prevents a division by zero when the switch-off is at sample 0.
    return -std::exp(s.ippApproxA + s.ippApproxB / double(std::max(1, j))) + noise;
}

void EmulatedIpp::stage(int stage, int cycle)
{
    if (cycle != m_cycle || !m_running)
        return;
    const DadoDeviceState& s = m_e.m_state;
    const EmulatorTiming& t = m_e.m_options.timing;
    const QByteArray packet = QByteArray::number(m_packetNumber);
    // The parameter named stage hides the method, hence this-> in the inner call.
    const auto next = [this, cycle](int nextStage, int delayMs) {
        QTimer::singleShot(std::max(0, delayMs), &m_e,
                           [this, nextStage, cycle] { this->stage(nextStage, cycle); });
    };

    int maxDot = 0;
    for (const qint32 d : s.tempDots)
        maxDot = std::max(maxDot, int(d));
    // Switch-off at 50 and a last time point of 10 ms give 50 + 25 + 100 = 175 samples. The extra
    // 100 keep the last time point inside the series.
    m_samples = s.ippSwitchOffSample + int(std::ceil(maxDot / SamplePeriodMs)) + 100;
    const int perPacket = std::max(1, t.ippSamplesPerPacket);
    // Rounds up: 175 samples at 60 per packet make 3 packets of 60, 60 and 55. The count is worked
    // out again at every stage, so the state should not change during a cycle.
    const int seriesPackets = (m_samples + perPacket - 1) / perPacket;

    if (stage < 4) {
        // Indexed by the stage number, so the order here is the order of sending.
        static constexpr char letters[] = {'P', 'Q', 'R', 'T'};
        double value = 0;
        int decimals = 3;
        switch (stage) {
        case 0:
            value = s.ippProtectiveVolts;
            break;
        case 1:
            value = s.ippProtectiveAuxVolts;
            break;
        case 2:
            value = s.ippCurrentMilliamps;
            decimals = 2;
            break;
        default:
            value = -std::exp(s.ippApproxA); // the potential the decay settles at
            break;
        }
        m_e.sendText(letters[stage],
                     QList<QByteArray>{packet, fixed(value, decimals)} + m_e.clockFields(m_e.deviceTime()));
        next(stage + 1, t.ippStepMs);
        return;
    }

    const int seriesIndex = stage - 4;
    if (seriesIndex < seriesPackets) {
        QList<QByteArray> fields{packet};
        // The switch-off field goes into the first S packet alone, ahead of its samples; later
        // packets have samples right after the packet number.
        if (seriesIndex == 0) {
            const QString field = s.ippSwitchOffField.isEmpty()
                                      ? QStringLiteral("[%1]").arg(s.ippSwitchOffSample)
                                      : s.ippSwitchOffField;
            fields.append(AnsiCodec::fromUnicode(field));
        }
        const int first = seriesIndex * perPacket;
        const int last = std::min(m_samples, first + perPacket);
        for (int j = first; j < last; ++j)
            fields.append(fixed(sample(j), 4));
        fields.append(m_e.clockFields(m_e.deviceTime()));
        m_e.sendText('S', fields);
        // The short gap applies between S packets; the last one is followed by the normal step
        // before U.
        next(stage + 1, seriesIndex + 1 < seriesPackets ? t.ippSeriesGapMs : t.ippStepMs);
        return;
    }

    // The potential at each time point after the switch-off.
    QList<QByteArray> fields{packet};
    for (int i = 0; i < 6; ++i) {
        const int dot = i < s.tempDots.size() ? s.tempDots.at(i) : 0;
        // A time point of 10 ms is 25 samples on, so with the switch-off at 50 it reads sample 75.
        // Points that were not set count as 0 and read the switch-off sample itself.
        const int j = s.ippSwitchOffSample + int(std::lround(dot / SamplePeriodMs));
        fields.append(fixed(sample(j), 4) + '(' + AnsiCodec::fromUnicode(QStringLiteral("Uпп[%1]").arg(dot)) +
                      ')');
    }
    fields.append(m_e.clockFields(m_e.deviceTime()));
    m_e.sendText('U', fields);
    // No further stage is scheduled; from here on command C can record the cycle.
    m_running = false;
    m_done = true;
}
