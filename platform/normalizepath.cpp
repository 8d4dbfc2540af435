/*
 * Normalizes a folder path in place: it trims leading blanks, then copies the rest in one pass
 * into a new string.
 */
#include "normalizepath.h"

void NormalizePath(QString &path)
{
    int lead = 0;
    while (lead < path.size() && (path.at(lead) == QLatin1Char(' ') || path.at(lead) == QLatin1Char('\t')))
        ++lead;
    if (lead >= path.size())
        return;

    QString s = path.mid(lead);
    const QChar slash(QLatin1Char('/'));
    const QChar backslash(QLatin1Char('\\'));

    // A network-style prefix of two equal separators is kept as it is.
    int start = 0;
    if (s.size() >= 2 && ((s.at(0) == slash && s.at(1) == slash) || (s.at(0) == backslash && s.at(1) == backslash)))
        start = 2;

    s.replace(backslash, slash);

    QString out = s.left(start);
    out.reserve(s.size() + 1);
    for (int i = start; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // A slash right after a copied slash is dropped, except inside the kept prefix; e.g. "
        // C:\data\\rec" becomes "C:/data/rec/".
        if (c == slash && !out.isEmpty() && out.size() > start && out.at(out.size() - 1) == slash)
            continue;
        out += c;
    }
    if (!out.isEmpty() && out.at(out.size() - 1) != slash)
        out += slash;
    path = out;
}
