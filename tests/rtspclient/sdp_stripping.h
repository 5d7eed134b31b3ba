// A rewriter for CuttingProxy that makes a server look like the many cameras
// whose SDP says nothing about the picture: the parameter sets of the fmtp
// line (sprop-parameter-sets, sprop-vps/sps/pps) and "a=x-dimensions" are taken
// out of every answer; interleaved media pass unchanged.
#pragma once
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cutting_proxy.h"

namespace rtsp_test {

// The SDP without the lines and parameters above; *removed counts what went.
inline std::string StripPictureLines(const std::string& sdp, int* removed) {
  std::istringstream in(sdp);
  std::string line, out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("a=x-dimensions", 0) == 0) {
      ++*removed;
      continue;
    }
    if (line.rfind("a=fmtp:", 0) == 0) {
      size_t space = line.find(' ');
      std::string kept = line.substr(0, space == std::string::npos ? line.size() : space + 1);
      std::string params = space == std::string::npos ? "" : line.substr(space + 1);
      std::istringstream ps(params);
      std::string p;
      bool first = true;
      while (std::getline(ps, p, ';')) {
        size_t b = p.find_first_not_of(' ');
        std::string name = b == std::string::npos ? "" : p.substr(b);
        if (name.rfind("sprop-parameter-sets", 0) == 0 || name.rfind("sprop-vps", 0) == 0 ||
            name.rfind("sprop-sps", 0) == 0 || name.rfind("sprop-pps", 0) == 0) {
          ++*removed;
          continue;
        }
        kept += (first ? "" : ";") + name;
        first = false;
      }
      line = kept;
    }
    out += line + "\r\n";
  }
  return out;
}

class SdpStripper {
 public:
  // Lines and parameters taken out so far (the test checks that there were some).
  int removed() const { return removed_.load(); }

  Rewriter rewriter() {
    return [this](std::vector<uint8_t>& pending, std::vector<uint8_t>& out) { Rewrite(pending, out); };
  }

 private:
  void Rewrite(std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    static const char kEnd[] = "\r\n\r\n";
    size_t pos = 0;
    while (pos < in.size()) {
      size_t left = in.size() - pos;
      if (in[pos] == '$') {  // interleaved: '$', channel, 16-bit length
        if (left < 4) break;
        size_t n = 4 + (static_cast<size_t>(in[pos + 2]) << 8 | in[pos + 3]);
        if (left < n) break;
        out.insert(out.end(), in.begin() + pos, in.begin() + pos + n);
        pos += n;
        continue;
      }
      auto end = std::search(in.begin() + pos, in.end(), kEnd, kEnd + 4);
      if (end == in.end()) break;
      std::string head(in.begin() + pos, end + 4);
      size_t body_size = 0, length_at = std::string::npos;
      for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        if (strncasecmp(head.c_str() + at + 2, "Content-Length:", 15) == 0) {
          length_at = at + 2;
          body_size = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        }
      }
      if (left < head.size() + body_size) break;
      std::string body(in.begin() + pos + head.size(), in.begin() + pos + head.size() + body_size);
      pos += head.size() + body_size;
      if (length_at != std::string::npos && body.rfind("v=0", 0) == 0) {
        int removed = 0;
        body = StripPictureLines(body, &removed);
        removed_ += removed;
        size_t eol = head.find("\r\n", length_at);
        head.replace(length_at, eol - length_at, "Content-Length: " + std::to_string(body.size()));
      }
      out.insert(out.end(), head.begin(), head.end());
      out.insert(out.end(), body.begin(), body.end());
    }
    in.erase(in.begin(), in.begin() + pos);
  }

  std::atomic<int> removed_{0};
};

}  // namespace rtsp_test
