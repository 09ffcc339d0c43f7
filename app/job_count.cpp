/*
 * Checks the text's form first, then the number's range.
 */
#include "app/job_count.h"

bool ParseJobCount(const std::string& text, int& workers) {
    // At most four digits reach std::stoi, so it can neither overflow nor find no number.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    workers = std::stoi(text);
    return workers >= 1 && workers <= MaxWorkers;
}
