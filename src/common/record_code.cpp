/*
 * Strips only leading and trailing U+0020; an all-blank code becomes empty.
 */
#include "common/record_code.h"

QString WithoutPadding(const QString& code) {
    qsizetype first = 0;
    qsizetype last = code.size();
    while (first < last && code[first] == u' ')
        ++first;
    while (last > first && code[last - 1] == u' ')
        --last;
    return code.mid(first, last - first);
}
