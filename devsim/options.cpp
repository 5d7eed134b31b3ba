/*
 * Turns command line arguments and configuration file lines into an Options. ParseOptions walks
 * the arguments, handles the valueless flags itself and hands the other names to Apply, either
 * directly or line by line through ReadConfigFile, so both sources share the same keys and checks.
 * Settings are applied in the order they are met: a later one replaces an earlier one, except
 * accounts and recordings, which add up. On failure the functions return false with a message in
 * error, and the Options may by then be partly changed.
 */
#include "devsim/options.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

#include "common/vss_ctrl_msg.h"
#include "platform/net.h"

namespace devsim {
namespace {

// Empty items are dropped, so "a,,b" gives a and b, and "" or "," gives an empty list. Blanks
// around an item are kept.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// "A" or a range "A-B" of addresses (at most 4096).
bool ExpandAddress(const std::string& item, std::vector<std::string>* out) {
  size_t dash = item.find('-');
  // Without a dash, substr(0, npos) is the whole item, so a single address and the start of a
  // range go through the same check.
  auto first = zq::net::ParseIp(item.substr(0, dash));
  if (!first) return false;
  if (dash == std::string::npos) {
    out->push_back(item);
    return true;
  }
  auto last = zq::net::ParseIp(item.substr(dash + 1));
  if (!last) return false;
  uint32_t a = ntohl(*first), b = ntohl(*last);
  // The order is tested first because the unsigned difference would wrap for a reversed range. The
  // difference is one less than the number of addresses, so 4095 is the largest allowed.
  if (b < a || b - a >= 4096) return false;
  for (uint32_t ip = a; ip <= b; ++ip) out->push_back(zq::net::IpToString(htonl(ip)));
  return true;
}

// Takes decimal digits and nothing else: a sign, a blank or a unit makes it fail. *out is written
// only on success.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out) {
  // Ten digits reach at most 9999999999, so v cannot overflow 64 bits before it is compared with
  // max. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// Sets the one option that key names. "return *error = ..., false" stores the message and returns
// false through the comma operator. The message for a key not known here must go on beginning with
// "unknown option", because TakesValue tells known keys by it.
bool Apply(const std::string& key, const std::string& value, Options* o, std::string* error) {
  uint64_t n = 0;
  // Leaves the parsed value in n for the branch that called it, and writes the message itself when
  // it fails.
  auto number = [&](uint64_t max) {
    if (ParseNumber(value, max, &n)) return true;
    *error = "bad value for " + key + ": '" + value + "'";
    return false;
  };
  if (key == "devices") {
    // The general message from number is replaced here, so a malformed count and a zero read
    // alike.
    if (!number(100000) || n == 0) return *error = "bad device count", false;
    o->devices = static_cast<int>(n);
  } else if (key == "address") {
    // A new list replaces the earlier one instead of adding to it. If a later item is bad, the
    // items before it are already in.
    o->addresses.clear();
    for (const auto& item : SplitList(value)) {
      if (!ExpandAddress(item, &o->addresses)) return *error = "bad address '" + item + "'", false;
    }
  } else if (key == "interface") {
    o->interface = value;
  } else if (key == "account") {
    // The first colon splits, so a password may hold colons or be empty while the user may not be
    // empty: "a:b:c" gives user a and password b:c.
    size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0) return *error = "bad account (user:password)", false;
    o->extra_accounts.emplace_back(value.substr(0, colon), value.substr(colon + 1));
  } else if (key == "serial") {
    if (value.empty() || value.size() > 31) return *error = "bad serial", false;
    o->serial = value;
  } else if (key == "type") {
    o->types = SplitList(value);
    // A value made only of commas leaves no type at all, which is refused because the default has
    // already been replaced.
    if (o->types.empty()) return *error = "bad type", false;
  } else if (key == "version") {
    o->version = value;
  } else if (key == "title") {
    o->title = value;
  } else if (key == "user") {
    o->user = value;
  } else if (key == "password") {
    o->password = value;
  } else if (key == "ptz-port") {
    // The limit given to number is what makes the narrowing cast below lossless; the other port
    // branches work the same way. Zero passes, as several ports use it for "none" or "any".
    if (!number(65535)) return false;
    o->ptz_port = static_cast<uint16_t>(n);
  } else if (key == "rtsp-port") {
    if (!number(65535)) return false;
    o->rtsp_port = static_cast<uint16_t>(n);
  } else if (key == "stream-port") {
    if (!number(65535)) return false;
    o->stream_port = static_cast<uint16_t>(n);
  } else if (key == "recording-port") {
    if (!number(65535)) return false;
    o->recording_port = static_cast<uint16_t>(n);
  } else if (key == "recording") {
    // name,device,YYYY-MM-DD HH:MM:SS,path (the path may hold commas)
    HeldRecordingOption r;
    std::vector<std::string> parts;
    size_t at = 0;
    // Only the first three commas split. Afterwards at stands on the first character of the path:
    // in "a,b,2024-01-02 03:04:05,/x,y.avi" the path is "/x,y.avi".
    for (int i = 0; i < 3; ++i) {
      const size_t comma = value.find(',', at);
      if (comma == std::string::npos) break;
      parts.push_back(value.substr(at, comma - at));
      at = comma + 1;
    }
    bool complete = false;
    if (parts.size() == 3) r.start = zqcommon::VssLocalTime(parts[2], &complete);
    // complete stays false when there were fewer than three commas, and it is tested first, so
    // parts[0] and parts[1] are read only when they exist. The last test refuses an empty path.
    if (!complete || parts[0].empty() || parts[1].empty() || at >= value.size())
      return *error = "bad recording (name,device,YYYY-MM-DD HH:MM:SS,path): '" + value + "'", false;
    r.name = parts[0];
    r.device = parts[1];
    r.path = value.substr(at);
    o->recordings.push_back(r);
  } else if (key == "web-port") {
    if (!number(65535)) return false;
    o->web_port = static_cast<uint16_t>(n);
  } else if (key == "discovery-port") {
    if (!number(65535)) return false;
    o->discovery_port = static_cast<uint16_t>(n);
  } else if (key == "seed") {
    if (!number(0xFFFFFFFFu)) return false;
    o->seed = static_cast<uint32_t>(n);
  } else if (key == "reboot-ms") {
    if (!number(600000)) return false;
    o->reboot_ms = static_cast<uint32_t>(n);
  } else if (key == "flash-step-ms") {
    if (!number(60000)) return false;
    o->flash_step_ms = static_cast<uint32_t>(n);
  } else if (key == "cut-transfer-after") {
    // The field has 64 bits, but the option accepts no more than 32 bits' worth of bytes.
    if (!number(0xFFFFFFFFu)) return false;
    o->cut_transfer_after = n;
  } else if (key == "boot-port") {
    if (!number(65535)) return false;
    o->boot_port = static_cast<uint16_t>(n);
  } else if (key == "boot-source-port") {
    if (!number(65535)) return false;
    o->boot_source_port = static_cast<uint16_t>(n);
  } else if (key == "tftp-port") {
    if (!number(65535)) return false;
    o->tftp_port = static_cast<uint16_t>(n);
  } else if (key == "sender-clock-offset-ms") {
    // ParseNumber knows no sign, so the minus is taken off first and put back on the result:
    // "-1500" becomes -1500, and a lone "-" leaves empty text, which is refused.
    const bool behind = !value.empty() && value[0] == '-';
    if (!ParseNumber(behind ? value.substr(1) : value, 9999999999ull, &n))
      return *error = "bad value for " + key + ": '" + value + "'", false;
    o->sender_clock_offset_ms = behind ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  } else if (key == "rtsp-fault") {
    // Only these words are accepted. The RTSP server knows further faults, which have no option
    // and are set through SetFault.
    if (value == "none") {
      o->rtsp_fault = RtspFault::kNone;
    } else if (value == "stale-nonce") {
      o->rtsp_fault = RtspFault::kStaleNonce;
    } else if (value == "drop-after-first-picture") {
      o->rtsp_fault = RtspFault::kDropAfterFirstPicture;
    } else {
      return *error = "bad rtsp-fault (none, stale-nonce, drop-after-first-picture): '" + value + "'", false;
    }
  } else if (key == "ready-file") {
    o->ready_file = value;
  } else if (key == "boot-step-ms") {
    if (!number(60000)) return false;
    o->boot_step_ms = static_cast<uint32_t>(n);
  } else {
    *error = "unknown option '" + key + "'";
    return false;
  }
  return true;
}

// Applies the lines one at a time and stops at the first bad one; the lines before it stay
// applied. Flags and "config" are not keys Apply knows, so a file can neither hold them nor
// include another file.
bool ReadConfigFile(const std::string& path, Options* o, std::string* error) {
  std::ifstream in(path);
  if (!in) return *error = "cannot read " + path, false;
  std::string line;
  while (std::getline(in, line)) {
    size_t hash = line.find('#');
    // A '#' starts a comment anywhere in the line, so a title or password containing one cannot be
    // given in a file.
    if (hash != std::string::npos) line.erase(hash);
    size_t eq = line.find('=');
    auto trim = [](std::string s) {
      // The carriage return is trimmed too, so files with CRLF line ends give the same values.
      size_t b = s.find_first_not_of(" \t\r");
      size_t e = s.find_last_not_of(" \t\r");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    // Blank lines and pure comments end up empty here and are passed over; other text without '='
    // is an error.
    if (eq == std::string::npos) {
      if (!trim(line).empty()) return *error = "bad line in " + path + ": " + line, false;
      continue;
    }
    if (!Apply(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), o, error)) return false;
  }
  return true;
}

// The options that take a value: the keys Apply knows (the flags are handled by
// ParseOptions itself), so a new option needs no second list.
bool TakesValue(const std::string& key) {
  // ParseOptions handles this key itself, and Apply would call it unknown.
  if (key == "config") return true;
  Options scratch;
  std::string error;
  // Apply is tried with an empty value on a throwaway Options, and only the start of its message
  // counts. "devices" fails with "bad device count" and so is known; "foo" gives "unknown option
  // 'foo'". This relies on Apply changing nothing but its two outputs.
  Apply(key, "", &scratch, &error);
  return error.rfind("unknown option", 0) != 0;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error) {
  // Order matters: options after --config override the file, and those before it are overridden by
  // it.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a.rfind("--", 0) != 0) return *error = "unexpected argument '" + a + "'", false;
    a = a.substr(2);
    std::string value;
    // The first '=' splits, so "--title=a=b" sets the title to "a=b".
    size_t eq = a.find('=');
    bool has_value = eq != std::string::npos;
    if (has_value) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    if (a == "no-discovery") {
      out->discovery = false;
    } else if (a == "no-rtsp") {
      out->rtsp = false;
    } else if (a == "advertise-account") {
      out->advertise_account = true;
    } else if (a == "boot-loader") {
      out->boot_loader = true;
    } else if (a == "rtsp-log") {
      // The flags are matched before TakesValue is asked, since Apply does not know them and they
      // would be reported as unknown.
      out->rtsp_log = true;
    } else if (!TakesValue(a)) {
      return *error = "unknown option '--" + a + "'", false;
    } else {
      if (!has_value) {
        if (i + 1 >= args.size()) return *error = "--" + a + " needs a value", false;
        // The next argument is taken as it stands, even when it begins with a dash, so
        // "--sender-clock-offset-ms -1500" works. Advancing i keeps the loop from reading the
        // value as an option.
        value = args[++i];
      }
      if (a == "config") {
        if (!ReadConfigFile(value, out, error)) return false;
      } else if (!Apply(a, value, out, error)) {
        return false;
      }
    }
  }
  return true;
}

