/*
 * Builds the byte packets sent to the device and computes their checksum. The get and set methods
 * store their arguments, if any, in the F members and then call BuildPacket(), which reads those
 * members back, so a stored value stays in use until it is replaced. A packet opens with STX and
 * ';', ends each field with ';', and closes with two hex digits of the CRC, ';' and ETX. An empty
 * QByteArray means there is nothing to send: the command or sub-command is not known, or the data
 * it needs is absent.
 */
#include "Model_DeviceCommands.h"

#include "AnsiCodec.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

// Spot checks that stop the build when one of these entries is changed by mistake; the other
// entries are not covered.
static_assert(TDeviceCommands::CRC7Table[0] == 0x00 && TDeviceCommands::CRC7Table[1] == 0x09 &&
              TDeviceCommands::CRC7Table[2] == 0x12 && TDeviceCommands::CRC7Table[15] == 0x77 &&
              TDeviceCommands::CRC7Table[16] == 0x19 && TDeviceCommands::CRC7Table[19] == 0x02 &&
              TDeviceCommands::CRC7Table[255] == 0x79);

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Shortest decimal text, '-' for negatives, no grouping, whatever the locale.
QByteArray decimal(qint64 value)
{
    return QByteArray::number(value);
}

// float -> 32-bit integer, truncated toward zero; NaN gives 0 and out-of-range values saturate.
qint32 truncToInt32(double value)
{
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, whose
    // result is then undefined.
    if (std::isnan(value))
        return 0;
    // The limits are applied before the cast because casting a value outside the range is
    // undefined. So 3e9 gives 2147483647, and -1.9 gives -1.
    if (value >= 2147483647.0)
        return std::numeric_limits<qint32>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(std::trunc(value));
}

// Appends the CRC of everything built so far, ';' and ETX.
void finishPacket(QByteArray& packet)
{
    // CalcCRC7() takes the index of the last byte, not a count, hence the - 1. The sum covers
    // everything from STX to the last ';'.
    const quint8 crc = TDeviceCommands::CalcCRC7(packet, int(packet.size()) - 1);
    // The high half goes first: a CRC of 0x4A is sent as the characters '4' and 'A'.
    packet.append(hexDigits[crc >> 4]);
    packet.append(hexDigits[crc & 0x0F]);
    packet.append(TDeviceCommands::Separator);
    packet.append(TDeviceCommands::ETX);
}

// STX ';' C ';' [S ';'] then each field followed by ';', then the CRC, ';', ETX.
QByteArray fieldPacket(char C, std::optional<char> S, const QList<QByteArray>& fields)
{
    // Eight bytes are fixed: STX, ';', C, ';' in front and two CRC digits, ';', ETX behind. With S
    // and one field of one byte the size is 8 + 2 + 2 = 12.
    qsizetype size = 8 + (S ? 2 : 0);
    for (const QByteArray& field : fields)
        size += field.size() + 1;
    QByteArray packet;
    packet.reserve(size);
    packet.append(TDeviceCommands::STX).append(TDeviceCommands::Separator).append(C);
    packet.append(TDeviceCommands::Separator);
    if (S)
        packet.append(*S).append(TDeviceCommands::Separator);
    for (const QByteArray& field : fields)
        packet.append(field).append(TDeviceCommands::Separator);
    finishPacket(packet);
    return packet;
}

// Lists the sub-commands of '3' that carry no data; BuildPacket() refuses the rest. '@' is absent
// because it carries a file name and is handled before this test.
bool isPlainQuery3(char S)
{
    // char may be signed, and 0x99 would then be negative and never match its case.
    const auto s = static_cast<quint8>(S);
    if (s >= '0' && s <= '9')
        return true;
    switch (s) {
    case '<':
    case '=':
    case '>':
    case '?':
    case 'C':
    case 'D':
    case 'E':
    case 'H':
    case 'J':
    case 'K':
    case 'L':
    case 'M':
    case 'V':
    case 'W':
    case 0x60:
    case 'a':
    case 'b':
    case 'p':
    case 'q':
    case 0x99:
        return true;
    default:
        return false;
    }
}

} // namespace

