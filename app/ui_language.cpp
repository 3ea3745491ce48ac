/*
 * Makes Chinese (China) the default locale and installs Qt's qtbase translations for it; once
 * loaded, the translator belongs to the application.
 */
#include "app/ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace app {

bool InstallChineseLanguage(QCoreApplication& application) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto translator = std::make_unique<QTranslator>();
    // On a failed load the unique_ptr still deletes the translator, but the default locale stays
    // changed.
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator->setParent(&application);  // owned by the application from here on
    return QCoreApplication::installTranslator(translator.release());
}

}  // namespace app
