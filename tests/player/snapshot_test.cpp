// Snapshot names and files: YUV size, byte-exact BMP, JPEG that decodes.
#include "player/render/snapshot.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/picture_files.h"
#include "tests/common/solid_picture.h"

namespace zqplayer {
namespace {

using namespace zqcommon;

std::vector<uint8_t> ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct TestPicture {
  int w, h;
  std::vector<uint8_t> y, u, v;
  TestPicture(int w_, int h_) : w(w_), h(h_), y(w_ * h_), u(w_ / 2 * (h_ / 2)), v(w_ / 2 * (h_ / 2)) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[r * w + c] = static_cast<uint8_t>(16 + (r + c) % 200);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(90 + i % 50);
      v[i] = static_cast<uint8_t>(160 - i % 40);
    }
  }
  YuvPicture View() const { return {y.data(), u.data(), v.data(), w, w / 2, w / 2, w, h}; }
};

TEST(SnapshotNames, ByKind) {
  const zq::LocalTime t{2026, 12, 13, 8, 5, 9, 0, 0};
  EXPECT_EQ(SnapshotFileName(1, "D:\\rec", 704, 576, t, 7340), "D:\\rec\\Pic_20261213080509_7340.jpg");
  EXPECT_EQ(SnapshotFileName(2, "D:\\rec", 704, 576, t, 7340), "D:\\rec\\Pic_20261213080509_7340.bmp");
  EXPECT_EQ(SnapshotFileName(0, "D:\\rec", 704, 576, t, 7340), "D:\\rec\\YUV_704x576_20261213080509.YUV");
  EXPECT_EQ(SnapshotFileName(3, "D:\\snaps\\a.png", 704, 576, t, 7340), "");
  EXPECT_EQ(SnapshotFileName(3, "D:\\snaps\\x.jpg.bak", 704, 576, t, 7340), "D:\\snaps\\x.jpg.bak");
  EXPECT_EQ(SnapshotFolder(3, "D:\\snaps\\x.jpg"), "D:\\snaps");
  EXPECT_EQ(SnapshotFolder(1, "D:\\rec"), "D:\\rec");
  EXPECT_EQ(SnapshotFileName(9, "D:\\rec", 704, 576, t, 7340), "");
  // No folder: no name (it would be at the root of the file system).
  for (int kind : {0, 1, 2}) EXPECT_EQ(SnapshotFileName(kind, "", 704, 576, t, 7340), "") << kind;
  // Longer than 255 characters: refused, never cut. Characters, not bytes:
  // a UTF-8 folder of 200 two-byte characters still fits.
  EXPECT_EQ(SnapshotFileName(1, std::string(400, 'a'), 704, 576, t, 1), "");
  EXPECT_EQ(SnapshotFileName(3, std::string(252, 'a') + ".jpg", 704, 576, t, 1), "");
  std::string wide_folder;
  for (int i = 0; i < 200; ++i) wide_folder += "\xc3\xa9";
  EXPECT_EQ(SnapshotFileName(1, wide_folder, 704, 576, t, 7340), wide_folder + "\\Pic_20261213080509_7340.jpg");
}

TEST(SnapshotFiles, YuvIsI420WithoutHeader) {
  TestPicture p(704, 576);
  const std::string file = ::testing::TempDir() + "/snap.yuv";
  ASSERT_TRUE(WriteYuvFile(file, p.View()));
  const std::vector<uint8_t> got = ReadAll(file);
  ASSERT_EQ(got.size(), 608256u);
  EXPECT_TRUE(std::equal(p.y.begin(), p.y.end(), got.begin()));
  EXPECT_TRUE(std::equal(p.u.begin(), p.u.end(), got.begin() + p.y.size()));
  EXPECT_TRUE(std::equal(p.v.begin(), p.v.end(), got.begin() + p.y.size() + p.u.size()));
}

