// The description of the stream one render control shows, with its zoom,
// motion-grid and snapshot-request state.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/media_info.h"
#include "platform/win32/types.h"

namespace zqplayer {

// Zoom window and mouse gesture; picture coordinates unless said otherwise.
struct ZOOM_STATE {
  int level = 0;  // 0 off, 1 zoom in, 2 zoom out, 3 move
  int x = 0, y = 0, w = 0, h = 0;
  int dragging = 0;
  int sx = 0, sy = 0;  // drag start, client coordinates
  int x0 = 0, y0 = 0;  // zoom origin at drag start
  uint32_t press_tick = 0;
  POINT last = {0, 0};             // last mouse point, client coordinates
  int margin_x = 0, margin_y = 0;  // inactive margins, always 0
};

struct MEDIA_ENTRY {
  std::wstring name;
  RECT source = {0, 0, 0, 0};
  int show_icons = 0;
  LONG media_id = 0;
  VIDEO_MEDIA_INFO video = {};
  AUDIO_MEDIA_INFO audio = {};
  std::atomic<int> audio_on{0};
  std::atomic<int> play_on{0};
  ZOOM_STATE zoom;
  std::atomic<int> grid_shown{0};
  int grid_columns = 4;
  int grid_rows = 4;
  std::wstring grid;
  // Snapshot requests; the path and kind are guarded by the control's request lock.
  std::atomic<int> snapshot_count{0};
  int snapshot_kind = 0;
  std::wstring snapshot_path;
};

}  // namespace zqplayer
