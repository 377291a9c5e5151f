#include "operators/cripta/cripta.h"

#include "platform/text/cp1252.h"

namespace operators {

namespace {

// Only the space character is trimmed: the stored passwords were scrambled
// with spaces alone trimmed, so a tab or other white space is part of a
// password, and trimming it would make that password fail its check.
QString trimSpaces(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin] == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && s[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    return s.mid(begin, end - begin);
}

}  // namespace

void Scramble(QString& source, QString& result) {
    result.clear();
    source = trimSpaces(source);
    const qsizetype n = source.size() - 1;
    for (qsizetype i = 0; i < n; ++i) {
        int c = text::toCp1252(source[i]);
        if (c < 0) {
            // No code in the page: '?' stands for it, the same character
            // any conversion to Windows-1252 writes, so the scrambled form
            // stays defined.
            c = '?';
        }
        const int d = ((c & 15) * 16) + ((c >> 4) & 15);
        const int e = d ^ 0xFF;
        result.append(text::fromCp1252(static_cast<unsigned char>(e)));
    }
}

}  // namespace operators
