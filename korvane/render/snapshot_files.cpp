#include "korvane/render/snapshot_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/decoded_picture.h"
#include "korvane/debug_log.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace korvane {

#define SNAP_LOG(...) \
  DebugLog("CMediaRenderCtrl::Snapshot", "Render\\MediaRenderctrl", __LINE__, nullptr, nullptr, __VA_ARGS__)

void CSnapshotQueue::AddFolder(const std::string& folder) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_request.named) m_pending = 0;
  m_request = SnapshotRequest{false, true, folder};
  ++m_pending;
}

void CSnapshotQueue::SetNamedFile(bool jpeg, const std::string& file) {
  std::lock_guard<std::mutex> g(m_lock);
  m_request = SnapshotRequest{true, jpeg, file};
  m_pending = 1;
}

bool CSnapshotQueue::Take(SnapshotRequest* out) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_pending < 1) return false;
  --m_pending;
  *out = m_request;
  return true;
}

int CSnapshotQueue::Pending() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_pending;
}

namespace {

std::string DatedFolder(const std::string& folder, const zq::LocalTime& t) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year, t.month, t.day);
  return zq::MapWindowsPath(folder) + "/" + date;
}

}  // namespace

std::string SnapshotFileInFolder(const std::string& folder, bool jpeg, const zq::LocalTime& t, uint32_t tick,
                                 int mediaId) {
  return DatedFolder(folder, t) + "/" + SnapshotStem(t, tick, mediaId) + (jpeg ? ".jpg" : ".bmp");
}

std::string SnapshotStem(const zq::LocalTime& t, uint32_t tick, int mediaId) {
  char name[64];
  std::snprintf(name, sizeof name, "capimg_%02d%02d%02d%04u_%08d", t.hour, t.minute, t.second, tick % 10000, mediaId);
  return name;
}

bool SnapshotNameFits(const SnapshotRequest& request, int mediaId) {
  if (request.named) return zq::NameFits(zq::MapWindowsPath(request.path));
  const zq::LocalTime t{9999, 12, 31, 23, 59, 59, 0, 0};
  // Room for the number a taken name is given ("-999").
  return zq::NameFits(SnapshotFileInFolder(request.path, request.jpeg, t, 9999, mediaId) + "-999");
}

bool SavePicture(const std::string& file, bool jpeg, const YuvPicture& picture, bool replace) {
  // Converted by the shared libswscale path, not by color_convert.h: that one
  // takes an odd width or height as the next even size, reading past the end
  // of a decoded record (which holds height / 2 chroma rows) and writing a row
  // and a column beyond the picture; this one writes exactly every pixel.
  std::vector<uint8_t> rgb;
  if (!zqcommon::ConvertToRgb(picture, 24, rgb)) return false;
  const auto existing = replace ? zqcommon::ExistingFile::kReplace : zqcommon::ExistingFile::kKeep;
  return jpeg ? zqcommon::WriteJpegFile(file, rgb.data(), picture.width, picture.height, 24, 85, existing)
              : zqcommon::SaveBitmapFile(file, rgb.data(), picture.width, picture.height, 24, existing) == 0;
}

std::string WriteSnapshot(const SnapshotRequest& request, const YuvPicture& picture, int mediaId) {
  std::string file;
  bool saved = false;
  if (request.named) {
    file = zq::MapWindowsPath(request.path);
    saved = SavePicture(file, request.jpeg, picture, true);
  } else {
    const zq::LocalTime now = zq::GetLocalTime();
    const std::string folder = DatedFolder(request.path, now);
    // Every missing level, not only the host's folder and the dated one below
    // it: a snapshot is not lost for a parent folder that does not exist yet.
    if (!zq::CreateFolders(folder))
      SNAP_LOG("CMediaRenderCtrl::Snapshot Create Director[%s] Error(Error Code=%d)", folder.c_str(), errno);
    // Names hold the tick modulo 10000: one taken (the same millisecond, or
    // another player's picture ten seconds later) gets the next free
    // numbered name; none replaces another.
    file =
        zq::CreateNumberedFile(folder, SnapshotStem(now, zq::GetTickCount(), mediaId), request.jpeg ? ".jpg" : ".bmp");
    // The empty file made above holds the name; the picture replaces it whole.
    saved = !file.empty() && SavePicture(file, request.jpeg, picture, true);
    if (!saved && !file.empty()) {
      const int error = errno;
      std::remove(file.c_str());
      errno = error;
    }
  }
  if (!saved) {
    SNAP_LOG("CMediaRenderCtrl::Snapshot cannot write [%s] (error %d) of MediaID: %d", file.c_str(), errno, mediaId);
    return "";
  }
  return file;
}

int SaveDecodedPicture(const std::string& file, const void* record, int width, int height) {
  constexpr int kLargest = 16384;
  if (width < 2 || height < 2 || width > kLargest || height > kLargest) return -999967;
  DECODED_PICTURE_HEADER h;
  std::memcpy(&h, record, sizeof h);
  DecodedPictureView view;
  if (!ParseDecodedPicture(record, DecodedPictureLength(h.nStrideY, h.nStrideU, h.nStrideV, height), height, &view) ||
      view.strideY < width || view.strideU < (width + 1) / 2 || view.strideV < (width + 1) / 2)
    return -999967;
  const size_t dot = file.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  const YuvPicture picture{view.y, view.u, view.v, view.strideY, view.strideU, view.strideV, width, height};
  try {
    return SavePicture(zq::MapWindowsPath(file), ext == ".jpg" || ext == ".jpeg", picture, true) ? 0 : -999976;
  } catch (const std::bad_alloc&) {
    return -999969;
  }
}

std::string HostTextToUtf8(const std::string& text) { return zq::WideToUtf8(zq::AnsiToWide(text)); }

}  // namespace korvane
