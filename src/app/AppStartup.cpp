#include "AppStartup.h"

#include "ZIVAddons.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "zorivurid.app.startup")

namespace AppStartup {

QString programTitle()
{
    return QStringLiteral("ROZU «Zorivurid» (%1-bit)").arg(TRDX::AppX32_64());
}

void setProgramIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Zorivurid"));
    QApplication::setOrganizationName(QStringLiteral("DADO"));
}

bool loadQtTranslations(const QString& folder)
{
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // The UI is Russian on every system, so the language is fixed rather than taken from the locale.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), where)) {
        qCInfo(lcStartup) << "Qt's Russian translations (qtbase_ru.qm) not found in" << where
                          << "- standard buttons and menus stay in English";
        return false;
    }
    QCoreApplication::installTranslator(translator.release());
    return true;
}

} // namespace AppStartup
