/*
 * Reads the picture size and frame rate from H.264 and H.265 sequence parameter sets. Each parser
 * checks the NAL type, strips the emulation bytes and walks the fields strictly in order: many
 * have variable length, so one field missed or read twice shifts everything behind it. Reads are
 * not checked one by one; BitReader remembers a failure, and Checked turns it into nullopt once
 * the size is known. Timing lies behind the size, so damage there costs only the rate, which stays
 * 0.
 */
#include "rtspclient/h26x_sps.h"

#include <algorithm>
#include <vector>

namespace rtsp {
namespace {

// Exp-Golomb reader over an RBSP; reading past the end sets failed().
class BitReader {
 public:
  explicit BitReader(std::vector<uint8_t> rbsp) : data_(std::move(rbsp)) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  // Past the end it returns 0 without moving, and the failure is never cleared. Loops whose length
  // comes from the stream can therefore stop on failed().
  uint32_t Bit() {
    if (pos_ >= data_.size() * 8) {
      failed_ = true;
      return 0;
    }
    uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // Ending exactly at the last bit is no failure; the next read is.
  void Skip(size_t n) {
    pos_ += n;
    if (pos_ > data_.size() * 8) failed_ = true;
  }
  // Counts the zeros before the first 1, then reads as many bits: 00101 has two zeros, so it is 3
  // + 1 = 4. More than 31 zeros fail, which keeps the shift within 32 bits. If the end comes
  // within the last bits the value is not 0, so callers must look at failed().
  uint32_t Ue() {
    int zeros = 0;
    while (!failed_ && Bit() == 0) {
      if (++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    if (failed_) return 0;
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
  int32_t Se() {
    uint32_t v = Ue();
    return (v & 1) ? static_cast<int32_t>((v + 1) / 2) : -static_cast<int32_t>(v / 2);
  }
  bool failed() const { return failed_; }
  void Fail() { failed_ = true; }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Drops emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> ToRbsp(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    // The count restarts after a dropped byte, so 00 00 03 00 00 03 01 loses both 03 bytes and
    // becomes 00 00 00 00 01.
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    out.push_back(p[i]);
  }
  return out;
}

// The list is not kept, but its values must be followed: once next becomes 0, the remaining
// entries take no bits. A first delta of -8 gives (8 - 8 + 256) % 256 = 0 and ends the reading
// there.
void SkipScalingList(BitReader& br, int count) {
  int last = 8, next = 8;
  for (int j = 0; j < count && !br.failed(); ++j) {
    if (next != 0) {
      const int32_t delta = br.Se();
      if (delta < -128 || delta > 127) {  // outside the syntax's range: a damaged set
        br.Fail();
        return;
      }
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

std::optional<SpsInfo> Checked(const BitReader& br, int w, int h) {
  if (br.failed() || w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
  return SpsInfo{w, h, 0};
}

// Frames per second from VUI timing (time_scale ticks per second, ticks of
// num_units_in_tick; H.264 counts fields, hence its divisor 2); 0 when out of range.
int RateFromTiming(uint32_t units_in_tick, uint32_t time_scale, int divisor) {
  if (units_in_tick == 0 || time_scale == 0) return 0;
  // 60000 ticks per second with 1001 units and divisor 2 give 29.97, stored as 30. The product is
  // formed in double because it could exceed 32 bits.
  double fps = static_cast<double>(time_scale) / (static_cast<double>(units_in_tick) * divisor);
  return fps >= 1 && fps <= 240 ? static_cast<int>(fps + 0.5) : 0;
}

// The VUI fields both codecs share up to the chroma location.
void SkipVuiStart(BitReader& br) {
  // The ratio code is read only when its flag is set, and only code 255 is followed by explicit
  // width and height of 16 bits each.
  if (br.Bit() && br.Bits(8) == 255) br.Skip(32);  // aspect ratio, extended SAR
  if (br.Bit()) br.Bit();                           // overscan
  if (br.Bit()) {                                   // video signal type
    br.Skip(4);
    if (br.Bit()) br.Skip(24);
  }
  if (br.Bit()) {  // chroma location
    br.Ue();
    br.Ue();
  }
}

// timing_info_present_flag, num_units_in_tick, time_scale.
int ReadTiming(BitReader& br, int divisor) {
  if (!br.Bit()) return 0;
  // The two declarators are evaluated left to right, so units is read first; as arguments of one
  // call the order would not be fixed.
  uint32_t units = br.Bits(32), scale = br.Bits(32);
  return br.failed() ? 0 : RateFromTiming(units, scale, divisor);
}

void SkipH265ScalingListData(BitReader& br) {
  for (int size_id = 0; size_id < 4 && !br.failed(); ++size_id) {
    // The largest size has lists for matrix 0 and 3 only, hence the step of 3.
    for (int matrix = 0; matrix < 6; matrix += size_id == 3 ? 3 : 1) {
      if (!br.Bit()) {
        br.Ue();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      // 16 coefficients for size 0 and 64 for the others: 1 << 8 is already cut to 64 at size 2.
      // Sizes above 1 carry an extra DC value first.
      int coefs = std::min(64, 1 << (4 + (size_id << 1)));
      if (size_id > 1) br.Se();
      for (int i = 0; i < coefs && !br.failed(); ++i) br.Se();
    }
  }
}

// st_ref_pic_set of an SPS; delta_pocs holds NumDeltaPocs of the sets before.
bool SkipH265ShortTermRefSet(BitReader& br, size_t index, std::vector<uint32_t>& delta_pocs) {
  // The first set has no prediction flag. For later ones delta_pocs[index - 1] exists because the
  // caller goes through the sets in order and each success adds one entry.
  if (index != 0 && br.Bit()) {  // predicted from the set before
    br.Bit();
    br.Ue();
    uint32_t count = 0;
    // Runs once more than the earlier set has entries: a count of 2 means 3 rounds. The second
    // flag is present only when the first is 0, and an entry counts when either is set.
    for (uint32_t j = 0; j <= delta_pocs[index - 1] && !br.failed(); ++j) {
      bool used = br.Bit();
      if (used || br.Bit()) ++count;
    }
    delta_pocs.push_back(count);
  } else {
    uint32_t negative = br.Ue(), positive = br.Ue();
    // Bounds the loop below and the count that a later predicted set will loop over.
    if (negative > 16 || positive > 16) return false;
    for (uint32_t i = 0; i < negative + positive && !br.failed(); ++i) {
      br.Ue();
      br.Bit();
    }
    delta_pocs.push_back(negative + positive);
  }
  return !br.failed();
}

// The rest of an H.265 SPS behind the conformance window, up to the VUI timing.
int H265SpsRate(BitReader& br, uint32_t max_sub_layers_minus1) {
  br.Ue();  // bit_depth_luma_minus8
  br.Ue();  // bit_depth_chroma_minus8
  uint32_t poc_lsb_bits = br.Ue() + 4;
  if (poc_lsb_bits > 16) return 0;
  bool all_layers = br.Bit();
  // With the flag set there is one triple for each sub-layer, otherwise a single one for the
  // highest: for a maximum of 2, three triples or one.
  for (uint32_t i = all_layers ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; ++i) {
    br.Ue();
    br.Ue();
    br.Ue();
  }
  for (int i = 0; i < 6; ++i) br.Ue();  // coding block and transform sizes, hierarchy depths
  // The first flag enables scaling lists, the second says that they are present here; without the
  // second no list data follows.
  if (br.Bit() && br.Bit()) SkipH265ScalingListData(br);
  br.Bit();  // amp
  br.Bit();  // sample adaptive offset
  if (br.Bit()) {  // pcm
    br.Skip(8);
    br.Ue();
    br.Ue();
    br.Bit();
  }
  uint32_t sets = br.Ue();
  if (sets > 64) return 0;
  std::vector<uint32_t> delta_pocs;
  for (uint32_t i = 0; i < sets; ++i)
    if (!SkipH265ShortTermRefSet(br, i, delta_pocs)) return 0;
  if (br.Bit()) {  // long-term reference pictures
    uint32_t n = br.Ue();
    if (n > 32) return 0;
    // Each entry is a picture order count of poc_lsb_bits bits and one flag, which is why that
    // width was kept.
    for (uint32_t i = 0; i < n; ++i) br.Skip(poc_lsb_bits + 1);
  }
  br.Bit();  // temporal mvp
  br.Bit();  // strong intra smoothing
  if (!br.Bit() || br.failed()) return 0;  // no VUI
  SkipVuiStart(br);
  br.Skip(3);      // neutral chroma, field sequence, frame-field info
  if (br.Bit()) {  // default display window
    // The window is only skipped; it does not change the reported size.
    for (int i = 0; i < 4; ++i) br.Ue();
  }
  return ReadTiming(br, 1);
}

}  // namespace

std::optional<SpsInfo> ParseH264Sps(const uint8_t* nal, size_t size) {
  if (size < 4 || (nal[0] & 0x1F) != 7) return std::nullopt;
  BitReader br(ToRbsp(nal + 1, size - 1));
  uint32_t profile = br.Bits(8);
  br.Skip(16);  // constraint flags, level
  br.Ue();      // seq_parameter_set_id
  uint32_t chroma = 1;
  bool separate_planes = false;
  // Only these profiles carry the chroma and bit depth fields. For the others nothing is read and
  // chroma stays 1, which is 4:2:0.
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      chroma = br.Ue();
      if (chroma > 3) return std::nullopt;
      if (chroma == 3) separate_planes = br.Bit();
      br.Ue();  // bit_depth_luma_minus8
      br.Ue();  // bit_depth_chroma_minus8
      br.Bit();
      if (br.Bit()) {
        // 4:4:4 has four more 8x8 lists. The first six are 4x4 with 16 entries, and each is
        // present only when its own flag is set.
        for (int i = 0; i < (chroma != 3 ? 8 : 12) && !br.failed(); ++i)
          if (br.Bit()) SkipScalingList(br, i < 6 ? 16 : 64);
      }
      break;
    default:
      break;
  }
  br.Ue();  // log2_max_frame_num_minus4
  uint32_t poc_type = br.Ue();
  if (poc_type == 0) {
    br.Ue();
  } else if (poc_type == 1) {
    br.Bit();
    br.Se();
    br.Se();
    uint32_t cycle = br.Ue();
    if (cycle > 255) return std::nullopt;
    for (uint32_t i = 0; i < cycle && !br.failed(); ++i) br.Se();
  }
  br.Ue();   // max_num_ref_frames
  br.Bit();  // gaps_in_frame_num_allowed
  uint32_t w_mbs = br.Ue() + 1, h_units = br.Ue() + 1;
  uint32_t frame_mbs_only = br.Bit();
  if (!frame_mbs_only) br.Bit();
  br.Bit();  // direct_8x8_inference
  uint32_t crop_l = 0, crop_r = 0, crop_t = 0, crop_b = 0;
  if (br.Bit()) {
    crop_l = br.Ue();
    crop_r = br.Ue();
    crop_t = br.Ue();
    crop_b = br.Ue();
  }
  // 1024 macroblocks are 16384 pixels, the limit that Checked applies after cropping.
  if (w_mbs > 1024 || h_units > 1024) return std::nullopt;
  uint32_t array_type = separate_planes ? 0 : chroma;
  uint32_t unit_x = array_type == 0 ? 1 : (chroma == 3 ? 1 : 2);
  // Cropping counts in chroma rows, doubled when the height is coded in fields. 68 units with
  // frame_mbs_only give 1088 rows; a bottom crop of 4 times 2 leaves 1080. As fields, 34 units
  // also give 1088, and a crop of 2 times 4 leaves 1080.
  uint32_t unit_y = (array_type == 0 ? 1 : (chroma == 1 ? 2 : 1)) * (2 - frame_mbs_only);
  int64_t w = static_cast<int64_t>(w_mbs) * 16 - static_cast<int64_t>(unit_x) * (crop_l + crop_r);
  int64_t h =
      static_cast<int64_t>(h_units) * 16 * (2 - frame_mbs_only) - static_cast<int64_t>(unit_y) * (crop_t + crop_b);
  auto info = Checked(br, static_cast<int>(w), static_cast<int>(h));
  // The flag directly follows the crop fields, so nothing may be read in between. A failure from
  // here on leaves the size valid.
  if (info && br.Bit()) {  // vui_parameters_present_flag
    SkipVuiStart(br);
    info->frame_rate = ReadTiming(br, 2);
  }
  return info;
}

std::optional<SpsInfo> ParseH265Sps(const uint8_t* nal, size_t size) {
  if (size < 6 || ((nal[0] >> 1) & 0x3F) != 33) return std::nullopt;
  BitReader br(ToRbsp(nal + 2, size - 2));
  br.Bits(4);  // sps_video_parameter_set_id
  uint32_t max_sub_layers_minus1 = br.Bits(3);
  br.Bit();
  br.Skip(96);  // general profile, tier and level
  // The flags of all sub-layers come before any of their data, so they are collected first and
  // used in the second loop.
  std::vector<std::pair<bool, bool>> present(max_sub_layers_minus1);
  for (auto& p : present) {
    p.first = br.Bit();
    p.second = br.Bit();
  }
  // The flag area is filled up to eight pairs, but only when there are sub-layers: a maximum of 2
  // skips 12 bits.
  if (max_sub_layers_minus1 > 0) br.Skip(2 * (8 - max_sub_layers_minus1));
  for (auto& p : present) {
    if (p.first) br.Skip(88);
    if (p.second) br.Skip(8);
  }
  br.Ue();  // sps_seq_parameter_set_id
  uint32_t chroma = br.Ue();
  if (chroma > 3) return std::nullopt;
  if (chroma == 3) br.Bit();
  uint32_t w = br.Ue(), h = br.Ue();
  // Window offsets count chroma samples: 4:2:0 halves both directions, 4:2:2 only the width. A
  // coded height of 1088 with a bottom offset of 4 gives 1080.
  uint32_t sub_w = (chroma == 1 || chroma == 2) ? 2 : 1, sub_h = chroma == 1 ? 2 : 1;
  int64_t width = w, height = h;
  if (br.Bit()) {
    uint32_t l = br.Ue(), r = br.Ue(), t = br.Ue(), b = br.Ue();
    width -= static_cast<int64_t>(sub_w) * (l + r);
    height -= static_cast<int64_t>(sub_h) * (t + b);
  }
  // Tests the coded size, since Checked sees only what the window leaves.
  if (w > 16384 || h > 16384) return std::nullopt;
  auto info = Checked(br, static_cast<int>(width), static_cast<int>(height));
  // The reader stands right behind the window here, where H265SpsRate must begin. Its result 0
  // means an unknown rate and does not reject the set.
  if (info) info->frame_rate = H265SpsRate(br, max_sub_layers_minus1);
  return info;
}

}  // namespace rtsp
