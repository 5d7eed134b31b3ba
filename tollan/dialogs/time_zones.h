// The time zones the time settings dialog offers (two tables with the same
// values: Chinese city names and plain offsets) and the daylight-saving rules
// read from "pelor_tz.xml". Pure; any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tollan {

struct TimeZoneRow {
  int value;  // UTC offset in minutes + 720
  const wchar_t* label;
};
// 34 rows each, then an end row {-1, L""}.
extern const TimeZoneRow TimeZoneTableZh[35];
extern const TimeZoneRow TimeZoneTable[35];

// One daylight-saving rule of the rules file.
struct ZoneRule {
  std::string label;  // at most 63 characters
  std::string rule;   // a POSIX TZ rule, at most 63 characters
  int zone = -1;      // UTC offset in minutes + 720; -1 when the label gives none
  uint8_t start[4] = {};  // month, week, weekday, hour
  uint8_t end[4] = {};
};

// The rules of a rules-file text, in file order; empty (and logged) when the text
// is no XML document.
std::vector<ZoneRule> ParseZoneRules(const std::string& xml);
// The rules of the file beside the program (data folder); empty when it is missing.
std::vector<ZoneRule> LoadZoneRules();
// The zone of a label such as "GMT-05:00(...)": 420; -1 without "(".
int ZoneOfLabel(const std::string& label);

}  // namespace tollan
