// Still pictures the page plays through PlayFile: JPEG or BMP, the type
// detected from the file's first bytes, loaded as B, G, R, 0 rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace silvang {

// True for a name whose last four characters match ".jpg" or ".bmp" place by place, case ignored.
bool IsStillPictureName(const std::string& name);
// Rows packed (width x 4 bytes), top row first; false when the file is neither or is damaged.
bool LoadStillImage(const std::string& path, std::vector<uint8_t>* bgra, int* width, int* height);
// Stretches a picture over a width x height frame (nearest pixel).
std::vector<uint8_t> StretchPicture(const std::vector<uint8_t>& bgra, int w, int h, int toW, int toH);

}  // namespace silvang
