/*
 * Turns the bytes received from the device into answers and files. ExtractAnswer() cuts text
 * frames out of a running buffer and checks them, and the TCommando functions decode the payloads.
 * Binary file packets take another path: TFileDatas gathers them in filePacket, checks and orders
 * them, and appends their data to MS until the expected size is reached. The state returned for a
 * chunk tells the caller whether to wait, ask for the next packet, ask again or finish; MS can
 * then be written to disk.
 */
#include "FileTransferProtocol.h"

#include "AnsiCodec.h"
#include "Model_DeviceCommands.h"
#include "ZIVAddons.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QTime>

#include <algorithm>

using namespace FileTransfer;

namespace {

// Both callers pass the index of the byte just before the checksum.
quint8 crc7(const QByteArray& data, int lastIndex)
{
    return TDeviceCommands::CalcCRC7(data, lastIndex);
}

// Index of the next STX 0x60 pair at or after `from`; -1 when there is none.
qsizetype nextPacketStart(const QByteArray& bytes, qsizetype from)
{
    static const QByteArray start("\x02\x60", 2);
    return bytes.indexOf(start, from);
}

} // namespace

namespace {

// The code and payload of one frame (STX .. ETX); nullopt when it is not a valid frame.
std::optional<TAnswer> parseFrame(QByteArray f)
{
    if (!f.contains(';'))
        return std::nullopt;
    f.chop(1); // ETX
    if (f.isEmpty() || f.back() != ';')
        return std::nullopt;
    f.chop(1);
    if (f.size() < 3)
        return std::nullopt;
    bool ok = false;
    // What is left ends in ';' and two hex digits of CRC. With 12 bytes left, the CRC is computed
    // up to index 9 and the payload is the 5 bytes from index 4; with 7 or fewer the payload stays
    // empty.
    const int crc = f.right(2).toInt(&ok, 16);
    if (!ok || crc != crc7(f, int(f.size()) - 3))
        return std::nullopt;
    TAnswer answer;
    answer.code = f.at(2);
    if (f.size() > 7)
        answer.payload = f.mid(4, f.size() - 7);
    return answer;
}

} // namespace

QList<TAnswer> ExtractAnswer(QByteArray& buffer, const QByteArray& received, QList<QByteArray>* frames)
{
    buffer += received;
    QList<TAnswer> answers;
    for (;;) {
        const qsizetype end = buffer.indexOf(ETX);
        if (end < 0)
            break;
        // The nearest STX before the ETX wins, so a frame cut short by the start of another is
        // dropped and the later one is kept.
        const qsizetype start = buffer.lastIndexOf(STX, end);
        if (start < 0) {
            // An ETX before any STX ends nothing.
            buffer.remove(0, end + 1);
            continue;
        }
        const QByteArray frame = buffer.mid(start, end - start + 1);
        buffer.remove(0, end + 1);
        // Added before the check, so the list may hold frames that parseFrame() rejects.
        if (frames)
            frames->append(frame);
        if (auto answer = parseFrame(frame))
            answers.append(*answer);
    }
    const qsizetype start = buffer.indexOf(STX);
    if (start < 0)
        buffer.clear(); // nothing here can start a frame
    else
        buffer.remove(0, start);
    // Limits what is held for a frame whose ETX does not come; the oldest bytes go first.
    if (buffer.size() > MaxAnswerBuffer)
        buffer.remove(0, buffer.size() - MaxAnswerBuffer);
    return answers;
}

QStringList TCommando::SplitAnswer(const QByteArray& payload)
{
    return AnsiCodec::toUnicode(payload).split(QLatin1Char(';'));
}

