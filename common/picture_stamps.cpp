/*
 * Frames' stamps wait in a ring indexed by tag modulo 64: Put fills a slot, and Find reads it back
 * by the tag in the picture's pts.
 */
#include "common/picture_stamps.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

void ReorderAsTheStreamSays(AVCodecContext* context) {
  context->has_b_frames = 0;
  context->flags &= ~AV_CODEC_FLAG_LOW_DELAY;
}

void CPictureStamps::Put(AVPacket* packet, double stamp, int key) {
  Entry& e = m_entries[m_next % kRemembered];
  e.tag = m_next++;
  e.stamp = stamp;
  e.key = key;
  packet->pts = e.tag;
}

bool CPictureStamps::Find(const AVFrame* picture, double* stamp, int* key) const {
  const int64_t tag = picture->pts;
  if (tag < 0 || tag >= m_next) return false;  // AV_NOPTS_VALUE, or none of ours
  const Entry& e = m_entries[tag % kRemembered];
  // Slots are reused: once tag 67 is put, tag 3 is gone from slot 3.
  if (e.tag != tag) return false;
  *stamp = e.stamp;
  *key = e.key;
  return true;
}
