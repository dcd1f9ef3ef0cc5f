/*
 * Supplies the process-wide prompter and notifier with their logging fallbacks, the rules the
 * message boxes share, and the scripted and recording classes. The convenience questions reduce to
 * the virtual messageDialog(), so an implementation provides that and the three path choices. Each
 * instance() reads an atomic pointer that setInstance() swaps, and falls back to a logging object
 * while the pointer is null. The atomics protect the pointer, not the object behind it: whoever
 * installs one keeps it alive while a thread may still use the reference. The scripted and
 * recording classes guard their state with one mutex per object.
 */
#include "Prompter.h"

#include "CommonLog.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <atomic>

namespace {

// Stands in until the program installs a real prompter: nothing may wait for an operator who is not
// there, so every question is logged and closed as with Esc.
class LoggingPrompter final : public Prompter
{
public:
    int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                      TMessageKinds::TMessageButton buttons,
                      TMessageKinds::TMessageLanguage language) override
    {
        // Worked out before logging, so the log shows the code the caller receives. A YESNO
        // question gives mrNo (7): an unattended confirmation counts as a refusal.
        const int answer = escapeAnswer(buttons);
        qCWarning(lcCommon).noquote()
            << "No prompter installed;" << caption(icon, language) << ":" << text << "-> answer" << answer;
        return answer;
    }
    QString chooseOpenFile(const QString& caption, const QString&, const QString&) override
    {
        qCWarning(lcCommon).noquote() << "No prompter installed; file choice cancelled:" << caption;
        return QString();
    }
    QString chooseSaveFile(const QString& caption, const QString&, const QString&) override
    {
        qCWarning(lcCommon).noquote() << "No prompter installed; file choice cancelled:" << caption;
        return QString();
    }
    QString chooseFolder(const QString& caption, const QString&) override
    {
        qCWarning(lcCommon).noquote() << "No prompter installed; folder choice cancelled:" << caption;
        return QString();
    }
};

class LoggingNotifier final : public Notifier
{
public:
    void showBalloon(const QString& title, const QString& text, Kind kind, int durationMs) override
    {
        qCInfo(lcCommon).noquote() << (kind == Kind::Error ? "Balloon (error):" : "Balloon:") << title << "-"
                                   << text << durationMs << "ms";
    }
};

// Null means that nothing is installed. The pointers own nothing, so replacing one deletes no
// object.
std::atomic<Prompter*> g_prompter{nullptr};
std::atomic<Notifier*> g_notifier{nullptr};

Prompter& loggingPrompter()
{
    // Built on first use; the language makes this initialisation thread-safe, so two threads
    // asking at once get the same object.
    static LoggingPrompter p;
    return p;
}

Notifier& loggingNotifier()
{
    static LoggingNotifier n;
    return n;
}

} // namespace

Prompter::~Prompter() = default;

// Any code other than mrYes gives false, so a closed box (mrNo by escapeAnswer()) never passes for
// consent.
bool Prompter::askYesNo(const QString& text, TMessageKinds::TMessageLanguage language)
{
    return messageDialog(text, TMessageKinds::ICONQUESTION, TMessageKinds::YESNO, language) ==
           TMessageKinds::mrYes;
}

bool Prompter::askOkCancel(const QString& text, TMessageKinds::TMesssageIcon icon,
                           TMessageKinds::TMessageLanguage language)
{
    return messageDialog(text, icon, TMessageKinds::OKCANCEL, language) == TMessageKinds::mrOk;
}

void Prompter::inform(const QString& text, TMessageKinds::TMessageLanguage language)
{
    // The code is dropped because a box with a single OK button leaves nothing to decide.
    messageDialog(text, TMessageKinds::ICONINFORMATION, TMessageKinds::OK, language);
}

void Prompter::warn(const QString& text, TMessageKinds::TMessageLanguage language)
{
    messageDialog(text, TMessageKinds::ICONWARNING, TMessageKinds::OK, language);
}

