// QR Code model 2 encoder (ISO/IEC 18004): cuts a byte string into numeric,
// alphanumeric, 8-bit byte and Kanji segments, picks the smallest version
// that holds them, adds Reed-Solomon error correction and chooses the mask
// with the lowest penalty. All working storage lives in the object, so an
// encoding allocates nothing; one object serves one encoding.
#pragma once
#include <cstdint>

namespace tollan {

class CQREncoder {
 public:
  static constexpr int kMaxSide = 177;
  static constexpr int kMaxDataCodewords = 2956;  // version 40, level L
  static constexpr int kMaxCodewords = 3706;      // version 40
  static constexpr int kMaxRuns = kMaxDataCodewords;
  static constexpr int kMaxBits = kMaxDataCodewords * 8;

  enum Mode : uint8_t { kNumeric, kAlphanumeric, kByte, kKanji };

  CQREncoder() = default;
  CQREncoder(const CQREncoder&) = delete;
  CQREncoder& operator=(const CQREncoder&) = delete;

  // level 0..3 = L, M, Q, H; version 0 = smallest that fits, else 1..40;
  // autoExtent: a version too small for the text is replaced by the smallest
  // that fits; maskingNo -1 = choose by penalty, else 0..7; length <= 0: up to NUL.
  bool Encode(int level, int version, bool autoExtent, int maskingNo, const char* text, int length);

  // The segments of the last encoding as (mode, length in bytes).
  int SegmentCount() const { return m_nRuns; }
  Mode SegmentMode(int i) const { return m_runs[i].mode; }
  int SegmentLength(int i) const { return m_runs[i].length; }
  int Level() const { return m_nLevel; }
  int Version() const { return m_nVersion; }
  int MaskingNo() const { return m_nMaskingNo; }

  // After a successful Encode: modules per side and [x][y] = 1 dark, 0 light.
  int m_symbolSize = 0;
  uint8_t m_modules[kMaxSide][kMaxSide] = {};

 private:
  struct Run {
    Mode mode;
    int length;  // bytes of the text
  };

  // Segmentation and bit stream (qr_encoder_data.cpp).
  int CountRuns(const uint8_t* text, int length) const;
  void ClassifyRuns(const uint8_t* text, int length);
  void JoinNumericAlphanumeric(int group);
  void JoinIntoBytes(int group);
  int RunBits(Mode mode, int length, int group) const;
  int RunBits(const Run& run, int group) const { return RunBits(run.mode, run.length, group); }
  void RemoveRun(int index);
  bool Segment(const uint8_t* text, int length, int group);
  bool AppendBits(uint32_t value, int bits);
  void FinishCodewords();
  void ErrorCorrect(const uint8_t* data, int data_count, int ec_count, uint8_t* ec) const;

  // Symbol (qr_encoder.cpp).
  void DrawFunctionPatterns();
  void SetFunction(int x, int y, bool dark);
  void DrawFinder(int cx, int cy);
  void DrawAlignment(int cx, int cy);
  void DrawFormat(int mask);
  void DrawVersion();
  void PlaceCodewords();
  void ApplyMask(int mask);
  int Penalty() const;

  int m_nLevel = 0;
  int m_nVersion = 0;
  int m_nMaskingNo = 0;

  Run m_runs[kMaxRuns] = {};
  int m_nRuns = 0;
  uint8_t m_bits[kMaxDataCodewords] = {};  // the data bit stream, most significant bit first
  int m_nBits = 0;
  uint8_t m_codewords[kMaxCodewords] = {};  // interleaved data and error correction
  int m_nCodewords = 0;
};

}  // namespace tollan
