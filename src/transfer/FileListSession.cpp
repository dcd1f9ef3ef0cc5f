/*
 * Drives the list request and the downloads as a chain of phases, where an answer or a time-out
 * leads to the next request. request() stores the bytes, sets the phase, arms the time-out and
 * sends; receive() then passes incoming bytes to the current file's packet buffer or to the answer
 * framer, and the handlers pick the next step. A file that is done, refused, cancelled or out of
 * repeats goes through close() and closed(), which moves on to the next waiting row. The port link
 * feeds a session from the message bus, and the helpers at the end choose names for saving.
 */
#include "FileListSession.h"

#include "MessageBus.h"

#include <QCoreApplication>

#include <optional>
#include <utility>

using namespace FileTransfer;

TFileListSession::TFileListSession(QObject* parent) : QObject(parent)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &TFileListSession::onTimeout);
    connect(&m_poll, &QTimer::timeout, this, &TFileListSession::onPoll);
}

TFileListSession::~TFileListSession() = default;

void TFileListSession::start()
{
    // Runs before the list is cleared, so unfinished files go back to not downloaded, with their
    // signals, while their rows still exist.
    stop();
    m_files.clear();
    m_hasList = false;
    m_deviceTime.clear();
    Q_EMIT listChanged();
    Q_EMIT progressChanged();
    m_repeats = 0;
    // The two measuring commands and the list command form one request, so a repeat after a
    // time-out sends all three again.
    request(m_commands.getMeasuring(RES_NO_TRANS) + m_commands.getMeasuring(RES_NO_USB_TRANS) +
                m_commands.getListFiles(),
            Phase::Listing);
}

void TFileListSession::stop()
{
    m_timeout.stop();
    m_poll.stop();
    // Set before the signals below, so a slot that asks isRunning() gets false and receive()
    // ignores late bytes.
    m_phase = Phase::Stopped;
    m_answers.clear();
    for (int row = 0; row < count(); ++row) {
        TFileDatas& f = file(row);
        if (f.FileState() != TFileState::FileStateNone && f.FileState() != TFileState::FileStateLoaded) {
            f.DataInit();
            f.setFileState(TFileState::FileStateNone);
            Q_EMIT fileChanged(row);
        }
    }
    m_current = -1;
    Q_EMIT progressChanged();
}

void TFileListSession::linkFailed(const QString& text)
{
    if (m_phase == Phase::Stopped) {
        Q_EMIT failed(text);
        return;
    }
    // Read before stop() sets m_current to -1. A loaded file can still be current while its
    // closing cancel awaits confirmation, and it must not be reported as failed.
    const int row = m_current;
    const bool inTransfer = row >= 0 && file(row).FileState() != TFileState::FileStateLoaded;
    stop();
    if (inTransfer)
        Q_EMIT fileFailed(row, text);
    Q_EMIT failed(text);
}

int TFileListSession::rowOf(const QString& name) const
{
    for (int row = 0; row < count(); ++row) {
        if (file(row).FileName() == name)
            return row;
    }
    return -1;
}

int TFileListSession::loadedCount() const
{
    int n = 0;
    for (const auto& f : m_files)
        n += f->FileState() == TFileState::FileStateLoaded ? 1 : 0;
    return n;
}

int TFileListSession::activeCount() const
{
    int n = 0;
    for (const auto& f : m_files)
        n += f->FileState() != TFileState::FileStateNone ? 1 : 0;
    return n;
}

QString TFileListSession::progressText() const
{
    // Loaded files stay in the active count: with 2 loaded, 1 downloading and 3 waiting the text
    // shows 2 of 6.
    const int active = activeCount();
    return active == 0 ? QString() : tr("Загружено: %1 из %2").arg(loadedCount()).arg(active);
}

bool TFileListSession::busy() const
{
    for (const auto& f : m_files) {
        const TFileState s = f->FileState();
        if (s != TFileState::FileStateNone && s != TFileState::FileStateLoaded)
            return true;
    }
    return false;
}

