/*
 * Runs the IPP actions of the command line: each parse function checks its options without
 * touching the device and returns a Parsed whose run function later opens a session. Measuring and
 * recording share IppCycle, which starts a cycle, prints the answers as notifications bring them,
 * checks that nothing is missing, writes the files and then calls a continuation. For a
 * measurement that continuation ends the session; for a recording it goes through the clock check
 * and the memory check before the record request. Reading and writing the time points or the relay
 * resistance needs no cycle, only one request and its reply.
 */
#include "CliIppCommands.h"

#include "ChartIPPLogic.h"
#include "CliActionSession.h"
#include "IppDialogsLogic.h"
#include "Model_ModeIPP.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace CliIppCommands {

namespace {

using namespace CliDeviceCommands;
namespace IDL = IppDialogsLogic;

// Refusals, translated where they are shown.
const char* const kRecordingRefusal =
    QT_TRANSLATE_NOOP("CliIppCommands", "Выполняется запись, операция запрещена!");
// Only marked for translation here, because constants are initialised before a translator can be
// installed; the text is looked up at each refusal.
const char* const kResistanceRefusal = QT_TRANSLATE_NOOP(
    "CliIppCommands", "Выполняется запись, запуск настроек сопротивления реле ИПП запрещен!");
const char* const kSyncFailed =
    QT_TRANSLATE_NOOP("CliIppCommands", "Произошла ошибка при выполнении синхронизации, попробуйте еще раз!");
const char* const kNotIppMode = QT_TRANSLATE_NOOP(
    "CliIppCommands", "Прибор работает не в режиме ИПП; --switch-mode переключает его в режим ИПП.");

// The device clock counts as the PC's within this many milliseconds (the record button's rule).
constexpr qint64 kClockToleranceMs = 10000;
// A cycle has this many steps that may each take up to the time-out: the first answer, the mode switch,
// the four values, the sample series, the time points, the approximation, the clock, the memory state
// and the recording's acknowledgement. The command as a whole gets that many time-outs.
constexpr int kCycleSteps = 14;
// runsCycle() multiplies the time-out by kCycleSteps in plain int. The check keeps the largest
// permitted time-out from overflowing there; a time-out of 30 s, for instance, gives 30000 * 14 =
// 420000 ms.
static_assert(qint64(CliLinkOptions::kMaxTimeoutSec) * 1000 * kCycleSteps <= INT_MAX);
constexpr int kMinResistance = 1;
constexpr int kMaxResistance = 30;

// Holds the one installed picture writer, returned by reference so that setPngWriter() can assign
// to it. It stays an empty function until then, and both readCycleOptions() and complete() test
// for that before relying on it.
PngWriter& pngWriter()
{
    // A local static is built on first use, so installing a writer does not depend on the
    // initialisation order of globals.
    static PngWriter writer;
    return writer;
}

// Prints kTempDotCount values whatever the length of the list, leaving it to tempDotValue() to
// pick the value for each index.
QString dotsText(const QList<int>& dots)
{
    QStringList texts;
    for (int i = 0; i < IDL::kTempDotCount; ++i)
        texts << QString::number(IDL::tempDotValue(dots, i));
    return QCoreApplication::translate("CliIppCommands", "Временные точки, мс: %1")
        .arg(texts.join(QLatin1String(", ")));
}

// What a cycle lacks to count as complete; empty when it has everything.
QString missingParts(const TModeIPPData& d)
{
    QStringList missing;
    for (const TIPPValueCell& cell : ippValueCells()) {
        // A value counts as missing both when it is blank and when it still holds the stale
        // marker, so a leftover placeholder never passes for a measurement.
        const QString value = d.listVoltsAmpere.value(cell.code);
        if (value.trimmed().isEmpty() || value == TModeIPP::staleMarker())
            missing << cell.title;
    }
    // One stale entry anywhere makes the whole series incomplete, since the CSV and the chart are
    // made from all of it.
    if (d.listData.isEmpty() || d.listData.contains(TModeIPP::staleMarker()))
        missing << QStringLiteral("the sample series");
    if (d.valuePP == TModeIPPData::UnknownValuePP)
        missing << QStringLiteral("the switch-off sample");
    // The length is tested first and is part of the loop condition, so at(i) is not reached on a
    // list that is too short. The loop stops at the first stale point.
    bool pointsKnown = d.listValues.size() >= IDL::kTempDotCount;
    for (int i = 0; i < IDL::kTempDotCount && pointsKnown; ++i)
        pointsKnown = d.listValues.at(i).first != TModeIPP::staleMarker();
    if (!pointsKnown)
        missing << QStringLiteral("the time points");
    // The approximation is usable only as a whole: an unknown model number or either unknown
    // coefficient reports it missing.
    if (d.numberChart == TModeIPPData::UnknownChart || d.coefficientA == TModeIPPData::UnknownCoefficient ||
        d.coefficientB == TModeIPPData::UnknownCoefficient)
        missing << QStringLiteral("the approximation");
    return missing.join(QLatin1String(", "));
}

// What the command line asks of a cycle. An empty csv or png means that file is not wanted;
// answerTimeoutMs is not an option of the action and is filled in by runsCycle() when the command
// runs.
struct MeasurePlan
{
    bool switchMode = false;
    QString csv;
    QString png;
    int answerTimeoutMs = 0;
};

// One measuring cycle in a session: switches to the IPP mode when allowed, starts the cycle, prints
// its answers as they come, and hands the complete cycle on once its series are written. A cycle still
// running when the command ends (interrupted, timed out, failed) is cancelled on the device: the
// cancel goes out as the link goes down, ahead of its stop.
class IppCycle : public QObject
{
public:
    using Done = std::function<void(const TModeIPPData&)>;

