#include "platform/failure_reason.h"

#include <cstring>

std::string FailureReasonText(int code) {
    // strerror's text is the C library's own; the C locale keeps it the one that the manual
    // pages and the tests name.
    const char* text = std::strerror(code);
    return text != nullptr && *text != '\0' ? std::string(text)
                                            : "error " + std::to_string(code);
}