bool TFileListSession::queueFile(int row)
{
    if (row < 0 || row >= count() || file(row).FileState() != TFileState::FileStateNone)
        return false;
    file(row).setFileState(TFileState::FileStateWaiting);
    changed(row);
    // In other phases the row just waits: closed() ends in takeNextFile(), which finds it once the
    // current transfer is over.
    if (m_phase == Phase::Idle)
        takeNextFile();
    return true;
}

int TFileListSession::queueAll()
{
    int n = 0;
    for (int row = 0; row < count(); ++row) {
        if (file(row).FileState() == TFileState::FileStateNone) {
            file(row).setFileState(TFileState::FileStateWaiting);
            changed(row);
            ++n;
        }
    }
    if (n > 0 && m_phase == Phase::Idle)
        takeNextFile();
    return n;
}

bool TFileListSession::cancelFile(int row)
{
    if (row < 0 || row >= count())
        return false;
    TFileDatas& f = file(row);
    switch (f.FileState()) {
    case TFileState::FileStateWaiting:
        f.setFileState(TFileState::FileStateNone);
        changed(row);
        return true;
    case TFileState::FileStateAnalysis:
    case TFileState::FileStateDownloading:
        // Set before close(), because closed() looks for FileStateCancel to drop the data and
        // return the file to not downloaded. The state stays until the device confirms or the
        // repeats run out.
        f.setFileState(TFileState::FileStateCancel);
        changed(row);
        if (row == m_current && m_phase != Phase::Closing)
            close(CloseReason::UserCancel);
        else if (row == m_current)
            m_closeReason = CloseReason::UserCancel; // a refused file's cancel is already on its way
        return true;
    default:
        return false;
    }
}

// Keeps the bytes for repeatRequest() and arms the time-out before they leave. m_repeats is left
// alone: callers reset it when a new step begins and keep it when the same packet is asked for
// again.
void TFileListSession::request(const QByteArray& bytes, Phase phase)
{
    m_lastRequest = bytes;
    m_phase = phase;
    m_poll.stop();
    m_timeout.start(m_options.requestTimeoutMs);
    Q_EMIT sendBytes(bytes);
}

void TFileListSession::repeatRequest()
{
    m_timeout.start(m_options.requestTimeoutMs);
    Q_EMIT sendBytes(m_lastRequest);
}

// With maxRepeats at 10 the tenth call still returns true and the eleventh fails the file. After
// false, failCurrent() has already moved the session to Closing, so the caller must return without
// sending anything more.
bool TFileListSession::countRepeat(const QString& message)
{
    if (++m_repeats <= m_options.maxRepeats)
        return true;
    failCurrent(message);
    return false;
}

void TFileListSession::onTimeout()
{
    switch (m_phase) {
    case Phase::Listing:
        // No file is current while the list is awaited, so passing the limit ends the session
        // instead of going through countRepeat().
        if (++m_repeats > m_options.maxRepeats) {
            stop();
            Q_EMIT failed(tr("Прибор не прислал список файлов"));
            return;
        }
        Q_EMIT logLine(QStringLiteral("file list asked for again"));
        repeatRequest();
        return;
    case Phase::FileRequested:
        if (countRepeat(tr("Прибор не отвечает на запрос файла")))
            repeatRequest();
        return;
    case Phase::Packet:
        if (!countRepeat(tr("Прибор перестал присылать данные файла")))
            return;
        Q_EMIT logLine(QStringLiteral("no packet in time: asked for again"));
        file(m_current).DropPacket();
        // The lost packet is asked for with "a" rather than by sending the last request again,
        // which may have been "next". It also becomes the request kept in m_lastRequest.
        request(m_commands.getPacketPrevious(), Phase::Packet);
        return;
    case Phase::Closing:
        // An unconfirmed cancel does not block the queue: past the limit the file counts as closed
        // and the next one is taken.
        if (++m_repeats > m_options.maxRepeats) {
            Q_EMIT logLine(QStringLiteral("the device did not confirm the cancel"));
            closed();
            return;
        }
        repeatRequest();
        return;
    case Phase::Idle:
    case Phase::Stopped:
        return;
    }
}

