// The XML bodies that the main window builds from setting-dialog values for each
// device. Bodies are ANSI bytes, ready for the SDK; every value that comes from
// the user or the device is escaped for XML (a quote or "<" in a title or a
// password would otherwise end the value and write attributes of its own).
// Pure functions, any thread.
#pragma once
#include <string>

#include "tollan/discovery/device_records.h"

namespace tollan {

// The on-screen overlay (command 525).
struct OverlaySettings {
  int enable = 1;
  int position = 0;  // time X, time Y, title X, title Y: one nibble each, high to low
  int transparency = 0;
  int style = 0;
  int week = 1;
  int font_size = 0;
};
// The title of one device: title, then "[model]" (device type without
// "REZ-IRARU-"), the IP address text and "[serial]" as asked.
std::wstring DeviceTitle(const std::wstring& title, bool add_model, bool add_ip, bool add_serial,
                         const IpcSearchStruct& entry);
// Title: the ANSI bytes in hex; TitleUtf8: the UTF-8 bytes of the same text in
// hex, taken from the wide title itself: a detour through a Chinese code page
// would lose every character that page does not hold.
std::string BuildOverlayBody(const OverlaySettings& settings, const std::wstring& device_title);

// The "admin" account's new password (command 223).
std::string BuildUserConfigBody(const std::wstring& password);

// The device language (command 227): "en_us", "zh_cn" or "zh_tw" for menu
// commands 32794 to 32797; empty for another id.
std::string LanguageCodeOfCommand(int command_id);
std::string BuildMiscConfigBody(const std::string& language_code);

// Platform access (command 670).
struct PlatformSettings {
  int enable = 0;
  std::wstring server;
  int port = 0;
  std::wstring user;
  std::wstring password;
  int play_tone = 0;
  int inc_user = 0;
};
// The account of the ordinal-th checked device: unchanged, or numbered from the
// decimal value of the text (of its part before the first ",").
std::wstring PlatformUserName(const std::wstring& user, bool inc_user, int ordinal);
std::string BuildPlatformBody(const PlatformSettings& settings, int ordinal);

// Motion detection (command 822): the grid is cut to 22 columns by 18 rows.
std::string BuildMotionDetectBody(int enable, int columns, int rows, int sensitivity, int threshold);

}  // namespace tollan
