/*
 * Keeps one simulated device's state and answers requests against it. Two stores do most of the
 * work: config_ holds XML text by command number, files_ holds contents by name. LAN settings and
 * accounts live in members of their own, and GetConfig builds their XML from those when config_
 * has no block for them. SetConfig, SystemControl, ApplyNetworkXml and StoreFile change the state;
 * DiscoveryBody and ConfigFileText render it. The constructor runs RestoreDefaults, which fills
 * the account list whose front DiscoveryBody reads.
 */
#include "devsim/device.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "devsim/snapshot_jpeg.h"
#include "outside/netsdk/xml_records.h"
#include <arpa/inet.h>

#include "platform/net.h"
#include "platform/xml_text.h"

namespace devsim {
namespace {

using netsdk::proto::FileKind;

constexpr int kFilesPerPage = 8;
constexpr uint32_t kConfigLan = 305;
constexpr uint32_t kConfigUser = 203;
constexpr uint32_t kConfigStream = 600;

std::string Attr(const char* name, const std::string& value) {
  return std::string(name) + "=\"" + XmlEscape(value) + "\"\r\n";
}

// Two lower-case digits per byte, high half first: "Az" gives "417a". Reading as unsigned char
// keeps bytes from 0x80 up from becoming negative table indexes.
std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Zero-fills the field and copies at most cap - 1 characters, so the result is terminated and
// longer text is cut. cap must be at least 1.
void CopyText(char* dst, size_t cap, const std::string& src) {
  std::memset(dst, 0, cap);
  std::strncpy(dst, src.c_str(), cap - 1);
}

std::string StreamAccessText(const DeviceSetup& s) {
  auto a = [](const char* name, long v) { return std::string(name) + "=\"" + std::to_string(v) + "\" "; };
  std::string t = "<MediaStreamConfig>\r\n<StreamAccess ";
  t += a("Auth", 1) + a("VideoPort", s.rtsp_port) + a("RTPOverRTSP", 1) + a("enable_rtsp", 1) + "\r\n";
  t += a("enable_onvif", 1) + a("enable_web", 1) + a("OnvifAuth", 0) + a("WEBPort", s.web_port) + "\r\n";
  t += a("enable_comm", 1) + a("PTZPort", s.ptz_port) + "\r\n";
  t += a("enable_hik", 1) + a("hik_port", 8000) + a("hik_auth", 0) + "\r\n";
  t += a("enable_rtmp", 0) + a("rtmp_port", 1935) + a("streamno", 0) + a("rtmp_type", 0) +
       "rtmp_server=\"\" rtmp_appname=\"\" rtmp_streamid=\"\" \r\n";
  t += a("Multicast0_enable", 0) + a("Multicast0_port", 0) + a("Multicast0_IP", 0) + a("Multicast1_enable", 0) +
       a("Multicast1_port", 0) + a("Multicast1_IP", 0) + "/>\r\n</MediaStreamConfig>\r\n";
  return t;
}

// Searches depth first in document order and returns the first match at any depth; node itself is
// not tested.
const TiXmlElement* FindElement(const TiXmlNode* node, const char* name) {
  for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Value(), name) == 0) return e;
    if (const TiXmlElement* inner = FindElement(e, name)) return inner;
  }
  return nullptr;
}

// Takes ownership of e: LinkEndChild hands it to doc, which deletes it on return. Pass an element
// made with new that has no other owner, and don't touch it afterwards.
std::string PrintElement(TiXmlElement* e) {
  TiXmlDocument doc;
  doc.LinkEndChild(e);
  TiXmlPrinter printer;
  printer.SetIndent("\t");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return printer.Str();
}

bool SafeFileName(const std::string& name) {
  return !name.empty() && name.size() < 128 && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string XmlEscape(const std::string& text) { return netsdk::proto::EscapeXml(text); }

// Folds a set command onto the number its get command uses, so both meet at the same config_ key.
// Last two digits of 20 or more lose 20: 223 gives 203, while 600 stays 600.
uint32_t ConfigKeyOfSet(uint32_t command) { return command % 100 >= 20 ? command - 20 : command; }

// The body goes in as it is, so its values must already be escaped; a null body leaves
// MESSAGE_BODY empty.
std::string BuildDiscoveryMessage(int code, const std::string* body) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n<XML_MARVEX>\n<MESSAGE_HEADER\n"
      "Msg_type=\"SYSTEM_SEARCHIPC_MESSAGE\"\nMsg_code=\"" +
      std::to_string(code) + "\"\nMsg_flag=\"0\"\n/>\n<MESSAGE_BODY>\n";
  if (body) text += *body + "\n";
  text += "</MESSAGE_BODY>\n</XML_MARVEX>";
  return text;
}

