#include "common/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
const QString Japanese = QStringLiteral("ja");

// Qt's texts are written in English: an English locale needs no translation.
bool IsEnglish(const QString& language) {
    return language == QLatin1String("en") || language.startsWith(QLatin1String("en_"));
}

bool Load(const QString& language) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + language, folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
} // namespace

QString QtTranslationLanguage(const QLocale& locale) {
    if (locale.language() == QLocale::C)
        return Japanese;
    return locale.name();
}

bool InstallQtTranslations(const QLocale& locale) {
    if (!QCoreApplication::instance())
        return false;
    const QString language = QtTranslationLanguage(locale);
    if (IsEnglish(language))
        return false;
    // "pt_BR" falls back to "pt" inside load(); a language Qt does not have falls back to Japanese.
    return Load(language) || Load(Japanese);
}
