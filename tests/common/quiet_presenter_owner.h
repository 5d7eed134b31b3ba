// A player as its presenter reads it, with nothing switched on: no decode
// callback, no QR scan, 25 frames a second.
#pragma once
#include <string>

#include "player/render/video_render.h"

namespace zq_test {

class QuietPresenterOwner : public zqplayer::CPresenterOwner {
 public:
  LONG PresenterPlayerId() override { return 1; }
  int MeasuredFrameRate() override { return 25; }
  int StreamFrameRate() override { return 25; }
  DecCallBack GetDecCallBack(void** user) override {
    *user = nullptr;
    return nullptr;
  }
  bool QRScanOn() override { return false; }
  QRcodeCallBack GetQRCallBack(void** user) override {
    *user = nullptr;
    return nullptr;
  }
  std::wstring GetLastQRText() override { return {}; }
  void SetLastQRText(const std::wstring&) override {}
};

}  // namespace zq_test