// setup_ is declared before original_type_, so it is already filled when the type is copied from
// it. That copy is what StoreFile goes back to after a type override.
Device::Device(DeviceSetup setup, uint64_t now_ms)
    : setup_(std::move(setup)), original_type_(setup_.device_type), boot_ms_(now_ms) {
  RestoreDefaults();
}

std::string Device::ip_text() const { return zq::net::IpToString(setup_.ip); }

uint32_t Device::ConfiguredIp() const {
  auto ip = zq::net::ParseIp(lan_.IPAddress);
  return ip && *ip != 0 ? *ip : 0;
}

void Device::ResetLan() {
  lan_ = {};
  CopyText(lan_.MacAddress, sizeof lan_.MacAddress, setup_.mac);
  lan_.DHCP = 0;
  lan_.ALLNET = 1;
  CopyText(lan_.IPAddress, sizeof lan_.IPAddress, ip_text());
  CopyText(lan_.Netmask, sizeof lan_.Netmask, "255.255.255.0");
  uint32_t gw = (setup_.ip & htonl(0xFFFFFF00u)) | htonl(1);
  CopyText(lan_.Gateway, sizeof lan_.Gateway, zq::net::IpToString(gw));
  CopyText(lan_.DNS1, sizeof lan_.DNS1, "8.8.8.8");
  CopyText(lan_.DNS2, sizeof lan_.DNS2, "");
}

// Resets settings but leaves files_, snapshot_count_ and setup_ alone, so stored files and a
// changed device type survive. The LAN address returns to setup_.ip, the one the device is serving
// on.
void Device::RestoreDefaults() {
  ResetLan();
  // The main account goes first because DiscoveryBody reads the front entry; the list is not empty
  // after this, and no method removes entries.
  accounts_ = {setup_.account};
  accounts_.insert(accounts_.end(), setup_.extra_accounts.begin(), setup_.extra_accounts.end());
  config_.clear();
  config_[504] = netsdk::VideoCaptureToXml(netsdk::DefaultVideoCapture());
  config_[507] = netsdk::AudioCaptureToXml(netsdk::DefaultAudioCapture());
  extension_.clear();
  uploaded_config_.clear();
}

std::string Device::DiscoveryBody(uint64_t now_ms) const {
  const Account& acc = accounts_.front();
  std::string b = "<IPC_SERIALNUMBER\r\n";
  b += Attr("SerialNumber", setup_.serial) + Attr("PLATFORMID", setup_.platform_id) + Attr("P2PID", setup_.p2p_id) +
       Attr("VERSION", setup_.version) + Attr("runtime", std::to_string((now_ms - boot_ms_) / 1000)) +
       Attr("P2PSTATUS", "1") + "/>\r\n";
  // The title travels as hex digits, which keeps its UTF-8 bytes intact inside a message that
  // declares GB2312.
  b += "<DEVICE_TYPE\r\n" + Attr("DeviceType", setup_.device_type) + Attr("OSD", HexOf(setup_.title_utf8)) + "/>\r\n";
  b += "<LANConfig\r\n" + Attr("MacAddress", lan_.MacAddress) + Attr("DHCP", std::to_string(lan_.DHCP)) +
       Attr("ALLNET", std::to_string(lan_.ALLNET)) + Attr("IPAddress", lan_.IPAddress) +
       Attr("Netmask", lan_.Netmask) + Attr("Gateway", lan_.Gateway) + Attr("DNS1", lan_.DNS1) +
       Attr("DNS2", lan_.DNS2) + "/>\r\n";
  b += "<MediaStreamConfig>\r\n<StreamAccess\r\n" + Attr("Auth", "1") +
       Attr("VideoPort", std::to_string(setup_.rtsp_port)) + Attr("RTPOverRTSP", "1") +
       Attr("PTZPort", std::to_string(setup_.ptz_port)) + Attr("WEBPort", std::to_string(setup_.web_port)) +
       "/>\r\n</MediaStreamConfig>\r\n";
  b += "<UserConfig>\r\n<Account\r\n" + Attr("Username", setup_.advertise_account ? acc.user : "") +
       Attr("Password", setup_.advertise_account ? acc.password : "") + Attr("Group", acc.group) +
       Attr("Status", acc.status) + "/>\r\n</UserConfig>";
  return b;
}

void Device::ApplyNetworkXml(const std::string& body) {
  TiXmlDocument doc;
  // The body may hold several sibling elements; the wrapper gives the parser a single root.
  std::string wrapped = "<BODY>" + body + "</BODY>";
  zq::ParseXmlText(&doc, wrapped, TIXML_ENCODING_LEGACY);
  if (doc.Error()) return;
  if (const TiXmlElement* yx = FindElement(&doc, "YX_CONFIG")) {
    TiXmlPrinter printer;
    yx->Accept(&printer);
    extension_ = printer.Str();
  }
  if (FindElement(&doc, "LANConfig")) {
    // Parsing into a copy leaves lan_ as it was when ParseLanConfig fails.
    ZQ_NETSDK_LAN_CONFIG lan = lan_;
    if (netsdk::ParseLanConfig(wrapped, &lan)) {
      // The simulated device keeps serving on its bound address; the new
      // settings show in its replies.
      lan_ = lan;
      // Drops the text an earlier SetConfig stored; GetConfig looks there first and would go on
      // returning the old settings instead of lan_.
      config_.erase(kConfigLan);
    }
  }
}

