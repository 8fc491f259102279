// Fills the options into the manual page from the command line's own tables, so that the page says what
// the parser accepts and --help lists.   tagmill_manual_options TEMPLATE OUTPUT
#include "cli/option_table.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QString page = QString::fromUtf8(in.readAll());
    const QString marker = QStringLiteral("@TAGMILL_MANUAL_OPTIONS@\n");
    if (page.count(marker) != 1) {
        std::fprintf(stderr, "%s: no single line %s", argv[1], qPrintable(marker));
        return 1;
    }
    page.replace(marker, OptionsManual());
    QSaveFile out(QFile::decodeName(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(page.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