quint8 TDeviceCommands::CalcCRC7(const QByteArray& data, int n)
{
    // n is the index of the last byte to include and is held within the data. Empty data or a
    // negative n leaves the loop unused and gives 0.
    const qsizetype last = std::min<qsizetype>(n, data.size() - 1);
    quint8 crc = 0;
    // The cast drops the bit shifted out at the top, so the index stays within the 256 entries. A
    // single byte 0x02 gives CRC7Table[2], which is 0x12.
    for (qsizetype i = 0; i <= last; ++i)
        crc = CRC7Table[static_cast<quint8>((crc << 1) ^ static_cast<quint8>(data.at(i)))];
    return crc;
}

bool TDeviceCommands::CheckCRC7(quint8 AnswerCRC7, const QByteArray& message, int length)
{
    // length is passed on as the index of the last byte, as in CalcCRC7(), so it is one less than
    // the number of bytes checked.
    return CalcCRC7(message, length) == AnswerCRC7;
}

QString TDeviceCommands::ByteToString(const QByteArray& ABytes, bool isAnsi)
{
    if (isAnsi)
        return AnsiCodec::toUnicode(ABytes);
    // Two bytes make one character, low byte first: 41 00 gives 'A'. An odd last byte is dropped,
    // so 5 bytes give 2 characters.
    const qsizetype count = ABytes.size() / 2;
    QString text(count, Qt::Uninitialized);
    const auto* src = reinterpret_cast<const uchar*>(ABytes.constData());
    for (qsizetype i = 0; i < count; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(src + 2 * i));
    return text;
}

bool TDeviceCommands::isADCCode(char Code)
{
    // Shared by the reads in getStoredADC() and the writes in setNewADC(). A code added here also
    // needs its case in fieldsOfWrite() and a place in isPlainQuery3().
    return (Code >= '1' && Code <= '6') || Code == 'H' || Code == 'J' || Code == 'V';
}

// The packets of the '4' writes, by sub-command; empty for a sub-command '4' does not have.
QByteArray TDeviceCommands::fieldsOfWrite(char S) const
{
    QList<QByteArray> fields;
    switch (S) {
    case '0':
        fields = {decimal(FNumberDevice), decimal(FMonthDevice), decimal(FYearDevice)};
        break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case 'H':
    case 'J':
    case 'V':
        fields = {decimal(FCAL0), decimal(FCALP), decimal(FCALM)};
        break;
    case '>':
    case '?':
        fields = {decimal(FTimeSource)};
        break;
    case 'A': {
        // A stored time is sent as it is, however old. Date and time come from this one value, so
        // they cannot fall on two sides of midnight.
        const QDateTime now = FCurrentTime.isValid() ? FCurrentTime : QDateTime::currentDateTime();
        const QDate d = now.date();
        // Zero padding keeps the widths fixed: 5 March 2026, 07:08:09 goes out as
        // 2026;03;05;07;08;09.
        const QTime t = now.time();
        // The ';' in this text are the packet's own field separators.
        fields = {QByteArray::number(d.year()).rightJustified(4, '0'),
                  QByteArray::number(d.month()).rightJustified(2, '0'),
                  QByteArray::number(d.day()).rightJustified(2, '0'),
                  QByteArray::number(t.hour()).rightJustified(2, '0'),
                  QByteArray::number(t.minute()).rightJustified(2, '0'),
                  QByteArray::number(t.second()).rightJustified(2, '0')};
        break;
    }
    case 'B':
        fields = {decimal(FTimeOutOff)};
        break;
    case 'C':
        fields = {decimal(FTimeRangeReg)};
        break;
    case 'K':
        // The member already holds a character code, see setModeWork(), so it is sent as one raw
        // byte and not through decimal().
        fields = {QByteArray(1, static_cast<char>(FModeWorkDADO))};
        break;
    case 'L':
        fields = {decimal(FResistanceIPP)};
        break;
    case 'M':
        // The number of fields follows the list; an empty list gives a packet with no fields after
        // the sub-command.
        for (qint32 dot : FippTempDots)
            fields.append(decimal(dot));
        break;
    case 'p':
        fields = {FTurnOnDurationRecByButton ? QByteArrayLiteral("1") : QByteArrayLiteral("0")};
        break;
    case 'q':
        fields = {decimal(FDurationSec)};
        break;
    default:
        // Leaves before fieldPacket(), which would otherwise build a valid packet without fields
        // for an unknown sub-command.
        return {};
    }
    return fieldPacket('4', S, fields);
}

