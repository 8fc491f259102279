/*
 * Registers each Windows Gothic and Mincho name, in its full-width and its ASCII spelling, so that
 * Qt tries the proportional IPA font first and then the fixed-width one.
 */
#include "common/fonts.h"

#include <QFont>
#include <QStringList>

void InstallFontSubstitutions() {
    const QStringList gothic{QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")};
    const QStringList mincho{QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho")};
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), gothic);
    QFont::insertSubstitutions(QStringLiteral("MS PGothic"), gothic);
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"), gothic);
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐ明朝"), mincho);
    QFont::insertSubstitutions(QStringLiteral("MS PMincho"), mincho);
}
