/*
 * Lays out the fixed header block of an AVI recording in memory and corrects the fields that are
 * known only when recording ends. BuildAviHeader fills a zeroed vector through Block, which writes
 * codes and integers at absolute offsets, and PatchAviHeader later overwrites some of the same
 * offsets. The two share no state but these offsets and the block's size, so moving a chunk means
 * changing the list sizes around it and the patch offsets too.
 */
#include "silvang/avi_header.h"

#include <algorithm>
#include <cstring>

#include "common/marvex_avi.h"

namespace silvang {

namespace {

class Block {
 public:
  explicit Block(std::vector<uint8_t>& b) : b_(b) {}
  void Code(int at, const char* four) { std::memcpy(&b_[at], four, 4); }
  // Integers are copied in the machine's own byte order, which has to be little-endian for a valid
  // AVI.
  void U32(int at, uint32_t v) { std::memcpy(&b_[at], &v, 4); }
  void U16(int at, uint16_t v) { std::memcpy(&b_[at], &v, 2); }
  // "JUNK" with its size and nothing else.
  void Junk(int at, uint32_t size) {
    Code(at, "JUNK");
    U32(at + 4, size);
  }
  // The OpenDML "dmlh" list, the INFO list naming the writer and the JUNK behind it, from at.
  void Tail(int at) {
    // The sizes chain the offsets: 8 + 260 ends at 268, where the INFO list starts, and 308 + 1016
    // ends at 1324, where the movi list starts.
    Junk(at, 260);
    Code(at + 8, "odml");
    Code(at + 12, "dmlh");
    U32(at + 16, 248);
    Code(at + 268, "LIST");
    U32(at + 272, 24);
    Code(at + 276, "INFO");
    Code(at + 280, "ISFT");
    // The 11 bytes are ten characters and the closing zero; one more zero byte pads the chunk to
    // offset 300.
    U32(at + 284, 11);
    std::memcpy(&b_[at + 288], "Lavf52.7.0", 11);
    Junk(at + 300, 1016);
    Code(at + 1324, "LIST");
    U32(at + 1328, 0);
    Code(at + 1332, "movi");
  }
  // A stream's index-placeholder JUNK naming its chunk id.
  void StreamJunk(int at, const char* chunk) {
    Junk(at, 4116);
    U32(at + 8, 4);
    Code(at + 16, chunk);
  }

 private:
  std::vector<uint8_t>& b_;
};

int Or(int v, int fallback) { return v > 0 ? v : fallback; }

// The stream's rate as the readers play it: none faster than the format's bound.
int FrameRate(const RECORD_TASK_PARAM& p) {
  return std::min(Or(p.framerate, 25), static_cast<int>(zq::kMarvexMaxFrameRate));
}

}  // namespace

std::vector<uint8_t> BuildAviHeader(const RECORD_TASK_PARAM& p) {
  const bool av = p.audio_enable != 0;
  const int size = av ? kAviHeaderAV : kAviHeaderVideo;
  const int w = Or(p.width, 704), h = Or(p.height, 576), fps = FrameRate(p), rate = Or(p.bitrate, 0x200000);
  const char* handler = p.video_type == 1 ? "H264" : "XVID";
  std::vector<uint8_t> bytes(size, 0);
  Block b(bytes);
  b.Code(0, "RIFF");
  b.U32(4, size - 8);
  b.Code(8, "AVI ");
  b.Code(12, "LIST");
  b.U32(16, av ? 9864 : 4584);
  b.Code(20, "hdrl");
  b.Code(24, "avih");
  b.U32(28, 56);
  b.U32(32, 1000000 / fps);
  b.U32(36, rate / 8);
  b.U32(44, 0x910);
  b.U32(56, av ? 2 : 1);
  b.U32(60, 0x100000);
  b.U32(64, w);
  b.U32(68, h);
  b.Code(88, "LIST");
  b.U32(92, 4240);
  b.Code(96, "strl");
  b.Code(100, "strh");
  b.U32(104, 56);
  b.Code(108, "vids");
  b.Code(112, handler);
  b.U32(128, 1);
  b.U32(132, fps);
  b.U32(140, 1801);
  b.U32(144, 0x100000);
  b.U32(148, 0xFFFFFFFF);
  b.U16(160, static_cast<uint16_t>(w));
  b.U16(162, static_cast<uint16_t>(h));
  b.Code(164, "strf");
  b.U32(168, 40);
  b.U32(172, 40);
  b.U32(176, w);
  b.U32(180, h);
  b.U16(184, 1);
  b.U16(186, 24);
  b.Code(188, handler);
  b.U32(192, static_cast<uint32_t>(w) * h * 3);
  b.StreamJunk(212, "00dc");
  if (!av) {
    b.Tail(4336);
    return bytes;
  }
  const bool aac = p.audio_type == 1;
  // A channel count not above 0 becomes 1 because it divides the AAC rate below.
  const int ch = Or(p.channels, 1), bits = p.bitspersample, sr = p.samplerate;
  const int align = bits * ch / 8;
  b.Code(4336, "LIST");
  b.U32(4340, 4216);
  b.Code(4344, "strl");
  b.Code(4348, "strh");
  b.U32(4352, 56);
  b.Code(4356, "auds");
  if (aac)
    b.Code(4360, "MP4A");
  else
    b.U32(4360, 1);
  b.U32(4376, 1);
  b.U32(4380, aac ? static_cast<uint32_t>(static_cast<int64_t>(sr) * 1000 / ch / 16000) : 8000);
  b.U32(4388, 480256);
  b.U32(4392, 12288);
  b.U32(4396, 0xFFFFFFFF);
  b.U32(4400, aac ? align : 1);
  b.Code(4412, "strf");
  b.U32(4416, 16);
  b.U16(4420, aac ? 255 : 7);
  b.U16(4422, static_cast<uint16_t>(p.channels));
  b.U32(4424, sr);
  b.U32(4428, aac ? sr * align : sr);
  b.U16(4432, static_cast<uint16_t>(aac ? align : 1));
  b.U16(4434, static_cast<uint16_t>(aac ? bits : 8));
  b.StreamJunk(4436, "01wb");
  b.Tail(8560);
  // A placeholder until PatchAviHeader writes the real chunk count here.
  return bytes;
}

void PatchAviHeader(std::vector<uint8_t>& header, const RECORD_TASK_PARAM& p, uint32_t dataBytes,
                    uint32_t indexBytes, uint32_t videoChunks, uint32_t audioChunks) {
  Block b(header);
  const int size = static_cast<int>(header.size());
  const int fps = FrameRate(p);
  b.U32(4, static_cast<uint32_t>(size - 8) + dataBytes + indexBytes);
  // The movi list's size field is the header's second-last word in both layouts, and it counts the
  // "movi" code too: 1000 data bytes give 1004.
  b.U32(size - 8, dataBytes + 4);
  b.U32(48, videoChunks);
  b.U32(140, videoChunks);
  if (size == kAviHeaderAV) b.U32(4388, audioChunks);
  b.U32(32, 1000000 / fps);
  b.U32(132, fps);
}

}  // namespace silvang
