/*
 * Upper-cases one code point by the C.UTF-8 locale, whatever locale the process has set.
 */
#include "platform/letter_case.h"

#include <locale.h>
#include <wctype.h>

uint32_t UpperCaseCodePoint(uint32_t point) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 != nullptr) {
        return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(point), utf8));
    }
    // Without that locale only ASCII letters change.
    return point >= 'a' && point <= 'z' ? point - 'a' + 'A' : point;
}
