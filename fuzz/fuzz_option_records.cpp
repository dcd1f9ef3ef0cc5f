// The channel and recording option records (TChannelOption, TObjectOptions) filled from outside text
// through their Q_PROPERTYs, the way a settings or JSON mapper fills them, copied with CopyProperties
// as the device connection copies them, and handed to the packet builders that take them:
// setChangeChannelParam, StartStopRecording and setMeasuringIPP.
//
// Input, either JSON:
//   {"channels": [{"indexRange": 1, "valueShunt": 0.075}, ...], "object": {"remark0": "...", ...}}
// or lines of text: "[channel]" starts the next channel record, "[object]" turns to the recording
// record, "name=value" sets a property from its text ("latitudeDegrees" and "longitudeDegrees" go
// through setLatitude / setLongitude).

#include "FuzzSupport.h"

#include "CopyProperties.h"
#include "DeviceCodec.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"
#include "Model_ObjectOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaProperty>
#include <QString>
#include <QVariant>

#include <cmath>

namespace {

using fuzzing::check;

// Goes through the meta-object, so the record type needs a staticMetaObject and its properties are
// looked up by name at run time. An unknown name gives index -1 and is skipped, which lets
// arbitrary input keys through without effect. The result of writeOnGadget is dropped, so a value
// that cannot be converted is no failure here.
template <typename T> void setProperty(T& record, const QString& name, const QVariant& value)
{
    const QMetaObject& meta = T::staticMetaObject;
    const int index = meta.indexOfProperty(name.toLatin1().constData());
    if (index >= 0)
        meta.property(index).writeOnGadget(&record, value);
}

void setObjectValue(TObjectOptions& options, const QString& name, const QVariant& value)
{
    if (name == QLatin1String("latitudeDegrees"))
        options.setLatitude(value.toDouble());
    else if (name == QLatin1String("longitudeDegrees"))
        options.setLongitude(value.toDouble());
    else
        setProperty(options, name, value);
}

struct Records
{
    QList<TChannelOption> channels;
    TObjectOptions object;
};

// Returns false only before the first change to the records, so the caller can hand the same
// records to readText. A missing or wrongly typed "channels" or "object" counts as empty: "{}"
// returns true with no channels.
bool readJson(const QByteArray& input, Records& records)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    const QJsonArray channels = root.value(QLatin1String("channels")).toArray();
    // An item that is not an object has no fields but still appends a default record, so [1, {}]
    // gives two channels.
    for (const QJsonValue& item : channels) {
        TChannelOption channel;
        const QJsonObject fields = item.toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            setProperty(channel, it.key(), it.value().toVariant());
        records.channels.append(channel);
    }
    const QJsonObject object = root.value(QLatin1String("object")).toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        setObjectValue(records.object, it.key(), it.value().toVariant());
    return true;
}

// A property line belongs to the last header above it. Lines before the first header are dropped,
// since there is no channel yet to take them, and a "[channel]" after "[object]" turns back to
// channels.
void readText(const QByteArray& input, Records& records)
{
    bool inObject = false;
    const QString text = QString::fromUtf8(input);
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed == u"[channel]") {
            records.channels.append(TChannelOption());
            inObject = false;
            continue;
        }
        if (trimmed == u"[object]") {
            inObject = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        // The line splits at its first '=' and only the name is trimmed: "remark0 = a=b" sets
        // remark0 to " a=b", leading space kept. A carriage return at the line's end stays in the
        // value too.
        const QString name = line.left(eq).trimmed().toString();
        const QVariant value(line.mid(eq + 1).toString());
        if (inObject)
            setObjectValue(records.object, name, value);
        else if (!records.channels.isEmpty())
            setProperty(records.channels.last(), name, value);
    }
}

// NaN is unequal even to itself, so a record holding one cannot be expected to equal its exact
// copy.
bool hasNaN(const TChannelOption& channel)
{
    return std::isnan(channel.valueShunt());
}

