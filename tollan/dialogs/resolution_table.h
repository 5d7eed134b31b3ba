// The video encoder's resolution table: per resolution, encode format and
// stream, the bit-rate range (kbit/s) and the frame-rate range with defaults.
// Pure; any thread.
#pragma once
#include <string>
#include <vector>

namespace tollan {

struct ResolutionRow {
  const char* name;    // "1080P", "640X360" ...
  const char* format;  // "H264", "H265", "H265+"
  int stream;          // 0 main, 1 sub
  int bit_rate, min_bit_rate, max_bit_rate;
  int frame_rate, min_frame_rate, max_frame_rate;
  int reserved;
  int is_default;  // 1: a default resolution of its stream
  int reserved2;
};

// The built-in table, in its order (78 rows).
const std::vector<ResolutionRow>& ResolutionTable();

// The first row (of the first 128) with that name and stream, and that format
// (any format when format is empty); null when none.
const ResolutionRow* FindResolution(const std::wstring& name, int stream, const std::wstring& format);
// The last default-flagged name of a stream: "1080P" main, "640X360" sub.
std::wstring DefaultResolution(int stream);
// The names of a stream in table order, each once (compared as a case-blind prefix).
std::vector<std::wstring> ResolutionNames(int stream);

}  // namespace tollan
