/*
 * Builds the request texts of the batch commands. The encode and P2P bodies are TinyXML trees,
 * printed by PrintSettingXml and turned into ANSI bytes; the others are joined as plain strings.
 * No function keeps state.
 */
#include "tollan/device_work/fixed_bodies.h"

#include <tinyxml.h>

#include "platform/codepage.h"
#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

std::string VideoTypeOfCommand(int command_id) {
  switch (command_id) {
    case 32907:
      return "H264";
    case 32909:
      return "H265+";
    default:
      return "";  // 32908 ("H265") sends nothing
  }
}

std::string BuildEncodeTypeBody(const std::string& format) {
  auto* root = new TiXmlElement("Encode");
  // The two elements differ only in their Stream number, and only the coding format comes from the
  // caller.
  for (int stream : {1, 2}) {
    auto* e = new TiXmlElement("EncodeConfig");
    e->SetAttribute("Stream", stream);
    e->SetAttribute("Resolution", "INVALID");
    e->SetAttribute("EncodeFormat", format.c_str());
    e->SetAttribute("BitRateControl", "VBR");
    e->SetAttribute("Initquant", 100);
    e->SetAttribute("BitRate", 200000);
    e->SetAttribute("FrameRate", 25);
    // The root owns the element from here on, so it must not be deleted separately.
    root->LinkEndChild(e);
  }
  return zq::WideToAnsi(PrintSettingXml(root));
}

std::string BuildIoOutputBody(int output) {
  // No blank stands before Output; TinyXML would print one there, so this body cannot be built
  // like the others.
  return "<REQUEST_PARAM ChannelNo=\"0\"Output=\"" + std::to_string(output) + "\"/>\n";
}

std::string BuildP2PConfigBody(bool enable) {
  auto* root = new TiXmlElement("P2PConfig");
  root->SetAttribute("Enable", enable ? 1 : 0);
  root->SetAttribute("Type", 0);
  return zq::WideToAnsi(PrintSettingXml(root));
}

std::string OemTypeSetText(const std::string& type) { return "SET_OEM_DEVTYPE_FLAG=" + type; }
std::string OemTypeClearText() { return "DEL_OEM_DEVTYPE_FLAG="; }

}  // namespace tollan
