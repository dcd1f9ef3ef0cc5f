#pragma once
// The PC side of the tests: writes requests into a DadoEmulator living on the test's thread and
// cuts its answers out of the bytes it sends back.
#include "DadoEmulator.h"
#include "DeviceCodec.h"
#include "Model_DeviceCommands.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTest>

#include <deque>
#include <optional>

namespace EmulatorTest {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;

// A request packet with its CRC: body is everything between STX and the CRC, e.g. ";3;0;".
inline QByteArray packet(const QByteArray& body)
{
    QByteArray p = QByteArray(1, STX) + body;
    const quint8 crc = TDeviceCommands::CalcCRC7(p, int(p.size()) - 1);
    p += QByteArray::number(crc, 16).toUpper().rightJustified(2, '0');
    p += ';';
    p += ETX;
    return p;
}

// True when a text answer (STX ... ';' D1 D2 ';' ETX) carries the right CRC-7.
inline bool crcOk(const QByteArray& answer)
{
    const qsizetype n = answer.size();
    if (n < 8 || answer.at(0) != STX || answer.at(n - 1) != ETX || answer.at(n - 2) != ';' ||
        answer.at(n - 5) != ';')
        return false;
    bool ok = false;
    const int crc = answer.mid(n - 4, 2).toInt(&ok, 16);
    return ok && TDeviceCommands::CheckCRC7(quint8(crc), answer, int(n - 5));
}

inline char codeOf(const QByteArray& answer)
{
    return answer.size() > 2 ? answer.at(2) : '\0';
}

// The payload fields of a text answer (between the code and the CRC).
inline QList<QByteArray> fieldsOf(const QByteArray& answer)
{
    const qsizetype n = answer.size();
    if (n < 9)
        return {};
    const QByteArray payload = answer.mid(4, n - 5 - 4);
    return payload.isEmpty() ? QList<QByteArray>() : payload.split(';');
}

// Takes the first frame (STX .. ETX, as AnswerFramer cuts it) out of bytes, with everything before
// it; nullopt and bytes untouched when none is complete.
inline std::optional<QByteArray> takeFrame(QByteArray& bytes)
{
    AnswerFramer framer;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype etx = bytes.indexOf(AnswerFramer::ETX, from);
        if (etx < 0)
            return std::nullopt;
        std::optional<QByteArray> frame;
        framer.feed(bytes.mid(from, etx + 1 - from), [&frame](const QByteArray& f) {
            frame = f;
            return false;
        });
        from = etx + 1;
        if (frame) {
            bytes.remove(0, from);
            return frame;
        }
    }
    return std::nullopt;
}

class Client
{
public:
    explicit Client(DadoEmulator& emulator) : m_emulator(emulator)
    {
        QObject::connect(&emulator, &DadoEmulator::output, &m_context,
                         [this](const QByteArray& bytes) { receive(bytes); });
    }

    void send(const QByteArray& request) { m_emulator.feed(request); }

    // Everything received and not yet taken (answers included), as raw bytes.
    QByteArray takeAll()
    {
        m_base += m_received.size();
        m_frames.clear();
        m_framer.reset();
        QByteArray all;
        all.swap(m_received);
        return all;
    }
    const QByteArray& received() const { return m_received; }
    int chunks() const { return m_chunks; }

    // The next complete text answer (STX .. ETX, anything before the STX skipped), waiting for it.
    std::optional<QByteArray> nextAnswer(int timeoutMs = 2000)
    {
        if (!QTest::qWaitFor([this] { return !m_frames.empty(); }, timeoutMs))
            return std::nullopt;
        return cutAnswer();
    }

    // Every complete text answer already received.
    QList<QByteArray> answers()
    {
        QList<QByteArray> list;
        while (!m_frames.empty())
            list.append(cutAnswer());
        return list;
    }

    // Sends a request and waits for one answer.
    std::optional<QByteArray> ask(const QByteArray& request, int timeoutMs = 2000)
    {
        send(request);
        return nextAnswer(timeoutMs);
    }

private:
    struct Frame
    {
        QByteArray bytes;
        qint64 end = 0; // offset just past its ETX in everything received
    };

    // Frames end at an ETX only, so feeding the framer up to each ETX tells where every frame ends
    // in the raw bytes; taking an answer takes the bytes up to it.
    void receive(const QByteArray& bytes)
    {
        ++m_chunks;
        const qint64 offset = m_base + m_received.size();
        m_received.append(bytes);
        qsizetype from = 0;
        while (from < bytes.size()) {
            const qsizetype etx = bytes.indexOf(AnswerFramer::ETX, from);
            const qsizetype to = etx < 0 ? bytes.size() : etx + 1;
            m_framer.feed(bytes.mid(from, to - from), [&](const QByteArray& frame) {
                m_frames.push_back({frame, offset + to});
                return true;
            });
            from = to;
        }
    }

    QByteArray cutAnswer()
    {
        Frame frame = std::move(m_frames.front());
        m_frames.pop_front();
        m_received.remove(0, frame.end - m_base);
        m_base = frame.end;
        return frame.bytes;
    }

    DadoEmulator& m_emulator;
    QObject m_context;
    QByteArray m_received;
    qint64 m_base = 0; // offset of m_received's first byte in everything received
    AnswerFramer m_framer;
    std::deque<Frame> m_frames;
    int m_chunks = 0;
};

} // namespace EmulatorTest
