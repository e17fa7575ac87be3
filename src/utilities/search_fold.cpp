#include "utilities/search_fold.h"

#include <QStringView>

namespace halvera {

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QString foldForSearch(const QString &text)
{
    if (isAscii(text))
        return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    // By code point, so that marks outside the basic plane are recognised too.
    const qsizetype size = decomposed.size();
    for (qsizetype i = 0; i < size;) {
        const QChar unit = decomposed.at(i);
        char32_t codePoint = unit.unicode();
        qsizetype units = 1;
        if (unit.isHighSurrogate() && i + 1 < size && decomposed.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, decomposed.at(i + 1));
            units = 2;
        }
        const QChar::Category category = QChar::category(codePoint);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
            kept.append(QStringView(decomposed).mid(i, units));
        i += units;
    }
    // Recomposed, so that a Hangul syllable (which decomposes into its letters) stays
    // one character and a query matches whole syllables, as it did before folding.
    return kept.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace halvera
