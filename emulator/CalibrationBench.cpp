/*
 * Serves a line-based text protocol on a local socket and turns what clients ask of a simulated
 * calibrator and relay switch into values applied to the emulator's three inputs. Bytes are
 * gathered per client in m_pending, cut into lines, and passed through handleLine() to the
 * calibrator or switch handler, which changes the members and calls apply() to recompute the
 * inputs. Clients share one calibrator and one switch, so a request from one changes what another
 * sees. Until a client sends "cal connect", apply() does nothing and requests merely store state.
 */
#include "CalibrationBench.h"

#include "DadoEmulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

const char kBenchVariable[] = "ZORIVURID_BENCH";
// Holds the name that exportName() wrote. When it equals the bench variable, the name came from an
// emulator and not from the user, and resolveName() ignores it.
const char kExportedVariable[] = "ZORIVURID_BENCH_EXPORTED";

const QByteArray calibratorIdentity = "ZORIVURID BENCH CALIBRATOR,EMULATOR,1.0";

// The largest magnitude the calibrator produces, volts or amperes.
constexpr double MaxOutput = 1000.0;

QByteArray ok(const QByteArray& text = {})
{
    return text.isEmpty() ? QByteArray("ok") : QByteArray("ok ") + text;
}

QByteArray err(const QByteArray& text)
{
    return QByteArray("err ") + text;
}

