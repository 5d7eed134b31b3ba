// G.726 in the recommendation's fixed-point form: adaptive quantiser, inverse
// quantiser, scale-factor adaptation, adaptation speed control, adaptive
// predictor with its floating-point multiplier, tone and transition detection,
// and the synchronous coding adjustment for G.711 output.
#include "korvane/g726.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace {

// The tables dqln, wi and fi are indexed by the whole code and are mirrored, since a negative code
// is the bitwise complement of the positive one of equal size: at 32 kbit/s codes 1 and 14 both
// have dqln 4.
struct RateTables {
  int states;  // quantiser states (the table search covers (states - 1) / 2 entries)
  int signBit;
  const int* quant;  // decision levels of the normalised log
  const int* dqln;   // reconstruction levels per code
  const int* wi;     // scale-factor multipliers per code
  const int* fi;     // speed-control values per code
};

// Decision levels must rise from left to right, as the search in Quantize stops at the first one
// above the value.
const int kQuant16[] = {261};
const int kDqln16[] = {116, 365, 365, 116};
const int kWi16[] = {-704, 14048, 14048, -704};
const int kFi16[] = {0, 0xE00, 0xE00, 0};

const int kQuant24[] = {8, 218, 331};
// The entry -2048 stands for a difference of zero. The step size is at most 5120 and adds at most
// 1280, so the sum in Reconstruct stays negative and gives magnitude 0.
const int kDqln24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
const int kWi24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
const int kFi24[] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

const int kQuant32[] = {-124, 80, 178, 246, 300, 349, 400};
const int kDqln32[] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
const int kWi32[] = {-384, 576, 1312, 2048, 3584, 6336, 11360, 35904, 35904, 11360, 6336, 3584, 2048, 1312, 576, -384};
const int kFi32[] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00, 0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

const int kQuant40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
const int kDqln40[] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                       566,   539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  -66, -2048};
const int kWi40[] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                     8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                     5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
const int kFi40[] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                     0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                     0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

// Indexed by bits per code minus 2, so the rows must stay in the order 2, 3, 4, 5 bits; signBit is
// the top bit of such a code.
const RateTables kTables[4] = {
    {4, 2, kQuant16, kDqln16, kWi16, kFi16},
    {7, 4, kQuant24, kDqln24, kWi24, kFi24},
    {15, 8, kQuant32, kDqln32, kWi32, kFi32},
    {31, 16, kQuant40, kDqln40, kWi40, kFi40},
};

int TopBit(unsigned v) { return static_cast<int>(std::bit_width(v)) - 1; }  // -1 for 0

// Product of a 14-bit coefficient and a value in the 11-bit floating format
// (sign, 4-bit exponent, 6-bit mantissa): FMULT.
int FloatMultiply(int an, int srn) {
  const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
  // The coefficient is brought to a 6-bit mantissa too, then exponents add and mantissas multiply.
  // For an = 3072 and srn = 702 (the value 1000): exponent 6, mantissa 48, wanexp 6 + 10 - 13 = 3,
  // wanmant (48 * 62 + 48) >> 4 = 189, product 189 << 3 = 1512. That is about twice 0.75 * 1000;
  // Predict halves the sum.
  const int anexp = TopBit(static_cast<unsigned>(anmag)) - 5;
  const int anmant = anmag == 0 ? 32 : (anexp >= 0 ? anmag >> anexp : anmag << -anexp);
  const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
  const int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
  const int product = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
  return ((an ^ srn) < 0) ? -product : product;
}

// A value in the floating format of the predictor's delay line.
int ToFloat(int magnitude, bool negative) {
  // Zero has mantissa 32 and exponent 0. The negative zero is the same less 0x400, so its sign
  // still counts in FloatMultiply and in the update of B.
  if (magnitude == 0) return negative ? static_cast<int16_t>(0xFC20) : 0x20;
  const int exp = TopBit(static_cast<unsigned>(magnitude)) + 1;
  const int f = (exp << 6) + ((magnitude << 6) >> exp);
  // Taking off 0x400 makes the number negative but leaves its low ten bits alone: 1000 becomes 702
  // and -1000 becomes -322, both with exponent 10 and mantissa 62.
  return negative ? f - 0x400 : f;
}

