// The drop window's version label: the file version of the executable's version resource and
// the date the program was built, as in "version.0.8.2.0 - 2008/03/22".
#pragma once

#include <cstdint>
#include <string>

// "XXX", then "Jan" to "Dec": a month's position is its number.
extern const char* const MonthNames[13];

// The date this program was compiled: the compiler's __DATE__, which SOURCE_DATE_EPOCH fixes
// for a reproducible build.
void GetBuildDate(int32_t& year, int32_t& month, int32_t& day);
// Reads a date as the compiler writes it, "Mar 22 2008". A month word that names none of
// "XXX" to "Nov" gives 12; a day or year that cannot be read gives 0.
void ParseBuildDate(const char* text, int32_t& year, int32_t& month, int32_t& day);

// The four parts of the file version; each output that is not nullptr gets 0 when the
// executable has no version resource.
void GetFileVersionNumbers(int32_t* major, int32_t* minor, int32_t* build, int32_t* revision);

// What --version prints first, the same for both programs: "NAME 0.8.2.0", then the label as
// the window shows it ("version.0.8.2.0 - 2008/03/22") on a line of its own, with no newline
// after it.
std::string VersionLines(const std::string& programName);

std::string FormatVersionLabel(int32_t major, int32_t minor, int32_t build, int32_t revision,
                               int32_t year, int32_t month, int32_t day);