    IppCycle(ActionSession& s, MeasurePlan plan, Done done)
        : QObject(&s), m_s(s), m_plan(std::move(plan)), m_done(std::move(done))
    {
        // Watches for silence, not for the length of the cycle: every accepted answer starts it
        // again, so a slow cycle goes on as long as its answers keep coming within the interval.
        m_silence.setSingleShot(true);
        m_silence.setInterval(m_plan.answerTimeoutMs);
        connect(&m_silence, &QTimer::timeout, this, [this] {
            m_s.refuse(QCoreApplication::translate("CliIppCommands",
                                                   "Прибор не прислал результатов измерения ИПП за %1 с.")
                           .arg(m_plan.answerTimeoutMs / 1000));
        });
        // Covers every way of ending early in one place, because each of them takes the link down.
        // A cycle that completed has already cleared m_running and is left alone.
        connect(&m_s.controller(), &DeviceLinkController::linkStateChanged, this, [this](bool connected) {
            if (connected || !m_running)
                return;
            // Cleared before the cancel is requested, so a second link-down signal cannot send it
            // again.
            m_running = false;
            // A link that has already ended (the device gone) can carry nothing more.
            if (m_s.controller().DeviceUSB()->ComsState()) {
                m_s.controller().request(kLinkCancelIPP);
                m_s.warn(QCoreApplication::translate("CliIppCommands", "Измерение ИПП отменено."));
            }
        });
    }

    // Refuses while the device records or, without --switch-mode, when it is in another mode.
    // Otherwise there are two ways in: a device already in the IPP mode is asked to start, while
    // one that must switch gets no start request, as the switch itself begins a cycle.
    void start()
    {
        if (m_s.recording()) {
            m_s.refuse(QCoreApplication::translate("CliIppCommands", kRecordingRefusal));
            return;
        }
        const bool ipp = m_s.controller().modeWork() == TModeWork::IPP;
        if (!ipp && !m_plan.switchMode) {
            m_s.refuse(QCoreApplication::translate("CliIppCommands", kNotIppMode));
            return;
        }
        // Subscribed before any request goes out, so no answer can arrive unheard. began()
        // likewise precedes the start request, because onNotification() drops everything while
        // m_running is false.
        m_s.follow([this](const DeviceNotification& n) { onNotification(n); });
        if (ipp) {
            began();
            m_s.controller().request(kLinkStartIPP);
            return;
        }
        // The switch, once read back, starts a cycle of its own.
        m_s.print(QCoreApplication::translate("CliIppCommands", "Переключение в режим ИПП..."));
        // Until this callback reports success, m_running stays false: notifications are ignored
        // and a failed switch leaves no cycle to cancel.
        m_s.write(kLinkSetModeWork, 4, [this](bool ok, const QString& text) {
            m_s.report(ok, text);
            if (!ok) {
                m_s.end(1);
                return;
            }
            began();
        });
    }

private:
    // Marks the point from which a cycle exists on the device: answers are accepted, silence is
    // timed, and losing the link leads to a cancel.
    void began()
    {
        m_running = true;
        m_silence.start();
        m_s.print(QCoreApplication::translate("CliIppCommands", "Выполняются измерения ИПП..."));
    }

