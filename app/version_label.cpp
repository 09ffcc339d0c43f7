/*
 * Builds the text that identifies a build from two sources: the compiler's date stamp and the
 * version resource of the running executable. VersionLines fetches the numbers of both through
 * output parameters and hands them to FormatVersionLabel, which only formats. Nothing is kept
 * between calls.
 */
#include "app/version_label.h"

#include "platform/module_info.h"

#include <cstdio>
#include <cstring>

const char* const MonthNames[13] = {"XXX", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void GetBuildDate(int32_t& year, int32_t& month, int32_t& day) {
    // The macro expands here, so the date is that of this source file's last compilation;
    // relinking alone leaves it unchanged.
    ParseBuildDate(__DATE__, year, month, day);
}

void ParseBuildDate(const char* text, int32_t& year, int32_t& month, int32_t& day) {
    char word[16] = {};
    int readDay = 0;
    int readYear = 0;
    // The width 15 leaves room in word for the terminator; fields that are not reached keep their
    // zeros.
    std::sscanf(text, "%15s %d %d", word, &readDay, &readYear);
    // Only entries 0 to 11 are compared, so "Dec" and every word that is no month give 12.
    month = 12;
    for (int32_t i = 0; i < 12; ++i) {
        // Three letters are compared, case included: "March" gives 3, "mar" gives 12.
        if (std::strncmp(word, MonthNames[i], 3) == 0) {
            month = i;
            break;
        }
    }
    year = readYear;
    day = readDay;
}

void GetFileVersionNumbers(int32_t* major, int32_t* minor, int32_t* build, int32_t* revision) {
    int32_t* outputs[4] = {major, minor, build, revision};
    // Zeroed first, so that the early return below leaves defined values.
    for (int32_t* output : outputs) {
        if (output != nullptr) {
            *output = 0;
        }
    }
    FixedFileInfo info;
    if (!GetExecutableFileVersion(info)) {
        return;
    }
    // Each word packs two parts, high half first: 0x00000008 and 0x00020000 give 0, 8, 2, 0.
    const int32_t parts[4] = {
        static_cast<int32_t>(info.fileVersionMs >> 16),
        static_cast<int32_t>(info.fileVersionMs & 0xFFFF),
        static_cast<int32_t>(info.fileVersionLs >> 16),
        static_cast<int32_t>(info.fileVersionLs & 0xFFFF),
    };
    for (int i = 0; i < 4; ++i) {
        if (outputs[i] != nullptr) {
            *outputs[i] = parts[i];
        }
    }
}

std::string FormatVersionLabel(int32_t major, int32_t minor, int32_t build, int32_t revision,
                               int32_t year, int32_t month, int32_t day) {
    constexpr const char* format = "version.%d.%d.%d.%d - %04d/%02d/%02d";
    // This first pass only measures; the length excludes the terminator, hence the extra byte
    // below, which the final resize drops.
    int length = std::snprintf(nullptr, 0, format, major, minor, build, revision, year, month, day);
    if (length <= 0) {
        return std::string();
    }
    std::string label(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(label.data(), label.size(), format, major, minor, build, revision, year, month,
                  day);
    label.resize(static_cast<size_t>(length));
    return label;
}

std::string VersionLines(const std::string& programName) {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    int32_t revision = 0;
    GetFileVersionNumbers(&major, &minor, &build, &revision);
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    GetBuildDate(year, month, day);
    return programName + " " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(build) + "." + std::to_string(revision) + "\n" +
           FormatVersionLabel(major, minor, build, revision, year, month, day);
}
