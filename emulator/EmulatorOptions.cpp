/*
 * Registers the emulator's command-line options on a QCommandLineParser and turns the texts it
 * collected into an EmulatorOptions. addEmulatorOptions has to run before the parser processes the
 * arguments, readEmulatorOptions after it. Plain numbers go through readInt and readInto with a
 * range, while the texts with several parts go through RequestFault::parse, parseTrueAdc and
 * parseDetune. The first bad value ends the reading: its message lands in *error, if the caller
 * passed one, and false or nullopt travels up. The caller's object is filled in place, so after a
 * failure it can hold the values read before the bad one.
 */
#include "EmulatorOptions.h"

#include <QCommandLineParser>

#include <cmath>
#include <limits>

namespace {

// Returns true both when the option is absent and when it holds a good value; out is written only
// in the second case, so the caller's preset survives. The bounds are inclusive, and an empty or
// non-decimal text counts as bad. When an option is repeated, the parser hands over its last
// value.
bool readInt(const QCommandLineParser& parser, const QString& name, qint64 min, qint64 max, qint64& out,
             QString* error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const qint64 value = parser.value(name).toLongLong(&ok);
    if (!ok || value < min || value > max) {
        // The typed text is filled in last, so a percent sign and digit inside it cannot be taken
        // for a placeholder of a later arg().
        if (error)
            *error = QStringLiteral("--%1: expected a whole number from %2 to %3, got \"%4\"")
                         .arg(name)
                         .arg(min)
                         .arg(max)
                         .arg(parser.value(name));
        return false;
    }
    out = value;
    return true;
}

// Lets one range check serve targets of different integer types. The bounds given must fit T,
// because the cast back does not check: 4294967295 fits the quint32 packet number, and 1000000000
// fits an int.
template <typename T>
bool readInto(const QCommandLineParser& parser, const QString& name, qint64 min, qint64 max, T& target,
              QString* error)
{
    // Starting from the current target means an absent option writes the same value back.
    qint64 value = target;
    if (!readInt(parser, name, min, max, value, error))
        return false;
    target = static_cast<T>(value);
    return true;
}

struct KindName
{
    RequestFault::Kind kind;
    const char* name;
};

// Used in both directions, by kindName and by parse. A new Kind needs an entry here, and the list
// of kinds in parse's error message and in the help of --fault is written out separately.
constexpr KindName kindNames[] = {
    {RequestFault::Kind::Ignore, "ignore"},         {RequestFault::Kind::Refuse, "refuse"},
    {RequestFault::Kind::Delay, "delay"},           {RequestFault::Kind::BadCrc, "bad-crc"},
    {RequestFault::Kind::Disconnect, "disconnect"}, {RequestFault::Kind::IgnoreValue, "ignore-value"},
};

// The request bytes of REQ: characters as typed, \xNN for any byte.
std::optional<QByteArray> requestBytes(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    // toLatin1 cannot keep a character beyond Latin-1, so the text is converted back and compared.
    // A euro sign fails here, while an accented letter within Latin-1 passes as its one byte.
    if (QString::fromLatin1(latin) != text)
        return std::nullopt;
    QByteArray bytes;
    for (qsizetype i = 0; i < latin.size(); ++i) {
        // An escape needs two characters after the x. In 3\x99 the backslash is at 1 and 1 + 3 <
        // 5, so the result is the two bytes '3' and 0x99. A shortened \x9 is taken literally as
        // three bytes, which parse then refuses as too long.
        if (latin.at(i) == '\\' && i + 3 < latin.size() && latin.at(i + 1) == 'x') {
            bool ok = false;
            const uint value = latin.mid(i + 2, 2).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            bytes.append(char(value));
            // Skips x and the two digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            bytes.append(latin.at(i));
        }
    }
    return bytes;
}

} // namespace

// A kind without a table entry gives a null string.
QString RequestFault::kindName(Kind kind)
{
    for (const KindName& k : kindNames) {
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    }
    return {};
}

