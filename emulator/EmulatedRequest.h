#pragma once
// Shared by the emulator's units (not part of the emulator's public interface): one request as the
// core hands it to a subsystem, the interface of a subsystem, and the text helpers of the answer
// fields.
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <limits>
#include <optional>

class DadoEmulator;

// A request that passed framing and CRC: "STX ; command ; fields... ; CRC ; ETX".
struct EmulatedRequest
{
    char command = 0;
    char sub = 0;             // the first field when it is one byte long, else 0
    QList<QByteArray> fields; // the fields between the command and the CRC
    QByteArray payload;       // the same bytes unsplit (names holding ';' are joined from it)
    char ackSub() const { return sub ? sub : '0'; } // the sub-command byte of its acknowledgement
};

// One part of the device's behaviour. The core offers every request to its units in turn; the first
// that takes it handles it.
class EmulatedSubsystem
{
public:
    explicit EmulatedSubsystem(DadoEmulator& emulator) : m_e(emulator) {}
    virtual ~EmulatedSubsystem() = default;
    EmulatedSubsystem(const EmulatedSubsystem&) = delete;
    EmulatedSubsystem& operator=(const EmulatedSubsystem&) = delete;

    // True when the request is this unit's (answered or deliberately left unanswered).
    virtual bool handle(const EmulatedRequest& request) = 0;
    // The link to the PC closed: stop whatever runs for it.
    virtual void linkClosed() {}

protected:
    DadoEmulator& m_e;
};

namespace EmulatorText {

constexpr char Separator = ';';

inline bool isAdcCode(char c)
{
    return (c >= '1' && c <= '6') || c == 'H' || c == 'J' || c == 'V';
}

inline std::optional<qint64> toInt(const QByteArray& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

inline std::optional<qint32> toInt32(const QByteArray& text)
{
    const auto v = toInt(text);
    if (!v || *v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*v);
}

// bytes cut or space-padded to a fixed width.
inline QByteArray padded(const QByteArray& bytes, int width)
{
    QByteArray field(width, ' ');
    const int n = int(std::min<qsizetype>(bytes.size(), width));
    std::copy_n(bytes.constData(), n, field.data());
    return field;
}

inline QByteArray twoDigits(int v)
{
    return QByteArray::number(v).rightJustified(2, '0');
}

// Fixed-point text without a negative zero.
inline QByteArray fixed(double v, int decimals)
{
    QByteArray text = QByteArray::number(v, 'f', decimals);
    if (text.startsWith('-') && text.count('0') == text.size() - (decimals > 0 ? 2 : 1))
        text.remove(0, 1);
    return text;
}

// A 64-bit hash step (splitmix64): deterministic noise from a seed and an index.
inline quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace EmulatorText
