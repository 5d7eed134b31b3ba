// RTP payload formats to units: one class per format. Each Push takes one RTP
// packet in sequence order (loss_before: packets are missing in front of it)
// and reports the units it completes. A unit that cannot be whole (a lost
// fragment, or larger than max_unit) is not passed on: OnUnitLost is called.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtspclient/rtp_packet.h"

namespace rtsp {

class UnitReceiver {
 public:
  virtual ~UnitReceiver() = default;
  // last: the unit ends the packet that carried the RTP marker bit.
  virtual void OnUnit(const uint8_t* data, size_t size, uint32_t rtp_timestamp, bool last) = 0;
  virtual void OnUnitLost() = 0;
};

class Depacketizer {
 public:
  virtual ~Depacketizer() = default;
  virtual void Push(const RtpPacket& packet, bool loss_before, UnitReceiver& out) = 0;
  // A larger limit once the picture size is known (video formats only).
  virtual void SetMaxUnit(size_t /*max_unit*/) {}
};

// Fragment gathering shared by the FU formats: bounded by max_unit.
class FragmentBuffer {
 public:
  explicit FragmentBuffer(size_t max_unit) : max_(max_unit) {}
  void Start(const uint8_t* header, size_t header_size);
  // False when the unit would grow beyond max_unit (it is then discarded).
  bool Append(const uint8_t* data, size_t size);
  bool active() const { return active_; }
  void Reset() { active_ = false; }
  void set_max(size_t max_unit) { max_ = max_unit; }
  const std::vector<uint8_t>& data() const { return buf_; }

 private:
  size_t max_;
  bool active_ = false;
  std::vector<uint8_t> buf_;
};

// The NAL-unit formats: fragments gathered up to max_unit.
class NalDepacketizer : public Depacketizer {
 public:
  explicit NalDepacketizer(size_t max_unit) : frag_(max_unit), max_(max_unit) {}
  void SetMaxUnit(size_t max_unit) override {
    frag_.set_max(max_unit);
    max_ = max_unit;
  }

 protected:
  FragmentBuffer frag_;
  size_t max_;
};

// RFC 6184: single NAL unit, STAP-A, FU-A.
class H264Depacketizer : public NalDepacketizer {
 public:
  using NalDepacketizer::NalDepacketizer;
  void Push(const RtpPacket& packet, bool loss_before, UnitReceiver& out) override;
};

// RFC 7798: single NAL unit, aggregation packet, fragmentation unit (no DONL).
class H265Depacketizer : public NalDepacketizer {
 public:
  using NalDepacketizer::NalDepacketizer;
  void Push(const RtpPacket& packet, bool loss_before, UnitReceiver& out) override;
};

// RFC 3640 (mpeg4-generic): AU headers, one unit per access unit; an access
// unit spread over several packets is gathered.
class AacDepacketizer : public Depacketizer {
 public:
  AacDepacketizer(int size_length, int index_length, int index_delta_length, size_t max_unit)
      : size_length_(size_length),
        index_length_(index_length),
        index_delta_length_(index_delta_length),
        frag_(max_unit) {}
  void Push(const RtpPacket& packet, bool loss_before, UnitReceiver& out) override;

 private:
  int size_length_, index_length_, index_delta_length_;
  FragmentBuffer frag_;
  size_t frag_expected_ = 0;
};

// Formats whose payload is the frame (G.711 and any codec without its own rules).
class PassThroughDepacketizer : public Depacketizer {
 public:
  explicit PassThroughDepacketizer(size_t max_unit) : max_(max_unit) {}
  void Push(const RtpPacket& packet, bool loss_before, UnitReceiver& out) override;

 private:
  size_t max_;
};

struct SdpMedia;
// The depacketizer for a media description.
std::unique_ptr<Depacketizer> CreateDepacketizer(const SdpMedia& media, size_t max_unit);

}  // namespace rtsp
