#pragma once
// How core code talks to the operator: questions and messages through the Prompter, tray balloons
// through the Notifier. The windows install widget implementations; tests and the command line use the
// scripted ones below. Both may be called from any thread.

#include <QList>
#include <QMutex>
#include <QQueue>
#include <QString>

#include "MessageKinds.h"

class Prompter
{
public:
    virtual ~Prompter();

    // A message box with the caption of the icon in the language; returns the pressed button's code
    // (TMessageKinds::mrOk 1, mrCancel 2, mrAbort 3, mrRetry 4, mrIgnore 5, mrYes 6, mrNo 7).
    virtual int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                              TMessageKinds::TMessageButton buttons,
                              TMessageKinds::TMessageLanguage language) = 0;
    // File and folder choice; an empty string when the operator cancelled.
    virtual QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString chooseFolder(const QString& caption, const QString& folder) = 0;

    bool askYesNo(const QString& text, TMessageKinds::TMessageLanguage language = TMessageKinds::RUS);
    bool askOkCancel(const QString& text, TMessageKinds::TMesssageIcon icon = TMessageKinds::ICONQUESTION,
                     TMessageKinds::TMessageLanguage language = TMessageKinds::RUS);
    void inform(const QString& text, TMessageKinds::TMessageLanguage language = TMessageKinds::RUS);
    void warn(const QString& text, TMessageKinds::TMessageLanguage language = TMessageKinds::RUS);
    void error(const QString& text, TMessageKinds::TMessageLanguage language = TMessageKinds::RUS);

    // The answer of a box closed without a choice (Esc): OK, Cancel, No or Abort by the button set.
    static int escapeAnswer(TMessageKinds::TMessageButton buttons);
    // Whether the button code belongs to the set.
    static bool offers(TMessageKinds::TMessageButton buttons, int answer);
    // The caption of a message box: "Предупреждение"/"Warning", "Информация"/"Information",
    // "Подтверждение"/"Question", "Ошибка"/"Error".
    static QString caption(TMessageKinds::TMesssageIcon icon, TMessageKinds::TMessageLanguage language);

    // The process-wide prompter. Without an installed one, questions are logged and get escapeAnswer().
    static Prompter& instance();
    // Installs p (not owned; nullptr restores the logging default) and returns the one it replaces.
    static Prompter* setInstance(Prompter* p);
};

// Installs a prompter for the lifetime of the scope.
class PrompterScope
{
public:
    explicit PrompterScope(Prompter* p) : m_previous(Prompter::setInstance(p)) {}
    ~PrompterScope() { Prompter::setInstance(m_previous); }
    PrompterScope(const PrompterScope&) = delete;
    PrompterScope& operator=(const PrompterScope&) = delete;

private:
    Prompter* m_previous;
};

// Tray balloon: title, text, kind and how long it stays, in ms.
class Notifier
{
public:
    enum class Kind
    {
        Error,
        Information,
    };

    virtual ~Notifier();
    virtual void showBalloon(const QString& title, const QString& text, Kind kind, int durationMs) = 0;

    // The process-wide notifier; without an installed one, balloons are logged.
    static Notifier& instance();
    static Notifier* setInstance(Notifier* n);
};

// Answers from a queue and records every question; for tests and the command line.
// With an empty queue a message box gets defaultAnswer() when the box offers it, else escapeAnswer(),
// and a file or folder choice gets an empty string (cancelled).
class ScriptedPrompter : public Prompter
{
public:
    struct Question
    {
        enum Kind
        {
            Message,
            OpenFile,
            SaveFile,
            Folder,
        };
        Kind kind = Message;
        QString text; // the message, or the dialog caption
        TMessageKinds::TMesssageIcon icon = TMessageKinds::ICONINFORMATION;
        TMessageKinds::TMessageButton buttons = TMessageKinds::OK;
        TMessageKinds::TMessageLanguage language = TMessageKinds::RUS;
        QString folder;
        QString filter;
        int answer = 0; // the code given to a message box
        QString path;   // the path given to a choice
    };

    void queueAnswer(int answer);
    void queuePath(const QString& path);
    void setDefaultAnswer(int answer); // 0: none
    int defaultAnswer() const;

    QList<Question> asked() const;
    Question last() const;
    void clear();

    int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                      TMessageKinds::TMessageButton buttons,
                      TMessageKinds::TMessageLanguage language) override;
    QString chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseSaveFile(const QString& caption, const QString& folder, const QString& filter) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;

private:
    QString choose(Question::Kind kind, const QString& caption, const QString& folder, const QString& filter);

    mutable QMutex m_mutex;
    QQueue<int> m_answers;
    QQueue<QString> m_paths;
    QList<Question> m_asked;
    int m_defaultAnswer = 0;
};

// Records every balloon; for tests and the command line.
class RecordingNotifier : public Notifier
{
public:
    struct Balloon
    {
        QString title;
        QString text;
        Kind kind = Kind::Information;
        int durationMs = 0;
    };

    void showBalloon(const QString& title, const QString& text, Kind kind, int durationMs) override;
    QList<Balloon> balloons() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Balloon> m_balloons;
};