// The defaults in brackets are typed by hand and repeat the initial values in Options, so the two
// must be changed together.
std::string Usage() {
  return "usage: devsim [options]\n"
         "  --devices N           number of simulated devices (1)\n"
         "  --address A[,B-C...]  addresses (or ranges) to serve on, devices spread round robin\n"
         "  --interface NAME      serve on that adapter's address (default: the first adapter)\n"
         "  --serial S            first serial number; its trailing digits count up (SIM00000001)\n"
         "  --type T[,U...]       device types, used in turn (NVS-IPC-S200)\n"
         "  --version V --title T --user U --password P   identity and account\n"
         "  --account U:P         a further account on every device (repeatable)\n"
         "  --ptz-port P --rtsp-port P --web-port P       first ports on each address (8091, 9554, 11080)\n"
         "  --discovery-port P    discovery port (3001)\n"
         "  --stream-port P       first port of the platform's stream packet server, UDP and TCP (0: none)\n"
         "  --recording-port P    the platform's recording server on the first address (0: none);\n"
         "                        needs --stream-port: the media come from the first device's stream\n"
         "  --recording NAME,DEVICE,YYYY-MM-DD HH:MM:SS,FILE   a recording it holds (repeatable)\n"
         "  --seed N              seed for MAC addresses and P2P ids (1)\n"
         "  --reboot-ms N         time a reboot takes (2000)\n"
         "  --flash-step-ms N     firmware write step, 10% each (100)\n"
         "  --cut-transfer-after N  power cut once a file transfer has moved N bytes (0: never)\n"
         "  --sender-clock-offset-ms N  the devices' clock in their RTSP sender reports less this\n"
         "                        computer's (negative: behind; 0)\n"
         "  --no-discovery --no-rtsp --advertise-account\n"
         "  --rtsp-fault F        a camera fault of every device's RTSP server (none): stale-nonce (every\n"
         "                        request refused with a fresh Digest nonce marked stale) or\n"
         "                        drop-after-first-picture (a playing connection closed after its first picture)\n"
         "  --rtsp-log            print each device's RTSP connection and DESCRIBE counts as they grow\n"
         "  --boot-loader         devices wait in their boot loader: they ask the upgrade server for\n"
         "                        firmware (serial = UUID, type = DEV_TYPE) and fetch it over TFTP\n"
         "  --boot-port P --tftp-port P --boot-step-ms N   (25000, 69, 100)\n"
         "  --boot-source-port P  the port the boot loaders send from, as real ones send from the\n"
         "                        server's port (0: any free one)\n"
         "  --ready-file PATH     made once every device is up (for programs that start devsim)\n"
         "  --config FILE         'key = value' lines with the keys above\n";
}

}  // namespace devsim