QByteArray TDeviceCommands::BuildPacket(char C, char S)
{
    switch (C) {
    case '5':
    case '7':
    case '@':
    case 'A':
    case 'B':
    case 'D':
    case 'E': {
        // These commands have no sub-command, so S is ignored. The packet starts as eight ';' and
        // only the other places are overwritten; positions 1, 3 and 6 stay separators. The CRC
        // covers bytes 0 to 3.
        QByteArray packet(8, Separator);
        packet[0] = STX;
        packet[2] = C;
        const quint8 crc = CalcCRC7(packet, 3);
        packet[4] = hexDigits[crc >> 4];
        packet[5] = hexDigits[crc & 0x0F];
        packet[7] = ETX;
        return packet;
    }
    case '1':
    case 'F':
    case '3':
    case '6': {
        if (C == '3' && S == '@') {
            // The name goes out as it is: a name holding 0x02, 0x03 or ';' breaks the device's
            // framing, so such names are refused where they are entered.
            return fieldPacket(C, S, {AnsiCodec::fromUnicode(FFileName)});
        }
        // Only '3' is checked against the list; for '1' and 'F' the sub-command goes out as the
        // caller gave it.
        if (C == '3' && !isPlainQuery3(S))
            return {};
        // The sub-command of '6' comes from the stored flag, whatever S was passed.
        if (C == '6')
            S = FOnOffChargeFromUSB ? 'E' : 'D';
        // Same scheme as above with two more bytes for S and its ';', so the CRC covers bytes 0 to
        // 5 and its digits move to 6 and 7.
        QByteArray packet(10, Separator);
        packet[0] = STX;
        packet[2] = C;
        packet[4] = S;
        const quint8 crc = CalcCRC7(packet, 5);
        packet[6] = hexDigits[crc >> 4];
        packet[7] = hexDigits[crc & 0x0F];
        packet[9] = ETX;
        return packet;
    }
    case '0': {
        // at() below needs three entries; further ones are ignored.
        if (FListChannelOption.size() < 3)
            return {};
        // Only the third channel's shunt is sent, after the three range codes.
        const QByteArray shunt = FListChannelOption.at(2).getValueShuntStr().toLatin1();
        QByteArray packet;
        // The 15 bytes are 4 in front, 3 * 2 for the range codes, 1 for the ';' after the shunt
        // and 4 for the ending.
        packet.reserve(15 + shunt.size());
        packet.append(STX).append(Separator).append(C).append(Separator);
        for (int ch = 0; ch < 3; ++ch)
            packet.append(static_cast<char>(FListChannelOption.at(ch).getCodeRange(ch))).append(Separator);
        packet.append(shunt).append(Separator);
        finishPacket(packet);
        return packet;
    }
    case '4':
        return fieldsOfWrite(S);
    case '8':
        // The list below is the order on the wire: time 4 comes last, after the four remarks, and
        // not between 3 and 5.
        if (!FObjectOptions)
            return {};
        // Remarks go out as they are, fixed width, unescaped: a remark holding 0x02, 0x03 or ';'
        // breaks the device's framing, so the dialogs refuse such characters at input.
        return fieldPacket(
            C, std::nullopt,
            {FObjectOptions->getTimesStr(1).toLatin1(), FObjectOptions->getTimesStr(2).toLatin1(),
             FObjectOptions->getTimesStr(3).toLatin1(), FObjectOptions->getTimesStr(5).toLatin1(),
             FObjectOptions->getTimesStr(6).toLatin1(), FObjectOptions->getRemarksFill(0),
             FObjectOptions->getRemarksFill(1), FObjectOptions->getRemarksFill(2),
             FObjectOptions->getRemarksFill(3), FObjectOptions->getTimesStr(4).toLatin1()});
    // Takes only times 5 and 6 and the first two remarks from the same stored options that '8'
    // uses.
    case 'C':
        if (!FObjectOptions)
            return {};
        return fieldPacket(C, std::nullopt,
                           {FObjectOptions->getTimesStr(5).toLatin1(),
                            FObjectOptions->getTimesStr(6).toLatin1(), FObjectOptions->getRemarksFill(0),
                            FObjectOptions->getRemarksFill(1)});
    default:
        return {};
    }
}

