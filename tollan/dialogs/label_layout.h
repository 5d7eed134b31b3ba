// Where the lines, pictures and QR Code of a device label go. Pure geometry:
// the label window measures its font and draws what this plan says.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tollan {

struct DeviceRowStruct;

// The label's choices as the label window's controls hold them.
struct LabelChoices {
  bool show_model = false;
  std::wstring model;  // empty: the device's model
  bool show_serial = false;
  bool show_mac = false;
  bool show_ip = false;
  std::wstring ip;  // empty: the device's address
  bool show_account = false;
  std::wstring user;
  std::wstring password;
  bool show_pictures = false;
  std::wstring picture1;
  std::wstring picture2;
};

struct LabelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const LabelRect&) const = default;
};

struct LabelLine {
  std::wstring text;
  LabelRect rect;
};

struct LabelPlan {
  std::vector<LabelLine> lines;
  int picture_left = 0;  // where the first picture goes
  int picture_top = 0;
  int gap = 0;          // between pictures
  int qr_top = 0;       // Q
  int right_limit = 0;  // R
  LabelRect qr;         // empty (right <= left) when no code fits
};

// The model shown for a device type: every "REZ-IRARU-" removed, then cut
// before the first "_" (a type without "_" stays whole).
std::wstring LabelModelText(const std::wstring& device_type);

// W x H label; step and line_height from the font (scale included), scale_y
// for the margins and the gap.
LabelPlan PlanLabel(const LabelChoices& choices, const DeviceRowStruct& device, int width, int height, int scale_y,
                    int step, int line_height);

// The longest prefix length of a text of `length` characters whose width,
// extent(n) for the first n characters, is at most `width`; 0 when none is.
// Widths grow with the prefix, so a search takes about log2(length) measures
// where dropping one character at a time took one per character cut.
size_t LongestFittingPrefix(size_t length, int width, const std::function<int(size_t)>& extent);

// A picture of pw x ph pixels stretched to the label's bottom from (left, top).
LabelRect PlacePicture(int left, int top, int label_height, int pw, int ph);

}  // namespace tollan