// Checks the parts from left to right, so the message names the first one that is wrong. For
// example 39:ignore:2 gives request "39", Kind::Ignore and count 2, with delayMs left at 0.
std::optional<RequestFault> RequestFault::parse(const QString& text, QString* error)
{
    // Returns nullopt itself, so each check can report and leave in one statement. Both texts go
    // into a single arg() call, which keeps a percent sign in the typed text from being replaced
    // by the reason.
    const auto fail = [&](const QString& why) -> std::optional<RequestFault> {
        if (error)
            *error = QStringLiteral("--fault \"%1\": %2").arg(text, why);
        return std::nullopt;
    };
    // REQ may itself be ':' only as \x3A, so the parts split at every ':'.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 4)
        return fail(QStringLiteral("expected REQ:KIND[:COUNT[:MS]]"));
    RequestFault fault;
    const auto request = requestBytes(parts.at(0));
    // The length is measured after decoding, so an escaped byte counts as one and not as four
    // characters.
    if (!request || request->isEmpty() || request->size() > 2)
        return fail(QStringLiteral("REQ is a command byte and an optional sub-command byte"));
    fault.request = *request;

    bool known = false;
    // Upper and lower case are equal here, so Bad-CRC is accepted too.
    for (const KindName& k : kindNames) {
        if (parts.at(1).compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) {
            fault.kind = k.kind;
            known = true;
        }
    }
    if (!known)
        return fail(QStringLiteral("KIND is ignore, refuse, delay, bad-crc, disconnect or ignore-value"));

    // Without COUNT, or with all, the count keeps its default of -1, which applies to all matching
    // requests. An empty COUNT, as in 39:ignore: with a trailing colon, is an error and not the
    // default.
    if (parts.size() > 2 && parts.at(2).compare(QLatin1String("all"), Qt::CaseInsensitive) != 0) {
        bool ok = false;
        fault.count = parts.at(2).toInt(&ok);
        if (!ok || fault.count < 1)
            return fail(QStringLiteral("COUNT is a whole number from 1, or all"));
    }
    // MS is found by its position, so a delay has to spell out COUNT even when it means all:
    // 3<:delay:all:500 gives count -1 and delayMs 500, whereas 3<:delay:500 reads 500 as COUNT and
    // fails for want of MS.
    if (fault.kind == Kind::Delay) {
        if (parts.size() < 4)
            return fail(QStringLiteral("delay needs MS"));
        bool ok = false;
        fault.delayMs = parts.at(3).toInt(&ok);
        if (!ok || fault.delayMs < 0)
            return fail(QStringLiteral("MS is a whole number from 0"));
    } else if (parts.size() > 3) {
        return fail(QStringLiteral("MS belongs to delay only"));
    }
    return fault;
}

