// File transfers of the SDK core: uploads (firmware, configuration, OEM files)
// in chunks with progress, and downloads written to local files.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "outside/netsdk/ZqNetSdkDll.h"
#include "outside/netsdk/log.h"
#include "outside/netsdk/sdk.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace netsdk {
namespace {

constexpr uint64_t kMaxFirmware = 64ull * 1024 * 1024;
constexpr uint64_t kMaxOtherFile = 8ull * 1024 * 1024;
constexpr uint32_t kBeginTimeoutMs = 10000;
constexpr uint32_t kEndTimeoutMs = 30000;
constexpr uint32_t kDownloadTimeoutMs = 15000;

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Local file names are UTF-8; the device protocol carries names in the ANSI code page.
std::string DeviceNameOf(const std::string& local_name) { return zq::WideToAnsi(zq::Utf8ToWideLenient(local_name)); }
// Empty (refused) when the device's bytes are no text of that code page.
std::string LocalNameOf(const std::string& device_name) {
  std::optional<std::wstring> wide = zq::MultiByteToWide(device_name, zq::AnsiCodePage());
  return wide ? zq::WideToUtf8(*wide) : std::string();
}

// A name the device gave us may only name a file inside the target folder.
bool SafeLeafName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A send that failed has shut the socket (or found it lost); the loss is reported as soon as the
// reader sees it. Waits for that (a few seconds at most) so that the transfer's
// failure comes after the disconnection.
void AwaitLossReport(Session& s) {
  for (int i = 0; i < 250 && s.connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

int Sdk::StartUpload(int handle, proto::FileKind kind, const std::string& path) {
  auto s = Find(handle);
  if (!s) return ZQ_NETSDK_ERR_HANDLE;
  if (!s->connected()) return ZQ_NETSDK_ERR_OFFLINE;
  std::string local = zq::MapWindowsPath(path);
  std::ifstream in(local, std::ios::binary | std::ios::ate);
  if (!in) return ZQ_NETSDK_ERR_FILE;
  auto size = static_cast<uint64_t>(in.tellg());
  if (size > (kind == proto::FileKind::kFirmware ? kMaxFirmware : kMaxOtherFile)) return ZQ_NETSDK_ERR_FILE;
  // Transfers queue up; only a second firmware while one is on its way is refused.
  if (kind == proto::FileKind::kFirmware) {
    if (s->transfer_busy.exchange(true)) return ZQ_NETSDK_ERR_BUSY;
    s->upgrade_percent = 0;
  }
  {
    std::lock_guard<std::mutex> lock(xfer_mu_);
    jobs_.push_back({s, kind, false, local, DeviceNameOf(BaseName(local)), size});
  }
  xfer_cv_.notify_one();
  return 0;
}

int Sdk::StartDownload(int handle, proto::FileKind kind, const std::string& device_name, const std::string& local) {
  auto s = Find(handle);
  if (!s) return ZQ_NETSDK_ERR_HANDLE;
  if (!s->connected()) return ZQ_NETSDK_ERR_OFFLINE;
  if (local.empty()) return ZQ_NETSDK_ERR_ARGUMENT;
  {
    std::lock_guard<std::mutex> lock(xfer_mu_);
    jobs_.push_back({s, kind, true, zq::MapWindowsPath(local), device_name, 0});
  }
  xfer_cv_.notify_one();
  return 0;
}

void Sdk::TransferLoop(const zq::StopToken& stop) {
  for (;;) {
    TransferJob job;
    {
      std::unique_lock<std::mutex> lock(xfer_mu_);
      xfer_cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return !jobs_.empty() || stop.StopRequested(); });
      if (stop.StopRequested()) {
        for (auto& j : jobs_) {
          if (j.kind == proto::FileKind::kFirmware) j.session->transfer_busy = false;
        }
        jobs_.clear();
        return;
      }
      if (jobs_.empty()) continue;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.download) {
      RunDownload(job);
    } else {
      RunUpload(job);
    }
    if (job.kind == proto::FileKind::kFirmware) job.session->transfer_busy = false;
  }
}

void Sdk::RunUpload(const TransferJob& job) {
  Session& s = *job.session;
  const bool firmware = job.kind == proto::FileKind::kFirmware;
  const auto kind = static_cast<uint32_t>(job.kind);
  auto fail = [&](const char* why) {
    Log("login %d: upload of %s failed: %s", s.handle, job.device_name.c_str(), why);
    dispatcher_.PostStatus(s.handle, ZQ_NETSDK_EVENT_UPLOAD_FAILED, job.device_name);
  };
  auto cut = [&](const char* why) {
    AwaitLossReport(s);
    fail(why);
  };
  std::ifstream in(job.local_path, std::ios::binary);
  if (!in) return fail("file unreadable");
  auto begin = std::make_shared<Waiter>();
  std::string head =
      "<FILE Name=\"" + proto::EscapeXml(job.device_name) + "\" Size=\"" + std::to_string(job.size) + "\" />";
  if (!s.SendWhenRoom(proto::Op::kFileBegin, kind, head, begin)) return cut("send failed");
  if (!begin->Wait(kBeginTimeoutMs)) return fail("no answer");
  if (begin->result != 0 && !s.connected()) return cut("connection lost");
  if (begin->result != 0) return fail("refused by the device");
  std::string chunk(proto::kChunkSize, '\0');
  uint64_t sent = 0;
  int last_percent = -1;
  while (sent < job.size) {
    in.read(chunk.data(), static_cast<std::streamsize>(std::min<uint64_t>(chunk.size(), job.size - sent)));
    std::streamsize got = in.gcount();
    if (got <= 0) return fail("file shrank while sending");
    if (!s.SendWhenRoom(proto::Op::kFileData, kind, chunk.substr(0, static_cast<size_t>(got))))
      return cut("send failed");
    sent += static_cast<uint64_t>(got);
    if (firmware) {
      int percent = static_cast<int>(sent * 50 / job.size);
      s.upgrade_percent = percent;
      if (percent != last_percent) {
        last_percent = percent;
        dispatcher_.PostStatus(s.handle, ZQ_NETSDK_EVENT_UPLOAD_PROGRESS, std::to_string(percent));
      }
    }
  }
  auto end = std::make_shared<Waiter>();
  if (!s.SendWhenRoom(proto::Op::kFileEnd, kind, {}, end)) return cut("send failed");
  if (!end->Wait(kEndTimeoutMs)) return fail("no answer");
  // Without an answer the device has not taken the file.
  if (end->result != 0 && !s.connected()) return cut("connection lost");
  // A device that refused the file has reported it by an event of its own.
  Log("login %d: upload of %s ended with %d", s.handle, job.device_name.c_str(), end->result);
}

void Sdk::RunDownload(const TransferJob& job) {
  Session& s = *job.session;
  auto fail = [&](const char* why) {
    Log("login %d: download of %s failed: %s", s.handle, job.device_name.c_str(), why);
    dispatcher_.PostStatus(s.handle, ZQ_NETSDK_EVENT_DOWNLOAD_FAILED, job.device_name);
  };
  auto cut = [&](const char* why) {
    AwaitLossReport(s);
    fail(why);
  };
  std::string target = job.local_path;
  if (job.kind == proto::FileKind::kDeviceFile) {
    const std::string leaf = LocalNameOf(job.device_name);
    if (!SafeLeafName(job.device_name) || !SafeLeafName(leaf)) return fail("unsafe file name");
    zq::CreateFolders(job.local_path);
    target = job.local_path + "/" + leaf;
  }
  auto w = std::make_shared<Waiter>();
  std::string body = "<FILE Name=\"" + proto::EscapeXml(job.device_name) + "\" />";
  if (!s.SendWhenRoom(proto::Op::kFileGet, static_cast<uint32_t>(job.kind), body, w)) return cut("send failed");
  if (!w->Wait(kDownloadTimeoutMs)) return fail("no answer");
  if (w->result != 0 && !s.connected()) return cut("connection lost");
  if (w->result != 0) return fail("refused by the device");
  // Through a temporary file: a failed write never leaves a part under the name.
  if (!zq::WriteFileAtomically(target, w->body)) return fail("cannot write the local file");
  dispatcher_.PostStatus(s.handle, ZQ_NETSDK_EVENT_DOWNLOAD_ENDED, target);
}

}  // namespace netsdk
