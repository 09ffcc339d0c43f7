/*
 * Hands out libsoxr's functions as bound at link time, so loaded is always true.
 */
#include "preview/soxr_functions.h"

const SoxrFunctions& Soxr() {
    static const SoxrFunctions soxr = {soxr_io_spec, soxr_quality_spec, soxr_oneshot, true, {}};
    return soxr;
}