void TFileListSession::onPoll()
{
    // Bypasses request(), so a poll arms no time-out, counts no repeat and leaves m_lastRequest as
    // it was.
    if (m_phase == Phase::Idle)
        Q_EMIT sendBytes(m_commands.getCurrentTime());
}

void TFileListSession::receive(const QByteArray& bytes)
{
    if (m_phase == Phase::Stopped)
        return;
    // Packets are binary and may hold STX or ETX among their data, so they must not reach
    // ExtractAnswer(), which cuts at those bytes. In Closing the bytes go to the framer again,
    // because the confirmation of the cancel is an answer.
    if (m_phase == Phase::Packet && m_current >= 0 &&
        file(m_current).FileState() == TFileState::FileStateDownloading) {
        handlePacketBytes(bytes);
        return;
    }
    const QList<TAnswer> answers = ExtractAnswer(m_answers, bytes);
    for (const TAnswer& answer : answers) {
        if (m_phase == Phase::Stopped)
            return;
        handleAnswer(answer);
    }
}

void TFileListSession::handlePacketBytes(const QByteArray& bytes)
{
    const int row = m_current;
    TFileDatas& f = file(row);
    const TCommandoState state = f.DataAddToFileBuffer(bytes);
    // The file's count runs on until DataInit(), so the difference gives the resyncs of this
    // chunk. Three resyncs cost 3 repeats; a damaged packet dropped without a resync still costs
    // 1.
    int repeats = f.resyncs() - m_seenResyncs;
    m_seenResyncs = f.resyncs();
    if (state == TCommandoState::tcsPreviousPacket && repeats == 0)
        repeats = 1;
    if (repeats > 0)
        Q_EMIT logLine(QStringLiteral("packet %1: %2 bytes skipped so far")
                           .arg(commandoStateName(state))
                           .arg(f.skippedBytes()));
    while (repeats-- > 0) {
        if (!countRepeat(tr("Файл приходит с ошибками: превышено число повторов")))
            return;
    }
    switch (state) {
    case TCommandoState::tcsNextPacket:
        // A packet that brings nothing moves the file no closer to its end: a device sending only
        // those is stuck.
        if (f.countWrite() > m_lastCount)
            m_repeats = 0;
        else if (!countRepeat(tr("Прибор присылает пустые пакеты")))
            return;
        m_lastCount = f.countWrite();
        request(m_commands.getPacketNext(), Phase::Packet);
        changed(row);
        return;
    case TCommandoState::tcsPreviousPacket:
        request(m_commands.getPacketPrevious(), Phase::Packet);
        return;
    case TCommandoState::tcsDone:
        // Set before close(), since stop() and closed() leave a loaded file as it is. The phase is
        // already Closing when fileLoaded() goes out, so a row queued from its slot waits for the
        // confirmation.
        f.setFileState(TFileState::FileStateLoaded);
        close(CloseReason::Done);
        changed(row);
        Q_EMIT fileLoaded(row);
        return;
    default:
        // Part of a packet: the device is still sending.
        m_timeout.start(m_options.requestTimeoutMs);
        return;
    }
}

void TFileListSession::handleAnswer(const TAnswer& answer)
{
    switch (answer.code) {
    case '<':
        // Not tied to a phase, since the answer to a poll may arrive after a file has been
        // requested. An invalid time keeps the previous one.
        if (const auto time = TCommando::GetCurrentTime(answer.payload)) {
            m_deviceTime = *time;
            Q_EMIT deviceTimeChanged(m_deviceTime);
        }
        return;
    case '?':
        if (m_phase != Phase::Listing)
            return;
        fillList(TCommando::GetListFiles(answer.payload));
        // Comes before idle(), so a slot that queues a file there starts the transfer at once.
        goIdle();
        Q_EMIT idle();
        return;
    case StatusCode:
        break;
    default:
        return;
    }
    const QByteArray& p = answer.payload;
    if (p.size() < 5 || p.at(0) != '3' || m_current < 0)
        return;
    const quint8 status = quint8(p.at(4));
    TFileDatas& f = file(m_current);
    if (p.at(2) == '@' && m_phase == Phase::FileRequested) {
        if (status == StatusRefused) {
            ++m_refusals;
            Q_EMIT logLine(QStringLiteral("file %1 refused (%2)").arg(f.FileName()).arg(m_refusals));
            close(CloseReason::Refused);
        } else if (status == StatusFileReady) {
            f.setFileState(TFileState::FileStateDownloading);
            f.DataInit();
            m_seenResyncs = 0;
            m_lastCount = 0;
            m_repeats = 0;
            request(m_commands.getPacketNext(), Phase::Packet);
            changed(m_current);
        }
    } else if (p.at(2) == 'b' && m_phase == Phase::Closing && status == StatusCancelled) {
        closed();
    }
}