// Recomputes the digest from the stored password, the nonce and the user name for each account
// with that name, until one matches.
bool Device::CheckLogin(const std::string& user, const std::string& nonce, const std::string& digest) const {
  for (const Account& a : accounts_) {
    if (a.user == user && netsdk::proto::DigestEquals(netsdk::proto::LoginDigest(a.password, nonce, user), digest))
      return true;
  }
  return false;
}

// Stored text wins over what can be built from members. An unknown command returns 1 and leaves
// *answer untouched.
int Device::GetConfig(uint32_t command, std::string* answer) const {
  auto it = config_.find(command);
  if (it != config_.end()) {
    *answer = it->second;
    return 0;
  }
  switch (command) {
    case kConfigLan:
      *answer = netsdk::LanConfigToXml(lan_);
      return 0;
    case kConfigStream:
      *answer = StreamAccessText(setup_);
      return 0;
    // Lists user, group and status, leaving the passwords out.
    case kConfigUser: {
      std::string t = "<UserConfig>";
      for (const Account& a : accounts_) {
        t += "<Account Username=\"" + XmlEscape(a.user) + "\" Group=\"" + XmlEscape(a.group) + "\" Status=\"" +
             XmlEscape(a.status) + "\" />";
      }
      *answer = t + "</UserConfig>";
      return 0;
    }
    default:
      return 1;
  }
}

int Device::SetConfig(uint32_t command, const std::string& xml) {
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, xml, TIXML_ENCODING_LEGACY);
  if (doc.Error() || !doc.RootElement()) return 1;
  uint32_t key = ConfigKeyOfSet(command);
  if (key == kConfigLan) {
    ZQ_NETSDK_LAN_CONFIG lan = lan_;
    if (!netsdk::ParseLanConfig(xml, &lan)) return 1;
    // Falls through to the store below as well: discovery replies read lan_, while GetConfig
    // returns the text just as it was set.
    lan_ = lan;
  } else if (key == kConfigUser) {
    const TiXmlElement* acc = FindElement(&doc, "Account");
    const char* user = acc ? acc->Attribute("Username") : nullptr;
    const char* pass = acc ? acc->Attribute("Password") : nullptr;
    // An empty password is accepted, but a missing one or an empty user name is refused before any
    // account changes.
    if (!user || !pass || !*user) return 1;
    bool found = false;
    for (Account& a : accounts_) {
      if (a.user == user) {
        // A known user keeps its group and status; only the password is replaced.
        a.password = pass;
        found = true;
      }
    }
    if (!found) accounts_.push_back({user, pass, "Administrator", "Enable"});
    return 0;  // passwords are never stored as a readable block
  }
  config_[key] = xml;
  return 0;
}

int Device::SystemControl(uint32_t command, const std::string& text, std::string* answer, std::string* snapshot) {
  switch (command) {
    case 1002:  // restore defaults
      RestoreDefaults();
      return 0;
    case 1012:
      *answer = "<RESPONSE_PARAM FileSystemVersion=\"" + XmlEscape(setup_.version) + "\" />\n";
      return 0;
    case 1014:
      *answer =
          "<RESPONSE_PARAM>\n\t<DISK DevName=\"mmcblk0p1\" Mounted=\"1\" Total=\"30436\" Used=\"1024\" "
          "Free=\"29412\" Percent=\"3\" />\n</RESPONSE_PARAM>\n";
      return 0;
    case 1017:  // format done
      return 0;
    case 1020: {
      // Reads the current type, so an override made through StoreFile changes the reported
      // capability too.
      bool audio = setup_.device_type.find("AUDIO") != std::string::npos;
      *answer = std::string("<RESPONSE_PARAM Capability=\"") + (audio ? "only_audio" : "ptz_control,talk") +
                "\" />\n";
      return 0;
    }
    case 1021:
      return ListFiles(text, answer);
    case 1024: {
      TiXmlDocument doc;
      zq::ParseXmlText(&doc, text, TIXML_ENCODING_LEGACY);
      const TiXmlElement* e = doc.Error() ? nullptr : doc.RootElement();
      const char* name = e ? e->Attribute("FileName") : nullptr;
      // erase returns the number of entries removed, so an unknown name is refused with 1, like a
      // request without FileName.
      return name && files_.erase(name) ? 0 : 1;
    }
    case 1043: {
      // The counter starts at 1 and is not reset by RestoreDefaults, so later snapshots get fresh
      // names: serial S1 gives snap_S1_1.jpg, then snap_S1_2.jpg.
      std::string name = "snap_" + setup_.serial + "_" + std::to_string(++snapshot_count_) + ".jpg";
      files_[name] = {FileKind::kDeviceFile, SnapshotJpeg()};
      *snapshot = name;
      return 0;
    }
    case 1005:  // time
    case 1042:  // alarm output
    case 1046:  // day / night
    case 1081:  // image parameters
    case 524:   // night vision through the control channel
      // Filed under the command number itself, without ConfigKeyOfSet: 524 sent this way lands at
      // 524, whereas SetConfig puts it at 504. Empty text succeeds and changes nothing.
      if (!text.empty()) config_[command] = text;
      return 0;
    default:
      return 1;
  }
}