void Prompter::error(const QString& text, TMessageKinds::TMessageLanguage language)
{
    messageDialog(text, TMessageKinds::ICONERROR, TMessageKinds::OK, language);
}

// The sets with a Cancel button break out to the last return, which also serves a value outside
// the enumeration. YESNO and ABORTRETRYIGNORE have no Cancel, so they need codes of their own.
int Prompter::escapeAnswer(TMessageKinds::TMessageButton buttons)
{
    switch (buttons) {
    case TMessageKinds::OK:
        return TMessageKinds::mrOk;
    case TMessageKinds::YESNO:
        return TMessageKinds::mrNo;
    case TMessageKinds::ABORTRETRYIGNORE:
        return TMessageKinds::mrAbort;
    case TMessageKinds::OKCANCEL:
    case TMessageKinds::YESNOCANCEL:
    case TMessageKinds::RETRYCANCEL:
        break;
    }
    return TMessageKinds::mrCancel;
}

// Lets ScriptedPrompter hold back a default answer the box has no button for: mrYes (6) fits YESNO
// but not OKCANCEL. mrNone fits no set.
bool Prompter::offers(TMessageKinds::TMessageButton buttons, int answer)
{
    switch (buttons) {
    case TMessageKinds::OK:
        return answer == TMessageKinds::mrOk;
    case TMessageKinds::OKCANCEL:
        return answer == TMessageKinds::mrOk || answer == TMessageKinds::mrCancel;
    case TMessageKinds::YESNO:
        return answer == TMessageKinds::mrYes || answer == TMessageKinds::mrNo;
    case TMessageKinds::YESNOCANCEL:
        return answer == TMessageKinds::mrYes || answer == TMessageKinds::mrNo ||
               answer == TMessageKinds::mrCancel;
    case TMessageKinds::RETRYCANCEL:
        return answer == TMessageKinds::mrRetry || answer == TMessageKinds::mrCancel;
    case TMessageKinds::ABORTRETRYIGNORE:
        return answer == TMessageKinds::mrAbort || answer == TMessageKinds::mrRetry ||
               answer == TMessageKinds::mrIgnore;
    }
    return false;
}

QString Prompter::caption(TMessageKinds::TMesssageIcon icon, TMessageKinds::TMessageLanguage language)
{
    // Whatever is not ENG counts as Russian, so an out-of-range language still gets a caption. The
    // Russian texts are the translation keys; the English ones are fixed.
    const bool rus = language != TMessageKinds::ENG;
    switch (icon) {
    case TMessageKinds::ICONWARNING:
        return rus ? QCoreApplication::translate("Prompter", "Предупреждение") : QStringLiteral("Warning");
    case TMessageKinds::ICONINFORMATION:
        return rus ? QCoreApplication::translate("Prompter", "Информация") : QStringLiteral("Information");
    case TMessageKinds::ICONQUESTION:
        return rus ? QCoreApplication::translate("Prompter", "Подтверждение") : QStringLiteral("Question");
    case TMessageKinds::ICONERROR:
        return rus ? QCoreApplication::translate("Prompter", "Ошибка") : QStringLiteral("Error");
    }
    return QString();
}

Prompter& Prompter::instance()
{
    // The acquire pairs with the release in setInstance(): a thread that sees the new pointer also
    // sees the object behind it as the installing thread left it.
    Prompter* p = g_prompter.load(std::memory_order_acquire);
    return p ? *p : loggingPrompter();
}

Prompter* Prompter::setInstance(Prompter* p)
{
    // Reading the old pointer and storing the new one are a single step, so two installers cannot
    // get the same predecessor. PrompterScope puts the returned pointer back, hence nested scopes
    // must end in reverse order.
    return g_prompter.exchange(p, std::memory_order_acq_rel);
}

Notifier::~Notifier() = default;

Notifier& Notifier::instance()
{
    Notifier* n = g_notifier.load(std::memory_order_acquire);
    return n ? *n : loggingNotifier();
}

