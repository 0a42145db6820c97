#include "datasource/searchindex.h"

#include <QStringList>

namespace SearchIndex {

bool foldsLikeOurLike(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E)      // ASCII
        || (c >= 0xA0 && c <= 0xFF)      // Latin-1
        || (c >= 0x400 && c <= 0x4FF)    // Cyrillic
        || c == 0x2BC                    // modifier letter apostrophe
        || (c >= 0x2010 && c <= 0x2027); // dashes and quotation marks
}

QString matchFor(const QString &text)
{
    QStringList runs;
    QString run;
    const auto endRun = [&] {
        if (run.size() >= MinRun)
            runs << QLatin1Char('"') + QString(run).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        run.clear();
    };
    for (const QChar ch : text) {
        // A surrogate is never in the set: characters beyond the first plane split too.
        if (ch == QLatin1Char('%') || ch == QLatin1Char('_') || !foldsLikeOurLike(ch.unicode()))
            endRun();
        else
            run += ch;
    }
    endRun();
    return runs.join(QStringLiteral(" AND "));
}

} // namespace SearchIndex