std::optional<double> toNumber(const QByteArray& word)
{
    bool ok = false;
    const double v = word.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> toWhole(const QByteArray& word)
{
    bool ok = false;
    const int v = word.toInt(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

// The sockets of own bench names (they carry a process id) whose process has ended without closing
// them, killed: removed, or every killed emulator would leave one in the temporary folder. A socket
// whose process lives (or belongs to another user) or that a server answers on stays.
void removeEndedOwnSockets()
{
#ifdef Q_OS_UNIX
    // The file filter also lets through names such as "zorivurid-bench-lab". This pattern accepts
    // just a process id with an optional counter, so a name without that form yields pid 0 and is
    // skipped.
    static const QRegularExpression own(QStringLiteral("^zorivurid-bench-(\\d+)(?:-\\d+)?$"));
    const QDir temp(QDir::tempPath());
    // On Unix, Qt lists sockets under QDir::System; without that filter they would not be found.
    const QStringList files = temp.entryList({QStringLiteral("zorivurid-bench-*")}, QDir::System);
    for (const QString& file : files) {
        const QRegularExpressionMatch m = own.match(file);
        const qint64 pid = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        // The bounds matter for kill(): 0 and negative ids address process groups, and an id too
        // large for pid_t would be cut down to some other process.
        if (pid <= 0 || pid == QCoreApplication::applicationPid() || pid > std::numeric_limits<pid_t>::max())
            continue;
        // Signal 0 delivers nothing and just tests whether the process exists. ESRCH alone proves
        // it is gone; EPERM means it lives under another user.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QLocalSocket probe;
        probe.connectToServer(file);
        if (!probe.waitForConnected(50))
            QLocalServer::removeServer(file);
    }
#endif
}

} // namespace

CalibrationBench::CalibrationBench(DadoEmulator& emulator) : QObject(&emulator), m_e(emulator) {}

// As a child of the emulator, this object may be destroyed from the parent's QObject destructor,
// when the emulator's own part is already gone. close() must therefore not call m_e.
CalibrationBench::~CalibrationBench()
{
    close();
}

void CalibrationBench::setOptions(const EmulatorBenchOptions& options)
{
    // Just these two options feed apply(). The others are read when a request or listen() needs
    // them, so changing them takes effect without recomputing the inputs.
    const bool rewire = options.noSwitch != m_options.noSwitch || options.detune != m_options.detune;
    m_options = options;
    if (rewire)
        apply();
}

// Picks the name in order: the option, the environment variable if a user set it, then a name of
// this emulator's own. The flag reports the last case, which selects the wording of the error in
// listen().
QString CalibrationBench::resolveName(bool* automatic)
{
    QString name = m_options.name;
    if (name.isEmpty()) {
        name = qEnvironmentVariable(kBenchVariable);
        if (name == qEnvironmentVariable(kExportedVariable))
            name.clear();
    }
    if (automatic)
        *automatic = name.isEmpty();
    if (!name.isEmpty())
        return name;
    if (m_ownName.isEmpty()) {
        static std::once_flag swept;
        std::call_once(swept, removeEndedOwnSockets);
        // The first bench of the process carries the bare process id, the name a user reads most.
        static std::atomic<int> benches{0};
        // For process 4321 the first bench gets "zorivurid-bench-4321" and the second
        // "zorivurid-bench-4321-2". The result is kept in m_ownName, so listening again reuses it
        // and uses up no further number.
        const int n = ++benches;
        m_ownName = QStringLiteral("zorivurid-bench-%1").arg(QCoreApplication::applicationPid());
        if (n > 1)
            m_ownName += QStringLiteral("-%1").arg(n);
    }
    return m_ownName;
}

// Both variables get the same value, which marks the name as exported. If the bench variable
// already holds this name, nothing is written, so a name the user set stays unmarked and is still
// honoured.
void CalibrationBench::exportName(const QString& name)
{
    if (name.isEmpty() || qEnvironmentVariable(kBenchVariable) == name)
        return;
    const QByteArray value = name.toLocal8Bit();
    qputenv(kExportedVariable, value);
    qputenv(kBenchVariable, value);
}

bool CalibrationBench::isListening() const
{
    return m_server && m_server->isListening();
}

bool CalibrationBench::listen(QString* error)
{
    bool automatic = false;
    const QString name = resolveName(&automatic);
    // Already serving this name: connected clients and the calibrator state are kept. Any other
    // case drops the clients and starts from a reset bench.
    if (isListening() && name == m_name)
        return true;
    close();
    reset();
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &CalibrationBench::onConnection);
    bool taken = false;
    if (!m_server->listen(name) && m_server->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket left behind by a bench that ended without cleaning up can go; a running bench
        // under that name stays.
        QLocalSocket probe;
        probe.connectToServer(name);
        taken = probe.waitForConnected(200);
        if (!taken) {
            QLocalServer::removeServer(name);
            m_server->listen(name);
        }
    }
    if (!m_server->isListening()) {
        if (error) {
            if (taken && automatic)
                *error = QStringLiteral("cannot serve the bench \"%1\", this emulator's own name: a running "
                                        "bench already has it; give a name with --bench NAME or "
                                        "ZORIVURID_BENCH")
                             .arg(name);
            else if (taken)
                *error = QStringLiteral("cannot serve the bench \"%1\": a running bench already has this "
                                        "name (another emulator); give another with --bench NAME or "
                                        "ZORIVURID_BENCH, or neither for a name of this emulator's own")
                             .arg(name);
            else
                *error =
                    QStringLiteral("cannot serve the bench \"%1\": %2").arg(name, m_server->errorString());
        }
        // Deleted after the message is built, since errorString() is read from it. A null m_server
        // is what marks the bench as closed.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_name = name;
    m_automatic = automatic;
    return true;
}

void CalibrationBench::close()
{
    if (!m_server)
        return;
    // The clients are children of the server and go with it.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        it.key()->disconnect(this);
    // The signals are disconnected before this because destroying a connected socket can emit
    // disconnected(), whose handler would remove entries from m_pending during the teardown.
    m_pending.clear();
    delete m_server;
    m_server = nullptr;
    m_name.clear();
    m_automatic = false;
}

// Returns the bench to its state before any "cal connect". Clearing m_used matters as much as
// clearing the inputs: otherwise the next switch request would make apply() override them again.
// The options are kept.
void CalibrationBench::reset()
{
    m_used = false;
    m_operate = false;
    m_value = 0;
    m_unit = Unit::Volt;
    m_codeError = 0;
    m_frequency = 0;
    m_channel = 0;
    m_polarity = 1;
    m_current = false;
    m_series.clear();
    for (int ch = 0; ch < 3; ++ch)
        m_e.setApplied(ch, std::nullopt);
}

void CalibrationBench::onConnection()
{
    // One newConnection() signal may stand for several waiting clients, so the queue is drained.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // Data that arrived before readyRead was connected raises no new signal by itself, so it
        // is read here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void CalibrationBench::onReadyRead(QLocalSocket* socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    // A request may arrive in pieces, and the unfinished tail waits here for the next read. The
    // iterator is held through the loop, so no request handler may insert into or remove from
    // m_pending.
    it->append(socket->readAll());
    qsizetype end;
    while ((end = it->indexOf('\n')) >= 0) {
        QByteArray line = it->left(end);
        it->remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray answer = handleLine(line);
        // An empty answer means silence, which is how a switch timeout is simulated.
        if (!answer.isEmpty())
            socket->write(answer + '\n');
    }
    // The limit applies to the tail left without a line end, after all complete lines were
    // answered. Disconnecting can remove the entry at once, so the iterator must not be used
    // afterwards.
    if (it->size() > MaxLineBytes) {
        it->clear();
        socket->write(err("line too long") + '\n');
        socket->disconnectFromServer();
    }
}

QByteArray CalibrationBench::handleLine(const QByteArray& line)
{
    // Runs of blanks collapse into one. An empty line still gives one empty word, so at(0) is
    // valid and the answer is "unknown request".
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray& head = words.at(0);
    if (head == "cal" && words.size() >= 2)
        return handleCalibrator(words);
    if (head == "sw" && words.size() >= 2)
        return handleSwitch(words);
    if (head == "state" && words.size() == 1)
        return ok(stateText());
    if (head == "reset" && words.size() == 1) {
        reset();
        return ok();
    }
    return err("unknown request");
}

QByteArray CalibrationBench::handleCalibrator(const QList<QByteArray>& words)
{
    const QByteArray& what = words.at(1);
    const qsizetype n = words.size();
    if (what == "connect" && n == 2) {
        // The first connect takes over the inputs; a repeated one just returns the identity.
        // Values and relay settings sent earlier take effect at this point.
        if (!m_used) {
            m_used = true;
            apply();
        }
        return ok(calibratorIdentity);
    }
    if ((what == "oper" || what == "stby") && n == 2) {
        m_operate = what == "oper";
        apply();
        return ok(m_operate ? "OPER" : "STBY");
    }
    // Despite the keyword, this also sets currents: the unit decides. A refused request sets the
    // code error to 1 and leaves value, unit, frequency and operate state as they were.
    if (what == "voltage" && (n == 4 || n == 5)) {
        if (m_options.neverAccept)
            return "wait";
        const auto value = toNumber(words.at(2));
        const QByteArray& unitText = words.at(3);
        const auto frequency = n == 5 ? toWhole(words.at(4)) : std::optional(0);
        Unit unit = Unit::Volt;
        if (unitText == "V")
            unit = Unit::Volt;
        else if (unitText == "mV")
            unit = Unit::Millivolt;
        else if (unitText == "mA")
            unit = Unit::Milliampere;
        else if (unitText == "A")
            unit = Unit::Ampere;
        else {
            m_codeError = 1;
            return err("unknown unit");
        }
        // The limit is checked in volts or amperes: 500000 mV is 500 V and passes, 1500000 mV is
        // 1500 V and is refused.
        const double scale = unit == Unit::Millivolt || unit == Unit::Milliampere ? 0.001 : 1.0;
        if (!value || std::abs(*value * scale) > MaxOutput) {
            m_codeError = 1;
            return err("value out of range");
        }
        if (!frequency || *frequency < 0) {
            m_codeError = 1;
            return err("frequency out of range");
        }
        m_value = *value;
        m_unit = unit;
        m_frequency = *frequency;
        m_codeError = quint8(m_options.codeError);
        // A value taken is put out at once, as a calibrator's driver does: the calibration puts the
        // calibrator in standby after a current point and sends only the next value.
        m_operate = true;
        apply();
        return ok(QByteArray::number(m_value, 'g', 12) + ' ' + unitText + frequencyText());
    }
    if (what == "codeerror" && n == 2)
        return ok(QByteArray::number(m_codeError));
    if (what == "needswitch" && n == 2)
        return ok(m_options.noSwitch ? "0" : "1");
    // Answers without changing any state. For example, -5 gives 0 with a switch and 1 without one.
    if (what == "support" && (n == 3 || n == 4)) {
        const auto value = toNumber(words.at(2));
        const auto frequency = n == 4 ? toWhole(words.at(3)) : std::optional(0);
        if (!value || !frequency)
            return err("expected a value and a frequency");
        // A unipolar source makes positive values only; the switch turns them round. Alternating values
        // too, within the same output limit.
        const bool supported =
            *frequency >= 0 && std::abs(*value) <= MaxOutput && (m_options.noSwitch || *value >= 0);
        return ok(supported ? "1" : "0");
    }
    return err("unknown calibrator request");
}

QByteArray CalibrationBench::handleSwitch(const QList<QByteArray>& words)
{
    const QByteArray& what = words.at(1);
    if (what == "sign" && words.size() == 3 && words.at(2).size() == 1) {
        // Returns before any relay moves, so the request goes unanswered and has no effect.
        if (m_options.switchTimeout)
            return {};
        switch (words.at(2).at(0)) {
        case 'R':
            m_channel = 0;
            m_polarity = 1;
            m_current = false;
            m_series.clear();
            break;
        case 'G':
        case 'H':
        case 'L':
            // Each letter is kept once, in order of arrival; a second "G" changes nothing.
            if (!m_series.contains(words.at(2).at(0)))
                m_series.append(words.at(2).at(0));
            break;
        case 'g':
        case 'h':
        case 'l':
            // The small letter takes out its capital: "g" turns "GH" into "H".
            m_series.replace(QByteArray(1, char(std::toupper(words.at(2).at(0)))), QByteArray());
            break;
        case '+':
            m_polarity = 1;
            break;
        case '-':
            m_polarity = -1;
            break;
        case 'U':
            m_current = false;
            break;
        case 'I':
            m_current = true;
            break;
        case 'A':
            m_channel = 1;
            break;
        case 'B':
            m_channel = 2;
            break;
        case 'C':
        case 'F':
            m_channel = 3;
            break;
        default: // relays of the checks' extra paths: nothing to model
            break;
        }
        apply();
        return ok();
    }
    if (what == "channel" && words.size() == 4) {
        const auto channel = toWhole(words.at(2));
        const auto state = toWhole(words.at(3));
        if (!channel || *channel < 1 || *channel > 3 || !state)
            return err("expected a channel from 1 to 3 and a state");
        // Checked after the arguments, so a malformed request still gets its error while a valid
        // one times out.
        if (m_options.switchTimeout)
            return {};
        // Any non-zero state selects the channel in place of the previous one. Opening a channel
        // that is not selected has no effect: with 2 selected, "channel 1 0" leaves 2.
        if (*state != 0)
            m_channel = *channel;
        else if (m_channel == *channel)
            m_channel = 0;
        apply();
        return ok();
    }
    return err("unknown switch request");
}

QByteArray CalibrationBench::stateText() const
{
    // Indexed by the Unit value, so the order must match the enumeration.
    static const char* const unitNames[] = {"V", "mV", "mA", "A"};
    QByteArray text = "calibrator=";
    text += !m_used ? "none" : m_operate ? "oper" : "stby";
    text += " value=" + QByteArray::number(m_value, 'g', 12) + ' ' + unitNames[int(m_unit)] + frequencyText();
    text += " switch=" + QByteArray(m_current ? "I" : "U") + (m_polarity < 0 ? '-' : '+') +
            QByteArray::number(m_channel);
    if (!m_series.isEmpty())
        text += '/' + m_series;
    text += " inputs=";
    // The inputs are read back from the emulator, not from this object; "live" stands for a
    // channel with no applied value.
    const DadoDeviceState& s = m_e.state();
    for (int ch = 0; ch < 3; ++ch) {
        const auto& applied = s.channels[ch].applied;
        text += (ch ? "," : "") + (applied ? QByteArray::number(*applied, 'g', 12) : QByteArray("live"));
    }
    return text;
}

// Recomputes all three inputs from the members, so handlers can change state in any order and call
// this last. Once the calibrator is in use, a channel that is not reached gets 0, not its live
// value.
void CalibrationBench::apply()
{
    if (!m_used)
        return;
    const bool current = m_unit == Unit::Milliampere || m_unit == Unit::Ampere;
    // Volts or amperes.
    const double si = m_unit == Unit::Millivolt || m_unit == Unit::Milliampere ? m_value / 1000.0 : m_value;
    const double out = (m_operate ? si : 0.0) * (m_series.isEmpty() ? 1.0 : SeriesFactor);
    std::array<double, 3> inputs{0, 0, 0};
    if (m_options.noSwitch) {
        if (current)
            inputs[2] = -out; // the current terminals are reversed
        else
            inputs = {out, out, out};
    } else if (m_channel > 0) {
        // With a switch, the sign comes from the relay alone. In operate with no series letter,
        // -250 mV on channel 2 with polarity -1 on the voltage path gives a magnitude of 0.25 and
        // an input of -0.25.
        const double magnitude = std::abs(out);
        if (!m_current && !current)
            inputs[m_channel - 1] = m_polarity * magnitude;
        else if (m_current && current && m_channel == 3)
            inputs[2] = -m_polarity * magnitude;
        // A current on the voltage path or a voltage on the current path finds no circuit.
    }
    // Detune factors are keyed by channel number from 1, while the inputs count from 0; a channel
    // without an entry uses 1.0.
    for (int ch = 0; ch < 3; ++ch)
        m_e.setApplied(ch, inputs[ch] * m_options.detune.value(ch + 1, 1.0), m_frequency);
}

QByteArray CalibrationBench::frequencyText() const
{
    // Starts with its own blank so that it can be appended directly: 50 gives " 50Hz", and 0 gives
    // nothing.
    return m_frequency > 0 ? ' ' + QByteArray::number(m_frequency) + "Hz" : QByteArray();
}
