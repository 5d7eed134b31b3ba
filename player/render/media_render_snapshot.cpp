// Snapshot requests of the render control and the files they produce.
#include <cstdio>
#include <cstring>

#include "common/decoded_picture.h"
#include "common/picture_files.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "player/render/media_render_ctrl.h"
#include "player/render/snapshot.h"

namespace zqplayer {

using zqcommon::YuvPicture;

namespace {

// Whether the longest name a request of this kind and path makes fits the
// file system; a folder request without a folder (none given, none kept)
// makes no name and is refused. Requests that make no name otherwise (a
// kind-3 path without ".jpg", an unknown kind) are queued and come to nothing, as before.
bool RequestNameFits(int kind, const std::wstring& wide_path, int width, int height) {
  const std::string path = zq::WideToUtf8(wide_path);
  if (kind < kSnapYuv || kind > kSnapJpegNamed) return true;
  if (kind == kSnapJpegNamed && path.find(".jpg") == std::string::npos) return true;
  zq::LocalTime t{};
  t.year = 9999;
  const std::string name = SnapshotFileName(kind, path, width, height, t, 0xFFFFFFFFu);
  return !name.empty() && zq::NameFits(zq::MapWindowsPath(name));
}

// Writes data at name, never over another snapshot: the name is the first
// choice and the file made the next free numbered one. Kind 3 is the host's
// own file name, which a new picture replaces.
bool WriteNewFile(int kind, const std::string& file, const uint8_t* data, size_t size) {
  if (kind == kSnapJpegNamed) return zqcommon::WritePictureFile(file, data, size);
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (slash == std::string::npos || dot == std::string::npos || dot < slash) return false;
  const std::string made =
      zq::CreateNumberedFile(file.substr(0, slash), file.substr(slash + 1, dot - slash - 1), file.substr(dot));
  if (made.empty()) return false;
  // The empty file made above holds the name; the picture replaces it whole.
  if (zqcommon::WritePictureFile(made, data, size)) return true;
  std::remove(made.c_str());
  return false;
}

}  // namespace

int CMediaRenderCtrl::SnapShot(LONG id, int kind, const wchar_t* path) {
  if (id != entry_.media_id) return 0;
  {
    std::lock_guard<std::mutex> g(request_lock_);
    const std::wstring wanted = path ? std::wstring(path) : entry_.snapshot_path;
    if (!RequestNameFits(kind, wanted, entry_.video.nWidth, entry_.video.nHeight)) return -1;
    entry_.snapshot_kind = kind;
    if (path) entry_.snapshot_path = path;
    ++entry_.snapshot_count;
  }
  return entry_.play_on ? 0 : 1;
}

// Under the control's lock: only the picture is copied. The files are
// written by WriteTakenSnapshots once no lock is held, so a slow disk delays
// only the picture path, never a host's call that takes the lock.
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
  // File names on this system are UTF-8.
  const std::string path = zq::WideToUtf8(wide_path);
  const std::string name = SnapshotFileName(kind, path, w, h, zq::GetLocalTime(), zq::GetTickCount());
  if (name.empty()) return 1;
  TakenSnapshot taken;
  taken.kind = kind;
  taken.folder = SnapshotFolder(kind, path);
  taken.file = zq::MapWindowsPath(name);
  taken.width = w;
  taken.height = h;
  taken.depth = depth;
  // The record holds height / 2 chroma rows of (width + 1) / 2 bytes.
  const int cw = (w + 1) / 2, ch = h / 2;
  taken.planes.resize(static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch * 2);
  uint8_t* d = taken.planes.data();
  for (int r = 0; r < h; ++r, d += w) std::memcpy(d, view.y + static_cast<size_t>(r) * view.strideY, w);
  for (int r = 0; r < ch; ++r, d += cw) std::memcpy(d, view.u + static_cast<size_t>(r) * view.strideU, cw);
  for (int r = 0; r < ch; ++r, d += cw) std::memcpy(d, view.v + static_cast<size_t>(r) * view.strideV, cw);
  std::lock_guard<std::mutex> g(request_lock_);
  taken_.push_back(std::move(taken));
  return 0;
}

void CMediaRenderCtrl::WriteTakenSnapshots() {
  std::vector<TakenSnapshot> taken;
  {
    std::lock_guard<std::mutex> g(request_lock_);
    taken.swap(taken_);
  }
  // Only the video render thread writes (or the thread presenting without
  // one): the scratch buffer is its own.
  std::lock_guard<std::mutex> writing(write_lock_);
  for (const TakenSnapshot& s : taken) {
    // Every missing level, not one: a snapshot is not lost silently for a missing parent.
    if (!s.folder.empty()) zq::CreateFolders(zq::MapWindowsPath(s.folder));
    // A file that cannot be written (a full disk, a name too long) leaves
    // nothing behind; the snapshot ends silently.
    const int cw = (s.width + 1) / 2, ch = s.height / 2;
    const uint8_t* u = s.planes.data() + static_cast<size_t>(s.width) * s.height;
    const YuvPicture picture{s.planes.data(), u, u + static_cast<size_t>(cw) * ch, s.width, cw, cw, s.width, s.height};
    if (s.kind == kSnapYuv) {
      const std::vector<uint8_t> bytes = zqcommon::YuvFileBytes(picture);
      WriteNewFile(s.kind, s.file, bytes.data(), bytes.size());
      continue;
    }
    if (!zqcommon::ConvertToRgb(picture, s.depth, snapshot_scratch_)) continue;
    std::vector<uint8_t> bytes;
    if (s.kind == kSnapBmp)
      bytes = zqcommon::BuildBitmapFile(snapshot_scratch_.data(), s.width, s.height, s.depth);
    else if (!zqcommon::EncodeJpeg(snapshot_scratch_.data(), s.width, s.height, s.depth, 85, &bytes))
      continue;
    WriteNewFile(s.kind, s.file, bytes.data(), bytes.size());
  }
}

}  // namespace zqplayer
