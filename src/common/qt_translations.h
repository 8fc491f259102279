#pragma once

#include <QLocale>
#include <QString>

// The language of Qt's own texts (dialog buttons, context menus): the locale's, and Japanese, the
// language of every window, when the locale names none (C/POSIX).
QString QtTranslationLanguage(const QLocale& locale);

// Loads Qt's own translations for the locale from the system's Qt translations folder into the running
// application, falling back to Japanese where Qt has none for the locale's language. Call it before any
// window is made. Returns false when no translation was loaded and Qt's texts stay English.
bool InstallQtTranslations(const QLocale& locale);
