// The data side of the encoder: classification of the text into runs, the two
// joining passes that shorten the bit stream, the bit stream itself, the final
// codeword sequence with its Reed-Solomon blocks.
#include <cstring>

#include "tollan/dialogs/qr_encoder.h"
#include "tollan/dialogs/qr_tables.h"

namespace tollan {
namespace {

// Character count indicator widths by mode and version group (1-9, 10-26, 27-40).
constexpr int kCountBits[4][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}, {8, 10, 12}};
constexpr int kModeIndicator[4] = {0x1, 0x2, 0x4, 0x8};

int AlphanumericValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  switch (c) {
    case ' ':
      return 36;
    case '$':
      return 37;
    case '%':
      return 38;
    case '*':
      return 39;
    case '+':
      return 40;
    case '-':
      return 41;
    case '.':
      return 42;
    case '/':
      return 43;
    case ':':
      return 44;
    default:
      return -1;
  }
}

// A Shift JIS double-byte character in the ranges QR Kanji mode can carry.
bool IsKanjiPair(const uint8_t* text, int i, int length) {
  if (i + 1 >= length) return false;
  uint8_t first = text[i], second = text[i + 1];
  if (!((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEB))) return false;
  if (second < 0x40) return false;
  if (first == 0x9F && second > 0xFC) return false;
  if (first == 0xEB && second > 0xBF) return false;
  return true;
}

// The class of the character at i and how many bytes it takes.
CQREncoder::Mode ClassAt(const uint8_t* text, int i, int length, int* size) {
  *size = 1;
  if (IsKanjiPair(text, i, length)) {
    *size = 2;
    return CQREncoder::kKanji;
  }
  uint8_t c = text[i];
  if (c >= '0' && c <= '9') return CQREncoder::kNumeric;
  if (AlphanumericValue(c) >= 0) return CQREncoder::kAlphanumeric;
  return CQREncoder::kByte;
}

}  // namespace

int CQREncoder::CountRuns(const uint8_t* text, int length) const {
  int runs = 0;
  int previous = -1;
  for (int i = 0, size = 1; i < length; i += size) {
    int mode = ClassAt(text, i, length, &size);
    if (mode != previous) ++runs;
    previous = mode;
  }
  return runs;
}

void CQREncoder::ClassifyRuns(const uint8_t* text, int length) {
  m_nRuns = 0;
  for (int i = 0, size = 1; i < length; i += size) {
    Mode mode = ClassAt(text, i, length, &size);
    if (m_nRuns > 0 && m_runs[m_nRuns - 1].mode == mode) {
      m_runs[m_nRuns - 1].length += size;
    } else {
      m_runs[m_nRuns++] = {mode, size};
    }
  }
}

int CQREncoder::RunBits(Mode mode, int length, int group) const {
  int bits = 4 + kCountBits[mode][group];
  switch (mode) {
    case kNumeric:
      bits += 10 * (length / 3) + (length % 3 == 1 ? 4 : length % 3 == 2 ? 7 : 0);
      break;
    case kAlphanumeric:
      bits += 11 * (length / 2) + 6 * (length % 2);
      break;
    case kByte:
      bits += 8 * length;
      break;
    case kKanji:
      bits += 13 * (length / 2);
      break;
  }
  return bits;
}

void CQREncoder::RemoveRun(int index) {
  std::memmove(&m_runs[index], &m_runs[index + 1], sizeof(Run) * (m_nRuns - index - 1));
  --m_nRuns;
}