    // Sorts the answers of the running cycle by id. It relies on the ids from kNotifyIPP_P to
    // kNotifyApproximation forming one range with the four values first; an id in the range that
    // no branch takes is treated as the approximation, which closes the cycle.
    void onNotification(const DeviceNotification& n)
    {
        if (!m_running || n.id < kNotifyIPP_P || n.id > kNotifyApproximation)
            return;
        m_silence.start();
        // The snapshot carried by the notification is preferred, as it belongs to this answer; the
        // device's present state is used only when none came along.
        const TModeIPPData d =
            n.ipp ? *n.ipp : m_s.controller().DeviceUSB()->DeviceIR()->getModeIPP()->snapshot();
        if (n.id <= kNotifyIPP_T) {
            // The id's distance from kNotifyIPP_P is the index of the cell, so ippValueCells()
            // must list the values in the order of the ids: kNotifyIPP_P gives cell 0, the next id
            // cell 1.
            const TIPPValueCell& cell = ippValueCells().at(n.id - kNotifyIPP_P);
            m_s.print(QStringLiteral("%1: %2").arg(cell.title, d.getMeasuringIPP(cell.code, cell.unit)));
            return;
        }
        if (n.id == kNotifyIPP_S) {
            // A switch-off error ends the command here, without waiting for the remaining answers.
            // m_running is left set, so the cycle is still cancelled when the link goes down.
            // Without an error the series is not printed; complete() reports its size.
            if (!d.valuePPError.trimmed().isEmpty()) {
                m_silence.stop();
                m_s.refuse(d.valuePPError);
            }
            return;
        }
        if (n.id == kNotifyIPP_U) {
            for (int i = 0; i < IDL::kTempDotCount; ++i)
                m_s.print(
                    QCoreApplication::translate("CliIppCommands", "Uпп[%1]: %2")
                        .arg(d.getUppNameByIndex(i),
                             d.getUppValueByIndex(i, QCoreApplication::translate("CliIppCommands", " В"))));
            return;
        }
        // The approximation is the last answer awaited, so its arrival completes the cycle.
        m_s.print(QCoreApplication::translate("CliIppCommands", "Аппроксимация: модель %1, A = %2, B = %3")
                      .arg(d.numberChart)
                      .arg(d.coefficientA, 0, 'g', 10)
                      .arg(d.coefficientB, 0, 'g', 10));
        complete(d);
    }

    // Checks and saves a finished cycle. The order matters: the completeness check comes before
    // any file is written, and m_done runs only after the files asked for exist, so a cycle whose
    // files failed is not recorded in the device.
    void complete(const TModeIPPData& d)
    {
        // The device has finished, so from here on a refusal or a normal end must not send a
        // cancel.
        m_running = false;
        m_silence.stop();
        if (const QString missing = missingParts(d); !missing.isEmpty()) {
            m_s.refuse(QStringLiteral("The cycle came incomplete (%1).").arg(missing));
            return;
        }
        m_s.print(QCoreApplication::translate("CliIppCommands",
                                              "Отсчётов: %1 (через 400 мкс), отключение на отсчёте %2")
                      .arg(d.listData.size())
                      .arg(d.valuePP));
        QString error;
        // The CSV comes first, so a picture that fails afterwards leaves the CSV file in place.
        if (!m_plan.csv.isEmpty() && !ChartIPPLogic::writeCsv(m_plan.csv, d, &error)) {
            m_s.refuse(error);
            return;
        }
        if (!m_plan.png.isEmpty()) {
            const PngWriter& writer = pngWriter();
            // Calling an empty std::function would throw, so the writer is tested first. The
            // message below makes the same distinction: error is filled only when a writer
            // actually ran.
            if (!writer || !writer(m_plan.png, d, &error)) {
                m_s.refuse(writer ? error : QStringLiteral("--png: pictures cannot be drawn here"));
                return;
            }
        }
        m_done(d);
    }

