#pragma once
#include "DeviceLinkCodes.h"
#include "Model_DeviceIR.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstring>
#include <memory>

// The device protocol's text framing, shared by every party that speaks it: the device connection,
// the file list and dump link, the emulator (for requests, which are framed the same way) and tools.

// Cuts frames out of a byte stream: a frame runs from STX to the next ETX. Bytes outside a frame
// are ignored, a second STX before the ETX restarts the frame there, and a frame that grows past
// maxBytes without an ETX is dropped, so a babbling line cannot grow memory.
class AnswerFramer
{
public:
    static constexpr char STX = 0x02;
    static constexpr char ETX = 0x03;
    static constexpr qsizetype kMaxFrameBytes = 1 << 20;

    explicit AnswerFramer(qsizetype maxBytes = kMaxFrameBytes) : m_maxBytes(maxBytes) {}

    // Feeds bytes in any pieces; onFrame(frame) runs for every complete frame in order. When it
    // returns false feeding stops after that frame. Returns how many bytes were taken (all of them
    // unless onFrame stopped it); the caller may feed the rest later.
    template <typename F> qsizetype feed(const QByteArray& bytes, F&& onFrame)
    {
        const char* const begin = bytes.constData();
        const char* p = begin;
        const char* const end = p + bytes.size();
        while (p < end) {
            if (!m_inFrame) {
                const auto* stx = static_cast<const char*>(memchr(p, STX, size_t(end - p)));
                if (!stx)
                    return bytes.size();
                startFrame();
                p = stx + 1;
                continue;
            }
            const char* q = p;
            while (q < end && *q != STX && *q != ETX)
                ++q;
            if (q > p) {
                if (m_frame.size() + (q - p) > m_maxBytes) {
                    // No ETX within the limit: drop it and wait for the next STX.
                    m_frame.clear();
                    m_inFrame = false;
                    ++m_overflows;
                    p = q;
                    continue;
                }
                m_frame.append(p, q - p);
            }
            if (q == end)
                return bytes.size();
            p = q + 1;
            if (*q == STX) {
                startFrame();
                continue;
            }
            m_frame.append(ETX);
            m_inFrame = false;
            QByteArray frame;
            frame.swap(m_frame);
            if (!onFrame(frame))
                return p - begin;
        }
        return bytes.size();
    }

    QList<QByteArray> feed(const QByteArray& bytes)
    {
        QList<QByteArray> frames;
        feed(bytes, [&frames](const QByteArray& f) {
            frames.append(f);
            return true;
        });
        return frames;
    }

    void reset()
    {
        m_frame.clear();
        m_inFrame = false;
    }
    // Bytes of a frame in progress.
    qsizetype pending() const { return m_inFrame ? m_frame.size() : 0; }
    // Frames dropped for running past the limit.
    qint64 overflows() const { return m_overflows; }

private:
    void startFrame()
    {
        m_frame.clear();
        m_frame.append(STX);
        m_inFrame = true;
    }

    qsizetype m_maxBytes;
    QByteArray m_frame;
    bool m_inFrame = false;
    qint64 m_overflows = 0;
};

// A framed answer after its check: the text (decoded with the ANSI code page), its fields split at
// every ';' and its answer code.
struct CheckedAnswer
{
    bool crcOk = false;
    QString text;
    QStringList fields;
    char code = 0;        // answer code byte; 0 when there is none
    bool hasCode = false; // a CRC-valid answer with a non-empty field 1
};

// Checks the CRC-7 of one frame (STX .. ETX): it sits between the last two ';' and covers every
// byte up to and including the first of them. Digits that are not hexadecimal fail the check.
CheckedAnswer checkAnswer(const QByteArray& frame);

// The acknowledgement (0x7F) of a command: command and sub-command bytes and the status byte.
struct AnswerAck
{
    int command = -1;
    int subCommand = -1;
    int status = -1; // raw status byte; 0x04 accepted, 0x05 checksum error, 0x06 refused
    bool accepted() const { return status == 0x04; }
};

// One notification of the link (IDs 1153..1205) with what it is about: the device state right after
// the answer that raised it was stored (shared by the notifications of that answer), the IPP cycle
// for the IPP answers, and the acknowledgement for 0x7F. Log lines and orders carry no state.
struct DeviceNotification
{
    quint16 id = 0;
    QString text;
    char answerCode = 0; // the answer that raised it; 0 for notifications that are no answer's
    std::shared_ptr<const TDeviceIRState> state;
    std::shared_ptr<const TModeIPPData> ipp;
    QString uiData; // channel 3 as "value (range)" of a measurement answer
    AnswerAck ack;
};
Q_DECLARE_METATYPE(DeviceNotification)

// The one table of answer code -> parser -> notifications.
namespace AnswerCodec {

struct Route
{
    // Stores one answer; returns the text of its first notification.
    using Parser = QString (*)(TDeviceIR& ir, quint16 id, const QStringList& fields, const QByteArray& frame,
                               AnswerAck& ack);
    char code;
    quint16 ids[2]; // notifications in order; 0 = none
    Parser parse;
};

// The route of an answer code, nullptr when the code is not handled.
const Route* route(char code);
// Every handled answer code, in table order.
QList<char> handledCodes();

// Parses a checked answer into ir and returns the notifications it raises, in order, each carrying
// the state after the answer. Unknown codes change nothing and raise nothing.
QList<DeviceNotification> apply(TDeviceIR& ir, const CheckedAnswer& answer, const QByteArray& frame);

// Answer codes whose notifications may be coalesced when the consumer falls behind.
inline bool isMeasurement(char code)
{
    return code == '7';
}

} // namespace AnswerCodec