TEST(SnapshotFiles, BitmapBytesExact) {
  // 3 x 2 pixels at 24 bits: rows of 9 bytes padded to 12, bottom row first.
  const uint8_t rgb[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // clang-format off
  const std::vector<uint8_t> want = {
      'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,           // file header
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,           // size, width, height, planes, bits
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,               // bottom row
      1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};                       // top row
  // clang-format on
  EXPECT_EQ(BuildBitmapFile(rgb, 3, 2, 24), want);
  const std::string file = ::testing::TempDir() + "/snap.bmp";
  ASSERT_EQ(SaveBitmapFile(file, rgb, 3, 2, 24), 0);
  EXPECT_EQ(ReadAll(file), want);
  EXPECT_EQ(SaveBitmapFile(::testing::TempDir() + "/no/such/dir/x.bmp", rgb, 3, 2, 24), -1);
  EXPECT_EQ(SaveBitmapFile("", rgb, 3, 2, 24), 0);
}

TEST(SnapshotFiles, Bitmap32OfAFullPicture) {
  TestPicture p(704, 576);
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ConvertToRgb(p.View(), 32, rgb));
  const std::vector<uint8_t> bmp = BuildBitmapFile(rgb.data(), 704, 576, 32);
  ASSERT_EQ(bmp.size(), 1622070u);
  // The first stored row is the picture's bottom row.
  EXPECT_TRUE(std::equal(rgb.end() - 704 * 4, rgb.end(), bmp.begin() + 54));
  EXPECT_FALSE(ConvertToRgb(p.View(), 8, rgb));
}

// Every pixel of a snapshot at every width and odd heights (whose last row
// has no chroma row of its own in the record), nothing past the picture.
TEST(SnapshotFiles, ConversionWritesEveryPixelAndNoMore) {
  using namespace zq_test;
  for (int depth : {32, 24, 16})
    for (int h : {1, 2, 3, 5, 36})
      for (int w : TargetWidths()) {
        const std::vector<uint8_t> rec = SolidRecord(w, h, kPictureColour, 3);
        DecodedPictureView view;
        ASSERT_TRUE(ParseDecodedPicture(rec.data(), static_cast<int64_t>(rec.size()), h, &view));
        const YuvPicture p{view.y, view.u, view.v, view.strideY, view.strideU, view.strideV, w, h};
        // A picture of one row has no chroma at all: it is shown without colour.
        const Bgr want = Bt601(h == 1 ? Yuv{kPictureColour.y, 128, 128} : kPictureColour);
        EXPECT_EQ(
            WrongConversion(depth, w, h, want, [&](std::vector<uint8_t>& out) { return ConvertToRgb(p, depth, out); }),
            "")
            << depth << " bits, " << w << "x" << h;
      }
}

TEST(SnapshotFiles, JpegDecodesToPictureSize) {
  TestPicture p(352, 288);
  for (int depth : {32, 24, 16}) {
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ConvertToRgb(p.View(), depth, rgb));
    const std::string file = ::testing::TempDir() + "/snap" + std::to_string(depth) + ".jpg";
    ASSERT_TRUE(WriteJpegFile(file, rgb.data(), 352, 288, depth, 85));
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    ASSERT_EQ(jpeg_read_header(&d, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(d.image_width, 352u);
    EXPECT_EQ(d.image_height, 288u);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
  }
}

// A picture libjpeg refuses (a side beyond the format's 65500) comes back as
// a failure through its error handler, where the default one ends the
// process; nothing is written. A name that is taken is kept when asked.
TEST(SnapshotFiles, FailuresReturnAndLeaveNothing) {
  const std::string dir = ::testing::TempDir() + "/snap_fail_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  const std::vector<uint8_t> row(65501 * 3, 128);
  std::vector<uint8_t> jpeg;
  EXPECT_FALSE(EncodeJpeg(row.data(), 65501, 1, 24, 85, &jpeg));
  EXPECT_FALSE(WriteJpegFile(dir + "/wide.jpg", row.data(), 65501, 1, 24, 85));
  EXPECT_TRUE(EncodeJpeg(row.data(), 65500, 1, 24, 85, &jpeg));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  const std::string kept = dir + "/kept.bmp";
  ASSERT_EQ(SaveBitmapFile(kept, row.data(), 2, 2, 24), 0);
  const auto size = std::filesystem::file_size(kept);
  errno = 0;
  EXPECT_EQ(SaveBitmapFile(kept, row.data(), 4, 4, 24, ExistingFile::kKeep), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(std::filesystem::file_size(kept), size);
  EXPECT_EQ(SaveBitmapFile(kept, row.data(), 4, 4, 24), 0);
  EXPECT_GT(std::filesystem::file_size(kept), size);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zqplayer