void TFileListSession::fillList(const QString& text)
{
    m_files.clear();
    m_current = -1;
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(':'));
        // A line reads name:size, so "A.DADO:1234" gives a file of 1234 bytes. A line with no
        // colon is skipped, and a size that is not a number becomes 0.
        if (parts.size() < 2)
            continue;
        m_files.push_back(std::make_unique<TFileDatas>(parts.at(0), parts.at(1).trimmed().toLongLong()));
    }
    m_hasList = true;
    Q_EMIT listChanged();
    Q_EMIT progressChanged();
}

void TFileListSession::takeNextFile()
{
    if (m_phase == Phase::Stopped)
        return;
    m_current = -1;
    // The scan starts at the top each time, so a row queued late still goes before waiting rows
    // below it.
    for (int row = 0; row < count(); ++row) {
        if (file(row).FileState() == TFileState::FileStateWaiting) {
            m_current = row;
            // Reset here and not in requestFile(), which also runs for the retries after a
            // refusal.
            m_refusals = 0;
            requestFile();
            return;
        }
    }
    goIdle();
    Q_EMIT idle();
}

void TFileListSession::requestFile()
{
    TFileDatas& f = file(m_current);
    Q_EMIT logLine(QStringLiteral("FileStateWaiting... :: ") + f.FileName());
    f.setFileState(TFileState::FileStateAnalysis);
    f.DataInit();
    m_seenResyncs = 0;
    m_repeats = 0;
    request(m_commands.getFile(f.FileName()), Phase::FileRequested);
    changed(m_current);
}

void TFileListSession::close(CloseReason reason)
{
    m_closeReason = reason;
    m_repeats = 0;
    request(m_commands.getPacketCancel(), Phase::Closing);
}

void TFileListSession::closed()
{
    const int row = m_current;
    if (row >= 0) {
        TFileDatas& f = file(row);
        // Checked first, so a cancel by the user wins over a refusal that was being closed at the
        // time.
        if (f.FileState() == TFileState::FileStateCancel) {
            f.DataInit();
            f.setFileState(TFileState::FileStateNone);
        } else if (m_closeReason == CloseReason::Refused) {
            // With maxRefusals at 3 the first and second refusal ask again, and the third reports
            // the failure.
            if (m_refusals < m_options.maxRefusals) {
                requestFile();
                return;
            }
            f.DataInit();
            f.setFileState(TFileState::FileStateNone);
            Q_EMIT fileFailed(row, tr("Прибор отказал в выдаче файла «%1»").arg(f.FileName()));
        }
        changed(row);
    }
    takeNextFile();
}

// Needs a current file. The state is back to None before close(), so closed() has nothing to undo
// and the file may be queued again while the cancel is pending.
void TFileListSession::failCurrent(const QString& message)
{
    const int row = m_current;
    TFileDatas& f = file(row);
    f.DataInit();
    f.setFileState(TFileState::FileStateNone);
    close(CloseReason::Failed);
    changed(row);
    Q_EMIT fileFailed(row, message);
}

void TFileListSession::goIdle()
{
    m_phase = Phase::Idle;
    m_timeout.stop();
    m_poll.start(m_options.idlePollMs);
}

void TFileListSession::changed(int row)
{
    Q_EMIT fileChanged(row);
    Q_EMIT progressChanged();
}