// A built packet is one frame with a CRC that checks, whatever went into its fields.
void checkPacket(const QByteArray& packet, char command)
{
    // An empty array means that the builder made no packet, which is accepted here; callers that
    // require one check for it themselves.
    if (packet.isEmpty())
        return;
    // The size test stands first so that at(0) to at(2) are evaluated only on a packet long enough
    // to have them.
    check(packet.size() >= 8 && packet.at(0) == TDeviceCommands::STX && packet.at(1) == ';' &&
              packet.at(2) == command && packet.endsWith(QByteArray(";\x03")),
          "a packet that does not run from STX ';' command to ';' ETX");
    check(checkAnswer(packet).crcOk, "a built packet whose CRC does not check");
}

// Without framing characters in the remarks, the fields of a recording packet read back as the
// record's values.
void checkRecordingFields(const QByteArray& packet, const TObjectOptions& options)
{
    for (int i = 0; i <= 3; ++i) {
        const QByteArray remark = options.getRemarksFill(i);
        check(remark.size() ==
                  (i == 0 ? TObjectOptions::RemarkObjectWidth : TObjectOptions::RemarkChannelWidth),
              "a remark field of the wrong width");
        // A ';' inside a remark would split into an extra field and shift those after it, so the
        // positions below would no longer hold.
        if (remark.contains(';') || remark.contains('\x02') || remark.contains('\x03'))
            return;
    }
    const QList<QByteArray> fields = packet.split(';');
    // STX is field 0, the command field 1 and ETX field 13. The count is checked before at()
    // reaches up to field 11.
    check(fields.size() == 14, "a recording packet with the wrong number of fields");
    check(fields.at(2) == options.getTimesStr(1).toLatin1() &&
              fields.at(3) == options.getTimesStr(2).toLatin1() &&
              fields.at(4) == options.getTimesStr(3).toLatin1() &&
              fields.at(11) == options.getTimesStr(4).toLatin1(),
          "a recording packet whose times differ from the record's");
    bool ok = false;
    fields.at(2).toLongLong(&ok);
    check(ok, "a recording start time that is not a whole number");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::application();
    return 0;
}

// JSON is tried first and the line format is the fallback. The packets are then built from the
// copies, not from the parsed records, so a property lost in copying would show.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzing::bytes(data, size);
    Records records;
    if (!readJson(input, records))
        readText(input, records);

    // The connection's copies of the records equal what it was handed.
    QList<TChannelOption> channels;
    for (const TChannelOption& source : std::as_const(records.channels)) {
        TChannelOption copy;
        CopyProperties(&source, &copy);
        check(hasNaN(source) || copy == source, "a copied channel record differs from its source");
        channels.append(copy);
        for (int ch = -1; ch <= 3; ++ch)
            source.getCodeRange(ch);
        bool ok = false;
        // This holds for a NaN shunt too: hasNaN excuses only the comparison above.
        source.getValueShuntStr().toLongLong(&ok);
        check(ok, "a shunt text that is not a whole number");
    }
    TObjectOptions object;
    CopyProperties(&records.object, &object);
    check(object == records.object, "a copied recording record differs from its source");
    // The range runs past both ends of the indexes used in checkRecordingFields, times 1 to 4 and
    // remarks 0 to 3. The results are dropped, as only the calls matter.
    for (int i = -1; i <= 7; ++i) {
        object.getTimesStr(i);
        object.getRemarksFill(i);
    }

    TDeviceCommands commands;
    // Any number of channels is passed, even none. With fewer than three an empty packet is
    // accepted; from three on there must be one.
    checkPacket(commands.setChangeChannelParam(channels), '0');
    if (channels.size() >= 3)
        check(!commands.setChangeChannelParam(channels).isEmpty(), "no channel packet for three records");
    const QByteArray start = commands.StartStopRecording(true, object);
    checkPacket(start, '8');
    check(!start.isEmpty(), "no recording packet for a record");
    checkRecordingFields(start, object);
    // A null record may give an empty packet, but one that is built must still be a well-formed
    // frame.
    checkPacket(commands.StartStopRecording(true, nullptr), '8');
    checkPacket(commands.StartStopRecording(false), '7');
    const QByteArray ipp = commands.setMeasuringIPP(object);
    check(!ipp.isEmpty(), "no IPP packet for a record");
    checkPacket(ipp, 'C');
    checkPacket(commands.setMeasuringIPP(nullptr), 'C');
    return 0;
}