// Neighbouring numeric and alphanumeric runs become one alphanumeric run when
// that is shorter, or join a byte run beside them when that is shorter still.
void CQREncoder::JoinNumericAlphanumeric(int group) {
  int i = 0;
  while (i < m_nRuns - 1) {
    Run& a = m_runs[i];
    Run& b = m_runs[i + 1];
    bool mixed = (a.mode == kNumeric && b.mode == kAlphanumeric) || (a.mode == kAlphanumeric && b.mode == kNumeric);
    int joined = RunBits(kAlphanumeric, a.length + b.length, group);
    if (!mixed || joined >= RunBits(a, group) + RunBits(b, group)) {
      ++i;
      continue;
    }
    bool front = false, back = false;
    int front_cost = 0, back_cost = 0;
    if (i > 0 && m_runs[i - 1].mode == kByte) {
      const Run& before = m_runs[i - 1];
      front_cost = RunBits(kByte, before.length + a.length, group) + RunBits(b, group);
      front = front_cost <= joined + RunBits(before, group);
    }
    if (i + 2 < m_nRuns && m_runs[i + 2].mode == kByte) {
      const Run& after = m_runs[i + 2];
      back_cost = RunBits(a, group) + RunBits(kByte, b.length + after.length, group);
      back = back_cost <= joined + RunBits(after, group);
    }
    if (front && back) {
      if (front_cost < back_cost) {
        back = false;
      } else {
        front = false;
      }
    }
    if (front) {
      m_runs[i - 1].length += a.length;
      RemoveRun(i);
    } else if (back) {
      b.mode = kByte;
      b.length += m_runs[i + 2].length;
      RemoveRun(i + 2);
    } else {
      if (i + 2 < m_nRuns && m_runs[i + 2].mode == kAlphanumeric) {
        b.length += m_runs[i + 2].length;
        RemoveRun(i + 2);
      }
      a.mode = kAlphanumeric;
      a.length += b.length;
      RemoveRun(i + 1);
      if (i > 0 && m_runs[i - 1].mode == kAlphanumeric) {
        m_runs[i - 1].length += m_runs[i].length;
        RemoveRun(i);
      }
    }
  }
}

// Any two neighbouring runs become one byte run when that, counting the
// headers saved by merging with byte runs around them, is shorter.
void CQREncoder::JoinIntoBytes(int group) {
  const int byte_header = 4 + kCountBits[kByte][group];
  int i = 0;
  while (i < m_nRuns - 1) {
    bool byte_before = i > 0 && m_runs[i - 1].mode == kByte;
    bool byte_after = i + 2 < m_nRuns && m_runs[i + 2].mode == kByte;
    int cost = RunBits(kByte, m_runs[i].length + m_runs[i + 1].length, group);
    if (byte_before) cost -= byte_header;
    if (byte_after) cost -= byte_header;
    if (cost >= RunBits(m_runs[i], group) + RunBits(m_runs[i + 1], group)) {
      ++i;
      continue;
    }
    if (byte_before) {
      m_runs[i - 1].length += m_runs[i].length;
      RemoveRun(i);
      --i;
    }
    if (i + 2 < m_nRuns && m_runs[i + 2].mode == kByte) {
      m_runs[i + 1].length += m_runs[i + 2].length;
      RemoveRun(i + 2);
    }
    m_runs[i].mode = kByte;
    m_runs[i].length += m_runs[i + 1].length;
    RemoveRun(i + 1);
    if (i > 0) --i;
  }
}

bool CQREncoder::AppendBits(uint32_t value, int bits) {
  if (m_nBits + bits > kMaxBits) return false;
  for (int b = bits - 1; b >= 0; --b, ++m_nBits) {
    if ((value >> b) & 1) m_bits[m_nBits >> 3] |= static_cast<uint8_t>(0x80 >> (m_nBits & 7));
  }
  return true;
}