// The names must match those asked for in readEmulatorOptions, since the parser treats an
// unregistered name as not set. The defaults quoted in the help are plain text, so a changed
// default in EmulatorOptions.h has to be changed here as well.
void addEmulatorOptions(QCommandLineParser& parser)
{
    // An empty value name makes the option a flag; with a name, the parser expects a value after
    // it.
    const auto add = [&parser](const QString& name, const QString& help, const QString& value = {}) {
        parser.addOption(QCommandLineOption(name, help, value));
    };
    add(QStringLiteral("seed"), QStringLiteral("Seed of the live values and the noise (default 1)."),
        QStringLiteral("n"));
    add(QStringLiteral("files"), QStringLiteral("Serve the files of this folder as the device's files."),
        QStringLiteral("dir"));
    add(QStringLiteral("stream-interval"),
        QStringLiteral("Milliseconds between measurement answers while streaming (default 250)."),
        QStringLiteral("ms"));
    add(QStringLiteral("ipp-step"),
        QStringLiteral("Milliseconds between the stages of an IPP cycle (default 1000)."),
        QStringLiteral("ms"));
    add(QStringLiteral("file-packet"), QStringLiteral("Data bytes per file packet, 1-65535 (default 4096)."),
        QStringLiteral("bytes"));
    add(QStringLiteral("first-file-packet"),
        QStringLiteral("Number of a file's first packet, 0-4294967295 (default 0)."), QStringLiteral("n"));
    add(QStringLiteral("dump-chunk"), QStringLiteral("Bytes per memory dump chunk (default 4096)."),
        QStringLiteral("bytes"));
    add(QStringLiteral("pacing"),
        QStringLiteral("Line speed preset: instant (default) or usb-fs (USB full-speed virtual COM port)."),
        QStringLiteral("preset"));
    add(QStringLiteral("latency"), QStringLiteral("Milliseconds from a request to its answer."),
        QStringLiteral("ms"));
    add(QStringLiteral("rate"), QStringLiteral("Bytes per second towards the PC, 0 for unlimited."),
        QStringLiteral("bytes"));
    add(QStringLiteral("bad-crc-every"), QStringLiteral("Every Nth text answer carries a wrong CRC."),
        QStringLiteral("n"));
    add(QStringLiteral("split"), QStringLiteral("Send every answer in N pieces."), QStringLiteral("n"));
    add(QStringLiteral("merge"), QStringLiteral("Send N consecutive answers as one chunk."),
        QStringLiteral("n"));
    add(QStringLiteral("noise"), QStringLiteral("Put N noise bytes before every text answer."),
        QStringLiteral("n"));
    add(QStringLiteral("silent"), QStringLiteral("Answer nothing at all."));
    add(QStringLiteral("silent-after"), QStringLiteral("Fall silent after answering N requests."),
        QStringLiteral("n"));
    add(QStringLiteral("refuse-files"), QStringLiteral("Refuse the next N file requests (status 0x06)."),
        QStringLiteral("n"));
    add(QStringLiteral("refuse-name"), QStringLiteral("Always refuse this file (may be repeated)."),
        QStringLiteral("name"));
    add(QStringLiteral("drop-packet-every"), QStringLiteral("Leave out every Nth file packet."),
        QStringLiteral("n"));
    add(QStringLiteral("damage-packet-every"), QStringLiteral("Send every Nth file packet with a wrong CRC."),
        QStringLiteral("n"));
    add(QStringLiteral("disconnect-after"), QStringLiteral("Drop the link when request N + 1 arrives."),
        QStringLiteral("n"));
    add(QStringLiteral("fault"),
        QStringLiteral("Script a fault for one request (may be repeated): REQ:KIND[:COUNT[:MS]]. REQ is the "
                       "command and optional sub-command character (39 battery state, 4B switch-off "
                       "time, 5 memory clear, C IPP recording; \\xNN for any byte). KIND: ignore (no "
                       "answer), refuse (acknowledgement 0x06), delay (answer after MS), bad-crc, "
                       "disconnect, ignore-value (a write acknowledged but not stored). COUNT: the "
                       "first N matching requests, or all (default)."),
        QStringLiteral("REQ:KIND"));
    add(QStringLiteral("boot-version"),
        QStringLiteral("The bootloader's version, four characters (default 1.05)."), QStringLiteral("text"));
    add(QStringLiteral("boot-restart-ms"),
        QStringLiteral("Milliseconds the device is off the link when it restarts (default 300)."),
        QStringLiteral("ms"));
    add(QStringLiteral("boot-repeat-every"),
        QStringLiteral("The bootloader asks for every Nth page again (0xFD)."), QStringLiteral("n"));
    add(QStringLiteral("boot-vanish-after"),
        QStringLiteral("The device drops off the link after the bootloader took N pages (once)."),
        QStringLiteral("n"));
    add(QStringLiteral("boot-silent"), QStringLiteral("The bootloader answers nothing."));
    add(QStringLiteral("boot-start"), QStringLiteral("Start in the bootloader."));
    add(QStringLiteral("true-adc"),
        QStringLiteral("The hardware's true ADC coefficients of one range (may be repeated): "
                       "CODE:cal0,calp,calm, CODE one of 1-6, H, J, V."),
        QStringLiteral("CODE:cal0,calp,calm"));
    add(QStringLiteral("bench"),
        QStringLiteral("Serve the calibration bench under this local socket name (default: the "
                       "environment variable ZORIVURID_BENCH, else a name of this process's own, "
                       "zorivurid-bench-<pid>). A name a running bench has stops the start."),
        QStringLiteral("name"));
    add(QStringLiteral("bench-no-switch"),
        QStringLiteral("The bench calibrator is bipolar and needs no switch."));
    add(QStringLiteral("bench-fault"),
        QStringLiteral("A bench fault (may be repeated): never-accept (the calibrator never takes a "
                       "value), code-error=N (the calibrator reports error N after every value), "
                       "switch-timeout (the switch never answers)."),
        QStringLiteral("fault"));
    add(QStringLiteral("detune"),
        QStringLiteral("A channel reads its input off by a factor (may be repeated): CH:FACTOR, CH 1-3, "
                       "e.g. 2:1.02."),
        QStringLiteral("CH:FACTOR"));
}

