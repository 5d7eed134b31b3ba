/*
 * Fills fixed XML templates with dialog values and fields of a search record. Wide text becomes
 * ANSI before it enters a body and is then escaped, while the overlay title is written as hex. The
 * numbering of account names works on strings of digits: one helper reads the leading number,
 * others compare, add and subtract, and the result is joined to the rest of the name. The
 * functions keep no state between calls, so bodies can be built in any order.
 */
#include "tollan/device_work/batch_bodies.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/codepage.h"
#include "tollan/base/utils.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {
namespace {

// "%02x" per byte.
std::string HexBytes(const std::string& bytes) { return zq::WideToAnsi(BytesToHex(bytes.c_str())); }

// A user's or device's text as it goes into an attribute: ANSI, escaped.
std::string AttrText(const std::wstring& text) { return EscapeXmlText(zq::WideToAnsi(text)); }

// strnlen stops at the array's size, so a field that fills its array without a terminating null is
// still read within bounds.
std::wstring WideField(const char* field, size_t size) { return zq::AnsiToWide(std::string(field, strnlen(field, size))); }

// A decimal number as sign and digits, the digits without leading zeros ("0" for zero).
struct Decimal {
  // Zero is held as non-negative, so it has one form only.
  bool negative = false;
  std::wstring digits = L"0";
};

// Read as wcstol reads: blanks, a sign, then the leading digits (none: 0), of any length.
Decimal ReadDecimal(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  Decimal d;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // Skipping zeros stops one short of the end, so "000" keeps its last "0". For " -007,x" the
  // blank and sign are passed, two zeros are dropped and "7" remains.
  size_t end = i;
  while (end < text.size() && text[end] >= L'0' && text[end] <= L'9') ++end;
  while (i + 1 < end && text[i] == L'0') ++i;
  // No digits and plain zero both return the default, which also drops the sign of "-0".
  if (i == end || (end - i == 1 && text[i] == L'0')) return d;
  d.negative = negative;
  d.digits = text.substr(i, end - i);
  return d;
}

// Needs digits without leading zeros: then the longer number is the larger, and at equal length
// the character order is the numeric order.
int CompareDigits(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::wstring AddDigits(const std::wstring& a, const std::wstring& b) {
  std::wstring sum;
  int carry = 0;
  // Works from the last digit and builds the sum backwards. A carry left after both numbers end
  // gets one more round: "95" + "7" pushes 2, 0, 1, which reverses to "102".
  for (size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
    int v = carry;
    if (i < a.size()) v += a[a.size() - 1 - i] - L'0';
    if (i < b.size()) v += b[b.size() - 1 - i] - L'0';
    sum.push_back(static_cast<wchar_t>(L'0' + v % 10));
    carry = v / 10;
  }
  std::reverse(sum.begin(), sum.end());
  return sum;
}

// a - b for a > b.
std::wstring SubtractDigits(const std::wstring& a, const std::wstring& b) {
  std::wstring difference;
  int borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // A negative column takes ten from the next one. "100" - "1" pushes 9, 9, 0; the trailing 0
    // would lead the result, so it is dropped before the reversal and "99" is left.
    int v = (a[a.size() - 1 - i] - L'0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - L'0' : 0);
    borrow = v < 0 ? 1 : 0;
    difference.push_back(static_cast<wchar_t>(L'0' + v + 10 * borrow));
  }
  while (difference.size() > 1 && difference.back() == L'0') difference.pop_back();
  std::reverse(difference.begin(), difference.end());
  return difference;
}

// The decimal value of text plus addend, exact for numbers of any length: an
// account number may be longer than any integer type holds.
std::wstring AddToDecimalText(const std::wstring& text, int addend) {
  const Decimal x = ReadDecimal(text);
  // Widened before the sign is turned, because negating the smallest int would overflow.
  const long long wide_addend = addend;
  const Decimal y{addend < 0, std::to_wstring(wide_addend < 0 ? -wide_addend : wide_addend)};
  Decimal sum;
  if (x.negative == y.negative) {
    sum = {x.negative, AddDigits(x.digits, y.digits)};
  } else if (int c = CompareDigits(x.digits, y.digits); c != 0) {
    // With unlike signs the smaller magnitude is taken from the larger, whose sign wins: "-3" plus
    // 5 gives "2". Equal magnitudes skip this branch and leave sum at "0".
    sum = c > 0 ? Decimal{x.negative, SubtractDigits(x.digits, y.digits)}
                : Decimal{y.negative, SubtractDigits(y.digits, x.digits)};
  }
  return (sum.negative && sum.digits != L"0" ? L"-" : L"") + sum.digits;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes, the first to measure and the second to write, so the result has no fixed
// length limit.
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A va_list is used up by vsnprintf, so the measuring pass gets its own copy.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminating null, which lands in the string's own terminator slot.
  // An empty result or a format error skips this and returns an empty string.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

// Starts inside the MotionDetectAlarm start tag that BuildMotionDetectBody leaves open, and closes
// both tag and element. Change the two pieces together.
constexpr char kMotionTail[] =
    "\t\t\tDayNightSwitch=\"0\" \t\t\tNightSensitivity=\"60\" \t\t\tNightAlarmThreshold=\"30\" \t\t\t"
    "NightStartTime=\" 0: 0: 0\" \t\t\tNightEndTime=\"24: 0: 0\" \t\t\t> \t\t\t<EnableTimeList> \t\t\t\t<Workday "
    "\t\t\t\t\tDay=\"7\" \t\t\t\t\t> \t\t\t\t\t<TimeSpan \t\t\t\t\t\tStartTime=\" 0: 0: 0\" \t\t\t\t\t\t"
    "EndTime=\"24: 0: 0\" \t\t\t\t\t/> \t\t\t\t</Workday> \t\t\t</EnableTimeList> \t\t\t<AlarmAction> \t\t\t\t"
    "<AlarmOutputAction \t\t\t\t\tEnable=\"1\" \t\t\t\t\tPortIndex=\"1\" \t\t\t\t\tChannelType=\"1\" \t\t\t\t\t"
    "TriggerType=\"HIGH\" \t\t\t\t\tDuration=\"10\" \t\t\t\t/> \t\t\t\t<PTZAction \t\t\t\t\tEnable=\"0\" "
    "\t\t\t\t\tActionType=\"PositionWalk\" \t\t\t\t\t> \t\t\t\t\t<PositionWalk \t\t\t\t\t\tInterval=\"2\" "
    "\t\t\t\t\t\tWalkCount=\"1\" \t\t\t\t\t\t> \t\t\t\t\t\t<PTZPosition \t\t\t\t\t\t\tPositionIndex=\"1\" "
    "\t\t\t\t\t\t/> \t\t\t\t\t\t<PTZPosition \t\t\t\t\t\t\tPositionIndex=\"2\" \t\t\t\t\t\t/> \t\t\t\t\t\t"
    "<PTZPosition \t\t\t\t\t\t\tPositionIndex=\"3\" \t\t\t\t\t\t/> \t\t\t\t\t</PositionWalk> \t\t\t\t"
    "</PTZAction> \t\t\t</AlarmAction> \t\t</MotionDetectAlarm> ";

}  // namespace

std::wstring DeviceTitle(const std::wstring& title, bool add_model, bool add_ip, bool add_serial,
                         const IpcSearchStruct& entry) {
  std::wstring text = title;
  if (add_model) {
    std::wstring model = WideField(entry.DeviceType, sizeof(entry.DeviceType));
    static const std::wstring kPrefix = L"REZ-IRARU-";
    // Searches again from the start after each removal, so no occurrence survives, not even one
    // formed by joining the remaining parts. "REZ-IRARU-X2" is shown as "[X2]".
    for (size_t at; (at = model.find(kPrefix)) != std::wstring::npos;) model.erase(at, kPrefix.size());
    text += L"[" + model + L"]";
  }
  if (add_ip) text += WideField(entry.LANConfig.IPAddress, sizeof(entry.LANConfig.IPAddress));
  if (add_serial) text += L"[" + WideField(entry.SerialNumber, sizeof(entry.SerialNumber)) + L"]";
  return text;
}

std::string BuildOverlayBody(const OverlaySettings& s, const std::wstring& device_title) {
  // Hex digits hold nothing special to XML, so the title needs no escaping.
  std::string title = HexBytes(zq::WideToAnsi(device_title));
  std::string utf8 = HexBytes(zq::WideToUtf8(device_title));
  // Each coordinate is one nibble, 0 to 15: position 0x12AB puts the time at 1, 2 and the title at
  // 10, 11.
  return Printf(
      "<Overlay\tEnable=\"%d\" Transparency=\"%d\" Style=\"%d\" Fontsize=\"%d\" Week=\"%d\" > \t\t\t\t\t\t\t "
      "<TimeOverlay PosX=\"%d\" PosY=\"%d\"\tFormat=\"yyyy-mm-dd hh:mm:ss\" /> \t\t\t\t\t\t\t <TitleOverlay "
      "PosX=\"%d\" PosY=\"%d\"\tTitle=\"%s\" TitleUtf8=\"%s\"/> </Overlay>",
      s.enable, s.transparency, s.style, s.font_size, s.week, (s.position >> 12) & 15, (s.position >> 8) & 15,
      (s.position >> 4) & 15, s.position & 15, title.c_str(), utf8.c_str());
}

std::string BuildUserConfigBody(const std::wstring& password) {
  return "<UserConfig><Account Username=\"admin\" Password=\"" + AttrText(password) +
         "\" Group=\"Administrator\" Status=\"Enable\" /></UserConfig>";
}

std::string LanguageCodeOfCommand(int command_id) {
  switch (command_id) {
    case 32794:
      return "en_us";
    case 32795:
      return "zh_cn";
    case 32796:
    case 32797:
      return "zh_tw";
    default:
      // Empty marks an unknown id. BuildMiscConfigBody does not reject it and would write an empty
      // Language value, so test for it first.
      return {};
  }
}

std::string BuildMiscConfigBody(const std::string& language_code) {
  return "<MiscConfig Language=\"" + EscapeXmlText(language_code) + "\" />";
}

std::wstring PlatformUserName(const std::wstring& user, bool inc_user, int ordinal) {
  if (!inc_user) return user;
  size_t comma = user.find(L',');
  // Without a comma the whole text is read. "0099,site" with ordinal 2 becomes "101,site": leading
  // zeros are lost, even for ordinal 0, and a part with no leading digits counts as 0.
  std::wstring name = AddToDecimalText(user.substr(0, comma), ordinal);
  if (comma != std::wstring::npos) name += user.substr(comma);
  return name;
}

std::string BuildPlatformBody(const PlatformSettings& s, int ordinal) {
  // The strings from AttrText live until this full expression ends, so their c_str pointers stay
  // valid during Printf.
  return Printf("<PlatformConfig>\t <MarvexConfig Enable=\"%d\" Server=\"%s\" Port=\"%d\" Username=\"%s\" "
                "Password=\"%s\" PlayTone=\"%d\"/> </PlatformConfig>\r\n",
                s.enable, AttrText(s.server).c_str(), s.port,
                AttrText(PlatformUserName(s.user, s.inc_user != 0, ordinal)).c_str(), AttrText(s.password).c_str(),
                s.play_tone);
}

std::string BuildMotionDetectBody(int enable, int columns, int rows, int sensitivity, int threshold) {
  // Cut before anything is derived, so BlockCount and BlockConfig describe the same grid.
  rows = std::min(rows, 18);
  columns = std::min(columns, 22);
  std::string blocks = rows > 0 && columns > 0 ? std::string(static_cast<size_t>(rows * columns), '1') : "";
  // BlockCount packs columns above the low 16 bits and rows into them: 22 by 18 gives 22 * 65536 +
  // 18 = 1441810, with 396 ones in BlockConfig.
  return Printf("<MotionDetectAlarm \t\t\tEnable=\"%d\" \t\t\tBlockCount=\"%d\" \t\t\tBlockConfig=\"%s\" \t\t\t"
                "Sensitivity=\"%d\" \t\t\tAlarmThreshold=\"%d\" ",
                enable, columns * 65536 + rows, blocks.c_str(), sensitivity, threshold) +
         kMotionTail;
}

}  // namespace tollan
