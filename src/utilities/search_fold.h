#pragma once

#include <QString>

namespace halvera {

// Text as search compares it: canonical decomposition (NFD), the non-spacing and
// enclosing combining marks dropped (the accents of Latin, Greek and Cyrillic letters,
// the kana voicing marks), then case-folded. "Björk", "BJORK" and "bjork" fold to the
// same text, and so do "Émoji" written precomposed or as E + U+0301. Letters that
// have no decomposition stay as they are ("ø", "ł", "æ"). Spacing marks (the vowel
// signs of Indic scripts) are letters of their words and are kept, and what is left
// is recomposed, so Hangul syllables stay whole. Plain ASCII text
// is only lower-cased.
QString foldForSearch(const QString &text);

// True when `text` holds only ASCII characters, whose folded form is its lower case.
bool isAscii(const QString &text);

} // namespace halvera
