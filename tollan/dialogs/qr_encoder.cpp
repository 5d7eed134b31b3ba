// The symbol side of the encoder: version choice, function patterns, data
// placement, masking and the mask penalty.
#include "tollan/dialogs/qr_encoder.h"

#include <cstdlib>
#include <cstring>

#include "tollan/dialogs/qr_tables.h"

namespace tollan {
namespace {

// While a symbol is being built, each module holds these two flags. kFunction marks modules that
// neither data nor masks may touch; Encode strips it at the end, leaving plain 0 or 1.
constexpr uint8_t kDark = 0x01;
constexpr uint8_t kFunction = 0x02;

// Version groups by their first and last version.
constexpr int kGroupFirst[3] = {1, 10, 27};
// The width of a segment's character count field changes between these groups, so the same text
// can need a different number of bits in each.
constexpr int kGroupLast[3] = {9, 26, 40};
// Level bits of the format information for L, M, Q, H.
constexpr int kLevelBits[4] = {1, 0, 3, 2};

bool MaskBit(int mask, int x, int y) {
  switch (mask) {
    case 0:
      return (x + y) % 2 == 0;
    case 1:
      return y % 2 == 0;
    case 2:
      return x % 3 == 0;
    case 3:
      return (x + y) % 3 == 0;
    case 4:
      return (y / 2 + x / 3) % 2 == 0;
    case 5:
      return (x * y) % 2 + (x * y) % 3 == 0;
    case 6:
      return ((x * y) % 2 + (x * y) % 3) % 2 == 0;
    default:
      return ((x + y) % 2 + (x * y) % 3) % 2 == 0;
  }
}

}  // namespace

// The symbol size stays 0 on each failure. A length of zero or less means text is zero-terminated;
// version 0 means the smallest that fits, and maskingNo -1 means the best mask.
bool CQREncoder::Encode(int level, int version, bool autoExtent, int maskingNo, const char* text, int length) {
  m_symbolSize = 0;
  if (text == nullptr || level < 0 || level > 3 || version < 0 || version > 40 || maskingNo < -1 || maskingNo > 7) {
    return false;
  }
  if (length <= 0) length = static_cast<int>(std::strlen(text));
  if (length <= 0) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  // More runs than the table holds cannot fit any symbol.
  if (CountRuns(bytes, length) > kMaxRuns) return false;
  m_nLevel = level;

  int found = 0;
  // Starts in the requested version's group and segments again for each later one. The first
  // version with room wins, so found is the smallest from that group on, and the segmentation left
  // behind belongs to its group.
  for (int group = version >= 27 ? 2 : version >= 10 ? 1 : 0; group < 3 && found == 0; ++group) {
    if (!Segment(bytes, length, group)) continue;
    int needed = (m_nBits + 7) / 8;
    for (int v = kGroupFirst[group]; v <= kGroupLast[group]; ++v) {
      if (qr::kVersions[v].data[level] >= needed) {
        found = v;
        break;
      }
    }
  }
  if (found == 0) return false;
  // A requested version at or above found is kept, and both then lie in the same group, so the
  // segmentation still holds. A smaller one grows to found only with autoExtent.
  if (version == 0 || (version < found && autoExtent)) {
    m_nVersion = found;
  } else if (version >= found) {
    m_nVersion = version;
  } else {
    return false;
  }

  FinishCodewords();
  m_symbolSize = m_nVersion * 4 + 17;
  std::memset(m_modules, 0, sizeof(m_modules));
  // Has to come before PlaceCodewords, which recognises the free modules by the missing function
  // flag.
  DrawFunctionPatterns();
  PlaceCodewords();

  m_nMaskingNo = maskingNo;
  if (maskingNo < 0) {
    int best = -1;
    for (int mask = 0; mask < 8; ++mask) {
      ApplyMask(mask);
      // The format bits differ by mask and count towards the penalty, so they are drawn before
      // scoring. On equal scores the lower mask number stays.
      DrawFormat(mask);
      int score = Penalty();
      if (best < 0 || score < best) {
        best = score;
        m_nMaskingNo = mask;
      }
      ApplyMask(mask);  // undone: a mask applied twice cancels
    }
  }
  ApplyMask(m_nMaskingNo);
  // The trials left the format bits of mask 7 behind, so they are written again for the chosen
  // one.
  DrawFormat(m_nMaskingNo);

  for (int x = 0; x < m_symbolSize; ++x) {
    for (int y = 0; y < m_symbolSize; ++y) m_modules[x][y] = (m_modules[x][y] & kDark) ? 1 : 0;
  }
  return true;
}

void CQREncoder::SetFunction(int x, int y, bool dark) { m_modules[x][y] = kFunction | (dark ? kDark : 0); }

// Rings 0, 1 and 3 are dark and ring 2 is light; ring 4 is the light separator, whose outer parts
// fall off the symbol and are skipped.
void CQREncoder::DrawFinder(int cx, int cy) {
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      int x = cx + dx, y = cy + dy;
      if (x < 0 || y < 0 || x >= m_symbolSize || y >= m_symbolSize) continue;
      int ring = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
      SetFunction(x, y, ring != 2 && ring != 4);
    }
  }
}

