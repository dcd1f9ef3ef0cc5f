#pragma once
// Pieces the small device dialogs are built from.

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <initializer_list>

namespace DialogParts {

// A value of an information dialog: selectable with the mouse, named for tests.
inline QLabel* valueLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A dialog button that Enter does not press: Enter is the dialog's own OK.
inline QPushButton* button(const QString& caption, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// The buttons at the right end of their row.
inline QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

// The last row of the recording dialogs: "Загрузить последние настройки" at the left, OK (the default
// button) and "Отмена" at the right.
struct LastSettingsRow
{
    QPushButton* lastSettings = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QHBoxLayout* row = nullptr;
};
inline LastSettingsRow lastSettingsRow(QWidget* parent)
{
    LastSettingsRow r;
    r.lastSettings = button(QCoreApplication::translate("DialogParts", "Загрузить последние настройки"),
                            QStringLiteral("ButtonLastSettings"), parent);
    r.ok = new QPushButton(QStringLiteral("OK"), parent);
    r.ok->setObjectName(QStringLiteral("ButtonOK"));
    r.ok->setDefault(true);
    r.cancel =
        button(QCoreApplication::translate("DialogParts", "Отмена"), QStringLiteral("ButtonCancel"), parent);
    r.row = new QHBoxLayout;
    r.row->addWidget(r.lastSettings);
    r.row->addStretch(1);
    r.row->addWidget(r.ok);
    r.row->addWidget(r.cancel);
    return r;
}

// Enter (main or keypad, without modifiers) closes the dialog with `enter`, Esc with `escape`; true when
// the key was one of them.
inline bool closeOnEnterOrEscape(QDialog* dialog, QKeyEvent* event, int enter = QDialog::Accepted,
                                 int escape = QDialog::Rejected)
{
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        dialog->done(enter);
        return true;
    case Qt::Key_Escape:
        dialog->done(escape);
        return true;
    default:
        return false;
    }
}

// Opens a dialog that deletes itself when closed, window-modal to its parent, without waiting.
template <class Dialog> Dialog* openOwned(Dialog* dialog, const QString& caption = QString())
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!caption.isEmpty())
        dialog->setWindowTitle(caption);
    dialog->open();
    return dialog;
}

} // namespace DialogParts
