/*
 * Stacks the chosen label contents as text lines downwards from one top left margin, then works
 * out what room is left for the pictures and the QR Code. PlanLabel does the stacking and prefers
 * typed texts to the device's own; PlacePicture and LongestFittingPrefix are separate calculations
 * that share no state with it. Line widths in the plan are estimates, one fixed step per
 * character.
 */
#include "tollan/dialogs/label_layout.h"

#include "platform/codepage.h"
#include "tollan/discovery/device_records.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {

std::wstring LabelModelText(const std::wstring& device_type) {
  static const std::wstring kPrefix = L"REZ-IRARU-";
  std::wstring model = device_type;
  // The search restarts at the beginning after each removal, so a prefix formed by the pieces
  // around a removed one goes too.
  for (size_t at; (at = model.find(kPrefix)) != std::wstring::npos;) model.erase(at, kPrefix.size());
  size_t cut = model.find(L'_');
  return cut == std::wstring::npos ? model : model.substr(0, cut);
}

LabelPlan PlanLabel(const LabelChoices& choices, const DeviceRowStruct& device, int width, int height, int scale_y,
                    int step, int line_height) {
  const IpcSearchStruct& entry = device.Entry;
  LabelPlan plan;
  plan.gap = 2 * scale_y;
  LabelRect line{12 * scale_y, 12 * scale_y, 0, 12 * scale_y + line_height};
  auto add = [&](const std::wstring& text) {
    line.right = line.left + step * static_cast<int>(text.size());
    plan.lines.push_back({text, line});
    line.top = line.bottom + plan.gap;
    line.bottom = line.top + line_height;
    return plan.lines.back().rect.right;
  };

  if (choices.show_model) {
    add(L"MODEL:" + (choices.model.empty() ? LabelModelText(zq::AnsiToWide(entry.DeviceType)) : choices.model));
  }
  if (choices.show_mac) add(L"MAC: " + zq::AnsiToWide(entry.LANConfig.MacAddress));
  if (choices.show_serial) add(L"SN: " + zq::AnsiToWide(entry.SerialNumber));
  plan.qr_top = line.top;
  // The code's top was taken just before these two lines, so they are the ones standing beside it
  // and the ones that set the right limit.
  if (choices.show_ip) {
    plan.right_limit = add(choices.ip.empty() ? zq::AnsiToWide(entry.LANConfig.IPAddress) : choices.ip);
  }
  // Nothing typed: the device's own account, which the label is stuck on the device to tell its owner.
  if (choices.show_account) {
    const UserAccountStruct& own = entry.UserConfig.Account[0];
    const std::wstring text =
        choices.user.empty() ? zq::AnsiToWide(FieldText(own.Username)) + L"  " + zq::AnsiToWide(FieldText(own.Password))
                             : choices.user + L"  " + (choices.password.empty() ? L"NULL" : choices.password);
    int right = add(text);
    if (right > plan.right_limit) plan.right_limit = right;
  }
  plan.picture_left = line.left;
  plan.picture_top = line.top;

  // The code is the largest square that fits against the right edge below qr_top: width 400, limit
  // 250, height 200 and top 60 leave 150 across and 140 down, which gives {260, 60, 400, 200}.
  int side = width - plan.right_limit;
  if (height - plan.qr_top < side) side = height - plan.qr_top;
  if (side > 0) plan.qr = {width - side, plan.qr_top, width, plan.qr_top + side};
  return plan;
}

LabelRect PlacePicture(int left, int top, int label_height, int pw, int ph) {
  int h = label_height - top;
  if (pw <= 0 || ph <= 0 || h <= 0) return {left, top, left, top};
  int w = static_cast<int>(static_cast<double>(pw) / ph * h);
  return {left, top, left + w, top + h};
}

size_t LongestFittingPrefix(size_t length, int width, const std::function<int(size_t)>& extent) {
  if (length == 0 || extent(length) <= width) return length;
  size_t fits = 0, too_wide = length;  // the empty prefix always fits
  // Throughout the search a prefix of fits characters fits and one of too_wide does not, so the
  // answer is found when they are one apart.
  while (too_wide - fits > 1) {
    const size_t mid = fits + (too_wide - fits) / 2;
    if (extent(mid) <= width) {
      fits = mid;
    } else {
      too_wide = mid;
    }
  }
  return fits;
}

}  // namespace tollan
