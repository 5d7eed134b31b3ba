// What every player's libavcodec video decoder shares about the order and the
// stamps of its pictures. The decoder takes its reorder depth from the stream
// (its parameter sets or, without them, the pictures' own order): a stream
// without B-frames gives each picture as its frame goes in, one with them
// gives its pictures in display order as late as it must. A picture given out
// of a later frame (reordered, or held) keeps the stamp and key flag of the
// frame it was coded in: each frame is tagged through the packet's pts, which
// libavcodec hands on to the picture made of it.
//
// Threads: one object per decoder thread, used by that thread only.
#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Before the codec is opened: no reorder depth of our own, neither a held
// picture (has_b_frames) nor none at all (the low-delay flag, which shows an
// MPEG-4 stream with B-frames out of order).
void ReorderAsTheStreamSays(AVCodecContext* context);

class CPictureStamps {
 public:
  // Tags the packet of a frame (stamp in ms, key flag) before it is sent.
  void Put(AVPacket* packet, double stamp, int key);
  // The stamp and key flag of the frame a picture was coded in; false when the
  // picture carries no tag of a frame still remembered.
  bool Find(const AVFrame* picture, double* stamp, int* key) const;

 private:
  // Far more frames than a codec holds back (16 at most for H.264 and H.265).
  static constexpr int kRemembered = 64;
  struct Entry {
    int64_t tag = -1;
    double stamp = 0.0;
    int key = 0;
  };
  Entry m_entries[kRemembered];
  int64_t m_next = 0;
};
