// The fixed texts of the main window's fixed-body batch commands. Pure; any thread.
#pragma once
#include <string>

namespace tollan {

// Menu commands of the video coding type: "H264" (32907), "H265+" (32909); "" for others.
std::string VideoTypeOfCommand(int command_id);
// Both streams' EncodeConfig with the coding type (command 523).
std::string BuildEncodeTypeBody(const std::string& format);
// Alarm output (command 1042 of SystemControl), exactly as devices read it.
std::string BuildIoOutputBody(int output);
// P2P on or off (command 335).
std::string BuildP2PConfigBody(bool enable);
// The customer device-type file's text: "SET_OEM_DEVTYPE_FLAG=<type>", or the clearing text.
std::string OemTypeSetText(const std::string& type);
std::string OemTypeClearText();

}  // namespace tollan
