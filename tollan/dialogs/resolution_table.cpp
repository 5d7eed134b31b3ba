/*
 * Expands two compact lists of sizes, main and sub stream, into the encoder table and answers
 * lookups on it. Each size is repeated for three formats, so 14 main and 12 sub sizes give 42 + 36
 * = 78 rows, main rows first. The table is built on first use and never changed, which keeps the
 * row pointers handed out valid. Lookups scan from the front, so row order decides which match
 * wins.
 */
#include "tollan/dialogs/resolution_table.h"

#include <algorithm>
#include <cwctype>

#include "platform/codepage.h"
#include "tollan/dialogs/setting_dialog.h"

namespace tollan {
namespace {

// The table ends well before this bound, but rows added past the 128th would not be found.
constexpr size_t kLookupRows = 128;

// The h265 values serve H265 and H265+ alike; the minimums are common to all sizes and stand in
// BuildTable.
struct MainSize {
  const char* name;
  int h264_bit_rate, h264_max;
  int h265_bit_rate, h265_max;
  int frame_rate, max_frame_rate;
  int h265_default;
};
// The main resolutions in the H264 block's order.
constexpr MainSize kMain[] = {
    {"4K", 9000, 12000, 6000, 12000, 15, 15, 0},          {"3072X2048", 9000, 10000, 6000, 10000, 25, 30, 0},
    {"5MP", 6000, 10000, 6000, 10000, 25, 30, 0},         {"2592X1944", 6000, 8000, 6000, 8000, 25, 30, 0},
    {"2592X1520", 6000, 8000, 6000, 8000, 25, 30, 0},     {"2560X1440", 6000, 10000, 6000, 10000, 25, 30, 0},
    {"2048X1536", 6000, 8000, 3500, 6000, 25, 30, 0},     {"2048X1520", 5500, 8000, 5500, 8000, 25, 30, 0},
    {"2048X1512", 6000, 8000, 6000, 8000, 25, 30, 0},     {"2304X1296", 5500, 8000, 5500, 8000, 25, 30, 0},
    {"1920X1536", 5500, 8000, 6000, 8000, 25, 30, 0},     {"1080P", 3200, 8000, 3200, 8000, 25, 30, 1},
    {"960P", 3000, 8000, 3000, 8000, 20, 20, 0},          {"720P", 2500, 8000, 2500, 8000, 25, 30, 0},
};
// The H265 blocks hold "1920X1536" before "2304X1296".
constexpr int kH265MainOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 12, 13};

struct SubSize {
  const char* name;
  int h264_bit_rate, h265_bit_rate;
  int h265_default;
};
constexpr SubSize kSub[] = {
    {"720X480", 500, 300, 0}, {"D1", 500, 300, 0},     {"VGA", 450, 250, 0},     {"640X360", 350, 200, 1},
    {"480X360", 300, 200, 0}, {"480X270", 300, 200, 0}, {"CIF", 200, 100, 0},     {"QVGA", 200, 100, 0},
    {"352X192", 200, 100, 0}, {"320X192", 200, 100, 0}, {"288X192", 200, 100, 0}, {"256X192", 200, 100, 0},
};

constexpr const char* kFormats[] = {"H264", "H265", "H265+"};

std::vector<ResolutionRow> BuildTable() {
  std::vector<ResolutionRow> rows;
  for (const char* format : kFormats) {
    // Comparing pointers is enough, since format is taken from kFormats itself.
    bool h264 = format == kFormats[0];
    for (size_t i = 0; i < std::size(kMain); ++i) {
      // At i = 9 H264 takes 2304X1296, while the H265 formats take kMain[10], 1920X1536.
      const MainSize& m = kMain[h264 ? i : kH265MainOrder[i]];
      rows.push_back({m.name, format, 0, h264 ? m.h264_bit_rate : m.h265_bit_rate, 500, h264 ? m.h264_max : m.h265_max,
                      m.frame_rate, 1, m.max_frame_rate, 0, h264 ? 0 : m.h265_default, 0});
    }
  }
  for (const char* format : kFormats) {
    bool h264 = format == kFormats[0];
    for (const SubSize& s : kSub)
      rows.push_back({s.name, format, 1, h264 ? s.h264_bit_rate : s.h265_bit_rate, 50, 2000, 25, 1, 30, 0,
                      h264 ? 0 : s.h265_default, 0});
  }
  return rows;
}

}  // namespace

const std::vector<ResolutionRow>& ResolutionTable() {
  static const std::vector<ResolutionRow> table = BuildTable();
  return table;
}

// The name must match exactly, case included. With an empty format the H264 row wins: 2048X1536 on
// stream 0 gives 6000 kbit/s, with H265 3500.
const ResolutionRow* FindResolution(const std::wstring& name, int stream, const std::wstring& format) {
  const std::vector<ResolutionRow>& table = ResolutionTable();
  for (size_t i = 0; i < table.size() && i < kLookupRows; ++i) {
    const ResolutionRow& r = table[i];
    if (r.stream != stream || zq::AnsiToWide(r.name) != name) continue;
    if (format.empty() || zq::AnsiToWide(r.format) == format) return &r;
  }
  return nullptr;
}

std::wstring DefaultResolution(int stream) {
  std::wstring name;
  const std::vector<ResolutionRow>& table = ResolutionTable();
  // There is no early exit, so a later flagged row overrides an earlier one; a stream without one
  // gives an empty name.
  for (size_t i = 0; i < table.size() && i < kLookupRows; ++i)
    if (table[i].stream == stream && table[i].is_default) name = zq::AnsiToWide(table[i].name);
  return name;
}

std::vector<std::wstring> ResolutionNames(int stream) {
  std::vector<std::wstring> names;
  const std::vector<ResolutionRow>& table = ResolutionTable();
  for (size_t i = 0; i < table.size() && i < kLookupRows; ++i) {
    if (table[i].stream != stream) continue;
    std::wstring name = zq::AnsiToWide(table[i].name);
    // Drops a name when a listed one begins with it, which removes the repeats of the later
    // formats; a new size named by the beginning of an earlier one would vanish too.
    bool known = std::any_of(names.begin(), names.end(),
                             [&](const std::wstring& n) { return StartsWithNoCase(n, name); });
    if (!known) names.push_back(name);
  }
  return names;
}

}  // namespace tollan