Notifier* Notifier::setInstance(Notifier* n)
{
    return g_notifier.exchange(n, std::memory_order_acq_rel);
}

// ScriptedPrompter

void ScriptedPrompter::queueAnswer(int answer)
{
    QMutexLocker lock(&m_mutex);
    // The code is not compared with any button set; messageDialog() hands it out as it stands,
    // even if the box lacks that button.
    m_answers.enqueue(answer);
}

void ScriptedPrompter::queuePath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_paths.enqueue(path);
}

void ScriptedPrompter::setDefaultAnswer(int answer)
{
    QMutexLocker lock(&m_mutex);
    m_defaultAnswer = answer;
}

int ScriptedPrompter::defaultAnswer() const
{
    QMutexLocker lock(&m_mutex);
    return m_defaultAnswer;
}

QList<ScriptedPrompter::Question> ScriptedPrompter::asked() const
{
    QMutexLocker lock(&m_mutex);
    // The copy is made under the lock, so a test can walk it while other threads go on asking.
    return m_asked;
}

ScriptedPrompter::Question ScriptedPrompter::last() const
{
    QMutexLocker lock(&m_mutex);
    return m_asked.isEmpty() ? Question() : m_asked.constLast();
}

void ScriptedPrompter::clear()
{
    QMutexLocker lock(&m_mutex);
    // The default answer is a setting rather than a record, so it survives.
    m_answers.clear();
    m_paths.clear();
    m_asked.clear();
}

int ScriptedPrompter::messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                                    TMessageKinds::TMessageButton buttons,
                                    TMessageKinds::TMessageLanguage language)
{
    // Held to the end, so taking an answer and recording its question are one step and the records
    // follow the order in which answers were handed out. offers() and escapeAnswer() are static
    // and take no lock, which matters as the mutex is not recursive.
    QMutexLocker lock(&m_mutex);
    Question q;
    q.kind = Question::Message;
    q.text = text;
    q.icon = icon;
    q.buttons = buttons;
    q.language = language;
    // With an empty queue and the default mrYes, a YESNO box gets 6 while an OKCANCEL box gets
    // mrCancel (2).
    if (!m_answers.isEmpty())
        q.answer = m_answers.dequeue();
    else if (m_defaultAnswer != 0 && offers(buttons, m_defaultAnswer))
        q.answer = m_defaultAnswer;
    else
        q.answer = escapeAnswer(buttons);
    m_asked.append(q);
    return q.answer;
}

QString ScriptedPrompter::choose(Question::Kind kind, const QString& caption, const QString& folder,
                                 const QString& filter)
{
    QMutexLocker lock(&m_mutex);
    Question q;
    q.kind = kind;
    q.text = caption;
    q.folder = folder;
    q.filter = filter;
    // One queue serves open, save and folder choices alike, so paths must be queued in the order
    // the dialogs will come.
    if (!m_paths.isEmpty())
        q.path = m_paths.dequeue();
    m_asked.append(q);
    return q.path;
}

QString ScriptedPrompter::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return choose(Question::OpenFile, caption, folder, filter);
}

QString ScriptedPrompter::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    return choose(Question::SaveFile, caption, folder, filter);
}

QString ScriptedPrompter::chooseFolder(const QString& caption, const QString& folder)
{
    // A folder dialog has no filter, so the record keeps an empty one.
    return choose(Question::Folder, caption, folder, QString());
}

// RecordingNotifier

void RecordingNotifier::showBalloon(const QString& title, const QString& text, Kind kind, int durationMs)
{
    QMutexLocker lock(&m_mutex);
    m_balloons.append(Balloon{title, text, kind, durationMs});
}

QList<RecordingNotifier::Balloon> RecordingNotifier::balloons() const
{
    QMutexLocker lock(&m_mutex);
    return m_balloons;
}

void RecordingNotifier::clear()
{
    QMutexLocker lock(&m_mutex);
    m_balloons.clear();
}