    ActionSession& m_s;
    MeasurePlan m_plan;
    Done m_done;
    QTimer m_silence; // between the answers of the cycle
    // True from began() until the cycle completes or the link goes down; it decides both whether
    // answers are heard and whether a cancel is due.
    bool m_running = false;
};

// A session for a cycle: the whole command may take a time-out per step.
Parsed runsCycle(MeasurePlan plan, std::function<void(ActionSession&, const TModeIPPData&)> then)
{
    // Both continuations are stored by value, because the run function is called after the parse
    // function that built them has returned.
    Parsed p;
    p.run = [plan = std::move(plan), then = std::move(then)](Streams io, const QString& port, int timeoutMs) {
        // The captured plan is const inside the lambda, and the time-out is known only now, so
        // each run fills in a copy.
        MeasurePlan own = plan;
        own.answerTimeoutMs = timeoutMs;
        // Two limits come from one option: with 5 s, an answer may take 5000 ms and the whole
        // command 5000 * 14 = 70000 ms.
        return ActionSession(io, port, timeoutMs * kCycleSteps,
                             [own, then](ActionSession& s) {
                                 // The session is the parent of the cycle, so the cycle lives
                                 // through all the callbacks and is deleted along with the
                                 // session.
                                 auto* cycle =
                                     new IppCycle(s, own, [&s, then](const TModeIPPData& d) { then(s, d); });
                                 cycle->start();
                             })
            .run();
    };
    return p;
}

// ---------------------------------------------------------------------------------------------
// Recording

struct RecordPlan
{
    // remark0 holds the object name and remark1 the comment. Both are also passed to
    // buildOptions(), but are kept here because the size estimate needs them as well.
    QString remark0;
    QString remark1;
    TObjectOptions options;
    bool force = false;
    bool noSync = false;
};

// Asks for the memory state, then sends the record request if the estimate fits or --force is set.
// The plan is captured by value since the reply arrives after this function has returned.
void recordCycle(ActionSession& s, const RecordPlan& plan, qint64 lenMeasures)
{
    s.ask(kLinkMemoryState, kLinkMemoryState, [&s, plan, lenMeasures](const QVariant&) {
        // The free memory in bytes as the device reported it; none reported counts as none free.
        const qint64 freeBytes = s.state().getMemoryFree(false).trimmed().toLongLong();
        // The estimate takes in both texts and the length of the series, so a longer comment can
        // tip a recording over the free memory.
        const qint64 estimate = IDL::estimateSize(plan.remark0, plan.remark1, lenMeasures);
        if (IDL::needsMemoryQuestion(estimate, freeBytes) && !plan.force) {
            s.refuse(IDL::memoryQuestionText() +
                     QCoreApplication::translate(
                         "CliIppCommands",
                         "\nОценка размера записи: %1 байт, свободно: %2 байт. --force продолжает.")
                         .arg(estimate)
                         .arg(freeBytes));
            return;
        }
        s.print(QCoreApplication::translate("CliIppCommands", "Выполняется запись измерений ИПП..."));
        s.write(kLinkStartIPPRecording, QVariant::fromValue(plan.options),
                [&s](bool ok, const QString& text) {
                    s.report(ok, text);
                    // The acknowledgement of the record request ends the command; its result
                    // becomes the exit code.
                    s.end(ok ? 0 : 1);
                });
    });
}

// The record button's clock check: a device clock more than 10 s off is synchronised first, unless
// --no-sync (the question's "no": the recording goes on with the device's clock).
void recordAfterClock(ActionSession& s, const RecordPlan& plan, const TModeIPPData& d)
{
    // Worked out now because d is a reference that need not outlast the call, while the replies
    // below come later.
    const qint64 lenMeasures = IDL::lenMeasures(d);
    s.checkClock([&s, plan, lenMeasures](bool known, qint64 offsetMs) {
        // The limit itself still passes: 10000 ms off in either direction records at once, 10001
        // ms synchronises. A clock that could not be read is treated as off, unless --no-sync is
        // given.
        if ((known && std::llabs(offsetMs) <= kClockToleranceMs) || plan.noSync) {
            recordCycle(s, plan, lenMeasures);
            return;
        }
        s.print(QCoreApplication::translate(
            "CliIppCommands",
            "Время на приборе и компьютере не синхронизировано; выполняется синхронизация..."));
        // Recording goes on only when the reply is 1; any other value refuses, so a failed
        // synchronisation cannot put a recording under a wrong time.
        s.ask(kLinkTimeSyncBeforeRecord, kReplyTimeEqual, [&s, plan, lenMeasures](const QVariant& equal) {
            if (equal.toInt() != 1) {
                s.refuse(QCoreApplication::translate("CliIppCommands", kSyncFailed));
                return;
            }
            recordCycle(s, plan, lenMeasures);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Command lines

void addCycleOptions(CommandLine& cl)
{
    // Shared by measure and record, which both run a cycle; readCycleOptions() reads back the same
    // three names, so the two must change together.
    cl.flag(
        QStringLiteral("switch-mode"),
        QStringLiteral("Switch a device in the recorder mode to the IPP mode first (without it, exit 1)."));
    cl.value(QStringLiteral("csv"), QStringLiteral("Write the cycle's sample series as CSV to FILE."),
             QStringLiteral("FILE"));
    cl.value(QStringLiteral("png"),
             QStringLiteral("Draw the cycle's decay chart as a PNG picture into FILE."),
             QStringLiteral("FILE"));
}

// Fills the plan from the parsed options. An empty result means all is well; otherwise it holds
// the usage error that the caller must return as it is.
std::optional<Parsed> readCycleOptions(const CommandLine& cl, Streams io, MeasurePlan* plan)
{
    plan->switchMode = cl.isSet(QStringLiteral("switch-mode"));
    plan->csv = cl.value(QStringLiteral("csv"));
    plan->png = cl.value(QStringLiteral("png"));
    // An option given with an empty name, as in --csv=, would otherwise look the same as one not
    // given, and the cycle would run without writing the file.
    if ((cl.isSet(QStringLiteral("csv")) && plan->csv.isEmpty()) ||
        (cl.isSet(QStringLiteral("png")) && plan->png.isEmpty()))
        return usageError(io, QStringLiteral("--csv and --png need a file name"));
    // Tested before the port is opened, so a missing writer does not cost a whole measurement.
    if (!plan->png.isEmpty() && !pngWriter())
        return usageError(io, QStringLiteral("--png: pictures cannot be drawn here"));
    return std::nullopt;
}

const QString kCycleText = QStringLiteral(
    "The cycle prints the four values, the potential at the six time points and the approximation\n"
    "as they arrive. Exit 0 once the cycle is complete and its files are written; 1 on a switch-off\n"
    "error, a device that stops answering for --timeout seconds, or a lost link. Ctrl+C cancels the\n"
    "cycle on the device (exit 130).");

Parsed parseMeasure(const QStringList& args, Streams io)
{
    CommandLine cl(QStringLiteral("Measure one IPP cycle.\n") + kCycleText);
    addCycleOptions(cl);
    // A code from parse() means the command line is already dealt with, and the command ends with
    // that code without a run function.
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};
    if (!cl.positional().isEmpty())
        return usageError(io, QStringLiteral("ipp measure takes options only"));
    MeasurePlan plan;
    if (auto e = readCycleOptions(cl, io, &plan))
        return *e;
    return runsCycle(plan, [](ActionSession& s, const TModeIPPData&) { s.end(0); });
}

Parsed parseRecord(const QStringList& args, Streams io)
{
    CommandLine cl(
        QStringLiteral("Measure one IPP cycle and record it in the device, as the IPP record button does: "
                       "the device\nrecords the cycle it has just measured. A device clock more than "
                       "10 s off is synchronised\nfirst; a recording larger than the free memory is "
                       "refused unless --force. The object name\ntakes at most %1 bytes of the device's "
                       "code page (%2), the comment %3.\n")
            .arg(IDL::kObjectNameLimit)
            .arg(QString::fromLatin1(AnsiCodec::codePage()))
            .arg(IDL::kCommentLimit) +
        kCycleText);
    cl.value(QStringLiteral("object"), QStringLiteral("Name of the object."), QStringLiteral("TEXT"));
    cl.value(QStringLiteral("comment"), QStringLiteral("Additional comment."), QStringLiteral("TEXT"));
    cl.value(QStringLiteral("lat"), QStringLiteral("Latitude of the object in degrees, -90..90."),
             QStringLiteral("X"));
    cl.value(QStringLiteral("lon"), QStringLiteral("Longitude of the object in degrees, -180..180."),
             QStringLiteral("Y"));
    cl.flag(QStringLiteral("force"),
            QStringLiteral("Record even when the cycle may not fit the free memory."));
    cl.flag(QStringLiteral("no-sync"),
            QStringLiteral("Record without synchronising a device clock that is off."));
    addCycleOptions(cl);
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};
    if (!cl.positional().isEmpty())
        return usageError(io, QStringLiteral("ipp record takes options only"));
    if (!cl.isSet(QStringLiteral("object")))
        return usageError(io, QStringLiteral("ipp record needs --object"));
    RecordPlan record;
    record.remark0 = cl.value(QStringLiteral("object"));
    record.remark1 = cl.value(QStringLiteral("comment"));
    // Both texts are checked against their limits in bytes of the device's code page, not in
    // characters. The comment is looked at only if the name passed, so one problem is reported at
    // a time.
    QString problem = remarkProblem(QStringLiteral("--object"), record.remark0, IDL::kObjectNameLimit);
    if (problem.isEmpty())
        problem = remarkProblem(QStringLiteral("--comment"), record.remark1, IDL::kCommentLimit);
    if (!problem.isEmpty())
        return usageError(io, problem);
    // An axis that is not given stays at 0 and is passed on as 0 degrees.
    double degrees[2] = {0, 0};
    const QString axis[2] = {QStringLiteral("lat"), QStringLiteral("lon")};
    for (int i = 0; i < 2; ++i) {
        if (!cl.isSet(axis[i]))
            continue;
        // Index 0 is the latitude, limited to 90, and index 1 the longitude, limited to 180; the
        // ends are accepted, so --lat -90 passes and --lat 90.5 is a usage error.
        const double limit = i == 0 ? 90 : 180;
        const auto value = toNumber(cl.value(axis[i]));
        if (!value || std::fabs(*value) > limit)
            return usageError(
                io,
                QStringLiteral("--%1: expected degrees from %2 to %3").arg(axis[i]).arg(-limit).arg(limit));
        degrees[i] = *value;
    }
    record.options = IDL::buildOptions(record.remark0, record.remark1, degrees[0], degrees[1]);
    record.force = cl.isSet(QStringLiteral("force"));
    record.noSync = cl.isSet(QStringLiteral("no-sync"));
    MeasurePlan plan;
    if (auto e = readCycleOptions(cl, io, &plan))
        return *e;
    // The record plan is copied into the continuation, which runs only for a cycle that is
    // complete and whose files are written.
    return runsCycle(plan,
                     [record](ActionSession& s, const TModeIPPData& d) { recordAfterClock(s, record, d); });
}

Parsed parseDots(const QStringList& args, Streams io)
{
    CommandLine cl(
        QStringLiteral("Print the six time points of the IPP cycle (milliseconds after the switch-off); "
                       "with --set\nwrite them and read them back."));
    cl.value(
        QStringLiteral("set"),
        QStringLiteral("Six time points in milliseconds, separated by ',': each a multiple of %1 from %2 "
                       "to %3.")
            .arg(IDL::kTempDotStep)
            .arg(IDL::kTempDotMin)
            .arg(IDL::kTempDotMax),
        QStringLiteral("A,B,C,D,E,F"));
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};
    if (!cl.positional().isEmpty())
        return usageError(io, QStringLiteral("ipp dots takes --set only"));
    if (!cl.isSet(QStringLiteral("set"))) {
        // Without --set this only reads, so unlike the write below it is not refused during a
        // recording.
        return runs([](ActionSession& s) {
            s.ask(kLinkTempDotsRead, kReplyTempDotsRead, [&s](const QVariant&) {
                s.print(dotsText(s.state().FTempDots));
                s.end(0);
            });
        });
    }
    const QStringList texts = cl.value(QStringLiteral("set")).split(QLatin1Char(','));
    QList<int> dots;
    for (const QString& text : texts) {
        const auto value = toWhole(text);
        // The range is checked before the narrowing to int, so a huge number cannot wrap into a
        // plausible time. The loop merely stops here; the count check below turns the short list
        // into the error.
        if (!value || *value < INT_MIN || *value > INT_MAX)
            break;
        dots << int(*value);
    }
    // Both counts are needed: "1,2,x,4,5,6" has six texts but only two numbers, and a seventh
    // entry shows up in the number of texts.
    if (texts.size() != IDL::kTempDotCount || dots.size() != IDL::kTempDotCount)
        return usageError(io,
                          QStringLiteral("--set needs six whole numbers of milliseconds, separated by ','"));
    // checkTempDots() sets the index of the offending point, counted from 0; the message adds 1,
    // so index 2 reads as time point 3.
    int bad = -1;
    if (const QString problem = IDL::checkTempDots(dots, &bad); !problem.isEmpty())
        return usageError(io, terminalText(problem) +
                                  QStringLiteral("\n(time point %1: %2)").arg(bad + 1).arg(dots.value(bad)));
    return runs([dots](ActionSession& s) {
        if (s.recording()) {
            s.refuse(QCoreApplication::translate("CliIppCommands", kRecordingRefusal));
            return;
        }
        s.write(kLinkTempDotsWrite, QVariant::fromValue(dots), [&s](bool ok, const QString& text) {
            s.report(ok, text);
            // Printed after a failure too, so the user sees which points the session now holds.
            s.print(dotsText(s.state().FTempDots));
            s.end(ok ? 0 : 1);
        });
    });
}

Parsed parseResistance(const QStringList& args, Streams io)
{
    CommandLine cl(QStringLiteral("Print the IPP relay resistance; with --set write it and read it back."));
    cl.value(QStringLiteral("set"),
             QStringLiteral("The resistance in ohms, %1 to %2.").arg(kMinResistance).arg(kMaxResistance),
             QStringLiteral("OHMS"));
    if (const auto code = cl.parse(args, io))
        return Parsed{*code, {}};
    if (!cl.positional().isEmpty())
        return usageError(io, QStringLiteral("ipp resistance takes --set only"));
    // Shared by reading and writing. It prints the value held in the session's state, so it must
    // run after the reply, not before.
    const auto printResistance = [](ActionSession& s) {
        s.print(QCoreApplication::translate("CliIppCommands", "Сопротивление реле ИПП: %1 Ом")
                    .arg(s.state().FResistanceIPP));
    };
    if (!cl.isSet(QStringLiteral("set"))) {
        return runs([printResistance](ActionSession& s) {
            s.ask(kLinkResistanceRead, kReplyResistanceRead, [&s, printResistance](const QVariant&) {
                printResistance(s);
                s.end(0);
            });
        });
    }
    const auto ohms = toWhole(cl.value(QStringLiteral("set")));
    // Both limits are included: 1 and 30 pass, 0 and 31 do not. This also makes the narrowing to
    // int below harmless.
    if (!ohms || *ohms < kMinResistance || *ohms > kMaxResistance)
        return usageError(
            io, QStringLiteral("--set: the relay resistance is a whole number of ohms from %1 to %2")
                    .arg(kMinResistance)
                    .arg(kMaxResistance));
    return runs([value = int(*ohms), printResistance](ActionSession& s) {
        // Recording can only be known once connected, so this check belongs to the session and
        // gives a refusal, not a usage error.
        if (s.recording()) {
            s.refuse(QCoreApplication::translate("CliIppCommands", kResistanceRefusal));
            return;
        }
        s.write(kLinkResistanceWrite, value, [&s, printResistance](bool ok, const QString& text) {
            s.report(ok, text);
            printResistance(s);
            s.end(ok ? 0 : 1);
        });
    });
}

const QString kActions = QStringLiteral("measure, record, dots or resistance");

} // namespace

// To be called before parse(): a --png seen while no writer is installed is rejected as a usage
// error.
void setPngWriter(PngWriter writer)
{
    pngWriter() = std::move(writer);
}

// Scans the raw words, as the kind of application must be chosen before any real parsing. Only a
// --png after the word ipp counts, either alone or as --png=FILE; the file name itself is not
// checked here.
bool needsPictures(const QStringList& arguments)
{
    bool ipp = false;
    for (const QString& a : arguments) {
        if (a == QLatin1String("ipp"))
            ipp = true;
        else if (ipp && (a == QLatin1String("--png") || a.startsWith(QLatin1String("--png="))))
            return true;
    }
    return false;
}

bool isCommand(const QString& command)
{
    return command == QLatin1String("ipp");
}

Parsed parse(const QStringList& args, Streams io)
{
    // value() gives an empty string when there is no second argument, so a bare "ipp" lands in the
    // usage branch as well.
    const QString action = args.value(1);
    if (action.isEmpty() || action.startsWith(QLatin1Char('-'))) {
        // Help that was asked for goes to the output with code 0; a missing action or a stray
        // option prints the same text to the error stream with code 2.
        const bool help = action == QLatin1String("--help") || action == QLatin1String("-h");
        (help ? io.out : io.err) << QStringLiteral("Usage:\n") << usage()
                                 << QStringLiteral("Run 'zorivurid-cli ipp ACTION --help' for the options of "
                                                   "an action.\n");
        return Parsed{help ? 0 : 2, {}};
    }
    // Joins the action to the program name, so the action's parser sees only its own options:
    // {"zorivurid-cli ipp", "dots", "--set", "X"} becomes {"zorivurid-cli ipp dots", "--set",
    // "X"}.
    const QStringList own = QStringList{args.value(0) + QLatin1Char(' ') + action} + args.mid(2);
    if (action == QLatin1String("measure"))
        return parseMeasure(own, io);
    if (action == QLatin1String("record"))
        return parseRecord(own, io);
    if (action == QLatin1String("dots"))
        return parseDots(own, io);
    if (action == QLatin1String("resistance"))
        return parseResistance(own, io);
    return usageError(io, QStringLiteral("ipp: the action is one of %1").arg(kActions));
}

QString usage()
{
    // Written by hand and not derived from the parsers, so a new option or action must be added
    // here too, and a new action also in kActions.
    return QStringLiteral(
        "  ipp measure [--switch-mode] [--csv FILE] [--png FILE]\n"
        "                    measure an IPP cycle, print its values, write its series\n"
        "  ipp record --object TEXT [--comment TEXT] [--lat X --lon Y] [--force] [--no-sync]\n"
        "             [--switch-mode] [--csv FILE] [--png FILE]\n"
        "                    measure an IPP cycle and record it in the device\n"
        "  ipp dots [--set A,B,C,D,E,F]\n"
        "                    print or write the six time points (ms)\n"
        "  ipp resistance [--set OHMS]\n"
        "                    print or write the IPP relay resistance\n");
}

} // namespace CliIppCommands