void CQREncoder::DrawAlignment(int cx, int cy) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      int ring = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
      SetFunction(cx + dx, cy + dy, ring != 1);
    }
  }
}

void CQREncoder::DrawFunctionPatterns() {
  const int size = m_symbolSize;
  DrawFinder(3, 3);
  DrawFinder(size - 4, 3);
  DrawFinder(3, size - 4);
  // Format areas, written with each mask later.
  for (int i = 0; i <= 8; ++i) {
    // Reserves the modules so that no data lands there. (8, 6) and (6, 8) belong to the timing
    // lines and get their final value in the last loop.
    SetFunction(8, i, false);
    SetFunction(i, 8, false);
  }
  for (int i = 0; i < 8; ++i) {
    SetFunction(size - 1 - i, 8, false);
    SetFunction(8, size - 1 - i, false);
  }
  DrawVersion();
  int centres[8] = {6};
  int count = 1;
  for (int c : qr::kVersions[m_nVersion].align) {
    if (c != 0) centres[count++] = c;
  }
  if (m_nVersion == 1) count = 0;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      // A centre already taken lies in a finder corner and is skipped. The timing lines are drawn
      // afterwards for this reason: drawn earlier, they would also suppress the patterns centred
      // on row or column 6.
      if (!(m_modules[centres[i]][centres[j]] & kFunction)) DrawAlignment(centres[i], centres[j]);
    }
  }
  for (int i = 8; i < size - 8; ++i) {
    SetFunction(6, i, i % 2 == 0);
    SetFunction(i, 6, i % 2 == 0);
  }
}

void CQREncoder::DrawVersion() {
  if (m_nVersion < 7) return;
  // Appends a 12-bit error correction remainder to the 6-bit version; version 7 gives 0x07C94. Two
  // mirrored copies are drawn.
  int rem = m_nVersion;
  for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
  int bits = m_nVersion << 12 | rem;
  for (int i = 0; i < 18; ++i) {
    bool dark = (bits >> i) & 1;
    int a = m_symbolSize - 11 + i % 3, b = i / 3;
    SetFunction(a, b, dark);
    SetFunction(b, a, dark);
  }
}

void CQREncoder::DrawFormat(int mask) {
  // Five data bits, ten check bits, then a fixed XOR. Level L with mask 0 has data 8 and remainder
  // 0x3D6, which makes 0x23D6 and finally 0x77C4.
  int data = kLevelBits[m_nLevel] << 3 | mask;
  int rem = data;
  for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  int bits = (data << 10 | rem) ^ 0x5412;
  auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
  const int size = m_symbolSize;
  for (int i = 0; i <= 5; ++i) SetFunction(8, i, bit(i));
  // Row 6 is stepped over because the timing line runs there.
  SetFunction(8, 7, bit(6));
  SetFunction(8, 8, bit(7));
  SetFunction(7, 8, bit(8));
  for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, bit(i));
  for (int i = 0; i < 8; ++i) SetFunction(size - 1 - i, 8, bit(i));
  for (int i = 8; i < 15; ++i) SetFunction(8, size - 15 + i, bit(i));
  SetFunction(8, size - 8, true);
}

