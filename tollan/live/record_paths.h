// Where the live view's recordings and snapshots go:
// "<documents>/record/YYYY-MM-DD/<address>/", and new files there that never
// replace an existing one.
#pragma once
#include <ctime>
#include <optional>
#include <string>

namespace tollan {

// The device's address re-formatted from its parsed value, so no text of the
// device's own shapes a path; nullopt when it is no IPv4 address.
std::optional<std::string> RecordAddress(const char* ip_text);

// "<base>/record/YYYY-MM-DD/<address>" for the local time t (no trailing separator).
std::string RecordFolder(const std::string& base, const std::tm& t, const std::string& address);

// Creates folder (and its parents) and in it a new empty file stem + ext, or
// stem + "-1" + ext, "-2" ... when that name is taken (two files in one
// second): a recording never replaces another. The path made; "" when none
// could be made.
std::string CreateRecordFile(const std::string& folder, const std::string& stem, const std::string& ext);

// Local time of a moment.
std::tm LocalTimeOf(std::time_t when);

}  // namespace tollan