// Any law other than u-law and linear samples means A-law codes.
bool IsALaw(int law) { return law != G726::uLaw && law != G726::PCM16; }

int Expand(int law, unsigned code) {
  return IsALaw(law) ? G711::ALawDecode(static_cast<unsigned char>(code))
                     : G711::ULawDecode(static_cast<unsigned char>(code));
}

// A G.711 encoder sees the value limited to 16 bits, never wrapped: a
// reconstruction beyond full scale stays at full scale with its own sign.
short Saturate16(int v) { return static_cast<short>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Reconstructed signal SE + DQ in 16-bit arithmetic; DQ is sign and 15-bit
// magnitude (at 40 kbit/s the magnitude reaches 32640).
int Reconstructed(int se, int dq) { return static_cast<int16_t>(dq < 0 ? se - (dq & 0x7FFF) : se + dq); }

}  // namespace

void G726::Reset() {
  A1 = A2 = AP = 0;
  for (int& b : B) b = 0;
  DMS = DML = 0;
  // 32 is zero in the delay line's format, as ToFloat gives it; SR1 and SR2 start the same way.
  for (int& d : DQ) d = 32;
  PK1 = PK2 = 0;
  SR1 = SR2 = 32;
  TD = 0;
  // 34816 is 544 * 64, so the slow and the fast scale agree at the lowest step size. Law and rate
  // are left as they are.
  YL = 34816;
  YU = 544;
}

void G726::SetLaw(Law law) { m_law = law; }

void G726::SetRate(Rate rate) { m_rate = rate; }

// An unset or unknown rate codes at 32 kbit/s rather than reading past the tables.
int G726::RateBits() const { return (m_rate >= 2 && m_rate <= 5) ? static_cast<int>(m_rate) : 4; }

int G726::Predict(int* sezi) {
  int zeros = 0;
  for (int i = 0; i < 6; ++i) zeros += FloatMultiply(B[i] >> 2, DQ[i]);
  zeros = static_cast<int16_t>(zeros);
  *sezi = zeros;
  // Both sums carry twice the signal's scale: the estimate is halved here, the six-zero part by
  // the callers as sezi >> 1.
  const int sei = static_cast<int16_t>(zeros + FloatMultiply(A2 >> 2, SR2) + FloatMultiply(A1 >> 2, SR1));
  return sei >> 1;
}

int G726::StepSize() const {
  // From 256 on the fast scale YU counts alone; below it AP / 256 is its weight against the slow
  // scale. With YL >> 6 = 600, YU = 1000 and AP = 128, al is 32 and y = 600 + (400 * 32 >> 6) =
  // 800.
  if (AP >= 256) return YU;
  int y = YL >> 6;
  const int dif = YU - y;
  const int al = AP >> 2;
  // A right shift rounds down, so the negative case adds 0x3F first to round towards zero as the
  // positive one does.
  if (dif > 0)
    y += (dif * al) >> 6;
  else if (dif < 0)
    y += (dif * al + 0x3F) >> 6;
  return y;
}

int G726::Quantize(int d, int y) const {
  const RateTables& t = kTables[RateBits() - 2];
  const int dqm = std::abs(d);
  // Base-2 logarithm of |d| with 7 fraction bits, less the scale. For d = 10 and y = 544: exp 3,
  // mant 32, dln = 416 - 136 = 280, which passes four levels of kQuant32 and gives code 4.
  const int exp = TopBit(static_cast<unsigned>(dqm >> 1)) + 1;
  const int mant = ((dqm << 7) >> exp) & 0x7F;
  const int dln = static_cast<int16_t>((exp << 7) + mant - (y >> 2));
  const int size = (t.states - 1) >> 1;
  int i = 0;
  while (i < size && dln >= t.quant[i]) ++i;
  // Negative codes count down from the top: d = -10 in the same case gives 15 - 4 = 11, the
  // complement of 4.
  if (d < 0) return (size << 1) + 1 - i;
  if (i == 0 && (t.states & 1)) return t.states;  // zero is no code of an odd table
  return i;
}