// Two-module columns from the bottom right, up and down in turn, skipping column 6.
void CQREncoder::PlaceCodewords() {
  const int size = m_symbolSize;
  const int total_bits = m_nCodewords * 8;
  int i = 0;
  for (int right = size - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;
    // The symbol size is 1 modulo 4, so the first pair runs upward. The jump from 6 to 5 keeps the
    // alternation: right 8 goes up, right 5 goes down.
    bool upward = ((right + 1) & 2) == 0;
    for (int vert = 0; vert < size; ++vert) {
      int y = upward ? size - 1 - vert : vert;
      for (int j = 0; j < 2; ++j) {
        int x = right - j;
        // Modules left over after the last codeword stay light, though the mask still applies to
        // them.
        if ((m_modules[x][y] & kFunction) || i >= total_bits) continue;
        if ((m_codewords[i >> 3] >> (7 - (i & 7))) & 1) m_modules[x][y] |= kDark;
        ++i;
      }
    }
  }
}

void CQREncoder::ApplyMask(int mask) {
  for (int x = 0; x < m_symbolSize; ++x) {
    for (int y = 0; y < m_symbolSize; ++y) {
      if (!(m_modules[x][y] & kFunction) && MaskBit(mask, x, y)) m_modules[x][y] ^= kDark;
    }
  }
}

int CQREncoder::Penalty() const {
  const int size = m_symbolSize;
  int score = 0;
  // Lines: along columns (y running) when column is true, along rows otherwise.
  for (int pass = 0; pass < 2; ++pass) {
    const bool column = pass == 0;
    for (int a = 0; a < size; ++a) {
      auto dark = [&](int b) -> int {
        if (b < 0 || b >= size) return 0;  // outside counts as light
        return column ? (m_modules[a][b] & kDark) : (m_modules[b][a] & kDark);
      };
      int run = 1;
      // Runs one step past the end so that a run touching the border is scored too. Five equal
      // modules cost 3, seven cost 5.
      for (int b = 1; b <= size; ++b) {
        if (b < size && dark(b) == dark(b - 1)) {
          ++run;
          continue;
        }
        if (run >= 5) score += run - 2;
        run = 1;
      }
      for (int b = 0; b + 6 < size; ++b) {
        if (!(dark(b) && !dark(b + 1) && dark(b + 2) && dark(b + 3) && dark(b + 4) && !dark(b + 5) && dark(b + 6))) {
          continue;
        }
        // The finder-like pattern needs a light module on both sides and four on at least one; it
        // costs 40 once, even with four on both.
        if (dark(b - 1) || dark(b + 7)) continue;
        bool light_before = !dark(b - 2) && !dark(b - 3) && !dark(b - 4);
        bool light_after = !dark(b + 8) && !dark(b + 9) && !dark(b + 10);
        if (light_before || light_after) score += 40;
      }
    }
  }
  int dark_count = 0;
  for (int x = 0; x < size; ++x) {
    for (int y = 0; y < size; ++y) {
      int c = m_modules[x][y] & kDark;
      dark_count += c;
      // Squares may overlap, so a uniform 3 by 3 area counts four times and costs 12.
      if (x + 1 < size && y + 1 < size && c == (m_modules[x + 1][y] & kDark) && c == (m_modules[x][y + 1] & kDark) &&
          c == (m_modules[x + 1][y + 1] & kDark)) {
        score += 3;
      }
    }
  }
  // Both divisions round down: 180 dark modules of 441 give 59 percent light, 9 / 5 = 1 step and
  // 10 points.
  int light_percent = (size * size - dark_count) * 100 / (size * size);
  score += 10 * (std::abs(50 - light_percent) / 5);
  return score;
}

}  // namespace tollan
