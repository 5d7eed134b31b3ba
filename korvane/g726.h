// ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s, exported to host programs as
// the C++ class G726 (linked by its decorated names). Samples are 16-bit
// linear PCM or 8-bit G.711 codes, as SetLaw chooses.
//
// A plain object of 26 32-bit words without constructor: the host allocates
// it and calls Reset, SetLaw and SetRate before use. It carries the adaptation
// state from one code to the next, so encoder and decoder need an object each,
// used by one thread at a time.
#pragma once

#include "korvane/g711.h"

class KORVANE_CLASS_EXPORT G726 {
 public:
  // Fixed to int: a host may hand any value (any other law means A-law codes).
  enum Law : int { uLaw = 0, ALaw = 1, PCM16 = 2 };
  enum Rate : int { Rate16kBits = 2, Rate24kBits = 3, Rate32kBits = 4, Rate40kBits = 5 };  // bits per code

  void Reset();
  void SetLaw(Law law);
  void SetRate(Rate rate);
  // One code of rate bits for one sample (law PCM16: a 16-bit sample; else a G.711 code).
  unsigned Encode(unsigned sample);
  // The sample for the low rate bits of code (PCM16: -32768..32764; else a G.711 code).
  unsigned Decode(unsigned code);
  // Encodes every sample of src (srcBytes / 2 samples for PCM16, else srcBytes
  // codes) and packs the codes least significant bit first into dst from bit
  // dstBitOffset. Returns the bits written.
  unsigned Encode(void* dst, int dstBitOffset, const void* src, unsigned srcBytes);
  // Unpacks codes from src at bit srcBitOffset while at least rate of the
  // srcBits bits remain, and writes their samples (16-bit for PCM16, else one
  // byte each). Returns the bytes written.
  unsigned Decode(void* dst, const void* src, int srcBitOffset, unsigned srcBits);

 private:
  int RateBits() const;
  int Predict(int* sezi);  // signal estimate se; *sezi the six-zero part
  int StepSize() const;
  int Quantize(int d, int y) const;
  int Reconstruct(int code, int y) const;
  void Update(int y, int code, int dq, int sr, int dqsez);
  int TandemAdjust(int sr, int se, int y, int code) const;

  Law m_law;
  Rate m_rate;
  // The recommendation's state variables, in its order.
  int A1, A2, AP;
  int B[6];
  int DMS, DML;
  int DQ[6];
  int PK1, PK2, SR1, SR2, TD, YL, YU;
};
static_assert(sizeof(G726) == 26 * 4, "G726 is 26 32-bit words");
