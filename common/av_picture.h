// Decoded libavcodec pictures as the players' decoded-picture records
// (decoded_picture.h): pictures of other layouts or depths become 8-bit planar
// 4:2:0 first. One object per decoder thread.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

bool IsPlanar420Format(int format);

class CPicture420 {
 public:
  CPicture420() = default;
  ~CPicture420();
  CPicture420(const CPicture420&) = delete;
  CPicture420& operator=(const CPicture420&) = delete;

  // The frame itself when it is 8-bit planar 4:2:0, else a converted copy kept
  // by this object until the next call; null when it cannot be converted.
  const AVFrame* Get(const AVFrame* frame);
  void Free();

 private:
  AVFrame* m_pConverted = nullptr;
  SwsContext* m_pSws = nullptr;
};

// Length of the record of a 4:2:0 frame (header, Y, V, U); -1 when its strides are not positive.
int64_t DecodedPictureLengthOf(const AVFrame* frame420);
// Writes the header (strides Y, U, V, stride4) and the Y, V and U planes.
void WriteDecodedPicture(uint8_t* dst, const AVFrame* frame420, int stride4);

// sws_scale into `height` rows of exactly `width` pixels (bytes_per_pixel
// each) at dst. libswscale's converters store whole blocks of up to 16 pixels
// a row: past the row's end, or, where the stride leaves no room for a block,
// not the row's last pixels at all. The rows are scaled into scratch with room
// to spare and only their pixels copied. src_rows: source rows to read.
void ScaleIntoRows(SwsContext* sws, const uint8_t* const src[], const int src_stride[], int src_rows, uint8_t* dst,
                   int dst_stride, int width, int height, int bytes_per_pixel, std::vector<uint8_t>& scratch);
