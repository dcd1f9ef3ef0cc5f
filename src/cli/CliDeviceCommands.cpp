/*
 * Turns the device-changing commands into actions that run later on an open session. The parse
 * step checks everything that can be judged from the arguments alone and returns either an exit
 * code or an action; what depends on the device, such as a running recording, is checked inside
 * the action. An action is a chain of callbacks: each request passes its answer to the next step,
 * and each path ends with refuse() or end(). Captured options are held by value because the parse
 * function has returned by then, while the session is held by reference and has to outlive its
 * callbacks.
 */
#include "CliDeviceCommands.h"

#include "AnsiCodec.h"
#include "ChannelSettingsLogic.h"
#include "CliActionSession.h"
#include "DeviceLinkCodes.h"
#include "Model_DeviceUSB.h"
#include "ParameterDialogsLogic.h"
#include "RecordingOptionsLogic.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <optional>

namespace CliDeviceCommands {

namespace {

namespace RO = RecordingOptionsLogic;
namespace CS = ChannelSettingsLogic;
namespace PD = ParameterDialogsLogic;

// The device clock counts as the PC's within this many milliseconds (the record button's rule).
constexpr qint64 kClockToleranceMs = 10000;
// The clock-source type codes of the clock write: the external crystal and the internal RC oscillator.
constexpr int kClockTypeLSE = 62;
constexpr int kClockTypeLSI = 63;
// The longest record-by-button duration the dialog allows: 48:59:59.
constexpr qint64 kMaxButtonDurationSec = qint64(PD::kMaxDurationHours) * 3600 + 59 * 60 + 59;

// Refusals, translated where they are shown.
const char* const kSyncRefusal =
    QT_TRANSLATE_NOOP("CliDeviceCommands", "Выполняется запись, синхронизация запрещена!");
const char* const kButtonRecordRefusal = QT_TRANSLATE_NOOP(
    "CliDeviceCommands", "Выполняется запись, запуск настроек длительности записи с кнопки запрещен!");
const char* const kStartRefusal =
    QT_TRANSLATE_NOOP("CliDeviceCommands",
                      "Выполняется запись: новую запись можно запустить после её остановки (record stop).");
const char* const kSyncFailed = QT_TRANSLATE_NOOP(
    "CliDeviceCommands", "Произошла ошибка при выполнении синхронизации, попробуйте еще раз!");

// Used for the help texts and the error texts alike, for example "30, 60". An empty list gives an
// empty text.
QString joined(const QList<qint64>& values)
{
    QStringList texts;
    for (const qint64 v : values)
        texts << QString::number(v);
    return texts.join(QLatin1String(", "));
}

// ---------------------------------------------------------------------------------------------
// Clock

QString offsetText(bool known, qint64 offsetMs)
{
    // An unread clock has no offset to print, so the number passed with known == false is ignored.
    if (!known)
        return QCoreApplication::translate("CliDeviceCommands", "часы прибора прочитать не удалось");
    // The sign is written separately from the magnitude so that a positive offset shows its '+'.
    // Examples: -1500 ms gives -1.500, 250 ms gives +0.250, and zero counts as positive.
    return QCoreApplication::translate("CliDeviceCommands", "%1%2 с")
        .arg(offsetMs < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(double(std::llabs(offsetMs)) / 1000.0, 0, 'f', 3);
}

// The action reads the offset, writes the time, reports the result and reads the offset again. The
// PC time is not part of the arguments: the write request is sent with an empty value.
Parsed parseTimeSync(const QStringList& args, Streams io)
{
    CommandLine cl(
        QStringLiteral("Set the device clock from the PC clock and read it back. Prints how far the "
                       "device clock\nwas off before and after (device minus PC); exit code 0 only "
                       "when the device took the time."));
    // A code from parse() means the command line is already dealt with, by help or by an error
    // message. It is passed on with an empty action, which the caller does not run because the
    // code is set.
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};
    if (!cl.positional().isEmpty())
        return usageError(io, QStringLiteral("time-sync takes no arguments"));
    return runs([](ActionSession& s) {
        // The recording state is known only on the open session, so this test belongs in the
        // action. It comes before any request, so a refused command sends no time to the device.
        if (s.recording()) {
            s.refuse(QCoreApplication::translate("CliDeviceCommands", kSyncRefusal));
            return;
        }
        // The first reading is for information only: the time is written even if the clock could
        // not be read, and the line then says so.
        s.checkClock([&s](bool known, qint64 before) {
            s.print(QCoreApplication::translate("CliDeviceCommands", "Расхождение часов до синхронизации: %1")
                        .arg(offsetText(known, before)));
            s.write(kLinkTimeSync, QVariant(), [&s](bool ok, const QString& text) {
                s.report(ok, text);
                // The clock is read again after a failed write too, so the user sees where it
                // stands. The write's result is captured by value because the callback it came
                // from has returned by the time the clock answers.
                s.checkClock([&s, ok](bool knownAfter, qint64 after) {
                    s.print(QCoreApplication::translate("CliDeviceCommands",
                                                        "Расхождение часов после синхронизации: %1")
                                .arg(offsetText(knownAfter, after)));
                    // The exit code follows the write alone; the second offset is printed but not
                    // judged.
                    s.end(ok ? 0 : 1);
                });
            });
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Channels

// What the options accept per channel, in the order of the channel's range list.
const QStringList& rangeChoices(int ch)
{
    // A text's position in its list is used directly as the channel's range index, so the entries
    // must stay in this order. "off" has index 3 on channel 1 but 2 on the other two. The channel
    // number must be 0 to 2; it is not checked here.
    static const QStringList choices[3] = {
        {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("off")},
        {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("off")},
        {QStringLiteral("0.1"), QStringLiteral("1"), QStringLiteral("off")},
    };
    return choices[ch];
}

// Ten significant digits in the 'g' form print a current without trailing zeros, so the texts
// shown can be typed back as values of --shunt.
QString shuntList()
{
    QStringList texts;
    for (const double current : CS::shuntCurrents())
        texts << QString::number(current, 'g', 10);
    return texts.join(QLatin1String(", "));
}

// The labels come from the controller at the moment of the call, so after a write they show what
// it holds then and not what was asked for.
void printRanges(ActionSession& s)
{
    for (int ch = 0; ch < 3; ++ch)
        s.print(QStringLiteral("%1: %2").arg(CS::channelTitle(ch), s.controller().rangeLabel(ch)));
}

// Wrong texts and combinations visible in the options are refused before the port opens.
// Combinations that depend on the device's present ranges have to wait for the action, which
// repeats the shunt rule with the range that will really be in force.
Parsed parseChannels(const QStringList& args, Streams io)
{
    CommandLine cl(
        QStringLiteral("Without options print the ranges of the three channels. With options change "
                       "them; a channel\nnot named keeps its range, channel 3 its shunt. Prints the "
                       "ranges read back."));
    cl.value(QStringLiteral("ch1"), QStringLiteral("Channel 1: 1, 10 or 100 (volts), or off."),
             QStringLiteral("RANGE"));
    cl.value(QStringLiteral("ch2"), QStringLiteral("Channel 2: 1 or 10 (volts), or off."),
             QStringLiteral("RANGE"));
    cl.value(QStringLiteral("ch3"), QStringLiteral("Channel 3: 0.1 or 1 (volts), or off."),
             QStringLiteral("RANGE"));
    cl.value(QStringLiteral("shunt"),
             QStringLiteral("The shunt's nominal current on channel 3 in its 0.1 V range (75 mV shunts), one "
                            "of:\n%1")
                 .arg(shuntList()),
             QStringLiteral("AMPERES"));
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};
    if (!cl.positional().isEmpty())
        return usageError(io, QStringLiteral("channels takes options only"));

    // An empty entry means the option was not given, which differs from index 0, the first range
    // of the list.
    std::array<std::optional<int>, 3> given;
    for (int ch = 0; ch < 3; ++ch) {
        const QString name = QStringLiteral("ch%1").arg(ch + 1);
        if (!cl.isSet(name))
            continue;
        // Blanks at the ends, letter case and a decimal comma are evened out first, so "0,1" finds
        // "0.1" and "OFF" finds "off". After that the texts must be equal: "1.0" is not taken for
        // "1".
        const QString text = cl.value(name).trimmed().toLower().replace(QLatin1Char(','), QLatin1Char('.'));
        const qsizetype index = rangeChoices(ch).indexOf(text);
        if (index < 0)
            return usageError(
                io,
                QStringLiteral("--%1 is one of: %2").arg(name, rangeChoices(ch).join(QLatin1String(", "))));
        given[ch] = int(index);
    }
    std::optional<double> shunt;
    if (cl.isSet(QStringLiteral("shunt"))) {
        const auto value = toNumber(cl.value(QStringLiteral("shunt")));
        // The typed number is matched with a small tolerance, relative above 1 A and 1e-9 below
        // it, and the table's own value is kept, so later code gets exactly a listed current. Text
        // that is no number matches nothing and ends in the usage error.
        for (const double current : CS::shuntCurrents()) {
            if (value && std::fabs(*value - current) <= 1e-9 * std::max(1.0, current))
                shunt = current;
        }
        if (!shunt)
            return usageError(
                io, QStringLiteral("--shunt is one of these currents in amperes: %1").arg(shuntList()));
        // This can be decided now only if --ch3 was given as well. With --shunt alone the device's
        // present range on channel 3 decides, inside the action.
        if (given[2] && !CS::shuntEnabledFor(*given[2]))
            return usageError(io, QStringLiteral("--shunt goes with channel 3 in its 0.1 V range only"));
    }
    // The optionals are tested and not the values in them, so choosing the first range, index 0,
    // counts as a change.
    const bool change = given[0] || given[1] || given[2] || shunt;
    return runs([given, shunt, change](ActionSession& s) {
        // Printing comes before the recording test, so the ranges can be read while a recording
        // runs.
        if (!change) {
            printRanges(s);
            s.end(0);
            return;
        }
        if (s.recording()) {
            s.refuse(CS::recordingRefusal());
            return;
        }
        // One copy of the state serves all the decisions below, so the ranges and the shunt value
        // come from the same moment.
        const TDeviceIRState state = s.state();
        std::array<int, 3> index{};
        for (int ch = 0; ch < 3; ++ch) {
            // The write carries all three channels, so a channel that was not named needs its
            // present range. A negative index means that the range is not known; sending it on
            // would configure the channel with something nobody chose, hence the refusal.
            index[ch] = given[ch].value_or(state.getModeMeasureIndex(ch));
            if (index[ch] < 0) {
                // Both markers are %1, so the single arg() fills the channel number into both
                // places: for the second channel the text names channel 2 and --ch2.
                s.refuse(QStringLiteral("The device reports no known range for channel %1: give --ch%1.")
                             .arg(ch + 1));
                return;
            }
        }
        const bool shuntEnabled = CS::shuntEnabledFor(index[2]);
        // The same rule as in the option check, now with the device's range for channel 3 filled
        // in. The 2 passed to refuse() is the code usage errors have, since the options are what
        // has to change.
        if (shunt && !shuntEnabled) {
            s.refuse(
                QStringLiteral("--shunt goes with channel 3 in its 0.1 V range only; the device's channel 3 "
                               "is on another range (give --ch3 0.1)."),
                2);
            return;
        }
        // Kept: the list entry the device's shunt selects, as the dialog shows it.
        const double current = shunt.value_or(CS::shuntCurrentAt(CS::shuntIndexFor(state.getShuntValue())));
        // The indices are complete by now: each is either the user's choice or what the device
        // reported. The three channels go out as one list in one request.
        const QList<TChannelOption> options =
            CS::buildOptions(index[0], index[1], index[2], shuntEnabled, current);
        s.write(kLinkSetChannels, QVariant::fromValue(options), [&s](bool ok, const QString& text) {
            s.report(ok, text);
            // Printed after a failed write as well, so the user sees which ranges are in force
            // before deciding what to do next.
            printRanges(s);
            s.end(ok ? 0 : 1);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Recording

std::optional<QDateTime> toDateTime(const QString& text)
{
    // A format has to match the whole text, so a time with seconds fits only the first and one
    // without only the second. Runs of blanks are reduced to one before the match. An impossible
    // date such as 31.02 is invalid in both and gives no value.
    for (const QString& format :
         {QStringLiteral("dd.MM.yyyy HH:mm:ss"), QStringLiteral("dd.MM.yyyy HH:mm")}) {
        const QDateTime t = QDateTime::fromString(text.simplified(), format);
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

// A period text of the list, from its text or its milliseconds.
std::optional<QString> periodTextOf(const QString& text)
{
    // The result is the list's own text and not the typed one, because the later steps look the
    // period up by that text.
    const QStringList texts = RO::periodTexts();
    for (const QString& t : texts) {
        if (t.compare(text.simplified(), Qt::CaseInsensitive) == 0)
            return t;
    }
    // Numbers are tried after the texts, by converting each list entry to milliseconds and
    // comparing. A number that is on no entry gives no value, so an in-between period is not
    // rounded to a neighbour.
    if (const auto ms = toWhole(text)) {
        for (const QString& t : texts) {
            if (RO::getPeriod(t) == *ms)
                return t;
        }
    }
    return std::nullopt;
}

// Both halves are built from the same list in the same order, so the n-th number belongs to the
// n-th text.
QString periodList()
{
    QList<qint64> ms;
    for (const QString& t : RO::periodTexts())
        ms << RO::getPeriod(t);
    return QStringLiteral("%1; or in milliseconds: %2")
        .arg(RO::periodTexts().join(QLatin1String(", ")), joined(ms));
}

// All that the start needs once the command line is gone. It is copied into each callback of the
// chain, since each step returns before the answer to its request arrives.
struct StartPlan
{
    TObjectOptions options;
    // The object name followed by the three channel names, always four entries; names not given
    // are empty.
    QStringList remarks;
    // Set by --no-sync: a clock that is off, or cannot be read, then ends the start instead of
    // being corrected.
    bool noSync = false;
    // Set by --yes: answers the memory question only, and has no influence on the clock or the
    // recording test.
    bool yes = false;
};

// The last step of the start. The plan is read while the request is made and the callback does not
// use it, so the reference need not outlive this call.
void startRecording(ActionSession& s, const StartPlan& plan)
{
    s.write(kLinkStartRecording, QVariant::fromValue(plan.options), [&s](bool ok, const QString& text) {
        s.report(ok, text);
        s.end(ok ? 0 : 1);
    });
}

void checkMemory(ActionSession& s, const StartPlan& plan)
{
    // The memory state is requested afresh so that the estimate is compared with the present
    // figure. The request and the awaited answer use the same code here.
    s.ask(kLinkMemoryState, kLinkMemoryState, [&s, plan](const QVariant&) {
        // The free memory in bytes as the device reported it; none reported counts as none free.
        const qint64 freeBytes = s.state().getMemoryFree(false).trimmed().toLongLong();
        // Refers into the callback's own copy of the plan, not into the caller's.
        const TObjectOptions& o = plan.options;
        // The size depends on the time span, the period, the names, the channels active on the
        // device now and the battery track. The value 2 is how the options say that the battery is
        // recorded; recordShow reads it the same way.
        const qint64 estimate = RO::estimateSize(o.timeStart(), o.timeEnd(), o.period(), plan.remarks,
                                                 s.controller().activeChannels(), o.writeAKB() == 2);
        // With --yes the start goes on whatever the estimate says. Without it the refusal prints
        // both numbers, so the user can shorten the recording or repeat the command with --yes.
        if (RO::needsMemoryQuestion(estimate, freeBytes) && !plan.yes) {
            s.refuse(RO::memoryQuestionText() +
                     QCoreApplication::translate(
                         "CliDeviceCommands",
                         "\nОценка размера записи: %1 байт, свободно: %2 байт. --yes продолжает.")
                         .arg(estimate)
                         .arg(freeBytes));
            return;
        }
        startRecording(s, plan);
    });
}

// The order is recording, clock, memory, start. A running recording is tested first, so the clock
// is not touched while one is going on, and the memory check comes after any clock correction,
// directly before the start.
void recordStart(ActionSession& s, const StartPlan& plan)
{
    if (s.recording()) {
        s.refuse(QCoreApplication::translate("CliDeviceCommands", kStartRefusal));
        return;
    }
    s.checkClock([&s, plan](bool known, qint64 offsetMs) {
        // The limit is inclusive in both directions: 10000 ms off still passes, 10001 ms does not.
        // A clock that could not be read counts as off, because its offset means nothing.
        if (known && std::llabs(offsetMs) <= kClockToleranceMs) {
            checkMemory(s, plan);
            return;
        }
        s.print(QCoreApplication::translate("CliDeviceCommands", "Расхождение часов прибора и компьютера: %1")
                    .arg(offsetText(known, offsetMs)));
        // The offset has been printed already, so the user sees the reason along with the question
        // that --no-sync answers with no.
        if (plan.noSync) {
            s.refuse(RO::syncQuestionText() +
                     QCoreApplication::translate("CliDeviceCommands", "\n(--no-sync: нет)"));
            return;
        }
        s.print(QCoreApplication::translate("CliDeviceCommands", "Выполняется синхронизация..."));
        // The step waits for the comparison of the clocks and not merely for an accepted write.
        // Only the answer 1 goes on; a value that cannot be read as a number converts to 0 and
        // ends in the refusal, so no recording starts on a clock that was not confirmed.
        s.ask(kLinkTimeSyncBeforeRecord, kReplyTimeEqual, [&s, plan](const QVariant& equal) {
            if (equal.toInt() != 1) {
                s.refuse(QCoreApplication::translate("CliDeviceCommands", kSyncFailed));
                return;
            }
            checkMemory(s, plan);
        });
    });
}

void recordShow(ActionSession& s)
{
    // Taken before the request so that the heading describes the moment the command was given.
    // Without a running recording the same parameters are shown as those of the last one.
    const bool running = s.recording();
    s.ask(kLinkReadRecordOptions, kReplyRecordOptions, [&s, running](const QVariant&) {
        const TDeviceIRState state = s.state();
        // Refers into the local copy of the state, which has to stay alive until the last line is
        // printed. The code below reads entry 1 as the period, 5 as the object name, 6 to 8 as the
        // channel names and 9 as the battery flag.
        const QStringList& p = state.FRecordParams;
        if (!running)
            s.print(QCoreApplication::translate("CliDeviceCommands",
                                                "Запись не выполняется; параметры последней записи:"));
        // value() gives an empty text for a missing entry, so a short parameter list prints blank
        // fields instead of reading past its end.
        s.print(QCoreApplication::translate("CliDeviceCommands", "Название объекта: %1")
                    .arg(p.value(5).trimmed()));
        for (int ch = 1; ch <= 3; ++ch)
            s.print(QCoreApplication::translate("CliDeviceCommands", "Название Канал %1: %2")
                        .arg(ch)
                        .arg(p.value(5 + ch).trimmed()));
        const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
        s.print(QCoreApplication::translate("CliDeviceCommands", "Начало регистрации: %1")
                    .arg(state.getRecordParamsDateTime(0).toString(format)));
        s.print(QCoreApplication::translate("CliDeviceCommands", "Окончание регистрации: %1")
                    .arg(state.getRecordParamsDateTime(2).toString(format)));
        // A period that is in the list is shown by its text. For one that is not, the index is
        // negative and the raw number is printed with the unit, so an unusual setting stays
        // visible.
        const int period = RO::getPeriodIndex(p.value(1).trimmed());
        s.print(QCoreApplication::translate("CliDeviceCommands", "Период регистрации: %1")
                    .arg(period >= 0 ? RO::periodTexts().at(period)
                                     : p.value(1).trimmed() +
                                           QCoreApplication::translate("CliDeviceCommands", " мс")));
        s.print(QCoreApplication::translate("CliDeviceCommands", "Записывать напряжение АКБ: %1")
                    .arg(p.value(9).trimmed() == QLatin1String("2")
                             ? QCoreApplication::translate("CliDeviceCommands", "да")
                             : QCoreApplication::translate("CliDeviceCommands", "нет")));
        s.print(RO::coordinatesText(state.getRecordParams(3), state.getRecordParams(4)));
        s.end(0);
    });
}

// Stopping when nothing runs counts as success: the command says so, sends no request and ends
// with 0, so a script can call it without asking first.
void recordStop(ActionSession& s)
{
    if (!s.recording()) {
        s.print(QCoreApplication::translate("CliDeviceCommands", "Запись не выполняется."));
        s.end(0);
        return;
    }
    s.write(kLinkStopRecording, QVariant(), [&s](bool ok, const QString& text) {
        s.report(ok, text);
        s.end(ok ? 0 : 1);
    });
}

// Checks run from the shape of the command to its values: one action word, options that belong to
// it, required options, names, times, period, coordinates. The first problem found is the one
// reported, and a start reaches the device only with a complete plan.
Parsed parseRecord(const QStringList& args, Streams io)
{
    CommandLine cl(
        QStringLiteral(
            "record start: check the options as the recording dialog does, refuse while the device records,\n"
            "synchronise the device clock when it is more than 10 s off (or refuse with --no-sync), refuse\n"
            "a recording larger than the free memory unless --yes, start it and read it back.\n"
            "record stop: stop the running recording and read the state back.\n"
            "record show: read and print the parameters of the running (or last) recording.\n"
            "Times are local, dd.MM.yyyy HH:mm[:ss]; the device takes whole minutes. Names are sent in the\n"
            "device's code page (%1): the object name takes at most 48 bytes, a channel name 22.")
            .arg(QString::fromLatin1(AnsiCodec::codePage())),
        QStringLiteral("action start, stop or show"));
    cl.value(QStringLiteral("object"), QStringLiteral("Name of the object (start)."), QStringLiteral("TEXT"));
    cl.value(QStringLiteral("names"),
             QStringLiteral("Names of channels 1, 2 and 3, separated by ',' (start)."),
             QStringLiteral("CH1,CH2,CH3"));
    cl.value(QStringLiteral("start"), QStringLiteral("Start of the recording (start)."),
             QStringLiteral("TIME"));
    cl.value(QStringLiteral("end"), QStringLiteral("End of the recording (start)."), QStringLiteral("TIME"));
    cl.value(QStringLiteral("period"), QStringLiteral("Registration period (start): %1.").arg(periodList()),
             QStringLiteral("TEXT"));
    cl.flag(QStringLiteral("battery"), QStringLiteral("Record the battery voltage too (start)."));
    cl.value(QStringLiteral("lat"), QStringLiteral("Latitude of the object in degrees, -90..90 (start)."),
             QStringLiteral("X"));
    cl.value(QStringLiteral("lon"), QStringLiteral("Longitude of the object in degrees, -180..180 (start)."),
             QStringLiteral("Y"));
    cl.flag(QStringLiteral("no-sync"),
            QStringLiteral("Refuse instead of synchronising a device clock that is off (start)."));
    cl.flag(QStringLiteral("yes"),
            QStringLiteral("Start even when the recording may not fit the free memory (start)."));
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};

    const QStringList positional = cl.positional();
    const QString action = positional.value(0);
    // An empty command line gives an empty action here and fails the count, as do extra words, for
    // instance an object name whose quotes were forgotten.
    if (positional.size() != 1 || (action != QLatin1String("start") && action != QLatin1String("stop") &&
                                   action != QLatin1String("show")))
        return usageError(io, QStringLiteral("record needs one action: start, stop or show"));
    // Has to list every option declared above. One that is missing here would be silently ignored
    // by record stop and record show instead of being refused.
    static const QStringList startOptions{
        QStringLiteral("object"),  QStringLiteral("names"),   QStringLiteral("start"), QStringLiteral("end"),
        QStringLiteral("period"),  QStringLiteral("battery"), QStringLiteral("lat"),   QStringLiteral("lon"),
        QStringLiteral("no-sync"), QStringLiteral("yes")};
    if (action != QLatin1String("start")) {
        for (const QString& name : startOptions) {
            if (cl.isSet(name))
                return usageError(io, QStringLiteral("--%1 belongs to record start").arg(name));
        }
        // Neither action needs anything from the options, so the functions are passed as they are.
        return runs(action == QLatin1String("stop") ? ActionSession::Act(recordStop)
                                                    : ActionSession::Act(recordShow));
    }

    // Names, battery and coordinates have usable defaults, and the two switches are off unless
    // given. These four have none.
    for (const QString& name : {QStringLiteral("object"), QStringLiteral("start"), QStringLiteral("end"),
                                QStringLiteral("period")}) {
        if (!cl.isSet(name))
            return usageError(io, QStringLiteral("record start needs --%1").arg(name));
    }
    const QString object = cl.value(QStringLiteral("object"));
    QStringList names;
    // Each comma separates, so a channel name cannot contain one. Empty parts are kept: "A,,C"
    // names channels 1 and 3 and leaves channel 2 without a name.
    if (cl.isSet(QStringLiteral("names")))
        names = cl.value(QStringLiteral("names")).split(QLatin1Char(','));
    if (names.size() > 3)
        return usageError(io, QStringLiteral("--names: at most three names, separated by ','"));
    // Filled up to three so that the loop below and the plan can index every channel.
    while (names.size() < 3)
        names << QString();
    // The loop stops at the first problem, so a bad object name is reported before any channel
    // name. The limits are those of the recording options; the help above gives them in bytes of
    // the device's code page, so a text may be judged by more than its number of letters.
    QString problem = remarkProblem(QStringLiteral("--object"), object, RO::kObjectNameLimit);
    for (int ch = 0; ch < 3 && problem.isEmpty(); ++ch)
        problem = remarkProblem(QStringLiteral("--names (channel %1)").arg(ch + 1), names.at(ch),
                                RO::kChannelNameLimit);
    if (!problem.isEmpty())
        return usageError(io, problem);

    const auto start = toDateTime(cl.value(QStringLiteral("start")));
    const auto end = toDateTime(cl.value(QStringLiteral("end")));
    // One message serves both options. If both times are unreadable it names --start, and --end
    // only once the start is fine.
    if (!start || !end)
        return usageError(
            io, QStringLiteral("--%1: expected a local time as dd.MM.yyyy HH:mm or dd.MM.yyyy HH:mm:ss")
                    .arg(start ? QStringLiteral("end") : QStringLiteral("start")));
    // The dialog's pickers begin at today.
    if (start->date() < QDate::currentDate())
        return usageError(io, QStringLiteral("--start: the recording cannot start before today"));
    // The test above compares dates only, so a start earlier today gets past it. The pair of times
    // is then left to checkTimes, whose text, if not empty, is shown as the error.
    if (const QString timesProblem = RO::checkTimes(*start, *end); !timesProblem.isEmpty())
        return usageError(io, timesProblem);
    // The period is kept as the list's text, which is the form buildOptions takes, even if it was
    // typed in milliseconds.
    const auto period = periodTextOf(cl.value(QStringLiteral("period")));
    if (!period)
        return usageError(io, QStringLiteral("--period is one of: %1").arg(periodList()));

    // Each axis is optional by itself, and one that is not given stays 0.
    double degrees[2] = {0, 0};
    const QString axis[2] = {QStringLiteral("lat"), QStringLiteral("lon")};
    for (int i = 0; i < 2; ++i) {
        if (!cl.isSet(axis[i]))
            continue;
        // The first pass is the latitude and the second the longitude. The limits themselves are
        // allowed: 90 passes, 90.5 does not.
        const double limit = i == 0 ? 90 : 180;
        const auto value = toNumber(cl.value(axis[i]));
        if (!value || std::fabs(*value) > limit)
            return usageError(
                io,
                QStringLiteral("--%1: expected degrees from %2 to %3").arg(axis[i]).arg(-limit).arg(limit));
        degrees[i] = *value;
    }

    StartPlan plan;
    // The order object, channel 1, 2, 3 matters: the same list goes into the options and into the
    // size estimate.
    plan.remarks = QStringList{object} + names;
    plan.options = RO::buildOptions(*start, *end, *period, plan.remarks, cl.isSet(QStringLiteral("battery")),
                                    degrees[0], degrees[1]);
    plan.noSync = cl.isSet(QStringLiteral("no-sync"));
    plan.yes = cl.isSet(QStringLiteral("yes"));
    // The plan is copied into the action, because the local one is gone before the session starts.
    return runs([plan](ActionSession& s) { recordStart(s, plan); });
}

// ---------------------------------------------------------------------------------------------
// Settings

// A setting that is written with one request and read back.
Parsed writesSetting(int code, QVariant lParam, QString refusal)
{
    // Shared by the settings that need a single request. The arguments are moved into the action,
    // which runs after this function has returned.
    return runs([code, lParam = std::move(lParam), refusal = std::move(refusal)](ActionSession& s) {
        // An empty refusal text means that the setting may be written while the device records;
        // set charge-usb uses this. With a text, a running recording ends the command before
        // anything is sent.
        if (s.recording() && !refusal.isEmpty()) {
            s.refuse(refusal);
            return;
        }
        s.write(code, lParam, [&s](bool ok, const QString& text) {
            s.report(ok, text);
            s.end(ok ? 0 : 1);
        });
    });
}

// Only the exact lower-case words count. The empty result lets the caller tell a wrong word from
// off.
std::optional<bool> onOff(const QString& text)
{
    if (text == QLatin1String("on"))
        return true;
    if (text == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// Seconds, or hours:minutes[:seconds], within what the dialog's three fields allow.
std::optional<qint64> durationOf(const QString& text)
{
    // A single number is seconds, while two fields are hours and minutes: "90" is 90 s, "0:01:30"
    // is 90 s as well, but "1:30" is 5400 s.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() == 1) {
        const auto seconds = toWhole(parts.at(0));
        // The same upper limit as the three fields together: 48 * 3600 + 59 * 60 + 59 = 176399
        // seconds.
        return seconds && *seconds >= 0 && *seconds <= kMaxButtonDurationSec ? seconds : std::nullopt;
    }
    if (parts.size() > 3)
        return std::nullopt;
    qint64 fields[3] = {0, 0, 0};
    // The first field may go up to the hour limit and the others up to 59, so the sum cannot
    // exceed the maximum and needs no test of its own. Fields not given stay 0.
    for (int i = 0; i < parts.size(); ++i) {
        const auto v = toWhole(parts.at(i));
        if (!v || *v < 0 || (i == 0 ? *v > PD::kMaxDurationHours : *v > 59))
            return std::nullopt;
        fields[i] = *v;
    }
    return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

// Writes both calibration values, one request after the other. The caller has checked both against
// the allowed range, which is also what makes the narrowing to int below harmless.
Parsed setClockTrim(qint64 lse, qint64 lsi)
{
    return runs([lse, lsi](ActionSession& s) {
        if (s.recording()) {
            s.refuse(PD::refusalText(PD::TParameterKind::Clock));
            return;
        }
        // A device may take the source last written as its clock: the active source (read first) is
        // written last, so the clock keeps running from the source it had.
        s.ask(kLinkTimeSourceRead, kReplyTimeSourceRead, [&s, lse, lsi](const QVariant&) {
            // Keeps name, value and type code together, so that swapping the order cannot pair a
            // value with the other oscillator's code.
            struct Trim
            {
                QString name;
                qint64 value;
                int type;
            };
            QList<Trim> order{{QStringLiteral("LSE"), lse, kClockTypeLSE},
                              {QStringLiteral("LSI"), lsi, kClockTypeLSI}};
            // The snapshot is taken after the source was read, so it holds the answer. "E" stands
            // for LSE being active: the entries are swapped, LSI is written first and LSE last.
            // With any other text, a blank one included, the order stays LSE, then LSI.
            if (s.controller().SharedDeviceIR()->snapshot().FRTC_HZ.trimmed() == QLatin1String("E"))
                std::swap(order[0], order[1]);
            // Copied out because the list ends with this callback, while the two writes are
            // answered later.
            const Trim first = order.at(0);
            const Trim second = order.at(1);
            s.write(kLinkTimeSourceWrite, PD::clockWriteText(int(first.value), first.type),
                    [&s, first, second](bool okFirst, const QString& textFirst) {
                        // The device's text is filled in last, so a percent sign in it cannot be
                        // taken for a marker of a later arg().
                        s.report(okFirst,
                                 QStringLiteral("%1 %2: %3").arg(first.name).arg(first.value).arg(textFirst));
                        // Sent from the answer to the first write, which keeps the order certain.
                        // It is sent even if the first one failed, so the source that was active
                        // is still the last one written.
                        s.write(kLinkTimeSourceWrite, PD::clockWriteText(int(second.value), second.type),
                                [&s, okFirst, second](bool okSecond, const QString& textSecond) {
                                    s.report(okSecond, QStringLiteral("%1 %2: %3")
                                                           .arg(second.name)
                                                           .arg(second.value)
                                                           .arg(textSecond));
                                    // Both writes have to succeed for 0; each has reported its own
                                    // line, so the user can tell which one failed.
                                    s.end(okFirst && okSecond ? 0 : 1);
                                });
                    });
        });
    });
}

// Writes the switch and then, if one was given, the duration. Without a duration the second
// request is left out and the device's value is not touched.
Parsed setButtonRecord(bool on, std::optional<qint64> duration)
{
    return runs([on, duration](ActionSession& s) {
        if (s.recording()) {
            s.refuse(QCoreApplication::translate("CliDeviceCommands", kButtonRecordRefusal));
            return;
        }
        s.write(kLinkButtonRecStateWrite, on ? 1 : 0, [&s, duration](bool ok, const QString& text) {
            // This branch covers two endings: the switch was not taken, so the duration is not
            // sent, or there is no duration to send. If a duration follows, success of the switch
            // is not reported separately.
            if (!ok || !duration) {
                s.report(ok, text);
                s.end(ok ? 0 : 1);
                return;
            }
            // The last request decides the exit code. If it fails, the switch written before it is
            // not set back.
            s.write(kLinkButtonRecSecWrite, QVariant::fromValue(*duration),
                    [&s](bool okSec, const QString& textSec) {
                        s.report(okSec, textSec);
                        s.end(okSec ? 0 : 1);
                    });
        });
    });
}

// Each branch checks the number of values, then the value itself, and returns an action; nothing
// is sent from here.
Parsed parseSet(const QStringList& args, Streams io)
{
    // The allowed values are collected once and used for the help, the check and the error text,
    // so the three cannot differ from one another.
    QList<qint64> timeOuts;
    for (const QString& t : PD::timeOutTexts())
        timeOuts << PD::timeOutSecondsOf(t);
    QList<qint64> periods;
    for (const PD::TRegistrationPeriod& p : PD::registrationPeriods())
        periods << p.ms;
    // Each arg() call fills the lowest markers still left, so the calls have to stay in the order
    // of the numbers: the two lists, the two clock limits, then the hours.
    CommandLine cl(
        QStringLiteral("Write one setting of the device and read it back:\n"
                       "  set timeout SECONDS         switch-off time-out: %1\n"
                       "  set period MS               registration period when started by the button: %2\n"
                       "  set clock-trim LSE LSI      clock calibration of the external crystal and the "
                       "internal\n"
                       "                              RC oscillator, each %3..%4 (both written)\n"
                       "  set mode recorder|ipp       mode of work\n"
                       "  set charge-usb on|off       charging the battery from USB\n"
                       "  set button-record on|off [--duration S]\n"
                       "                              recording started by the button, for S seconds or "
                       "H:MM:SS\n"
                       "                              (at most %5:59:59)")
            .arg(joined(timeOuts), joined(periods))
            .arg(PD::kClockValueMin)
            .arg(PD::kClockValueMax)
            .arg(PD::kMaxDurationHours),
        QStringLiteral("setting the setting and its value"));
    cl.value(QStringLiteral("duration"),
             QStringLiteral("Duration of a recording started by the button (button-record on)."),
             QStringLiteral("S"));
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};

    const QStringList p = cl.positional();
    const QString what = p.value(0);
    // The positional list includes the setting's name, so one value means two entries. An empty
    // result means go on; otherwise it holds the usage error for the caller to return.
    const auto needs = [&](int values, const QString& shape) -> std::optional<Parsed> {
        if (p.size() != values + 1)
            return usageError(io, QStringLiteral("usage: set %1").arg(shape));
        return std::nullopt;
    };
    // Tested before the branches, because those of the other settings do not look at the option
    // and would ignore it.
    if (cl.isSet(QStringLiteral("duration")) && what != QLatin1String("button-record"))
        return usageError(io, QStringLiteral("--duration belongs to set button-record"));

    if (what == QLatin1String("timeout")) {
        if (auto e = needs(1, QStringLiteral("timeout SECONDS")))
            return *e;
        const auto seconds = toWhole(p.at(1));
        // Only the listed values are accepted; a number between two of them is refused and not
        // rounded.
        if (!seconds || !timeOuts.contains(*seconds))
            return usageError(io, QStringLiteral("set timeout: SECONDS is one of %1").arg(joined(timeOuts)));
        return writesSetting(kLinkTimeOutWrite, int(*seconds), PD::refusalText(PD::TParameterKind::TimeOut));
    }
    if (what == QLatin1String("period")) {
        if (auto e = needs(1, QStringLiteral("period MS")))
            return *e;
        // A number is tried first and the text of a list entry second. A result of zero or less
        // from the text lookup means no match and leaves ms empty.
        std::optional<qint64> ms = toWhole(p.at(1));
        if (!ms) {
            if (const qint64 byText = PD::registrationPeriodMs(p.at(1).simplified()); byText > 0)
                ms = byText;
        }
        // Both ways of giving the period pass through this test, so the int conversion below sees
        // only values from the list.
        if (!ms || !periods.contains(*ms))
            return usageError(io, QStringLiteral("set period: MS is one of %1").arg(joined(periods)));
        return writesSetting(kLinkTimeRangeWrite, int(*ms),
                             PD::refusalText(PD::TParameterKind::RegistrationPeriod));
    }
    if (what == QLatin1String("clock-trim")) {
        if (auto e = needs(2, QStringLiteral("clock-trim LSE LSI")))
            return *e;
        const auto lse = toWhole(p.at(1));
        const auto lsi = toWhole(p.at(2));
        // An empty value fails before it is dereferenced. Both limits belong to the range.
        const auto inRange = [](const std::optional<qint64>& v) {
            return v && *v >= PD::kClockValueMin && *v <= PD::kClockValueMax;
        };
        if (!inRange(lse) || !inRange(lsi))
            return usageError(io,
                              QStringLiteral("set clock-trim: LSE and LSI are whole numbers from %1 to %2")
                                  .arg(PD::kClockValueMin)
                                  .arg(PD::kClockValueMax));
        return setClockTrim(*lse, *lsi);
    }
    if (what == QLatin1String("mode")) {
        if (auto e = needs(1, QStringLiteral("mode recorder|ipp")))
            return *e;
        const QString mode = p.at(1);
        if (mode != QLatin1String("recorder") && mode != QLatin1String("ipp"))
            return usageError(io, QStringLiteral("set mode: recorder or ipp"));
        // The request takes the mode as a number: 1 is sent for recorder and 4 for ipp. Other
        // words have been refused above.
        const int value = mode == QLatin1String("recorder") ? 1 : 4;
        return runs([value](ActionSession& s) {
            // The recorder refuses to leave for IPP while it records; from IPP the way back is open. A mode
            // not reported yet counts as the recorder's.
            if (s.recording() && s.controller().modeWork() != TModeWork::IPP) {
                s.refuse(PD::modeWorkRefusal());
                return;
            }
            s.write(kLinkSetModeWork, value, [&s](bool ok, const QString& text) {
                s.report(ok, text);
                s.end(ok ? 0 : 1);
            });
        });
    }
    if (what == QLatin1String("charge-usb")) {
        if (auto e = needs(1, QStringLiteral("charge-usb on|off")))
            return *e;
        const auto on = onOff(p.at(1));
        if (!on)
            return usageError(io, QStringLiteral("set charge-usb: on or off"));
        // The empty refusal lets this setting through while a recording runs.
        return writesSetting(kLinkSetChargeUSB, *on ? 1 : 0, QString());
    }
    if (what == QLatin1String("button-record")) {
        if (auto e = needs(1, QStringLiteral("button-record on|off [--duration S]")))
            return *e;
        const auto on = onOff(p.at(1));
        if (!on)
            return usageError(io, QStringLiteral("set button-record: on or off"));
        // Stays empty when the option is missing, which is not the same as 0: zero seconds is an
        // accepted value and would be written.
        std::optional<qint64> duration;
        if (cl.isSet(QStringLiteral("duration"))) {
            // A duration has no use when the button recording is switched off, so the pair is
            // refused instead of dropping one half.
            if (!*on)
                return usageError(io, QStringLiteral("--duration goes with set button-record on"));
            duration = durationOf(cl.value(QStringLiteral("duration")));
            if (!duration)
                return usageError(
                    io, QStringLiteral("--duration: seconds from 0 to %1, or H:MM:SS up to %2:59:59")
                            .arg(kMaxButtonDurationSec)
                            .arg(PD::kMaxDurationHours));
        }
        return setButtonRecord(*on, duration);
    }
    // Reached for an unknown setting and also for set without any argument, where the setting's
    // name is empty.
    return usageError(
        io, QStringLiteral("set: the setting is one of timeout, period, clock-trim, mode, charge-usb, "
                           "button-record"));
}

// ---------------------------------------------------------------------------------------------
// Memory

Parsed parseClearMemory(const QStringList& args, Streams io)
{
    CommandLine cl(
        QStringLiteral("Erase every recording in the device's memory and read the memory state back."));
    // The help quotes the very question the dialog logic asks, so the user reads what --yes agrees
    // to.
    cl.flag(QStringLiteral("yes"),
            QStringLiteral("Answer the question \"%1\" with yes.").arg(PD::clearMemoryQuestion()));
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};
    if (!cl.positional().isEmpty())
        return usageError(io, QStringLiteral("clear-memory takes --yes only"));
    // There is no prompt: without --yes the question is printed as a usage error and the command
    // ends before a port is opened, so nothing can be erased by leaving the option out.
    if (!cl.isSet(QStringLiteral("yes")))
        return usageError(io, PD::clearMemoryQuestion() +
                                  QCoreApplication::translate("CliDeviceCommands", "\n(--yes: да)"));
    // Confirmation does not override a running recording; the refusal text makes the action stop
    // in that case.
    return writesSetting(kLinkMemoryClear, QVariant(), PD::clearMemoryRefusal());
}

} // namespace

// The names here and the branches in parse() have to match. The caller asks this function first,
// so a command added only to parse() would be reported as unknown.
bool isCommand(const QString& command)
{
    static const QStringList commands{QStringLiteral("time-sync"), QStringLiteral("channels"),
                                      QStringLiteral("record"), QStringLiteral("set"),
                                      QStringLiteral("clear-memory")};
    return commands.contains(command);
}

// The returned value holds either an exit code or an action; the caller looks at the code first
// and runs the action after the port is open. The last line answers a name that isCommand() does
// not list.
Parsed parse(const QString& command, const QStringList& args, Streams io)
{
    if (command == QLatin1String("time-sync"))
        return parseTimeSync(args, io);
    if (command == QLatin1String("channels"))
        return parseChannels(args, io);
    if (command == QLatin1String("record"))
        return parseRecord(args, io);
    if (command == QLatin1String("set"))
        return parseSet(args, io);
    if (command == QLatin1String("clear-memory"))
        return parseClearMemory(args, io);
    return usageError(io, QStringLiteral("Unknown command: %1").arg(command));
}

// Inserted into the general usage text under the list of commands, so the lines carry their own
// indentation and the last one ends with a line break. New options have to be added here by hand,
// as this text is not derived from the parsers.
QString usage()
{
    return QStringLiteral(
        "  time-sync         set the device clock from the PC, print the offset before and after\n"
        "  channels [--ch1 1|10|100|off] [--ch2 1|10|off] [--ch3 0.1|1|off] [--shunt AMPERES]\n"
        "                    print or change the channels' ranges\n"
        "  record start --object TEXT [--names CH1,CH2,CH3] --start TIME --end TIME --period TEXT\n"
        "               [--battery] [--lat X --lon Y] [--no-sync] [--yes]\n"
        "  record stop | record show\n"
        "                    start, stop or show a recording\n"
        "  set timeout SECONDS | period MS | clock-trim LSE LSI | mode recorder|ipp\n"
        "      | charge-usb on|off | button-record on|off [--duration S]\n"
        "                    write a setting and read it back\n"
        "  clear-memory --yes\n"
        "                    erase the device's memory\n");
}

} // namespace CliDeviceCommands
