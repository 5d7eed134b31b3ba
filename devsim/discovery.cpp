/*
 * Reads discovery datagrams and applies them to a device. ParseDiscoveryRequest checks the frame
 * and fills a DiscoveryRequest; HandleDiscovery then takes that request for one device at a time,
 * changing its settings or telling the caller what to do next. Code 1 is answered whatever the
 * serial number, the other codes need a match.
 */
#include "devsim/discovery.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

#include "platform/xml_text.h"

namespace devsim {

bool ParseDiscoveryRequest(const char* data, size_t len, DiscoveryRequest* out) {
  std::string text(data, len);
  size_t b = text.find("<MESSAGE_BODY>");
  size_t e = text.find("</MESSAGE_BODY>");
  // Both body tags must be present and in order, or the length computed for out->body below would
  // wrap around.
  if (text.find("<XML_MARVEX>") == std::string::npos || b == std::string::npos || e == std::string::npos || e < b)
    return false;
  TiXmlDocument doc;
  zq::ParseXmlText(&doc, text, TIXML_ENCODING_LEGACY);
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (!root || std::strcmp(root->Value(), "XML_MARVEX") != 0) return false;
  const TiXmlElement* header = root->FirstChildElement("MESSAGE_HEADER");
  const char* type = header ? header->Attribute("Msg_type") : nullptr;
  const char* code = header ? header->Attribute("Msg_code") : nullptr;
  if (!type || std::strcmp(type, "SYSTEM_SEARCHIPC_MESSAGE") != 0 || !code) return false;
  out->code = std::atoi(code);
  // 14 is the length of "<MESSAGE_BODY>". The body is cut from the raw text, so ApplyNetworkXml
  // gets it as sent.
  out->body = text.substr(b + 14, e - b - 14);
  out->serial.clear();
  if (const TiXmlElement* body = root->FirstChildElement("MESSAGE_BODY")) {
    if (const TiXmlElement* sn = body->FirstChildElement("IPC_SERIALNUMBER")) {
      if (const char* s = sn->Attribute("SerialNumber")) out->serial = s;
    }
  }
  return true;
}

DiscoveryAction HandleDiscovery(Device& dev, const DiscoveryRequest& req, uint64_t now_ms, std::string* reply) {
  if (req.code == 1) {
    std::string body = dev.DiscoveryBody(now_ms);
    *reply = BuildDiscoveryMessage(3, &body);
    return DiscoveryAction::kReply;
  }
  if (req.serial != dev.serial()) return DiscoveryAction::kNone;
  switch (req.code) {
    case 2:
      dev.ApplyNetworkXml(req.body);
      return DiscoveryAction::kNone;
    case 5:
      dev.RestoreDefaults();
      return DiscoveryAction::kNone;
    case 7:
      return DiscoveryAction::kReboot;
    default:
      return DiscoveryAction::kNone;
  }
}

}  // namespace devsim