QByteArray TDeviceCommands::setChangeChannelParam(const QList<TChannelOption>& ListChannelOption)
{
    FListChannelOption = ListChannelOption;
    return BuildPacket('0', 0);
}

QByteArray TDeviceCommands::getMeasuring(TRESTRANS restrans)
{
    // The enum's number becomes its digit: a value of 2 is sent as '2'.
    return BuildPacket('1', static_cast<char>('0' + restrans));
}

QByteArray TDeviceCommands::getVersion()
{
    return BuildPacket('3', '0');
}

QByteArray TDeviceCommands::getStoredADC(char Code)
{
    // Without this test a code such as '7' would pass isPlainQuery3() and build the query of
    // getMeasuringVolt() instead.
    if (!isADCCode(Code))
        return {};
    return BuildPacket('3', Code);
}

QByteArray TDeviceCommands::getMeasuringVolt()
{
    return BuildPacket('3', '7');
}
QByteArray TDeviceCommands::getMeasuringADC()
{
    return BuildPacket('3', '8');
}
QByteArray TDeviceCommands::getAKBState()
{
    return BuildPacket('3', '9');
}
QByteArray TDeviceCommands::getCurrentTime()
{
    return BuildPacket('3', '<');
}
QByteArray TDeviceCommands::getTimeOutOFF()
{
    return BuildPacket('3', '=');
}
QByteArray TDeviceCommands::getTimeRangeReg()
{
    return BuildPacket('3', '>');
}
QByteArray TDeviceCommands::getListFiles()
{
    return BuildPacket('3', '?');
}

QByteArray TDeviceCommands::getFile(const QString& FileName)
{
    FFileName = FileName;
    return BuildPacket('3', '@');
}

QByteArray TDeviceCommands::getTimeSource()
{
    return BuildPacket('3', 'C');
}
QByteArray TDeviceCommands::getMemoryState()
{
    return BuildPacket('3', 'D');
}
QByteArray TDeviceCommands::getRecordingInfo()
{
    return BuildPacket('3', 'E');
}
QByteArray TDeviceCommands::getModeWork()
{
    return BuildPacket('3', 'K');
}
QByteArray TDeviceCommands::getResistanceIPP()
{
    return BuildPacket('3', 'L');
}
QByteArray TDeviceCommands::getTempDots()
{
    return BuildPacket('3', 'M');
}
QByteArray TDeviceCommands::getApproximationData()
{
    return BuildPacket('3', 'W');
}
QByteArray TDeviceCommands::getPacketNext()
{
    return BuildPacket('3', char(0x60));
}
QByteArray TDeviceCommands::getPacketPrevious()
{
    return BuildPacket('3', 'a');
}
QByteArray TDeviceCommands::getPacketCancel()
{
    return BuildPacket('3', 'b');
}
QByteArray TDeviceCommands::getDurationRecByButtonState()
{
    return BuildPacket('3', 'p');
}
QByteArray TDeviceCommands::getDurationRecByButton()
{
    return BuildPacket('3', 'q');
}
QByteArray TDeviceCommands::getDump()
{
    // The cast keeps the bits of 0x99 even where char is signed; isPlainQuery3() compares them as
    // unsigned.
    return BuildPacket('3', char(0x99));
}

QByteArray TDeviceCommands::setSN(int NumberDevice, int MonthDevice, int YearDevice)
{
    FNumberDevice = NumberDevice;
    FMonthDevice = MonthDevice;
    FYearDevice = YearDevice;
    return BuildPacket('4', '0');
}

QByteArray TDeviceCommands::setNewADC(char Code, double CAL0, double CALP, double CALM)
{
    // The values are stored, truncated toward zero, even when the code is refused below: 12.9 is
    // kept as 12.
    FCAL0 = truncToInt32(CAL0);
    FCALP = truncToInt32(CALP);
    FCALM = truncToInt32(CALM);
    if (!isADCCode(Code))
        return {};
    return BuildPacket('4', Code);
}

QByteArray TDeviceCommands::setTimeSource(int TimeSource, char Code)
{
    FTimeSource = TimeSource;
    // Any other code would select a different '4' write, which would go out with whatever its own
    // members hold.
    if (Code != '>' && Code != '?')
        return {};
    return BuildPacket('4', Code);
}

QByteArray TDeviceCommands::setCurrentTime()
{
    return setCurrentTime(QDateTime::currentDateTime());
}

