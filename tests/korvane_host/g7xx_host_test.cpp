// A host program's view of the library: it links libKorvane.so alone and calls
// the exported G711 and G726 members by their decorated names.
#include <gtest/gtest.h>

#include <vector>

#include "korvane/g711.h"
#include "korvane/g726.h"

TEST(KorvaneHost, CallsTheExportedCodecClasses) {
  EXPECT_EQ(G711::ALawEncode(short(0)), 0xD5);
  EXPECT_EQ(G711::ULawEncode(short(0)), 0xFF);
  EXPECT_EQ(G711::ULawDecode(static_cast<unsigned char>(0xFF)), 0);
  EXPECT_EQ(G711::ALawDecode(static_cast<unsigned char>(0xD5)), 8);
  EXPECT_EQ(G711::ULawToALaw(G711::ALawToULaw(static_cast<unsigned char>(0xD5))), 0xD5);
  short pcm[8] = {0, 100, -100, 1000, -1000, 10000, -10000, 32767};
  unsigned char a[8], u[8], t[8];
  short back[8];
  EXPECT_EQ(G711::ALawEncode(a, pcm, sizeof pcm), 8u);
  EXPECT_EQ(G711::ULawEncode(u, pcm, sizeof pcm), 8u);
  EXPECT_EQ(G711::ALawDecode(back, a, 8), 16u);
  EXPECT_EQ(G711::ULawDecode(back, u, 8), 16u);
  EXPECT_EQ(G711::ALawToULaw(t, a, 8), 8u);
  EXPECT_EQ(G711::ULawToALaw(t, u, 8), 8u);

  auto* enc = new G726;  // a plain object the host allocates
  G726 dec;
  for (G726* c : {enc, &dec}) {
    c->Reset();
    c->SetLaw(G726::PCM16);
    c->SetRate(G726::Rate32kBits);
  }
  std::vector<unsigned char> codes(4);
  EXPECT_EQ(enc->Encode(codes.data(), 0, pcm, sizeof pcm), 32u);
  std::vector<short> out(8);
  EXPECT_EQ(dec.Decode(out.data(), codes.data(), 0, 32), 16u);
  EXPECT_LT(enc->Encode(0u), 16u);
  EXPECT_LE(static_cast<int>(static_cast<short>(dec.Decode(7u))), 32764);
  delete enc;
}
