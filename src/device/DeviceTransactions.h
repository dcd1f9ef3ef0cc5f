#pragma once
#include "DeviceCodec.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaType>
#include <QString>

#include <functional>

// A request that expects something back: what it expects, how long to wait and how often to ask again.
struct TransactionRequest
{
    enum class Expect
    {
        Nothing, // done once written
        Answer,  // an answer with answerCode
        Ack,     // the acknowledgement (0x7F) of the request's command and sub-command
    };

    QString name;      // for messages and the log, e.g. "getAKBState"
    QByteArray packet; // written once per attempt; may be empty to only wait for an answer
    Expect expect = Expect::Nothing;
    char answerCode = 0;
    int timeoutMs = 0; // per attempt; 0: the connection's default
    int retries = -1;  // attempts after the first; -1: the connection's default for reads, 0 for writes

    // Reads: an answer code; refusal (0x06) of the request's command also ends them.
    static TransactionRequest read(const QString& name, const QByteArray& packet, char answerCode)
    {
        TransactionRequest s;
        s.name = name;
        s.packet = packet;
        s.expect = Expect::Answer;
        s.answerCode = answerCode;
        return s;
    }
    // Writes confirmed by their acknowledgement.
    static TransactionRequest write(const QString& name, const QByteArray& packet)
    {
        TransactionRequest s;
        s.name = name;
        s.packet = packet;
        s.expect = Expect::Ack;
        s.retries = 0;
        return s;
    }
    // Requests the device does not answer.
    static TransactionRequest send(const QString& name, const QByteArray& packet)
    {
        TransactionRequest s;
        s.name = name;
        s.packet = packet;
        return s;
    }

    // Command and sub-command bytes of the packet (STX ';' command ';' sub-command ...); the
    // sub-command is -1 for the commands that have none (their first field is data).
    int commandByte() const { return packet.size() > 2 ? int(quint8(packet.at(2))) : -1; }
    int subCommandByte() const
    {
        switch (commandByte()) {
        case '1':
        case '3':
        case '4':
        case '6':
        case 'F':
            return packet.size() > 4 && packet.at(3) == ';' ? int(quint8(packet.at(4))) : -1;
        default:
            return -1;
        }
    }
};

enum class TransactionError
{
    None,
    Timeout,  // no answer within the time-out, after every retry
    Refused,  // the device acknowledged with status 0x06
    Checksum, // the answers that came failed their checksum (or the device reported ours bad)
    LinkLost, // the link ended, or was not up, before the answer came
    Mismatch, // a written value read back different
};

struct TransactionResult
{
    TransactionError error = TransactionError::None;
    QString name;
    int attempts = 0;
    DeviceNotification answer; // the answer's first notification, with its state snapshot
    AnswerAck ack;
    QString detail; // for Mismatch: what was read back

    bool ok() const { return error == TransactionError::None; }
    // A short explanation for the user, in the program's language.
    QString errorText() const;

    Q_DECLARE_TR_FUNCTIONS(TransactionResult)
};
Q_DECLARE_METATYPE(TransactionResult)

using TransactionCallback = std::function<void(const TransactionResult&)>;
