// The boot-loader upgrade protocol on UDP port 25000: key=value fields separated
// by ";". Parsing of requests and progress reports, the reply text, the random
// MAC, the step texts, the firmware file of a device type and the address
// picker. Pure apart from FindFirmwareFile (reads a folder); safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tollan/base/firmware_names.h"
#include "tollan/settings/lang_key.h"

namespace tollan {

constexpr uint16_t kBootServerPort = 25000;
constexpr size_t kBootDatagramMax = 1024;
constexpr size_t kBootFieldMax = 255;  // longest value kept from a field
constexpr size_t kBootUuidMax = 31;
constexpr size_t kBootTypeMax = 63;

enum BootCommand { kBootRequest = 1, kBootReply = 2, kBootProgress = 3 };

struct BootRequest {
  bool has_code = false;
  int cmd_code = 0;
  std::string dev_type;
  std::string uuid;
  int step = 0;  // 0 when absent
};

enum class BootParse {
  kOk,
  kNoCode,         // no CMD_CODE, or a negative one: ignored
  kFieldTooLong,   // a value longer than kBootFieldMax
  kBadUuid,        // empty for a request, too long, or not printable
  kBadDeviceType,  // empty for a request, too long, or other than letters, digits, "_", "-", "."
};
// The language key of the log line for a request not taken (a bad device type is
// refused with a reply, the others dropped); none for kOk and kNoCode.
LangKey BootParseKey(BootParse result);

// The text ends at its first zero byte or at len. The request is what it holds
// only when the result is kOk; with kBadDeviceType its code and UUID are valid.
BootParse ParseBootRequest(const char* data, size_t len, BootRequest* out);

struct BootReplyFields {
  int result = 0;  // 0 accepted, -1 refused
  std::string tftp_server;
  std::string firmware_file;
  std::string dev_ip;
  std::string dev_mac;
  std::string uuid;
};
// "CMD_CODE=2;RESULT=%d;TFTP_SERVER=%s;FIRMWARE_FILE=%s;DEV_IP=%s;DEV_MAC=%s;UUID=%s",
// at most kBootDatagramMax - 1 bytes.
std::string BuildBootReply(const BootReplyFields& reply);

// Six lower-case hex bytes separated by spaces, the first 00; each other byte the
// sum of two values of random modulo 256.
std::string MakeRandomMac(const std::function<int()>& random);

// The language key of a progress step; none for an unknown step.
LangKey BootStepKey(int step);

// The first character of value that would end its field in a reply or start
// another field there (";" or "="), or 0 when it has none.
char BootReplyBreaker(const std::string& value);

// A firmware file named "firmware_" + device type + "*.bin" that is not offered:
// its name, and why. Either the firmware-name rule passes it over (fit), or it
// fits and breaker is the character that would break the reply (fit kFits).
struct UnfitFirmwareName {
  std::string name;
  FirmwareNameFit fit = FirmwareNameFit::kFits;
  char breaker = 0;
};

// The newest (by creation time, then by name) regular file directly in folder
// whose name fits the device type by the firmware-name rule of the folder
// upgrade (FirmwareFileFit) and can be carried by the reply; its name, or ""
// when there is none. Files named "firmware_" + type + "*.bin" passed over for
// their names go to *unfit.
std::string FindFirmwareFile(const std::string& folder, const std::string& dev_type,
                             std::vector<UnfitFirmwareName>* unfit = nullptr);

struct BootAddressPick {
  // Network order. None when a probe could not be made (probe_failed), or when
  // every address of the network is held or answers and .11 is held or the
  // adapter's own.
  std::optional<uint32_t> address;
  bool probe_failed = false;
  int probe_error = 0;  // then the errno the probe left (EIO when none)
};

// The address offered to a device in the boot loader: candidates on the adapter's
// /24 in the order of a counter that lives as long as the server window; a
// candidate is taken when no device holds it (held) and probe gives 0 (no
// answer). A device in its boot loader answers no echo request, so the probe
// cannot tell an address already given out: held must. The next search starts
// right after the address given. When every candidate answers or is held, the
// adapter's network with last octet 11, unless that is held or the adapter's
// own. A probe that cannot be made (-1) ends the search without an address: an
// unprobed address may be in use, and the next probes fail the same way.
class BootAddressPicker {
 public:
  // Whether address (network order) is one the picker could offer on the
  // adapter's network: an address kept from another adapter is not.
  static bool Fits(uint32_t address, uint32_t adapter_ip);
  BootAddressPick Next(uint32_t adapter_ip, const std::function<int(uint32_t)>& probe,
                       const std::function<bool(uint32_t)>& held);
  unsigned counter() const { return counter_; }

 private:
  unsigned counter_ = 0;
};

}  // namespace tollan
