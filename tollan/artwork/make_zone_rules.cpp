// Writes the daylight-saving rules file of the time settings dialog from the
// system's time-zone database at build time: one item per offset of the dialog's
// zone table that has a zone keeping daylight saving, labelled "GMT+hh:mm(zone)"
// and carrying that zone's POSIX TZ rule (the last line of its TZif file).
//   make_zone_rules ZONEINFO_DIR OUTPUT.xml
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tollan/dialogs/time_zones.h"

namespace fs = std::filesystem;

namespace {

// Zones tried first for an offset: those of the cities the dialog names, or the
// best-known zone of the offset, so the file does not depend on directory order.
const std::map<int, std::vector<std::string>> kPreferred = {
    {-600, {"America/Adak"}},
    {-540, {"America/Anchorage"}},
    {-480, {"America/Tijuana", "America/Los_Angeles"}},
    {-420, {"America/Denver"}},
    {-360, {"America/Chicago"}},
    {-300, {"America/New_York"}},
    {-240, {"America/Halifax", "America/Santiago"}},
    {-210, {"America/St_Johns"}},
    {-180, {"America/Nuuk", "America/Miquelon"}},
    {-60, {"Atlantic/Azores"}},
    {0, {"Europe/London", "Europe/Lisbon"}},
    {60, {"Europe/Amsterdam", "Europe/Berlin", "Europe/Rome", "Europe/Stockholm", "Europe/Paris"}},
    {120, {"Africa/Cairo", "Europe/Athens", "Asia/Jerusalem"}},
    {210, {"Asia/Tehran"}},
    {240, {"Asia/Baku"}},
    {570, {"Australia/Darwin", "Australia/Adelaide"}},
    {600, {"Australia/Brisbane", "Australia/Canberra", "Australia/Melbourne", "Australia/Sydney"}},
    {720, {"Pacific/Fiji", "Pacific/Auckland"}},
    {780, {"Pacific/Tongatapu"}},
};

struct Rule {
  int std_offset = 0;  // minutes east of UTC
  std::string text;    // the rule with every transition time written out
};

// Reads a POSIX offset ("[+-]hh[:mm[:ss]]") at pos as minutes, west positive.
std::optional<int> ReadOffset(const std::string& s, size_t& pos) {
  int sign = 1;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) sign = s[pos++] == '-' ? -1 : 1;
  if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return std::nullopt;
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    size_t digits = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      v = v * 10 + (s[pos++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    parts[i] = v;
    if (pos >= s.size() || s[pos] != ':' || i == 2) break;
    ++pos;
  }
  return sign * (parts[0] * 60 + parts[1]);
}

bool SkipName(const std::string& s, size_t& pos) {
  size_t begin = pos;
  if (pos < s.size() && s[pos] == '<') {
    pos = s.find('>', pos);
    if (pos == std::string::npos) return false;
    ++pos;
    return true;
  }
  while (pos < s.size() && std::isalpha(static_cast<unsigned char>(s[pos]))) ++pos;
  return pos - begin >= 3;
}

// A transition "Mm.w.d[/h]" the dialog's lists can show (whole hours 0-23),
// returned with its hour written out (POSIX's default is 2:00).
std::optional<std::string> ReadTransition(const std::string& part) {
  int m = 0, w = 0, d = 0, n = 0;
  if (std::sscanf(part.c_str(), "M%d.%d.%d%n", &m, &w, &d, &n) != 3) return std::nullopt;
  int hour = 2;
  std::string rest = part.substr(static_cast<size_t>(n));
  if (!rest.empty()) {
    int used = 0;
    if (std::sscanf(rest.c_str(), "/%d%n", &hour, &used) != 1 || static_cast<size_t>(used) != rest.size())
      return std::nullopt;
  }
  if (m < 1 || m > 12 || w < 1 || w > 5 || d < 0 || d > 6 || hour < 0 || hour > 23) return std::nullopt;
  return part.substr(0, static_cast<size_t>(n)) + "/" + std::to_string(hour);
}

// The zone's rule when it keeps daylight saving the dialog can show: standard
// time, a later summer time and two "M" transitions.
std::optional<Rule> ReadRule(const std::string& tz) {
  size_t pos = 0;
  if (!SkipName(tz, pos)) return std::nullopt;
  auto std_west = ReadOffset(tz, pos);
  if (!std_west) return std::nullopt;
  size_t dst_name = pos;
  if (!SkipName(tz, pos) || pos == dst_name) return std::nullopt;
  int dst_west = *std_west - 60;
  if (pos < tz.size() && tz[pos] != ',') {
    auto given = ReadOffset(tz, pos);
    if (!given) return std::nullopt;
    dst_west = *given;
  }
  if (dst_west >= *std_west) return std::nullopt;  // "summer" time behind standard time
  if (pos >= tz.size() || tz[pos] != ',') return std::nullopt;
  size_t comma = tz.find(',', pos + 1);
  if (comma == std::string::npos) return std::nullopt;
  auto start = ReadTransition(tz.substr(pos + 1, comma - pos - 1));
  auto end = ReadTransition(tz.substr(comma + 1));
  if (!start || !end) return std::nullopt;
  return Rule{-*std_west, tz.substr(0, pos) + "," + *start + "," + *end};
}

// The POSIX TZ text after the last complete line of a TZif (version 2 or later) file.
std::optional<std::string> FooterOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.compare(0, 4, "TZif") != 0 || data.size() < 2 || data.back() != '\n') return std::nullopt;
  size_t begin = data.rfind('\n', data.size() - 2);
  if (begin == std::string::npos) return std::nullopt;
  return data.substr(begin + 1, data.size() - begin - 2);
}

std::string Label(int offset, const std::string& zone) {
  char text[80];
  int a = offset < 0 ? -offset : offset;
  std::snprintf(text, sizeof(text), "GMT%c%02d:%02d(%s)", offset < 0 ? '-' : '+', a / 60, a % 60, zone.c_str());
  return text;
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_zone_rules ZONEINFO_DIR OUTPUT.xml\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<std::string> all;  // every zone name, sorted, for offsets no preferred zone covers
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (it->is_directory() && (name == "posix" || name == "right")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && std::isupper(static_cast<unsigned char>(name[0]))) all.push_back(name);
  }
  std::sort(all.begin(), all.end());
  if (all.empty()) {
    std::fprintf(stderr, "make_zone_rules: no zones under %s\n", argv[1]);
    return 1;
  }

  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<timezones>\n";
  for (const tollan::TimeZoneRow* row = tollan::TimeZoneTable; row->value >= 0; ++row) {
    int offset = row->value - 720;
    std::vector<std::string> order;
    auto preferred = kPreferred.find(offset);
    if (preferred != kPreferred.end()) order = preferred->second;
    order.insert(order.end(), all.begin(), all.end());
    for (const std::string& zone : order) {
      auto footer = FooterOf(root / zone);
      auto rule = footer ? ReadRule(*footer) : std::nullopt;
      if (!rule || rule->std_offset != offset) continue;
      xml << "  <item value=\"" << Escaped(rule->text) << "\">" << Escaped(Label(offset, zone)) << "</item>\n";
      break;
    }
  }
  xml << "</timezones>\n";
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << xml.str();
  return out ? 0 : 1;
}