// Runs and bit stream for one version group; false when the text does not fit.
bool CQREncoder::Segment(const uint8_t* text, int length, int group) {
  ClassifyRuns(text, length);
  JoinNumericAlphanumeric(group);
  JoinIntoBytes(group);

  std::memset(m_bits, 0, sizeof(m_bits));
  m_nBits = 0;
  int pos = 0;
  for (int r = 0; r < m_nRuns; ++r) {
    const Run& run = m_runs[r];
    const uint8_t* s = text + pos;
    int n = run.length;
    int count = run.mode == kKanji ? n / 2 : n;
    if (count >= (1 << kCountBits[run.mode][group])) return false;
    if (!AppendBits(kModeIndicator[run.mode], 4) || !AppendBits(count, kCountBits[run.mode][group])) return false;
    bool ok = true;
    switch (run.mode) {
      case kNumeric:
        for (int i = 0; ok && i < n; i += 3) {
          int digits = n - i < 3 ? n - i : 3;
          int value = 0;
          for (int d = 0; d < digits; ++d) value = value * 10 + (s[i + d] - '0');
          ok = AppendBits(value, digits * 3 + 1);
        }
        break;
      case kAlphanumeric:
        for (int i = 0; ok && i < n; i += 2) {
          ok = i + 1 < n ? AppendBits(AlphanumericValue(s[i]) * 45 + AlphanumericValue(s[i + 1]), 11)
                         : AppendBits(AlphanumericValue(s[i]), 6);
        }
        break;
      case kByte:
        for (int i = 0; ok && i < n; ++i) ok = AppendBits(s[i], 8);
        break;
      case kKanji:
        for (int i = 0; ok && i + 1 < n; i += 2) {
          int code = (s[i] << 8 | s[i + 1]) - 0x8140;
          if (code > 0x1EBC) code = (s[i] << 8 | s[i + 1]) - 0xC140;
          ok = AppendBits((code >> 8) * 0xC0 + (code & 0xFF), 13);
        }
        break;
    }
    if (!ok) return false;
    pos += n;
  }
  return true;
}

// Terminator, padding, blocks with error correction, interleaving.
void CQREncoder::FinishCodewords() {
  const qr::VersionInfo& info = qr::kVersions[m_nVersion];
  const int capacity_bits = info.data[m_nLevel] * 8;
  int terminator = capacity_bits - m_nBits < 4 ? capacity_bits - m_nBits : 4;
  AppendBits(0, terminator);
  int data_count = (m_nBits + 7) / 8;
  for (int pad = 0; data_count < info.data[m_nLevel]; ++pad) m_bits[data_count++] = (pad % 2 == 0) ? 0xEC : 0x11;

  const auto& groups = info.groups[m_nLevel];
  const int blocks = groups[0].count + groups[1].count;
  const int ec_count = groups[0].total - groups[0].data;
  const int short_data = groups[0].data;
  uint8_t ec[160];
  m_nCodewords = 0;
  // Data codewords, column by column; long blocks carry one more at the end.
  for (int j = 0; j <= short_data; ++j) {
    int start = 0;
    for (int b = 0; b < blocks; ++b) {
      int length = b < groups[0].count ? short_data : short_data + 1;
      if (j < length) m_codewords[m_nCodewords++] = m_bits[start + j];
      start += length;
    }
  }
  int start = 0;
  int ec_base = m_nCodewords;
  for (int b = 0; b < blocks; ++b) {
    int length = b < groups[0].count ? short_data : short_data + 1;
    ErrorCorrect(m_bits + start, length, ec_count, ec);
    for (int j = 0; j < ec_count; ++j) m_codewords[ec_base + j * blocks + b] = ec[j];
    start += length;
  }
  m_nCodewords = ec_base + ec_count * blocks;
}

namespace {

// GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1.
uint8_t GfMultiply(uint8_t x, uint8_t y) {
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<uint8_t>(z);
}

}  // namespace

// Remainder of the block's polynomial divided by the generator of ec_count codewords.
void CQREncoder::ErrorCorrect(const uint8_t* data, int data_count, int ec_count, uint8_t* ec) const {
  uint8_t generator[32] = {};
  generator[ec_count - 1] = 1;  // coefficients from x^(n-1) down to x^0, leading 1 implied
  uint8_t root = 1;
  for (int i = 0; i < ec_count; ++i) {
    for (int j = 0; j < ec_count; ++j) {
      generator[j] = GfMultiply(generator[j], root);
      if (j + 1 < ec_count) generator[j] ^= generator[j + 1];
    }
    root = GfMultiply(root, 0x02);
  }
  std::memset(ec, 0, ec_count);
  for (int i = 0; i < data_count; ++i) {
    uint8_t factor = data[i] ^ ec[0];
    std::memmove(ec, ec + 1, ec_count - 1);
    ec[ec_count - 1] = 0;
    for (int j = 0; j < ec_count; ++j) ec[j] ^= GfMultiply(generator[j], factor);
  }
}

}  // namespace tollan
