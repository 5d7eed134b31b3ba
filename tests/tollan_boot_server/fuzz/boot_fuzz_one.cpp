#include "fuzz/boot_fuzz_one.h"

#include <cstdlib>

#include "tollan/boot_server/boot_protocol.h"

namespace boot_fuzz {

void FuzzOne(const uint8_t* data, size_t size) {
  tollan::BootRequest req;
  tollan::BootParse result = tollan::ParseBootRequest(reinterpret_cast<const char*>(data), size, &req);
  if (result != tollan::BootParse::kOk) return;
  // What the server acts on is bounded and free of path characters: the UUID of
  // requests and progress reports, the device type of requests (other commands
  // are ignored, their fields unchecked).
  const bool request = req.cmd_code == tollan::kBootRequest;
  if ((request || req.cmd_code == tollan::kBootProgress) && req.uuid.size() > tollan::kBootUuidMax) std::abort();
  if (request && (req.dev_type.size() > tollan::kBootTypeMax || req.dev_type.find('/') != std::string::npos))
    std::abort();
  tollan::BootReplyFields reply;
  reply.uuid = req.uuid;
  reply.firmware_file = req.dev_type;
  if (tollan::BuildBootReply(reply).size() >= tollan::kBootDatagramMax) std::abort();
  tollan::BootStepKey(req.step);
}

}  // namespace boot_fuzz