int Device::ListFiles(const std::string& request, std::string* answer) const {
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, request, TIXML_ENCODING_LEGACY);
  const TiXmlElement* e = doc.Error() ? nullptr : doc.RootElement();
  if (!e) return 1;
  const char* type = e->Attribute("MediaType");
  int page = 0;
  e->Attribute("Page", &page);
  // A missing MediaType, or one other than OEMAPP, selects the mp3 files.
  FileKind kind = type && std::strcmp(type, "OEMAPP") == 0 ? FileKind::kOemApp : FileKind::kOemMp3;
  auto* root = new TiXmlElement("RESPONSE_PARAM");
  root->SetAttribute("Page", page);
  int index = 0;
  for (const auto& [name, file] : files_) {
    if (file.kind != kind) continue;
    // Pages count from 0 and index counts matching files only. With ten matches, 0 to 7 are on
    // page 0 and 8 and 9 on page 1; a page past the end gives an empty list and still returns 0.
    if (index / kFilesPerPage == page) {
      auto* rec = new TiXmlElement("RECORD_FILE");
      rec->SetAttribute("FilePath", name.c_str());
      rec->SetAttribute("FileLength", static_cast<int>(file.data.size()));
      root->LinkEndChild(rec);
    }
    ++index;
  }
  *answer = PrintElement(root);
  return 0;
}

int Device::StoreFile(FileKind kind, const std::string& name, std::string data) {
  if (!SafeFileName(name)) return 1;
  if (kind == FileKind::kConfig) {
    static const std::string kSet = "SET_OEM_DEVTYPE_FLAG=";
    static const std::string kDel = "DEL_OEM_DEVTYPE_FLAG=";
    // rfind with position 0 tests for a prefix without searching the rest of the data.
    if (data.rfind(kSet, 0) == 0) {
      std::string type = data.substr(kSet.size());
      while (!type.empty() && (type.back() == '\r' || type.back() == '\n' || type.back() == ' ')) type.pop_back();
      // "SET_OEM_DEVTYPE_FLAG=CAM1\r\n" sets CAM1. A type that is empty or has 32 or more
      // characters leaves the current one, yet the file is still stored and 0 returned.
      if (!type.empty() && type.size() < 32) setup_.device_type = type;
    } else if (data.rfind(kDel, 0) == 0) {
      setup_.device_type = original_type_;
    } else {
      // Copied, not moved, because the same data goes into files_ below.
      uploaded_config_ = data;
    }
  }
  files_[name] = {kind, std::move(data)};
  return 0;
}

// The pointer stays valid until that entry is erased; storing the same name again changes the
// contents behind it.
const StoredFile* Device::FindFile(const std::string& name) const {
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

std::string Device::ConfigFileText() const {
  if (!uploaded_config_.empty()) return uploaded_config_;
  auto* root = new TiXmlElement("DEVICE_CONFIG");
  root->SetAttribute("SerialNumber", setup_.serial.c_str());
  for (const auto& [command, text] : config_) {
    auto* block = new TiXmlElement("BLOCK");
    block->SetAttribute("Command", static_cast<int>(command));
    auto* t = new TiXmlText(text.c_str());
    // CDATA lets the block's own XML stand inside the element unescaped.
    t->SetCDATA(true);
    block->LinkEndChild(t);
    root->LinkEndChild(block);
  }
  return "<?xml version=\"1.0\" encoding=\"GB2312\" ?>\n" + PrintElement(root);
}

std::vector<std::string> Device::FileNames() const {
  std::vector<std::string> out;
  for (const auto& f : files_) out.push_back(f.first);
  return out;
}

// Sees stored text alone: right after RestoreDefaults 305 gives null here, though GetConfig
// answers it from lan_.
const std::string* Device::StoredConfig(uint32_t command) const {
  auto it = config_.find(command);
  return it == config_.end() ? nullptr : &it->second;
}

}  // namespace devsim
