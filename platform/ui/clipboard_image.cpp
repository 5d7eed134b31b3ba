/*
 * Converts between a packed bitmap in memory and the clipboard's BMP file form. Setting builds the
 * 14-byte file header, then offers the file bytes and, if wx can decode them, a bitmap as well, in
 * one composite object. Getting reads back the file form alone and strips the header, so a
 * clipboard holding just another image format yields an empty result.
 */
#include "platform/ui/clipboard_image.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "platform/ui/common_dialogs.h"

namespace zq::ui {
namespace {

constexpr size_t kFileHeader = 14;
const char* const kBmpMime = "image/bmp";

// A DIB with a BITMAPFILEHEADER in front: "BM", file size, pixel offset.
std::vector<uint8_t> ToBmpFile(const std::vector<uint8_t>& dib) {
  // 40 bytes is the size of a BITMAPINFOHEADER; the fixed offsets read below, up to byte 35, rely
  // on it.
  if (dib.size() < 40) return {};
  uint32_t header = dib[0] | dib[1] << 8 | dib[2] << 16 | static_cast<uint32_t>(dib[3]) << 24;
  uint16_t bits = static_cast<uint16_t>(dib[14] | dib[15] << 8);
  uint32_t colours = dib[32] | dib[33] << 8 | dib[34] << 16 | static_cast<uint32_t>(dib[35]) << 24;
  // A colour count of zero means the full table for the depth: at 8 bits, 256 entries, so with a
  // 40-byte header the pixels start at 14 + 40 + 1024 = 1078.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  uint64_t offset = kFileHeader + header + 4ull * colours;
  uint64_t size = kFileHeader + dib.size();
  if (offset > size) return {};
  std::vector<uint8_t> file(kFileHeader, 0);
  file[0] = 'B';
  file[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    file[2 + i] = static_cast<uint8_t>(size >> (8 * i));
    file[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

class BmpDataObject : public wxCustomDataObject {
 public:
  BmpDataObject() : wxCustomDataObject(wxDataFormat(kBmpMime)) {}
};

}  // namespace

bool SetClipboardDib(const std::vector<uint8_t>& dib) {
  std::vector<uint8_t> file = ToBmpFile(dib);
  if (file.empty()) return false;
  auto* all = new wxDataObjectComposite;
  auto* bmp = new BmpDataObject;
  bmp->SetData(file.size(), file.data());
  all->Add(bmp, true);
  wxMemoryInputStream stream(file.data(), file.size());
  wxImage image;
  if (image.LoadFile(stream, wxBITMAP_TYPE_BMP)) {
    // wxGTK hands a bitmap to the clipboard as PNG, which needs this handler registered.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    all->Add(new wxBitmapDataObject(wxBitmap(image)));
  }
  // Ownership of the composite, and of the objects added to it, passes on here, also when the call
  // fails.
  return SetClipboardData(all);
}

std::vector<uint8_t> GetClipboardDib() {
  wxClipboardLocker locker;
  BmpDataObject bmp;
  if (!locker || !wxTheClipboard->IsSupported(bmp.GetFormat()) || !wxTheClipboard->GetData(bmp)) return {};
  const auto* bytes = static_cast<const uint8_t*>(bmp.GetData());
  if (bmp.GetSize() <= kFileHeader || bytes[0] != 'B' || bytes[1] != 'M') return {};
  return std::vector<uint8_t>(bytes + kFileHeader, bytes + bmp.GetSize());
}

}  // namespace zq::ui
