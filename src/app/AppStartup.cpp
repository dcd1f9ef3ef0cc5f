#include "AppStartup.h"

#include "UiLanguage.h"
#include "ZIVAddons.h"

#include <QApplication>

namespace AppStartup {

QString programTitle()
{
    return QStringLiteral("ROZU «Zorivurid» (%1-bit)").arg(TRDX::AppX32_64());
}

void setProgramIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Zorivurid"));
    QApplication::setOrganizationName(QStringLiteral("DADO"));
    // Lets Wayland desktops match the windows with the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("zorivurid"));
}

QString loadTranslations()
{
    const QString language =
        UiLanguage::languageFor(UiLanguage::storedChoice(), UiLanguage::systemUiLanguages());
    UiLanguage::install(language);
    return UiLanguage::current();
}

} // namespace AppStartup
