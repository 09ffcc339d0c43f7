/*
 * Fills the table of libsoxr functions at run time; a missing library or function leaves loaded
 * false and the reason in failure.
 */
#include "preview/soxr_functions.h"

#include "platform/shared_library.h"

namespace {

SoxrFunctions LoadSoxr() {
    SoxrFunctions soxr;
    void* library = LoadSharedLibrary(SharedLibraryName(LoadedLibrary::Soxr), soxr.failure);
    if (library == nullptr) {
        return soxr;
    }
    std::string missing;
    ResolveLibraryFunction(library, "soxr_io_spec", soxr.ioSpec, missing);
    ResolveLibraryFunction(library, "soxr_quality_spec", soxr.qualitySpec, missing);
    ResolveLibraryFunction(library, "soxr_oneshot", soxr.oneshot, missing);
    // Tested once after the three lookups: a single absent function refuses the library.
    if (!missing.empty()) {
        soxr.failure = std::string(SharedLibraryName(LoadedLibrary::Soxr)) + " lacks " + missing;
        return soxr;
    }
    soxr.loaded = true;
    return soxr;
}

}  // namespace

const SoxrFunctions& Soxr() {
    // A failed load is kept too, so later calls return the same failure.
    static const SoxrFunctions soxr = LoadSoxr();
    return soxr;
}
