#pragma once
// What the program sets up before its main window: its names and its interface language.

#include <QString>

namespace AppStartup {

// The program's name as its windows, the tray and the about box show it: "ROZU «Zorivurid» (64-bit)".
QString programTitle();

// Application and organisation names (they place the settings and the single-instance lock). No
// application display name is set: on X11 and Wayland Qt would append it to every window title.
void setProgramIdentity();

// Installs the interface language: the stored choice of the "Вид" tab, by default the system locale's
// (UiLanguage). Returns the language installed, "ru" or "en"; a missing English translation leaves the
// interface Russian and logs why.
QString loadTranslations();

} // namespace AppStartup
