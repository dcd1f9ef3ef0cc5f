/*
 * Shows the operator's questions as modal Qt windows, whichever thread asks. Each overridden
 * method wraps its dialog in a lambda for onUiThread(), which runs it in place or hands it to the
 * application's thread and blocks until the result is back. A message box goes through three small
 * mappings: button set to Qt buttons, icon to Qt icon, and pressed button back to the program's
 * code.
 */
#include "WidgetPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <utility>

namespace {

// Runs f on the UI thread and returns its result; directly when already there.
template <typename F> auto onUiThread(F&& f) -> decltype(f())
{
    using Result = decltype(f());
    // Without an application object there is no thread to hand over to. The thread comparison is
    // also essential: a blocking queued call to one's own thread deadlocks.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return f();
    // The lambdas capture the caller's locals by reference, which holds only because the blocking
    // connection keeps this frame alive until f has finished. Result must be
    // default-constructible.
    Result result{};
    QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection, &result);
    return result;
}

struct ButtonSet
{
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// The default button is the one Enter presses. A value outside the enumeration falls through to a
// plain OK box.
ButtonSet buttonSet(TRDX::TMessageButton buttons)
{
    switch (buttons) {
    case TRDX::OK:
        return {QMessageBox::Ok, QMessageBox::Ok};
    case TRDX::OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok};
    case TRDX::YESNO:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes};
    case TRDX::YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes};
    case TRDX::RETRYCANCEL:
        return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry};
    case TRDX::ABORTRETRYIGNORE:
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort};
    }
    return {QMessageBox::Ok, QMessageBox::Ok};
}

QMessageBox::Icon boxIcon(TRDX::TMesssageIcon icon)
{
    switch (icon) {
    case TRDX::ICONWARNING:
        return QMessageBox::Warning;
    case TRDX::ICONINFORMATION:
        return QMessageBox::Information;
    case TRDX::ICONQUESTION:
        return QMessageBox::Question;
    case TRDX::ICONERROR:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// exec() reports the button as an int. Whatever is not listed becomes mrNone, which
// showMessageBox() replaces.
int answerCode(int standardButton)
{
    switch (standardButton) {
    case QMessageBox::Ok:
        return TRDX::mrOk;
    case QMessageBox::Cancel:
        return TRDX::mrCancel;
    case QMessageBox::Abort:
        return TRDX::mrAbort;
    case QMessageBox::Retry:
        return TRDX::mrRetry;
    case QMessageBox::Ignore:
        return TRDX::mrIgnore;
    case QMessageBox::Yes:
        return TRDX::mrYes;
    case QMessageBox::No:
        return TRDX::mrNo;
    default:
        return TRDX::mrNone;
    }
}

// The program's own texts of the system's buttons (Russian, or the program's translation of them), so a
// Russian box does not depend on Qt's own translations being loaded.
void setRussianTexts(QMessageBox& box)
{
    // Covers the seven buttons buttonSet() can ask for; button() gives null for those the box
    // lacks. The macro merely marks the text for the translation tools, and the lookup happens in
    // translate() below.
    const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
        {QMessageBox::Ok, QT_TRANSLATE_NOOP("WidgetPrompter", "ОК")},
        {QMessageBox::Cancel, QT_TRANSLATE_NOOP("WidgetPrompter", "Отмена")},
        {QMessageBox::Yes, QT_TRANSLATE_NOOP("WidgetPrompter", "Да")},
        {QMessageBox::No, QT_TRANSLATE_NOOP("WidgetPrompter", "Нет")},
        {QMessageBox::Abort, QT_TRANSLATE_NOOP("WidgetPrompter", "Прервать")},
        {QMessageBox::Retry, QT_TRANSLATE_NOOP("WidgetPrompter", "Повторить")},
        {QMessageBox::Ignore, QT_TRANSLATE_NOOP("WidgetPrompter", "Пропустить")},
    };
    for (const auto& [which, text] : texts) {
        if (QAbstractButton* button = box.button(which))
            button->setText(QCoreApplication::translate("WidgetPrompter", text));
    }
}

} // namespace

WidgetPrompter::WidgetPrompter(QWidget* parent) : m_parent(parent) {}

void WidgetPrompter::setParentWidget(QWidget* parent)
{
    m_parent = parent;
}

QWidget* WidgetPrompter::owner() const
{
    // The QPointer turns null when the widget is destroyed, so a closed main window leads to the
    // active window instead of a dangling parent.
    return m_parent ? m_parent.data() : QApplication::activeWindow();
}

int WidgetPrompter::showMessageBox(QWidget* parent, const QString& text, TRDX::TMesssageIcon icon,
                                   TRDX::TMessageButton buttons, TRDX::TMessageLanguage language)
{
    const ButtonSet set = buttonSet(buttons);
    QMessageBox box(boxIcon(icon), caption(icon, language), text, set.buttons,
                    parent ? parent : QApplication::activeWindow());
    box.setDefaultButton(set.defaultButton);
    // An English box keeps the texts Qt gives its standard buttons.
    if (language == TRDX::RUS)
        setRussianTexts(box);
    const int code = answerCode(box.exec());
    // The caller thus gets a code that belongs to its button set even when the box ended without a
    // known button.
    return code == TRDX::mrNone ? escapeAnswer(buttons) : code;
}

int WidgetPrompter::messageDialog(const QString& text, TRDX::TMesssageIcon icon, TRDX::TMessageButton buttons,
                                  TRDX::TMessageLanguage language)
{
    // owner() is called inside the lambda, because the active window and the parent widget may be
    // touched on the UI thread only.
    return onUiThread([&] { return showMessageBox(owner(), text, icon, buttons, language); });
}

QString WidgetPrompter::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter)
{
    return onUiThread([&] { return QFileDialog::getOpenFileName(owner(), caption, folder, filter); });
}

QString WidgetPrompter::chooseSaveFile(const QString& caption, const QString& folder, const QString& filter)
{
    // The dialog itself asks before an existing file is chosen, so the caller need not ask again.
    return onUiThread([&] { return QFileDialog::getSaveFileName(owner(), caption, folder, filter); });
}

QString WidgetPrompter::chooseFolder(const QString& caption, const QString& folder)
{
    return onUiThread([&] { return QFileDialog::getExistingDirectory(owner(), caption, folder); });
}
