// Snapshot requests of the render control and the files they produce.
#include "common/decoded_picture.h"
#include "common/picture_files.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "player/render/media_render_ctrl.h"
#include "player/render/snapshot.h"

namespace zqplayer {

using zqcommon::YuvPicture;

int CMediaRenderCtrl::SnapShot(LONG id, int kind, const wchar_t* path) {
  if (id != entry_.media_id) return 0;
  {
    std::lock_guard<std::mutex> g(request_lock_);
    entry_.snapshot_kind = kind;
    if (path) entry_.snapshot_path = path;
    ++entry_.snapshot_count;
  }
  return entry_.play_on ? 0 : 1;
}

int CMediaRenderCtrl::Snapshot(const BYTE* picture, int size, int, int) {
  int kind;
  std::wstring wide_path;
  {
    std::lock_guard<std::mutex> g(request_lock_);
    if (entry_.snapshot_count < 1) {
      entry_.snapshot_count = 0;
      return 1;
    }
    --entry_.snapshot_count;
    kind = entry_.snapshot_kind;
    wide_path = entry_.snapshot_path;
  }
  const int w = entry_.video.nWidth, h = entry_.video.nHeight, depth = entry_.video.nColorFormat;
  if (w == 0 || h == 0 || depth == 0 || w != width_ || h != height_) return 0;
  DecodedPictureView view;
  if (!ParseDecodedPicture(picture, size, height_, &view)) return 0;
  const YuvPicture yuv{view.y, view.u, view.v, view.strideY, view.strideU, view.strideV, width_, height_};

  // File names on this system are UTF-8.
  const std::string path = zq::WideToUtf8(wide_path);
  const std::string name = SnapshotFileName(kind, path, w, h, zq::GetLocalTime(), zq::GetTickCount());
  if (name.empty()) return 1;
  const std::string folder = SnapshotFolder(kind, path);
  // Every missing level, not one: a snapshot is not lost silently for a missing parent.
  if (!folder.empty()) zq::CreateFolders(zq::MapWindowsPath(folder));
  const std::string file = zq::MapWindowsPath(name);
  // A file that cannot be written (a full disk) leaves nothing behind; the snapshot ends silently.
  if (kind == kSnapYuv) {
    zqcommon::WriteYuvFile(file, yuv);
    return 0;
  }
  const YuvPicture described{view.y, view.u, view.v, view.strideY, view.strideU, view.strideV, w, h};
  if (!zqcommon::ConvertToRgb(described, depth, entry_.snapshot_scratch)) return 0;
  if (kind == kSnapBmp)
    zqcommon::SaveBitmapFile(file, entry_.snapshot_scratch.data(), w, h, depth);
  else
    zqcommon::WriteJpegFile(file, entry_.snapshot_scratch.data(), w, h, depth, 85);
  return 0;
}

}  // namespace zqplayer