// Gives the channel and its factor, so 2:1.02 becomes the pair 2 and 1.02. The decimal separator
// is a point whatever the system's locale.
std::optional<std::pair<int, double>> parseDetune(const QString& text, QString* error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    bool channelOk = false;
    bool factorOk = false;
    // With a wrong number of parts neither conversion runs and both flags stay false, so the one
    // check below covers that case too.
    const int channel = parts.size() == 2 ? parts.at(0).toInt(&channelOk) : 0;
    const double factor = parts.size() == 2 ? parts.at(1).toDouble(&factorOk) : 0;
    if (!channelOk || channel < 1 || channel > 3 || !factorOk || !std::isfinite(factor) || factor <= 0 ||
        factor > 1000) {
        if (error)
            *error = QStringLiteral("--detune \"%1\": expected CH:FACTOR with CH from 1 to 3 and a factor "
                                    "above 0 and at most 1000")
                         .arg(text);
        return std::nullopt;
    }
    return std::pair(channel, factor);
}

// For example J:100,200,300 gives the code J and the array 100, 200, 300, in the order cal0, calp,
// calm.
std::optional<std::pair<char, std::array<qint32, 3>>> parseTrueAdc(const QString& text, QString* error)
{
    const auto fail = [&]() -> std::optional<std::pair<char, std::array<qint32, 3>>> {
        if (error)
            *error = QStringLiteral("--true-adc \"%1\": expected CODE:cal0,calp,calm with CODE one of "
                                    "1-6, H, J, V and three whole numbers from 0 to 65535")
                         .arg(text);
        return std::nullopt;
    };
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 || parts.at(0).size() != 1)
        return fail();
    // A character outside Latin-1 turns into 0 here, which the list of codes does not contain. The
    // codes are the ones EmulatorText::isAdcCode accepts, in upper case only.
    const char code = parts.at(0).at(0).toLatin1();
    if (!QByteArrayLiteral("123456HJV").contains(code))
        return fail();
    const QStringList values = parts.at(1).split(QLatin1Char(','));
    if (values.size() != 3)
        return fail();
    std::array<qint32, 3> c{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Trimming allows spaces around the commas, as in a quoted "1:100, 200, 300".
        c[i] = values.at(i).trimmed().toInt(&ok);
        if (!ok || c[i] < 0 || c[i] > 65535)
            return fail();
    }
    // A slope of 0 would put every reading on the zero point.
    if (c[1] == 0 || c[2] == 0)
        return fail();
    return std::pair{code, c};
}