std::optional<QString> TCommando::GetCurrentTime(const QByteArray& payload)
{
    const QStringList f = SplitAnswer(payload);
    int v[6] = {0, 0, 0, 0, 0, 0};
    // Missing time fields stay 0 and are valid, while a missing month or day, also 0, makes the
    // date invalid and the result empty.
    for (int i = 0; i < 6 && i < f.size(); ++i)
        v[i] = f.at(i).trimmed().toInt();
    const QDate date(v[0], v[1], v[2]);
    const QTime time(v[3], v[4], v[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString TCommando::GetListFiles(const QByteArray& payload)
{
    static const QStringList extensions{QStringLiteral("dado"), QStringLiteral("pp2")};
    QStringList list;
    for (const QString& field : SplitAnswer(payload)) {
        for (const QString& ext : extensions) {
            if (field.toLower().contains(ext))
                list.append(field);
        }
    }
    // Entries that differ only in case keep the device's order. They are still whole fields, size
    // included, which TFileListSession::fillList() splits again.
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return list.join(QStringLiteral("\r\n")).trimmed();
}

QString TCommando::GetVersion(const QByteArray& payload)
{
    const QStringList f = SplitAnswer(payload);
    // The version is the fourth field; a shorter answer gives an empty string.
    return f.size() >= 4 ? f.at(3) : QString();
}

qint64 TCommando::GetMemoryState(const QByteArray& payload)
{
    // A missing first field, or one that is not a number, gives 0.
    return SplitAnswer(payload).value(0).trimmed().toLongLong();
}

QString commandoStateName(TCommandoState state)
{
    switch (state) {
    case TCommandoState::tcsUnknow:
        return QStringLiteral("tcsUnknow");
    case TCommandoState::tcsNotDetectedPacket:
        return QStringLiteral("tcsNotDetectedPacket");
    case TCommandoState::tcsNextPacket:
        return QStringLiteral("tcsNextPacket");
    case TCommandoState::tcsPreviousPacket:
        return QStringLiteral("tcsPreviousPacket");
    case TCommandoState::tcsCancel:
        return QStringLiteral("tcsCancel");
    case TCommandoState::tcsDone:
        return QStringLiteral("tcsDone");
    }
    return QString();
}

void TFileDatas::DataInit()
{
    MS.clear();
    filePacket.clear();
    // Unset rather than 0, so that a first packet numbered 0 is accepted.
    FLastNumber.reset();
    FSkipped = 0;
    FResyncs = 0;
}

// Stores at most one new packet per call; bytes behind it stay in filePacket for the next call.
// tcsNotDetectedPacket and tcsUnknow ask the caller to wait, tcsPreviousPacket to request the
// packet again.
TCommandoState TFileDatas::DataAddToFileBuffer(const QByteArray& P)
{
    filePacket += P;
    for (;;) {
        // Bytes that cannot be the start of a packet are skipped up to the next STX 0x60.
        const bool badStart = (!filePacket.isEmpty() && filePacket.at(0) != STX) ||
                              (filePacket.size() >= 2 && filePacket.at(1) != PacketTag);
        if (badStart) {
            ++FResyncs;
            const qsizetype next = nextPacketStart(filePacket, 1);
            if (next < 0) {
                // A last STX may still be the start of a packet.
                const bool keepLast = filePacket.back() == STX;
                // Five stray bytes ending in STX add 4 to the count and leave that STX in the
                // buffer.
                FSkipped += filePacket.size() - (keepLast ? 1 : 0);
                filePacket = keepLast ? QByteArray(1, STX) : QByteArray();
                return TCommandoState::tcsPreviousPacket;
            }
            FSkipped += next;
            filePacket.remove(0, next);
        }
        if (filePacket.size() < 8)
            return TCommandoState::tcsNotDetectedPacket;
        // High byte first: 0x01 0x2C is 1 * 256 + 44 = 300 data bytes. The quint8 casts keep bytes
        // from 0x80 up from counting as negative.
        const qsizetype n = quint8(filePacket.at(6)) * 256 + quint8(filePacket.at(7));
        const qsizetype length = n + PacketOverhead;
        if (filePacket.size() < length)
            return TCommandoState::tcsUnknow;
        const bool intact = filePacket.at(length - 1) == ETX &&
                            crc7(filePacket, int(length) - 3) == quint8(filePacket.at(length - 2));
        if (!intact) {
            // Exactly the declared length but failing the check is taken as one damaged packet, so
            // it is dropped whole and no resync is counted.
            if (filePacket.size() == length) {
                filePacket.clear();
                return TCommandoState::tcsPreviousPacket;
            }
            // The declared length does not fit what came: this was no packet start.
            ++FResyncs;
            const qsizetype next = nextPacketStart(filePacket, 1);
            if (next < 0) {
                FSkipped += filePacket.size();
                filePacket.clear();
                return TCommandoState::tcsPreviousPacket;
            }
            FSkipped += next;
            filePacket.remove(0, next);
            continue;
        }
        const quint32 number = (quint32(quint8(filePacket.at(2))) << 24) |
                               (quint32(quint8(filePacket.at(3))) << 16) |
                               (quint32(quint8(filePacket.at(4))) << 8) | quint32(quint8(filePacket.at(5)));
        const QByteArray data = filePacket.mid(8, n);
        filePacket.remove(0, length);
        if (FLastNumber && number <= *FLastNumber) {
            // A packet already stored (a late answer to a request that was repeated): nothing to store.
            if (filePacket.isEmpty())
                return TCommandoState::tcsUnknow;
            continue;
        }
        FLastNumber = number;
        // Data past the expected size is cut: with 1000 bytes expected and 900 held, a packet of
        // 256 adds 100 and gives tcsDone. A file of size 0 is done with its first new packet.
        const qint64 room = FFileSize - MS.size();
        MS += data.left(qsizetype(std::min<qint64>(room, data.size())));
        return MS.size() == FFileSize ? TCommandoState::tcsDone : TCommandoState::tcsNextPacket;
    }
}

QString TFileDatas::SafeFileName(const QString& deviceName)
{
    QString name = deviceName;
    // Either separator ends the directory part, so "a\b/c.dado" leaves "c.dado".
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    QString clean;
    for (const QChar c : std::as_const(name)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c))
            continue;
        clean.append(c);
    }
    // Windows drops dots and spaces at the end of a name, so they are removed here. A name such as
    // ".." ends up empty and becomes "file".
    while (!clean.isEmpty() && (clean.back() == QLatin1Char('.') || clean.back().isSpace()))
        clean.chop(1);
    while (!clean.isEmpty() && clean.front().isSpace())
        clean.remove(0, 1);
    if (clean.isEmpty())
        return QStringLiteral("file");
    // Names the Windows file system keeps for devices.
    const QString base = clean.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QStringList reserved{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    // The part before the first dot decides: "com1.pp2" becomes "_com1.pp2", while "com10.pp2"
    // stays.
    const bool numbered = base.size() == 4 &&
                          (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
                          base.at(3).isDigit();
    if (reserved.contains(base) || numbered)
        clean.prepend(QLatin1Char('_'));
    return clean;
}

QString TFileDatas::PathInFolder(const QString& Dir) const
{
    return QDir(Dir).filePath(SafeFileName(FFileName));
}

bool TFileDatas::SaveToFile(const QString& Dir, const QString& FileName, QString* error) const
{
    // With a folder given, FileName is ignored and the device's name is used; without one,
    // FileName is the whole path.
    const QString path = Dir.isEmpty() ? FileName : PathInFolder(Dir);
    QSaveFile file(path);
    // QSaveFile puts the file under its name only at commit(), so a failure in any of the three
    // steps leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(MS) != MS.size() || !file.commit()) {
        if (error)
            *error = tr("Не удалось записать файл «%1»: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        // Follows the reading of errorString(), because cancelling sets an error text of its own.
        file.cancelWriting();
        return false;
    }
    return true;
}

QString TFileDatas::Status()
{
    switch (FFileState) {
    case TFileState::FileStateNone:
        return QString();
    case TFileState::FileStateLoaded:
        // Asking for the text can change the state: a loaded file whose buffer lacks the expected
        // size returns to not downloaded, so the error shows once and the next call gives an empty
        // string.
        if (MS.size() != FFileSize) {
            FFileState = TFileState::FileStateNone;
            return tr(" • Ошибка загрузки файла");
        }
        return tr(" • Файл загружен");
    case TFileState::FileStateWaiting:
        return tr(" • Подождите...");
    case TFileState::FileStateAnalysis:
        return tr(" • Анализ файла...");
    case TFileState::FileStateDownloading:
        // Guards the division. Multiplying first keeps the integer result useful: 512 of 2048
        // bytes is 51200 / 2048 = 25.
        if (FFileSize > 0)
            return tr(" • Загружено %1 (%2%)")
                .arg(TRDX::ConvertBytesToMeasure(quint64(MS.size()), true))
                .arg(qint64(MS.size()) * 100 / FFileSize);
        return TRDX::ConvertBytesToMeasure(quint64(MS.size()), true);
    case TFileState::FileStateCancel:
        return tr(" • Выполняется отмена...");
    }
    return QString();
}
