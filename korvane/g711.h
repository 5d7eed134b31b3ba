// ITU-T G.711 A-law and u-law companding and transcoding, exported to host
// programs as the C++ class G711 (linked by its decorated names). Linear
// values are 16-bit; the codes are 8-bit. Reentrant: no state.
#pragma once

#define KORVANE_CLASS_EXPORT __attribute__((visibility("default")))

class KORVANE_CLASS_EXPORT G711 {
 public:
  static unsigned char ALawEncode(short sample);
  static int ALawDecode(unsigned char code);
  static unsigned char ULawEncode(short sample);
  static int ULawDecode(unsigned char code);
  // G.711 Tables 3 and 4.
  static unsigned char ALawToULaw(unsigned char code);
  static unsigned char ULawToALaw(unsigned char code);

  // Buffer forms. Encoders take srcBytes / 2 samples and return how many codes
  // they wrote; decoders take n codes and return the bytes written (2 n).
  static unsigned ALawEncode(unsigned char* dst, short* src, unsigned srcBytes);
  static unsigned ALawDecode(short* dst, const unsigned char* src, unsigned n);
  static unsigned ULawEncode(unsigned char* dst, short* src, unsigned srcBytes);
  static unsigned ULawDecode(short* dst, const unsigned char* src, unsigned n);
  static unsigned ALawToULaw(unsigned char* dst, const unsigned char* src, unsigned n);
  static unsigned ULawToALaw(unsigned char* dst, const unsigned char* src, unsigned n);
};
