// Pictures, QR images and a presenter owner for the render tests.
#pragma once
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/decoded_picture.h"
#include "player/render/video_render.h"

namespace zqplayer {

// A decoded-picture record (strides w, w/2, w/2; Y, V, U planes) with a
// gradient and a per-picture shift so pictures differ.
inline std::vector<uint8_t> MakeRecord(int w, int h, int shift = 0, int pad = 0) {
  const int cw = (w + 1) / 2;
  const int strides[3] = {w + pad, cw + pad, cw + pad};
  std::vector<uint8_t> rec(DecodedPictureLength(strides[0], strides[1], strides[2], h));
  DECODED_PICTURE_HEADER hdr{strides[0], strides[1], strides[2], 0};
  std::memcpy(rec.data(), &hdr, sizeof hdr);
  uint8_t* y = rec.data() + 16;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < strides[0]; ++c) y[r * strides[0] + c] = static_cast<uint8_t>(30 + (r + c + shift) % 190);
  uint8_t* v = y + static_cast<size_t>(h) * strides[0];
  uint8_t* u = v + static_cast<size_t>(h) * strides[2] / 2;
  std::memset(v, 140, static_cast<size_t>(h) * strides[2] / 2);
  std::memset(u, 110, static_cast<size_t>(h) * strides[1] / 2);
  return rec;
}

// Draws a QR code of text into the Y plane of a record (white quiet zone),
// its top left corner at (left, 10).
inline void DrawQr(std::vector<uint8_t>& rec, int w, int h, const std::string& text, int size, int left = 10) {
  DECODED_PICTURE_HEADER hdr;
  std::memcpy(&hdr, rec.data(), sizeof hdr);
  ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(text, size, size);
  uint8_t* y = rec.data() + 16;
  for (int r = 0; r < m.height() && r + 10 < h; ++r)
    for (int c = 0; c < m.width() && c + left < w; ++c) y[(r + 10) * hdr.nStrideY + c + left] = m.get(c, r) ? 20 : 235;
}

class FakeOwner : public CPresenterOwner {
 public:
  LONG PresenterPlayerId() override { return 7; }
  int MeasuredFrameRate() override { return measured; }
  int StreamFrameRate() override { return stream; }
  DecCallBack GetDecCallBack(void** user) override {
    *user = dec_user;
    return dec;
  }
  bool QRScanOn() override { return qr_on; }
  QRcodeCallBack GetQRCallBack(void** user) override {
    *user = qr_user;
    return qr;
  }
  std::wstring GetLastQRText() override { return last_qr; }
  void SetLastQRText(const std::wstring& t) override { last_qr = t; }

  int measured = 0;
  int stream = 0;
  DecCallBack dec = nullptr;
  void* dec_user = nullptr;
  bool qr_on = false;
  QRcodeCallBack qr = nullptr;
  void* qr_user = nullptr;
  std::wstring last_qr;
};

}  // namespace zqplayer
