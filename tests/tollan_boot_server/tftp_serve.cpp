// Runs the boot-loader's TFTP server alone, as whoever starts it, so that tests
// can fetch from it with real TFTP clients as an ordinary user:
//   tftp_serve IP PORT FOLDER
// Prints "listening PORT uid UID" once serving (or "start failed: ERRNO-NAME",
// exit 3), then one "event KIND FILE" line per transfer not served; ends when
// its standard input closes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/net.h"
#include "tollan/boot_server/tftp_server.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tftp_serve IP PORT FOLDER\n");
    return 2;
  }
  const auto ip = zq::net::ParseIp(argv[1]);
  if (!ip) return 2;
  static const char* const kKinds[] = {"file-missing", "no-access",    "mode-refused",
                                       "timed-out",    "client-ended", "busy"};
  std::mutex out;
  tollan::TftpServer server([&out](const tollan::TftpEvent& e) {
    std::lock_guard<std::mutex> lock(out);
    std::printf("event %s %s\n", kKinds[e.kind], e.file.c_str());
    std::fflush(stdout);
  });
  server.SetRetransmit(200, 3);
  const int error = server.Start(*ip, static_cast<uint16_t>(std::stoi(argv[2])), argv[3]);
  {
    std::lock_guard<std::mutex> lock(out);
    if (error != 0) {
      std::printf("start failed: %s\n", error == EACCES       ? "EACCES"
                                        : error == EADDRINUSE ? "EADDRINUSE"
                                                              : std::strerror(error));
      return 3;
    }
    std::printf("listening %u uid %u\n", server.Port(), static_cast<unsigned>(getuid()));
    std::fflush(stdout);
  }
  char buf[256];
  while (read(0, buf, sizeof(buf)) > 0) {
  }
  server.Stop();
  return 0;
}
