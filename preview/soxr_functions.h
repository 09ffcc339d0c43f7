// The functions of libsoxr that the listening modes call. On Linux the library is loaded when a
// sound is first resampled (a conversion never resamples, and starts without it and the OpenMP
// runtime it brings); a Windows program has it linked in. The build takes one of
// soxr_functions_loaded.cpp and soxr_functions_linked.cpp.
#pragma once

#include <soxr.h>

#include <string>

struct SoxrFunctions {
    decltype(&soxr_io_spec) ioSpec = nullptr;
    decltype(&soxr_quality_spec) qualitySpec = nullptr;
    decltype(&soxr_oneshot) oneshot = nullptr;
    bool loaded = false;
    std::string failure;  // why not, when not loaded
};

// The functions, found once by whichever thread comes first.
const SoxrFunctions& Soxr();
