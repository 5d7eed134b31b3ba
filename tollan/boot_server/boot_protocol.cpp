/*
 * Turns boot-loader datagrams into checked requests, builds the reply text, and picks the firmware
 * file and the address that go into it. A request is split at ";" and refused with a reason that
 * maps to a language key. Values enter the reply unescaped, which is why names are screened for
 * ";" and "=" beforehand. The address picker keeps a counter between calls, so successive searches
 * move on through the adapter's network.
 */
#include "tollan/boot_server/boot_protocol.h"

#include <bitset>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/paths.h"
#include "tollan/base/firmware_names.h"
#include "tollan/discovery/ipv4.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

// The order is tied to the case numbers in ParseBootRequest: a new name needs a case at the same
// index.
constexpr const char* kFieldNames[] = {"CMD_CODE=", "DEV_TYPE=", "UUID=", "STEP="};

int DecimalValue(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  // strtol gives 0 for text without a number. The clamp matters where long is 64 bits wide, since
  // a plain cast would wrap a huge value.
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

bool PrintableUuid(const std::string& u) {
  if (u.empty() || u.size() > kBootUuidMax) return false;
  for (char c : u)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace

LangKey BootParseKey(BootParse result) {
  switch (result) {
    case BootParse::kOk:
    case BootParse::kNoCode:
      // An accepted request and one without a code both get the empty key, so the key alone does
      // not tell them apart.
      return LangKey();
    case BootParse::kFieldTooLong:
      return "BOOT_DROPPED_FIELD_TOO_LONG"_key;
    case BootParse::kBadUuid:
      return "BOOT_DROPPED_BAD_UUID"_key;
    case BootParse::kBadDeviceType:
      return "BOOT_REFUSED_BAD_DEV_TYPE"_key;
  }
  return LangKey();
}

BootParse ParseBootRequest(const char* data, size_t len, BootRequest* out) {
  *out = BootRequest();
  // Stops at the first zero byte or at len, so data needs no terminator.
  const std::string text(data, strnlen(data, len));
  std::string code_text;
  size_t begin = 0;
  // The last field ends at text.size(), which sets begin one past it and ends the loop. Empty
  // fields match no name and are skipped.
  while (begin <= text.size()) {
    size_t end = text.find(';', begin);
    if (end == std::string::npos) end = text.size();
    const std::string field = text.substr(begin, end - begin);
    begin = end + 1;
    for (size_t k = 0; k < std::size(kFieldNames); ++k) {
      const size_t name_len = std::strlen(kFieldNames[k]);
      if (field.find(kFieldNames[k]) == std::string::npos) continue;
      // The value is what follows as many characters as the name has.
      std::string value = field.size() > name_len ? field.substr(name_len) : std::string();
      // Leaves at once, so out may hold only the fields read so far.
      if (value.size() > kBootFieldMax) return BootParse::kFieldTooLong;
      switch (k) {
        case 0:
          out->has_code = true, code_text = value;
          break;
        case 1:
          out->dev_type = value;
          break;
        case 2:
          out->uuid = value;
          break;
        case 3:
          out->step = DecimalValue(value);
          break;
      }
      break;
    }
  }
  // Converted after the loop, so a repeated field counts with its last value.
  if (out->has_code) out->cmd_code = DecimalValue(code_text);
  if (!out->has_code || out->cmd_code < 0) return BootParse::kNoCode;
  if (out->cmd_code == kBootRequest || out->cmd_code == kBootProgress) {
    if (!PrintableUuid(out->uuid)) return BootParse::kBadUuid;
  }
  // Only a request needs a device type, because it becomes part of a firmware file name. Progress
  // messages need just the UUID, and other codes pass with neither.
  if (out->cmd_code == kBootRequest && !IsPlainNamePart(out->dev_type)) return BootParse::kBadDeviceType;
  return BootParse::kOk;
}

std::string BuildBootReply(const BootReplyFields& r) {
  std::string text = "CMD_CODE=2;RESULT=" + std::to_string(r.result) + ";TFTP_SERVER=" + r.tftp_server +
                     ";FIRMWARE_FILE=" + r.firmware_file + ";DEV_IP=" + r.dev_ip + ";DEV_MAC=" + r.dev_mac +
                     ";UUID=" + r.uuid;
  // Cuts from the end, so the UUID is shortened first.
  if (text.size() > kBootDatagramMax - 1) text.resize(kBootDatagramMax - 1);
  return text;
}

std::string MakeRandomMac(const std::function<int()>& random) {
  // The first byte stays 0, which keeps the multicast and locally administered bits clear.
  unsigned b[6] = {0};
  for (int i = 1; i < 6; ++i) {
    int first = random();
    int second = random();
    // Only the low byte of the sum is kept: 200 + 100 = 300 gives 2c.
    b[i] = static_cast<unsigned>(first + second) & 0xFF;
  }
  char text[24];
  std::snprintf(text, sizeof(text), "%02x %02x %02x %02x %02x %02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

LangKey BootStepKey(int step) {
  // The index is the step number sent by the device: 0 to 9 are stages, 10 is success, 11 and 12
  // are failures. Inserting a key in the middle would shift the meaning of those after it.
  static constexpr LangKey kKeys[] = {
      "UPDATE_PROCESS_INIT"_key,
      "UPDATE_PROCESS_DOWN_FW_START"_key,
      "UPDATE_PROCESS_DOWN_FW_END"_key,
      "UPDATE_PROCESS_CHECK_FW_START"_key,
      "UPDATE_PROCESS_CHECK_FW_END"_key,
      "UPDATE_PROCESS_UPDATE_KERNEL_START"_key,
      "UPDATE_PROCESS_UPDATE_KERNEL_END"_key,
      "UPDATE_PROCESS_UPDATE_FS_START"_key,
      "UPDATE_PROCESS_UPDATE_FS_END"_key,
      "UPDATE_PROCESS_UPDATE_FW_END"_key,
      "UPDATE_STATUS_SUCCESS"_key,
      "UPDATE_STATUS_BAD_FW"_key,
      "UPDATE_STATUS_FLASH_WRITE_FAIL"_key,
  };
  return step >= 0 && step < static_cast<int>(std::size(kKeys)) ? kKeys[step] : LangKey();
}

char BootReplyBreaker(const std::string& value) {
  const size_t at = value.find_first_of(";=");
  return at == std::string::npos ? 0 : value[at];
}

std::string FindFirmwareFile(const std::string& folder, const std::string& dev_type,
                             std::vector<UnfitFirmwareName>* unfit) {
  if (!IsPlainNamePart(dev_type)) return "";
  const zq::FolderFile* best = nullptr;
  // best points into this vector, so it must stay unchanged until the name is copied out at the
  // return.
  std::vector<zq::FolderFile> files = zq::ListRegularFiles(folder);
  for (const zq::FolderFile& f : files) {
    const FirmwareNameFit fit = FirmwareFileFit(f.name, dev_type);
    if (fit == FirmwareNameFit::kNotFirmware) continue;
    if (fit != FirmwareNameFit::kFits) {
      if (unfit != nullptr) unfit->push_back({f.name, fit, 0});
      continue;
    }
    // The name goes into the reply as it is: a ";" or "=" in it would give the
    // boot loader fields of the file's making (a second DEV_IP).
    if (const char breaker = BootReplyBreaker(f.name)) {
      if (unfit != nullptr) unfit->push_back({f.name, fit, breaker});
      continue;
    }
    // The newest file wins, and on equal times the greater name, so the result does not depend on
    // listing order.
    if (best == nullptr || f.created_ns > best->created_ns || (f.created_ns == best->created_ns && f.name > best->name))
      best = &f;
  }
  return best == nullptr ? "" : best->name;
}

bool BootAddressPicker::Fits(uint32_t address, uint32_t adapter_ip) {
  const uint32_t own = ToHostOrder(adapter_ip), candidate = ToHostOrder(address);
  // Host order puts the last octet in the low byte, which the masks here rely on.
  const uint32_t last = candidate & 0xFF;
  return (candidate & 0xFFFFFF00u) == (own & 0xFFFFFF00u) && candidate != own && last != 0 && last != 1 && last != 255;
}

BootAddressPick BootAddressPicker::Next(uint32_t adapter_ip, const std::function<int(uint32_t)>& probe,
                                        const std::function<bool(uint32_t)>& held) {
  const uint32_t own = ToHostOrder(adapter_ip);
  std::bitset<256> visited;
  int probe_error = 0;
  // 0 taken, 1 passed over, -1 no probe could be made.
  auto try_candidate = [&](unsigned last) {
    // Marked before any test, so the second sweep does not try an address again.
    visited.set(last);
    const uint32_t candidate = (own & 0xFFFFFF00u) | last;
    // These are passed over without sending a probe.
    if (last == 1 || last == 255 || candidate == own || held(ToNetOrder(candidate))) return 1;
    // Cleared so that an old error is not reported as the probe's; EIO stands in when the probe
    // sets none.
    errno = 0;
    const int answer = probe(ToNetOrder(candidate));
    if (answer < 0) probe_error = errno != 0 ? errno : EIO;
    if (answer != 0) return answer < 0 ? -1 : 1;
    // The counter advances twice per candidate: left as it is, the next search
    // would start on the address just given whenever a candidate was passed over.
    counter_ = last - 2;
    return 0;
  };
  for (unsigned i = 2; i <= 254; ++i) {
    if (counter_ >= 254) counter_ = 0;
    // Both i and the counter grow, so the walk moves by two: from counter 0 it tries 3, 5, 7 and
    // so on. After address 57 is given the counter is 55, and the next search starts at (2 + 55) %
    // 255 + 1 = 58.
    const unsigned last = (i + counter_) % 255 + 1;
    ++counter_;
    const int tried = try_candidate(last);
    // A probe that cannot be made ends the whole search, since further tries would tell nothing
    // about free addresses.
    if (tried < 0) return {std::nullopt, true, probe_error};
    if (tried == 0) return {ToNetOrder((own & 0xFFFFFF00u) | last), false};
  }
  // The counter's walk leaves an address or two of the network out; with most
  // of them held, the one left free may be among those.
  for (unsigned last = 2; last <= 254; ++last) {
    if (visited.test(last)) continue;
    const int tried = try_candidate(last);
    if (tried < 0) return {std::nullopt, true, probe_error};
    if (tried == 0) return {ToNetOrder((own & 0xFFFFFF00u) | last), false};
  }
  // Reached when every candidate was passed over. Address 11 is then given even if its probe was
  // answered; only being the adapter's own or held rules it out.
  const uint32_t fallback = (own & 0xFFFFFF00u) | 11;
  if (fallback == own || held(ToNetOrder(fallback))) return {std::nullopt, false};
  return {ToNetOrder(fallback), false};
}

}  // namespace tollan
