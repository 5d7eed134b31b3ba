// The standard's per-version tables of QR Code model 2: codeword capacities,
// error-correction block structure per level and alignment pattern centres.
// They are derived at compile time from the two standard columns (error
// correction codewords per block, number of blocks) and the symbol geometry,
// which give exactly the standard's table of block groups.
#pragma once
#include <array>

namespace tollan::qr {

constexpr int kLevels = 4;  // L, M, Q, H

// Indexed [level][version], version 1..40.
constexpr int kEcPerBlock[kLevels][41] = {
    {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr int kBlocks[kLevels][41] = {
    {0, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

struct BlockGroup {
  int count = 0;  // blocks of this group
  int total = 0;  // codewords per block
  int data = 0;   // data codewords per block
};

struct VersionInfo {
  int total = 0;                                            // all codewords
  std::array<int, kLevels> data{};                          // data codewords per level
  std::array<int, 7> align{};                               // alignment centres other than 6, 0 = none
  std::array<std::array<BlockGroup, 2>, kLevels> groups{};  // group 2 may be empty
};

// Modules left for data and error correction once the function patterns are placed.
constexpr int RawDataModules(int version) {
  int result = (16 * version + 128) * version + 64;
  if (version >= 2) {
    int align = version / 7 + 2;
    result -= (25 * align - 10) * align - 55;
    if (version >= 7) result -= 36;
  }
  return result;
}

constexpr VersionInfo MakeVersion(int version) {
  VersionInfo info;
  info.total = RawDataModules(version) / 8;
  for (int level = 0; level < kLevels; ++level) {
    int blocks = kBlocks[level][version];
    int ec = kEcPerBlock[level][version];
    int long_blocks = info.total % blocks;
    int short_total = info.total / blocks;
    info.data[level] = info.total - ec * blocks;
    info.groups[level][0] = {blocks - long_blocks, short_total, short_total - ec};
    if (long_blocks > 0) info.groups[level][1] = {long_blocks, short_total + 1, short_total + 1 - ec};
  }
  if (version >= 2) {
    int count = version / 7 + 2;
    int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    int pos = version * 4 + 10;  // the last centre; the others step back from it
    for (int i = count - 2; i >= 0; --i, pos -= step) info.align[i] = pos;
  }
  return info;
}

constexpr std::array<VersionInfo, 41> MakeVersions() {
  std::array<VersionInfo, 41> table{};
  for (int v = 1; v <= 40; ++v) table[v] = MakeVersion(v);
  return table;
}

inline constexpr std::array<VersionInfo, 41> kVersions = MakeVersions();

static_assert(kVersions[1].total == 26 && kVersions[1].data[0] == 19 && kVersions[1].data[3] == 9);
static_assert(kVersions[40].total == 3706 && kVersions[40].data[0] == 2956);
static_assert(kVersions[5].groups[2][0].count == 2 && kVersions[5].groups[2][0].data == 15 &&
              kVersions[5].groups[2][1].count == 2 && kVersions[5].groups[2][1].data == 16);
static_assert(kVersions[7].align[0] == 22 && kVersions[7].align[1] == 38 && kVersions[7].align[2] == 0);
static_assert(kVersions[32].align[0] == 34 && kVersions[32].align[4] == 138 && kVersions[32].align[5] == 0);

}  // namespace tollan::qr
