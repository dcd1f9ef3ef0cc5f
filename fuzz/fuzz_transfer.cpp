// The file link's parsers: answer frames cut out of received bytes (ExtractAnswer) with their payload
// parsers (TCommando), the acceptance of file packets into one file's contents (TFileDatas), and
// device file names made into names in a folder.
//
// Input: byte 0 picks the chunk sizes the bytes arrive in, bytes 1..3 the listed file size; the rest
// is what the device sent. Every input goes through all parsers.

#include "FuzzSupport.h"

#include "FileTransferProtocol.h"
#include "Model_DeviceCommands.h"

#include <QString>

namespace {

using fuzzing::check;

QList<QByteArray> chunks(const QByteArray& bytes, quint8 pick)
{
    QList<QByteArray> list;
    const int size = 1 + pick % 97;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        list << bytes.mid(at, size);
    return list;
}

QByteArray frameOf(char code, const QByteArray& payload)
{
    QByteArray f = QByteArray("\x02;") + code + ';' + payload + ';';
    f += QByteArray::number(TDeviceCommands::CalcCRC7(f, int(f.size()) - 1), 16)
             .toUpper()
             .rightJustified(2, '0');
    f += ";\x03";
    return f;
}

void answers(const QList<QByteArray>& pieces)
{
    QByteArray buffer;
    for (const QByteArray& piece : pieces) {
        for (const TAnswer& a : ExtractAnswer(buffer, piece)) {
            check(!a.payload.contains(FileTransfer::ETX), "a payload holding an ETX");
            // The frame built again from what was cut out gives the same answer.
            QByteArray again;
            const QList<TAnswer> back = ExtractAnswer(again, frameOf(a.code, a.payload));
            check(back.size() == 1 && back.at(0).code == a.code && back.at(0).payload == a.payload,
                  "an answer that does not survive its own frame");
            (void)TCommando::GetCurrentTime(a.payload);
            const QString list = TCommando::GetListFiles(a.payload);
            for (const QString& line : list.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                check(line.contains(QLatin1String("dado"), Qt::CaseInsensitive) ||
                          line.contains(QLatin1String("pp2"), Qt::CaseInsensitive),
                      "a listed file without a known extension");
            (void)TCommando::GetVersion(a.payload);
            (void)TCommando::GetMemoryState(a.payload);
        }
        check(buffer.size() <= FileTransfer::MaxAnswerBuffer, "the answer buffer grew past its bound");
        check(buffer.isEmpty() || buffer.at(0) == FileTransfer::STX, "noise kept in the answer buffer");
    }
}

void packets(const QList<QByteArray>& pieces, qint64 size)
{
    TFileDatas file(QStringLiteral("F.DADO"), size);
    file.DataInit();
    qint64 received = 0;
    for (const QByteArray& piece : pieces) {
        received += piece.size();
        const qint64 before = file.countWrite();
        const TCommandoState state = file.DataAddToFileBuffer(piece);
        check(file.countWrite() >= before, "contents shrank");
        check(file.countWrite() <= size, "contents past the listed size");
        check(file.countWrite() <= received, "more stored than received");
        if (state == TCommandoState::tcsDone)
            check(file.countWrite() == size, "done before the listed size");
        if (file.countWrite() > before && file.countWrite() == size)
            check(state == TCommandoState::tcsDone, "the listed size reached but not done");
    }
}

void names(const QByteArray& bytes)
{
    const QString safe = TFileDatas::SafeFileName(QString::fromLatin1(bytes.left(300)));
    check(!safe.isEmpty() && safe != QLatin1String(".") && safe != QLatin1String(".."),
          "an empty or dot name");
    check(!safe.contains(QLatin1Char('/')) && !safe.contains(QLatin1Char('\\')), "a folder part kept");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::application();
    if (size < 4)
        return 0;
    const QByteArray input = fuzzing::bytes(data, size);
    const QList<QByteArray> pieces = chunks(input.mid(4), quint8(input.at(0)));
    const qint64 listed =
        (qint64(quint8(input.at(1))) << 16) | (qint64(quint8(input.at(2))) << 8) | quint8(input.at(3));
    answers(pieces);
    packets(pieces, listed);
    names(input.mid(4));
    return 0;
}
