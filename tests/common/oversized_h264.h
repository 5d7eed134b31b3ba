// An H.264 picture whose SPS declares 16000 x 16000 (a few kilobytes of
// stream that would ask a decoder for hundreds of MB per picture): its SPS,
// PPS and IDR slice as NAL units without start codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq_test {

using Bytes = std::vector<uint8_t>;

// An H.264 RBSP written bit by bit, with exp-Golomb codes.
class BitWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1);
  }
  void Ue(uint32_t v) {
    const uint32_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    Bits(x, len + 1);
  }
  // The NAL unit: header byte, RBSP with its stop bit, emulation prevention.
  Bytes Nal(uint8_t header) {
    Bit(1);
    while (bits_ % 8) Bit(0);
    Bytes out = {header};
    int zeros = 0;
    for (uint8_t b : rbsp_) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void Bit(uint32_t b) {
    if (bits_ % 8 == 0) rbsp_.push_back(0);
    rbsp_.back() |= static_cast<uint8_t>(b << (7 - bits_ % 8));
    ++bits_;
  }
  Bytes rbsp_;
  size_t bits_ = 0;
};

// Baseline SPS of 1000 x 1000 macroblocks (16000 x 16000), its PPS and an IDR slice.
inline std::vector<Bytes> OversizedH264Picture() {
  BitWriter sps;
  sps.Bits(66, 8);  // baseline
  sps.Bits(0, 8);
  sps.Bits(62, 8);  // level 6.2
  sps.Ue(0);        // seq_parameter_set_id
  sps.Ue(0);        // log2_max_frame_num_minus4
  sps.Ue(2);        // pic_order_cnt_type
  sps.Ue(1);        // max_num_ref_frames
  sps.Bits(0, 1);
  sps.Ue(999);     // pic_width_in_mbs_minus1
  sps.Ue(999);     // pic_height_in_map_units_minus1
  sps.Bits(1, 1);  // frame_mbs_only
  sps.Bits(1, 1);  // direct_8x8_inference
  sps.Bits(0, 2);  // no cropping, no VUI
  BitWriter pps;
  pps.Ue(0);
  pps.Ue(0);
  pps.Bits(0, 2);
  pps.Ue(0);
  pps.Ue(0);
  pps.Ue(0);
  pps.Bits(0, 3);
  pps.Ue(0);  // pic_init_qp_minus26, pic_init_qs_minus26, chroma_qp_index_offset: se(0)
  pps.Ue(0);
  pps.Ue(0);
  pps.Bits(4, 3);  // deblocking filter control present
  BitWriter idr;
  idr.Ue(0);                                         // first_mb_in_slice
  idr.Ue(7);                                         // I slice
  idr.Ue(0);                                         // pic_parameter_set_id
  idr.Bits(0, 4);                                    // frame_num
  idr.Ue(0);                                         // idr_pic_id
  idr.Bits(0, 2);                                    // dec_ref_pic_marking
  idr.Ue(0);                                         // slice_qp_delta
  idr.Ue(1);                                         // deblocking off
  for (int i = 0; i < 2000; ++i) idr.Bits(0x9A, 8);  // macroblocks of no meaning
  return {sps.Nal(0x67), pps.Nal(0x68), idr.Nal(0x65)};
}

// The same picture as one Annex-B access unit (four-byte start codes).
inline Bytes OversizedH264AccessUnit() {
  Bytes unit;
  for (const Bytes& nal : OversizedH264Picture()) {
    unit.insert(unit.end(), {0, 0, 0, 1});
    unit.insert(unit.end(), nal.begin(), nal.end());
  }
  return unit;
}

}  // namespace zq_test
