// A host's full-screen windows as in-memory surfaces, for the tests.
#pragma once

#include <functional>
#include <memory>

#include "platform/surface.h"
#include "silvang/render/full_screen_site.h"

namespace silvang_test {

struct FullScreenSite : silvang::IFullScreenSite {
  std::shared_ptr<zq::MemorySurface> full;
  HWND window = 0;
  int created = 0, destroyed = 0;
  bool controlShown = true, refuse = false;
  std::function<void()> whileCreating;
  HWND CreateFullScreenWindow(HWND) override {
    if (refuse) return 0;
    ++created;
    if (whileCreating) whileCreating();
    full = std::make_shared<zq::MemorySurface>(800, 600);
    return window = zq::RegisterSurface(full);
  }
  void DestroyFullScreenWindow(HWND w) override {
    ++destroyed;
    zq::UnregisterSurface(w);
  }
  void ShowControlWindow(HWND, bool show) override { controlShown = show; }
  HWND barsAt = 0;  // where the control last moved its bars
  void MoveControlBars(HWND w) override { barsAt = w; }
};

}  // namespace silvang_test