int G726::Reconstruct(int code, int y) const {
  const RateTables& t = kTables[RateBits() - 2];
  const bool negative = (code & t.signBit) != 0;
  const int dql = static_cast<int16_t>(t.dqln[code] + (y >> 2));
  // The result is a sign and a 15-bit magnitude, not a plain negative number: -0x8000 is zero with
  // a minus sign. Callers take the size with & 0x7FFF.
  if (dql < 0) return negative ? -0x8000 : 0;
  // Turns the logarithm back: code 4 at y = 544 gives dql 409, dex 3, dqt 153 and dq 9 for the 10
  // that was coded. The largest dql is 566 + 1280 = 1846, so dex stays within 14 and the shift
  // below is not negative.
  const int dex = (dql >> 7) & 15;
  const int dqt = 128 + (dql & 127);
  const int dq = (dqt << 7) >> (14 - dex);
  return negative ? dq - 0x8000 : dq;
}

// Has to run last for each sample, since it overwrites the state that Predict and StepSize read.
// Its arguments follow from the code and the old state alone, so a decoder given the encoder's
// codes goes through the same states.
void G726::Update(int y, int code, int dq, int sr, int dqsez) {
  const RateTables& t = kTables[RateBits() - 2];
  const int pk0 = dqsez < 0 ? 1 : 0;
  int mag = dq & 0x7FFF;
  // Transition detector: a large difference while a tone was seen.
  const int ylint = YL >> 15;
  const int ylfrac = (YL >> 10) & 0x1F;
  // The threshold grows with the slow scale, read before it is updated below. Just after Reset,
  // ylint is 1 and ylfrac 2, so thr is 34 << 1 = 68 and dqthr 51.
  const int thr = ylint > 9 ? (31 << 10) : ((32 + ylfrac) << ylint);
  const int dqthr = (thr + (thr >> 1)) >> 1;
  const bool tr = TD && mag > dqthr;

  // Scale factor adaptation.
  YU = y + ((t.wi[code] - y) >> 5);
  // Reconstruct and the -2048 entries rely on this range of 544 to 5120.
  if (YU < 544) YU = 544;
  if (YU > 5120) YU = 5120;
  // YL is the slow scale times 64 and moves by a 64th of the gap to YU; at YU = 544 it rests at
  // 34816.
  YL += YU + ((-YL) >> 6);

  int a2p = 0;
  if (tr) {
    A1 = A2 = 0;
    for (int& b : B) b = 0;
  } else {
    const int pks1 = pk0 ^ PK1;
    a2p = A2 - (A2 >> 7);
    if (dqsez != 0) {
      // A2 moves by a share of the old A1, which is why A1 is changed only after it. The limits
      // match the shift: 8191 >> 5 is 0xFF and -8192 >> 5 is -0x100.
      const int fa1 = pks1 ? A1 : -A1;
      if (fa1 < -8191)
        a2p -= 0x100;
      else if (fa1 > 8191)
        a2p += 0xFF;
      else
        a2p += fa1 >> 5;
      // A sign unlike the one two samples back lowers A2 by 0x80, an equal one raises it. The
      // thresholds account for that step, so the result stays within 12288 either way: -12160 -
      // 128 is just -12288.
      if (pk0 ^ PK2) {
        if (a2p <= -12160)
          a2p = -12288;
        else if (a2p >= 12416)
          a2p = 12288;
        else
          a2p -= 0x80;
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    A2 = a2p;
    A1 -= A1 >> 8;
    if (dqsez != 0) A1 += pks1 ? -192 : 192;
    // The room for A1 depends on the new A2, which keeps the two-pole predictor stable: a2p =
    // 12288 leaves 3072 either way, a2p = -12288 leaves 27648.
    const int a1ul = 15360 - a2p;
    if (A1 < -a1ul) A1 = -a1ul;
    if (A1 > a1ul) A1 = a1ul;
    const int leak = RateBits() == 5 ? 9 : 8;
    for (int i = 0; i < 6; ++i) {
      B[i] -= B[i] >> leak;
      // Each coefficient moves by the sign agreement of the new difference and the stored one, so
      // this must come before DQ is shifted. A zero difference lets them only leak.
      if (mag != 0) B[i] += ((dq ^ DQ[i]) >= 0) ? 128 : -128;
    }
  }

  // Runs from the oldest entry down, so that no value is overwritten before it is copied.
  for (int i = 5; i > 0; --i) DQ[i] = DQ[i - 1];
  DQ[0] = ToFloat(mag, dq < 0);
  SR2 = SR1;
  // -32768 has no 15-bit magnitude: its exponent would be 16 and spill out of the 4-bit field, so
  // it is stored as negative zero.
  SR1 = sr <= -32768 ? static_cast<int16_t>(0xFC20) : ToFloat(std::abs(sr), sr < 0);
  PK2 = PK1;
  PK1 = pk0;

  // Tone detector.
  TD = (!tr && a2p < -11776) ? 1 : 0;

  // Adaptation speed control.
  const int fi = t.fi[code];
  // DMS is a fast and DML a slow average of fi, the latter held at four times the scale; hence the
  // shifts by 2 here and in the comparison below.
  DMS += (fi - DMS) >> 5;
  DML += ((fi << 2) - DML) >> 7;
  // AP moves a 16th of the way towards 512 while the signal changes, a tone is seen or the step
  // size is small, and towards 0 otherwise. A transition sets it to 256, where StepSize uses YU
  // alone.
  if (tr)
    AP = 256;
  else if (y < 1536 || TD || std::abs((DMS << 2) - DML) >= (DML >> 3))
    AP += (0x200 - AP) >> 4;
  else
    AP += (-AP) >> 4;
}

// Synchronous coding adjustment: the G.711 code nearest to sr that the
// encoder of a tandem stage would code to the same ADPCM code.
int G726::TandemAdjust(int sr, int se, int y, int code) const {
  const RateTables& t = kTables[RateBits() - 2];
  const int sign = t.signBit;
  if (IsALaw(m_law)) {
    if (sr <= -32768) sr = -1;
    // From the 14-bit scale to 16 bits with the lowest bit dropped: sr = 101 gives 400.
    const int sp = G711::ALawEncode(Saturate16((sr >> 1) << 3));
    const int id = Quantize(static_cast<int16_t>((G711::ALawDecode(static_cast<unsigned char>(sp)) >> 2) - se), y);
    if (id == code) return sp;
    // Flipping the sign bit puts the codes in order of value: at 32 kbit/s 8 to 15 become 0 to 7
    // and 0 to 7 become 8 to 15. A larger id thus means that sp lies too high.
    if ((id ^ sign) > (code ^ sign)) {  // one step lower
      // A-law codes count in order of size only after XOR with 0x55. The smallest positive code
      // 0xD5 steps down to the smallest negative one 0x55, and the end code 0x2A stays.
      if (sp & 0x80) return sp == 0xD5 ? 0x55 : (((sp ^ 0x55) - 1) ^ 0x55);
      return sp == 0x2A ? 0x2A : (((sp ^ 0x55) + 1) ^ 0x55);
    }
    if (sp & 0x80) return sp == 0xAA ? 0xAA : (((sp ^ 0x55) + 1) ^ 0x55);
    return sp == 0x55 ? 0xD5 : (((sp ^ 0x55) - 1) ^ 0x55);
  }
  if (sr <= -32768) sr = 0;
  const int sp = G711::ULawEncode(Saturate16(sr * 4));
  const int id = Quantize(static_cast<int16_t>((G711::ULawDecode(static_cast<unsigned char>(sp)) >> 2) - se), y);
  if (id == code) return sp;
  if ((id ^ sign) > (code ^ sign)) {
    // In u-law a positive value falls as its code rises. From 0xFF the step goes to 0x7E, passing
    // over 0x7F, the second code for zero.
    if (sp & 0x80) return sp == 0xFF ? 0x7E : sp + 1;
    return sp == 0x00 ? 0x00 : sp - 1;
  }
  if (sp & 0x80) return sp == 0x80 ? 0x80 : sp - 1;
  return sp == 0x7F ? 0xFE : sp + 1;
}

unsigned G726::Encode(unsigned sample) {
  const int sl = m_law == PCM16 ? (static_cast<int16_t>(sample) >> 2) : (Expand(m_law, sample) >> 2);
  int sezi = 0;
  const int se = Predict(&sezi);
  const int d = static_cast<int16_t>(sl - se);
  const int y = StepSize();
  const int code = Quantize(d, y);
  const int dq = Reconstruct(code, y);
  const int sr = Reconstructed(se, dq);
  // The difference plus the six-zero estimate; Update uses its sign and whether it is zero to
  // steer A1 and A2.
  const int dqsez = static_cast<int16_t>(sr + (sezi >> 1) - se);
  Update(y, code, dq, sr, dqsez);
  return static_cast<unsigned>(code);
}

unsigned G726::Decode(unsigned codeIn) {
  // Bits above the code are cut off, as the code indexes the tables directly.
  const int code = static_cast<int>(codeIn & ((1u << RateBits()) - 1));
  int sezi = 0;
  const int se = Predict(&sezi);
  const int y = StepSize();
  const int dq = Reconstruct(code, y);
  const int sr = Reconstructed(se, dq);
  const int dqsez = static_cast<int16_t>(sr - se + (sezi >> 1));
  Update(y, code, dq, sr, dqsez);
  if (m_law == PCM16) {
    // Limited to 14 bits before the scaling, so the product fits a 16-bit sample: 8191 * 4 =
    // 32764.
    const int s = sr < -8192 ? -8192 : (sr > 8191 ? 8191 : sr);
    return static_cast<unsigned>(s * 4);
  }
  return static_cast<unsigned>(TandemAdjust(sr, se, y, code));
}

unsigned G726::Encode(void* dst, int dstBitOffset, const void* src, unsigned srcBytes) {
  if (!dst || !src || dstBitOffset < 0) return 0;
  const int bits = RateBits();
  const unsigned mask = (1u << bits) - 1;
  // An odd last byte of 16-bit input is left out: 5 bytes hold 2 samples.
  const unsigned count = m_law == PCM16 ? srcBytes / 2 : srcBytes;
  auto* out = static_cast<uint8_t*>(dst);
  const auto* in = static_cast<const uint8_t*>(src);
  unsigned pos = static_cast<unsigned>(dstBitOffset);
  for (unsigned i = 0; i < count; ++i, pos += bits) {
    const unsigned sample = m_law == PCM16 ? static_cast<unsigned>(in[2 * i] | (in[2 * i + 1] << 8)) : in[i];
    const unsigned code = Encode(sample) & mask;
    uint8_t* p = out + pos / 8;
    const unsigned shift = pos % 8;
    *p = static_cast<uint8_t>((*p & ~(mask << shift)) | (code << shift));
    // A 5-bit code at bit 5 puts three bits in this byte and two in the next, which is overwritten
    // whole. The bits ahead of dstBitOffset are kept.
    if (shift + bits > 8) p[1] = static_cast<uint8_t>(code >> (8 - shift));
  }
  return count * static_cast<unsigned>(bits);
}

unsigned G726::Decode(void* dst, const void* src, int srcBitOffset, unsigned srcBits) {
  if (!dst || !src || srcBitOffset < 0) return 0;
  const unsigned bits = static_cast<unsigned>(RateBits());
  auto* out = static_cast<uint8_t*>(dst);
  const auto* in = static_cast<const uint8_t*>(src);
  unsigned pos = static_cast<unsigned>(srcBitOffset);
  const unsigned end = pos + srcBits;
  unsigned written = 0;
  // The first test also covers a sum that wrapped: end then lies below pos and nothing is decoded.
  // Bits short of a whole code are left, as 2 of 12 at 5 bits each.
  for (; pos <= end && end - pos >= bits; pos += bits) {
    const uint8_t* p = in + pos / 8;
    const unsigned shift = pos % 8;
    unsigned v = p[0];
    // The second byte is read only when the code reaches into it, so the last code does not touch
    // a byte beyond its own bits.
    if (shift + bits > 8) v |= unsigned(p[1]) << 8;
    const unsigned sample = Decode((v >> shift) & ((1u << bits) - 1));
    if (m_law == PCM16) {
      out[written] = static_cast<uint8_t>(sample);
      out[written + 1] = static_cast<uint8_t>(sample >> 8);
      written += 2;
    } else {
      out[written++] = static_cast<uint8_t>(sample);
    }
  }
  return written;
}
