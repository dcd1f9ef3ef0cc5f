/*
 * Keeps a window's size, position and state in an ini file, as the placement part of a
 * TPropertyStorage. saveExtra() writes the values and restoreExtra() reads them back under the
 * same keys, so a change to one needs the matching change in the other. Both do nothing once the
 * window is gone, which the QPointer shows, or with Placement::None.
 */
#include "FormStorage.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Window state as stored: 0 normal, 1 minimized, 2 maximized.
constexpr int kStateNormal = 0;
constexpr int kStateMinimized = 1;
constexpr int kStateMaximized = 2;

const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kState = QStringLiteral("WindowState");

} // namespace

TFormStorage::TFormStorage(QWidget* form, const QString& name, Placement placement, const QString& fileName)
    : TPropertyStorage(name, fileName.isEmpty() ? TSettingsPaths::windowFile(name) : fileName), m_form(form),
      m_placement(placement)
{
}

void TFormStorage::saveWhenAccepted(QDialog* dialog)
{
    // The lambda keeps a plain pointer to this storage, so the storage must live as long as the
    // dialog can emit accepted; a member of the dialog does.
    QObject::connect(dialog, &QDialog::accepted, dialog, [this] { save(); });
}

void TFormStorage::restoreExtra(TIniSettings& ini)
{
    if (!m_form || m_placement == Placement::None)
        return;
    // A missing key reads as 0 and leaves the size alone. The size is applied first because the
    // screen check below uses it.
    const int width = ini.readInteger(kWidth, 0);
    const int height = ini.readInteger(kHeight, 0);
    if (width > 0 && height > 0)
        m_form->resize(width, height); // min/max sizes of the window still apply
    if (m_placement == Placement::Full && ini.contains(kLeft) && ini.contains(kTop)) {
        const QPoint topLeft(ini.readInteger(kLeft, 0), ini.readInteger(kTop, 0));
        // A screen removed since the last run must not leave the window out of reach.
        const QRect frame(topLeft, m_form->size());
        // One visible point is enough: a 400 wide window at x = 1900 on a single 1920 wide screen
        // has its centre at 2099, off the screen, but its corner still counts.
        if (QGuiApplication::screenAt(frame.center()) || QGuiApplication::screenAt(topLeft))
            m_form->move(topLeft);
    }
    // A window is never restored minimized.
    if (ini.readInteger(kState, kStateNormal) == kStateMaximized)
        m_form->setWindowState(m_form->windowState() | Qt::WindowMaximized);
}

void TFormStorage::saveExtra(TIniSettings& ini)
{
    if (!m_form || m_placement == Placement::None)
        return;
    const Qt::WindowStates states = m_form->windowState();
    // Maximized is tested first, so a window that is both maximized and minimized is stored as
    // maximized.
    const int state = states.testFlag(Qt::WindowMaximized)   ? kStateMaximized
                      : states.testFlag(Qt::WindowMinimized) ? kStateMinimized
                                                             : kStateNormal;
    // The normal geometry, so a maximized window comes back to its former size when restored.
    const QRect normal = state == kStateNormal ? m_form->geometry() : m_form->normalGeometry();
    const QRect geometry = normal.isValid() ? normal : m_form->geometry();
    if (m_placement == Placement::Full) {
        // pos() includes the window frame, as move() expects, while geometry() leaves it out; with
        // a 30 pixel title bar the window would otherwise come back 30 pixels lower each time.
        const QPoint topLeft =
            m_form->isWindow() && state == kStateNormal ? m_form->pos() : geometry.topLeft();
        ini.writeInteger(kLeft, topLeft.x());
        ini.writeInteger(kTop, topLeft.y());
    }
    ini.writeInteger(kWidth, geometry.width());
    ini.writeInteger(kHeight, geometry.height());
    ini.writeInteger(kState, state);
}
