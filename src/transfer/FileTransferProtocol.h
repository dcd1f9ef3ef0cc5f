#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The device's file link: text answer frames, their payload parsers, and the binary file packets with
// one file's downloaded contents.
//
// Answer frame: STX ';' code ';' payload ';' D1 D2 ';' ETX, D1 D2 the CRC-7 in hex of every byte up to
// the ';' before them. File packet: STX 0x60, packet number (4 bytes, big-endian), N (2 bytes,
// big-endian), N data bytes, CRC-7 byte of everything before it, ETX.

namespace FileTransfer {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char PacketTag = 0x60;
constexpr char StatusCode = 0x7F;        // code of a status answer to a file command
constexpr quint8 StatusFileReady = 0x07; // answer to getFile: packets may be asked for
constexpr quint8 StatusRefused = 0x06;   // answer to getFile: the device will not send the file
constexpr quint8 StatusCancelled = 0x04; // answer to getPacketCancel
constexpr int PacketOverhead = 10;       // bytes of a file packet besides its data
// Bytes kept in an answer buffer that has not shown a whole frame; older ones are dropped beyond it.
constexpr int MaxAnswerBuffer = 256 * 1024;
} // namespace FileTransfer

struct TAnswer
{
    char code = 0;
    QByteArray payload;
};

// Cuts the answer frames out of the received bytes: appends `received` to `buffer` and returns the
// code and payload of every complete frame with a valid CRC-7, in order. A frame runs from an STX to
// the first ETX after it (answer payloads are text and hold neither); an STX that is followed by
// another before any ETX began a frame that was cut short, and noise before an STX is skipped. Frames
// without ";", too short or with a wrong CRC-7 are dropped. What may still become a frame stays in
// the buffer, at most MaxAnswerBuffer bytes of it. `frames`, when given, receives every frame cut
// out, valid or not (for the log).
QList<TAnswer> ExtractAnswer(QByteArray& buffer, const QByteArray& received,
                             QList<QByteArray>* frames = nullptr);

// Parsers of answer payloads. Fields are split at every ';' (empty ones kept); the bytes are text in
// the ANSI code page of the device's files.
class TCommando
{
public:
    static QStringList SplitAnswer(const QByteArray& payload);
    // "DD.MM.YYYY HH:nn:ss"; nullopt when the fields are not a valid date and time.
    static std::optional<QString> GetCurrentTime(const QByteArray& payload);
    // Entries "name:size" holding "dado" or "pp2" (any case), one per line (CR LF),
    // sorted without regard to case; an entry holding both extensions is listed twice.
    static QString GetListFiles(const QByteArray& payload);
    static QString GetVersion(const QByteArray& payload);    // the fourth field, or empty
    static qint64 GetMemoryState(const QByteArray& payload); // the first field, 0 when not a number
};

enum class TCommandoState
{
    tcsUnknow,            // not complete yet; keep collecting, request nothing
    tcsNotDetectedPacket, // fewer than 8 bytes collected; keep collecting
    tcsNextPacket,        // accepted, the file is not complete: ask for the next packet
    tcsPreviousPacket,    // damaged or unreadable bytes dropped: ask for the same packet again
    tcsCancel,            // not produced by the acceptance step
    tcsDone,              // accepted, the file has its listed size
};
QString commandoStateName(TCommandoState state);

enum class TFileState
{
    FileStateNone,
    FileStateLoaded,
    FileStateWaiting,
    FileStateAnalysis,
    FileStateDownloading,
    FileStateCancel,
};

// One file of the device's list and its downloaded contents.
class TFileDatas
{
public:
    TFileDatas() = default;
    TFileDatas(const QString& name, qint64 size) : FFileName(name), FFileSize(std::max<qint64>(size, 0)) {}

    QString FileName() const { return FFileName; }
    void setFileName(const QString& name) { FFileName = name; }
    qint64 FileSize() const { return FFileSize; }
    void setFileSize(qint64 size) { FFileSize = std::max<qint64>(size, 0); }
    TFileState FileState() const { return FFileState; }
    void setFileState(TFileState state) { FFileState = state; }

    const QByteArray& Contents() const { return MS; }
    qint64 countWrite() const { return MS.size(); }
    // Bytes dropped while looking for the start of a packet, and how many times that happened since
    // DataInit.
    qint64 skippedBytes() const { return FSkipped; }
    int resyncs() const { return FResyncs; }
    // The number of the packet stored last since DataInit; nullopt before the first.
    std::optional<quint32> lastPacketNumber() const { return FLastNumber; }

    // Empties the contents and the packet being collected (a transfer starts or starts again).
    void DataInit();
    // Drops the bytes of a packet being collected (it is asked for again).
    void DropPacket() { filePacket.clear(); }

    // One acceptance step with the bytes just received. Bytes that cannot start a packet are skipped
    // up to the next STX 0x60; when none is left the result is tcsPreviousPacket. A packet is accepted
    // only with its ETX at the declared end and a matching CRC-7; bytes after it are dropped. A packet
    // numbered at or below the one accepted last is a repeat and stores nothing (packets are numbered
    // upwards through a file). The contents never
    // grow past the listed size (the excess of a last packet is dropped).
    TCommandoState DataAddToFileBuffer(const QByteArray& P);

    // Writes the contents through a temporary file that replaces the target only when complete: to
    // FileName when Dir is empty, else into Dir under SafeFileName(this file's name). False with a
    // message in *error when it fails; nothing is left under the target's name then.
    bool SaveToFile(const QString& Dir, const QString& FileName, QString* error = nullptr) const;
    // The path SaveToFile(Dir, {}) writes.
    QString PathInFolder(const QString& Dir) const;

    // The state as text for the list. A loaded file whose contents are not its listed size shows the
    // error text and falls back to FileStateNone.
    QString Status();

    // A device name as a name of a file in a folder: without any folder part, without characters
    // file systems refuse or control characters, without trailing dots and blanks; "file" when
    // nothing is left or it would be "." or "..".
    static QString SafeFileName(const QString& deviceName);

    Q_DECLARE_TR_FUNCTIONS(TFileDatas)

private:
    QString FFileName;
    qint64 FFileSize = 0;
    TFileState FFileState = TFileState::FileStateNone;
    QByteArray MS;
    QByteArray filePacket;
    std::optional<quint32> FLastNumber;
    qint64 FSkipped = 0;
    int FResyncs = 0;
};