// Expects options to hold its defaults already, since most settings are touched only when their
// option was given. The order of some steps matters, as noted at each of them.
bool readEmulatorOptions(const QCommandLineParser& parser, EmulatorOptions& options, QString* error)
{
    // Upper limit for counts and milliseconds that stays within an int.
    constexpr qint64 big = 1000000000;
    // readInt works on qint64, so the largest seed that can be typed is 9223372036854775807, half
    // the range of the quint64 it is stored in.
    qint64 seed = qint64(options.seed);
    if (!readInt(parser, QStringLiteral("seed"), 0, std::numeric_limits<qint64>::max(), seed, error))
        return false;
    options.seed = quint64(seed);
    if (parser.isSet(QStringLiteral("files")))
        options.filesFolder = parser.value(QStringLiteral("files"));

    EmulatorTiming& t = options.timing;
    // The chain stops at the first bad value, so its message is not overwritten by a later one.
    if (!readInto(parser, QStringLiteral("stream-interval"), 1, big, t.streamIntervalMs, error) ||
        !readInto(parser, QStringLiteral("ipp-step"), 0, big, t.ippStepMs, error) ||
        !readInto(parser, QStringLiteral("file-packet"), 1, 65535, t.filePacketBytes, error) ||
        !readInto(parser, QStringLiteral("first-file-packet"), 0, 0xFFFFFFFFll, t.firstFilePacket, error) ||
        !readInto(parser, QStringLiteral("dump-chunk"), 1, 16 * 1024 * 1024, t.dumpChunkBytes, error))
        return false;
    // The first stage has a longer default of its own, 1500 against 1000 ms. A given step replaces
    // both, so --ipp-step 10 does not leave a wait of 1500 ms at the start. It has to follow the
    // reading of ippStepMs.
    if (parser.isSet(QStringLiteral("ipp-step")))
        t.ippFirstStepMs = t.ippStepMs;

    // A preset replaces the whole pacing, so it comes before latency and rate, which then adjust
    // single fields whatever their order on the command line. With usb-fs and --latency 5 the
    // result is 5 ms and 1000000 bytes per second.
    if (parser.isSet(QStringLiteral("pacing"))) {
        const QString preset = parser.value(QStringLiteral("pacing"));
        if (preset == QLatin1String("instant")) {
            options.pacing = EmulatorPacing::instant();
        } else if (preset == QLatin1String("usb-fs")) {
            options.pacing = EmulatorPacing::usbFullSpeed();
        } else {
            if (error)
                *error = QStringLiteral("--pacing: expected instant or usb-fs, got \"%1\"").arg(preset);
            return false;
        }
    }
    if (!readInto(parser, QStringLiteral("latency"), 0, big, options.pacing.latencyMs, error) ||
        !readInto(parser, QStringLiteral("rate"), 0, big, options.pacing.bytesPerSecond, error))
        return false;

    EmulatorFaults& f = options.faults;
    // split and merge begin at 1, where an answer stays whole and goes out alone; the other counts
    // begin at 0.
    if (!readInto(parser, QStringLiteral("bad-crc-every"), 0, big, f.badCrcEvery, error) ||
        !readInto(parser, QStringLiteral("split"), 1, 1000, f.splitInto, error) ||
        !readInto(parser, QStringLiteral("merge"), 1, 1000, f.mergeAnswers, error) ||
        !readInto(parser, QStringLiteral("noise"), 0, 65536, f.noiseBytes, error) ||
        !readInto(parser, QStringLiteral("silent-after"), 0, big, f.silentAfter, error) ||
        !readInto(parser, QStringLiteral("refuse-files"), 0, big, f.refuseFiles, error) ||
        !readInto(parser, QStringLiteral("drop-packet-every"), 0, big, f.dropPacketEvery, error) ||
        !readInto(parser, QStringLiteral("damage-packet-every"), 0, big, f.damagePacketEvery, error) ||
        !readInto(parser, QStringLiteral("disconnect-after"), 0, big, f.disconnectAfter, error))
        return false;
    if (parser.isSet(QStringLiteral("silent")))
        f.silent = true;
    // Added to the names already in the list, one for each time the option was given.
    f.refuseNames += parser.values(QStringLiteral("refuse-name"));
    // The command line's order is kept, and it matters because the first active match applies:
    // 39:ignore:2 followed by 39:delay:all:500 leaves two requests unanswered and delays the ones
    // after them.
    for (const QString& text : parser.values(QStringLiteral("fault"))) {
        const auto fault = RequestFault::parse(text, error);
        if (!fault)
            return false;
        f.requestFaults.append(*fault);
    }

    EmulatorBootloaderOptions& b = options.bootloader;
    if (!readInto(parser, QStringLiteral("boot-restart-ms"), 0, 600000, b.restartMs, error) ||
        !readInto(parser, QStringLiteral("boot-repeat-every"), 0, big, b.repeatEvery, error) ||
        !readInto(parser, QStringLiteral("boot-vanish-after"), 0, big, b.vanishAfter, error))
        return false;
    if (parser.isSet(QStringLiteral("boot-version"))) {
        const QByteArray version = parser.value(QStringLiteral("boot-version")).toLatin1();
        // A shorter version is stored as typed, without padding.
        if (version.isEmpty() || version.size() > 4) {
            if (error)
                *error = QStringLiteral("--boot-version: expected one to four characters");
            return false;
        }
        b.version = version;
    }
    // These two are assigned whether or not the flag is given, so a value set beforehand does not
    // survive, unlike the silent flag of the faults.
    b.silent = parser.isSet(QStringLiteral("boot-silent"));
    b.startInBootloader = parser.isSet(QStringLiteral("boot-start"));

    for (const QString& text : parser.values(QStringLiteral("true-adc"))) {
        const auto coefficients = parseTrueAdc(text, error);
        if (!coefficients)
            return false;
        // Keyed by code: a second value for the same code replaces the first, and codes not named
        // stay out of the map.
        options.trueAdc[coefficients->first] = coefficients->second;
    }
    EmulatorBenchOptions& bench = options.bench;
    if (parser.isSet(QStringLiteral("bench"))) {
        bench.name = parser.value(QStringLiteral("bench"));
        // An empty name in the options stands for the default name, so an explicitly empty one is
        // refused and not quietly turned into that default.
        if (bench.name.isEmpty()) {
            if (error)
                *error = QStringLiteral("--bench: expected a name");
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("bench-no-switch")))
        bench.noSwitch = true;
    // Different faults add up over repeated options; of several code-error values the last one
    // stays. The names must match in case, unlike the kinds of --fault.
    for (const QString& fault : parser.values(QStringLiteral("bench-fault"))) {
        if (fault == QLatin1String("never-accept")) {
            bench.neverAccept = true;
        } else if (fault == QLatin1String("switch-timeout")) {
            bench.switchTimeout = true;
        } else if (fault.startsWith(QLatin1String("code-error="))) {
            bool ok = false;
            // 11 is the length of "code-error=", so code-error=7 leaves "7". A changed prefix
            // needs a changed offset.
            const int code = fault.mid(11).toInt(&ok);
            if (!ok || code < 0 || code > 255) {
                if (error)
                    *error = QStringLiteral("--bench-fault \"%1\": the code is a whole number from 0 to 255")
                                 .arg(fault);
                return false;
            }
            bench.codeError = code;
        } else {
            if (error)
                *error = QStringLiteral("--bench-fault \"%1\": expected never-accept, code-error=N or "
                                        "switch-timeout")
                             .arg(fault);
            return false;
        }
    }
    for (const QString& text : parser.values(QStringLiteral("detune"))) {
        const auto detune = parseDetune(text, error);
        if (!detune)
            return false;
        // One factor per channel, the last one given; channels not named get no entry.
        bench.detune[detune->first] = detune->second;
    }
    return true;
}