QByteArray TDeviceCommands::setCurrentTime(const QDateTime& localNow)
{
    // An invalid time is replaced by the PC clock.
    FCurrentTime = localNow.isValid() ? localNow : QDateTime::currentDateTime();
    return BuildPacket('4', 'A');
}

QByteArray TDeviceCommands::setTimeOutOFF(int TimeOut)
{
    FTimeOutOff = TimeOut;
    return BuildPacket('4', 'B');
}

QByteArray TDeviceCommands::setTimeRangeReg(int TimeRangeReg)
{
    FTimeRangeReg = TimeRangeReg;
    return BuildPacket('4', 'C');
}

QByteArray TDeviceCommands::setModeWork(int modeWorkDADO)
{
    // 48 is the code of '0', so mode 2 is stored as 50 and sent as the character '2'. This fits
    // one digit only for modes 0 to 9.
    FModeWorkDADO = modeWorkDADO + 48;
    return BuildPacket('4', 'K');
}

QByteArray TDeviceCommands::setResistanceIPP(int Value)
{
    FResistanceIPP = Value;
    return BuildPacket('4', 'L');
}

QByteArray TDeviceCommands::setIPPTempDots(const QList<qint32>& ippTempDots)
{
    FippTempDots = ippTempDots;
    return BuildPacket('4', 'M');
}

QByteArray TDeviceCommands::setDurationRecByButtonState(bool TurnOn)
{
    FTurnOnDurationRecByButton = TurnOn;
    return BuildPacket('4', 'p');
}

QByteArray TDeviceCommands::setDurationRecByButton(qint64 DurationSec)
{
    FDurationSec = DurationSec;
    return BuildPacket('4', 'q');
}

QByteArray TDeviceCommands::getMemoryClear()
{
    return BuildPacket('5', 0);
}

QByteArray TDeviceCommands::setChargeAKBFromUSB(bool OnOffChargeFromUSB)
{
    // The flag has to be stored first, since BuildPacket() derives the sub-command from it; the 0
    // passed is a filler.
    FOnOffChargeFromUSB = OnOffChargeFromUSB;
    return BuildPacket('6', 0);
}

QByteArray TDeviceCommands::StartStopRecording(bool State, const TObjectOptions* ObjectOptions)
{
    // The options are copied, so the caller's object need not outlive the call. A null pointer
    // clears the earlier ones, so a start without options gives an empty packet instead of sending
    // old remarks.
    if (ObjectOptions)
        FObjectOptions = *ObjectOptions;
    else
        FObjectOptions.reset();
    // Stopping needs no options, yet the call has already replaced or cleared the stored ones.
    return State ? BuildPacket('8', 0) : BuildPacket('7', 0);
}

QByteArray TDeviceCommands::StartStopRecording(bool State, const TObjectOptions& ObjectOptions)
{
    return StartStopRecording(State, &ObjectOptions);
}

QByteArray TDeviceCommands::getBluetoothRename()
{
    return BuildPacket('@', 0);
}
QByteArray TDeviceCommands::setFirmwareMode()
{
    return BuildPacket('A', 0);
}
QByteArray TDeviceCommands::getMeasuringIPP()
{
    return BuildPacket('B', 0);
}

QByteArray TDeviceCommands::setMeasuringIPP(const TObjectOptions* ObjectOptions)
{
    // Uses the same member as StartStopRecording(), so each of the two replaces the options the
    // other stored. Null makes the packet empty.
    if (ObjectOptions)
        FObjectOptions = *ObjectOptions;
    else
        FObjectOptions.reset();
    return BuildPacket('C', 0);
}

QByteArray TDeviceCommands::setMeasuringIPP(const TObjectOptions& ObjectOptions)
{
    return setMeasuringIPP(&ObjectOptions);
}

QByteArray TDeviceCommands::cancelMeasuringIPP()
{
    return BuildPacket('D', 0);
}
QByteArray TDeviceCommands::setAmpereAfterIPPModeSet()
{
    return BuildPacket('E', 0);
}

QByteArray TDeviceCommands::setVoltIPPWork(int Code)
{
    // Codes 0 to 9 give the matching digit; a larger one gives the character that follows in the
    // code table, as 'F' has no check of its own.
    return BuildPacket('F', static_cast<char>('0' + Code));
}