TFileListPortLink::TFileListPortLink(TFileListSession& session, QObject* parent)
    : QObject(parent), m_session(session)
{
    TMessageManager& bus = TMessageManager::instance();
    bus.subscribe(QLatin1String(XComPortMessages::Data), this, [this](const SubscribeMessagePtr& m) {
        if (m_port)
            m_session.receive(m->Data());
    });
    bus.subscribe(QLatin1String(XComPortMessages::Error), this, [this](const SubscribeMessagePtr& m) {
        if (!m_port)
            return;
        const TMessageEvent e = m->MessageEvent();
        m_port->Disconnect();
        m_session.linkFailed(TXComPort::errorText(e.Text, e.ErrorCode));
    });
    bus.subscribe(QLatin1String(XComPortMessages::EventStatus), this, [this](const SubscribeMessagePtr& m) {
        if (!m_port)
            return;
        const TMessageEvent e = m->MessageEvent();
        const auto status = TEventStatusComPort(e.ErrorCode);
        Q_EMIT portEvent(status, e.Text);
        if (status == TEventStatusComPort::XComPort_Connect && !m_session.isRunning()) {
            Q_EMIT connected(m_portName);
            m_session.start();
        }
    });
    connect(&m_session, &TFileListSession::sendBytes, this, [this](const QByteArray& bytes) {
        if (m_port)
            m_port->SendData(bytes);
    });
}

TFileListPortLink::~TFileListPortLink()
{
    // Done first, so no bus message reaches the handlers during teardown. close() still calls the
    // session, which must therefore outlive the link.
    TMessageManager::instance().unsubscribe(this);
    close();
}

void TFileListPortLink::open(const QString& portName)
{
    close();
    // The port object is reused by later calls, so its closed signal is connected once. The
    // session starts later, on the connect event.
    if (!m_port) {
        m_port = std::make_unique<TXComPort>();
        connect(m_port.get(), &TXComPort::closed, this, &TFileListPortLink::portClosed);
    }
    m_port->setAutoDetect(portName.isEmpty());
    m_port->setComPortName(portName);
    m_port->setTimeOut(-1);
    m_portName = m_port->ComPortName();
    m_port->Connect();
}

void TFileListPortLink::close()
{
    // The session stops before the port is disconnected; the port object stays for isPortClosing()
    // and portClosed().
    m_session.stop();
    if (m_port)
        m_port->Disconnect();
}

namespace FileListSaving {

namespace {

// The first known extension the name holds (compared in lower case), with its description (to be
// translated in the "FileListSaving" context).
std::optional<std::pair<QString, const char*>> extensionOf(const QString& deviceName)
{
    // Order matters: a name holding both extensions is taken as DADO. The macro only marks the
    // texts; filterFor() translates them and then fills in %1.
    static const QList<std::pair<QString, const char*>> known{
        {QStringLiteral("DADO"), QT_TRANSLATE_NOOP("FileListSaving", "ROZU «Zorivurid» (*.%1)")},
        {QStringLiteral("PP2"), QT_TRANSLATE_NOOP("FileListSaving", "ROZU «Zorivurid» - ИПП (*.%1)")},
    };
    const QString lower = deviceName.toLower();
    for (const auto& e : known) {
        if (lower.contains(e.first.toLower()))
            return e;
    }
    return std::nullopt;
}

} // namespace

QString filterFor(const QString& deviceName)
{
    const auto e = extensionOf(deviceName);
    return e ? QCoreApplication::translate("FileListSaving", e->second).arg(e->first)
             : QCoreApplication::translate("FileListSaving", "Все форматы (*.*)");
}

QString withExtension(const QString& chosen, const QString& deviceName)
{
    const auto e = extensionOf(deviceName);
    // The extension counts wherever it stands and in any case: for a DADO file "run" becomes
    // "run.DADO", while "run.dado" stays.
    if (!e || chosen.toLower().contains(e->first.toLower()))
        return chosen;
    return chosen + QLatin1Char('.') + e->first;
}

} // namespace FileListSaving
