// Pictures on the clipboard. A packed device-independent bitmap (header,
// colour table, pixels) is offered as "image/bmp" (with the 14-byte file
// header that readers of that type expect) and as an ordinary image.
#pragma once
#include <cstdint>
#include <vector>

namespace zq::ui {

bool SetClipboardDib(const std::vector<uint8_t>& dib);
// The packed bitmap on the clipboard (file header removed); empty when there is none.
std::vector<uint8_t> GetClipboardDib();

}  // namespace zq::ui
