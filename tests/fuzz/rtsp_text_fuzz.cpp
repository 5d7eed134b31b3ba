// The RTSP client's readers of server text and packet order: a WWW-Authenticate
// challenge and the answer built from it, rtsp:// URLs and SDP control resolution,
// and RTP sequence reordering. Input: text lines; the reorder part reads the
// bytes as (sequence, time step, size) records.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtspclient/rtp_reorder.h"
#include "rtspclient/rtsp_auth.h"
#include "rtspclient/rtsp_url.h"

namespace {

void FuzzText(const std::string& text) {
  const size_t cut = text.find('\n');
  const std::string first = text.substr(0, cut);
  const std::string rest = cut == std::string::npos ? "" : text.substr(cut + 1);

  rtsp::RtspAuthenticator auth("admin", "secret");
  if (auth.TakeChallenge(first)) auth.Authorization("DESCRIBE", rest);
  if (auth.TakeChallenge(rest)) auth.Authorization("SETUP", first);

  rtsp::ParseRtspUrl(first);
  rtsp::UrlForLog(first);
  rtsp::ResolveControl(first, rest);
}

void FuzzReorder(const uint8_t* data, size_t size) {
  rtsp::RtpReorderBuffer reorder(200, 16);
  uint64_t now = 0;
  size_t inserted = 0, delivered = 0;
  auto out = [&](const uint8_t*, size_t, bool) { ++delivered; };
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint16_t seq = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
    now += data[i + 2];
    const size_t len = data[i + 3] % 64;
    reorder.Insert(data + i, std::min(len, size - i), seq, now, out);
    ++inserted;
    if (data[i + 3] & 0x80) reorder.Release(now, out);
    if (delivered > inserted) std::abort();  // a packet handed out twice
  }
  reorder.Release(now + 1000, out);
  if (reorder.waiting() || delivered > inserted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzText(std::string(reinterpret_cast<const char*>(data), size));
  FuzzReorder(data, size);
  return 0;
}
