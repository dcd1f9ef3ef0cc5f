#pragma once
// What the program sets up before its main window: its names and Qt's own Russian texts.

#include <QString>

namespace AppStartup {

// The program's name as its windows, the tray and the about box show it: "ROZU «Zorivurid» (64-bit)".
QString programTitle();

// Application and organisation names (they place the settings and the single-instance lock). No
// application display name is set: on X11 and Wayland Qt would append it to every window title.
void setProgramIdentity();

// Installs Qt's own Russian texts (qtbase_ru.qm from Qt's translations folder) so standard buttons and
// menus speak the UI's language whatever the system locale. Without the file the program goes on in
// English and logs one line. folder: where to look; empty for Qt's translations folder.
bool loadQtTranslations(const QString& folder = QString());

} // namespace AppStartup
