/*
 * Turns RTP payloads into whole units for a UnitReceiver, with one Push per packet format. A
 * packet may hold one unit, several, or a piece of one; pieces collect in a FragmentBuffer that
 * lives across Push calls, so packets must arrive in order. Losses are settled first, before the
 * payload is looked at, so that a unit with a gap is dropped instead of joined. CreateDepacketizer
 * picks the format from the SDP description.
 */
#include "rtspclient/depacketizer.h"

#include <strings.h>

#include <cstdlib>

#include "rtspclient/media_records.h"
#include "rtspclient/sdp.h"

namespace rtsp {

void FragmentBuffer::Start(const uint8_t* header, size_t header_size) {
  buf_.assign(header, header + header_size);
  active_ = true;
}

// Also false when no unit was started. Overflow clears active_, so the later pieces of the same
// unit are refused too until the next Start.
bool FragmentBuffer::Append(const uint8_t* data, size_t size) {
  if (!active_) return false;
  if (buf_.size() + size > max_) {
    active_ = false;
    return false;
  }
  buf_.insert(buf_.end(), data, data + size);
  return true;
}

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// An empty unit is skipped without a loss report; one above max counts as lost.
void EmitWhole(const uint8_t* data, size_t size, size_t max, uint32_t ts, bool last, UnitReceiver& out) {
  if (size == 0) return;
  if (size > max)
    out.OnUnitLost();
  else
    out.OnUnit(data, size, ts, last);
}

// Aggregation packets: a run of (16-bit size, unit) from data.
void EmitAggregated(const uint8_t* p, size_t n, size_t max, const RtpPacket& pkt, UnitReceiver& out) {
  size_t pos = 0;
  while (pos + 2 <= n) {
    size_t len = Be16(p + pos);
    pos += 2;
    if (len == 0 || pos + len > n) {
      out.OnUnitLost();  // broken framing: the rest of the packet is not trusted
      return;
    }
    // The marker belongs to the packet, so only the unit that ends exactly at its end gets it:
    // with n = 9 and units of 3 and 2 bytes, the second ends at 9 and is the last.
    bool last = pos + len == n && pkt.marker;
    EmitWhole(p + pos, len, max, pkt.timestamp, last, out);
    pos += len;
  }
}

// The common FU logic; header is the rebuilt NAL header, start/end the FU flags.
void PushFragment(FragmentBuffer& frag, const uint8_t* header, size_t header_size, bool start, bool end,
                  const uint8_t* data, size_t size, bool loss_before, const RtpPacket& pkt, UnitReceiver& out) {
  if (start) {
    if (frag.active()) out.OnUnitLost();  // the previous unit never ended
    frag.Start(header, header_size);
  } else if (loss_before && frag.active()) {
    frag.Reset();
    out.OnUnitLost();
    return;
  } else if (!frag.active()) {
    return;  // the rest of a unit whose start was lost (already reported)
  }
  // A failed Append leaves the buffer inactive, so the following pieces leave through the silent
  // return above and the unit is reported lost once.
  if (!frag.Append(data, size)) {
    out.OnUnitLost();
    return;
  }
  if (end) {
    // Reset only clears the active flag; the bytes stay in the buffer, which is why data() can
    // still be passed on afterwards.
    frag.Reset();
    out.OnUnit(frag.data().data(), frag.data().size(), pkt.timestamp, pkt.marker);
  }
}

}  // namespace

void H264Depacketizer::Push(const RtpPacket& pkt, bool loss_before, UnitReceiver& out) {
  const uint8_t* p = pkt.payload;
  size_t n = pkt.payload_size;
  if (n < 1) return;
  // A fragment that starts a new unit is left out here because PushFragment itself reports the
  // unfinished one; handling it in both places would report the same loss twice.
  if (loss_before && frag_.active() && !(n >= 2 && (p[0] & 0x1F) == 28 && (p[1] & 0x80))) {
    frag_.Reset();
    out.OnUnitLost();
  } else if (loss_before && !frag_.active()) {
    out.OnUnitLost();  // whatever was lost cannot be rebuilt
  }
  // Types without a branch below are ignored without a report.
  uint8_t type = p[0] & 0x1F;
  if (type >= 1 && type <= 23) {
    EmitWhole(p, n, max_, pkt.timestamp, pkt.marker, out);
  } else if (type == 24) {
    EmitAggregated(p + 1, n - 1, max_, pkt, out);
  } else if (type == 28) {
    if (n < 2) return;
    // The original NAL header is split in two: the top three bits come from the FU indicator and
    // the type from the FU header. 0x7C and 0x85 give 0x60 | 0x05 = 0x65.
    uint8_t header = static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F));
    // loss_before is passed as false because the loss was already dealt with above.
    PushFragment(frag_, &header, 1, p[1] & 0x80, p[1] & 0x40, p + 2, n - 2, false, pkt, out);
  }
}

void H265Depacketizer::Push(const RtpPacket& pkt, bool loss_before, UnitReceiver& out) {
  const uint8_t* p = pkt.payload;
  size_t n = pkt.payload_size;
  if (n < 2) return;
  uint8_t type = (p[0] >> 1) & 0x3F;
  // The start flag sits in the third byte, behind the two-byte NAL header, so the length is tested
  // before it is read.
  bool fu_start = type == 49 && n >= 3 && (p[2] & 0x80);
  if (loss_before && frag_.active() && !fu_start) {
    frag_.Reset();
    out.OnUnitLost();
  } else if (loss_before && !frag_.active()) {
    out.OnUnitLost();
  }
  if (type < 48) {
    EmitWhole(p, n, max_, pkt.timestamp, pkt.marker, out);
  } else if (type == 48) {
    EmitAggregated(p + 2, n - 2, max_, pkt, out);
  } else if (type == 49) {
    if (n < 3) return;
    // Only the six type bits are replaced; the bits around them and the second byte are kept. 0x62
    // 0x01 with FU header 0x93 gives type 19 and the header 0x26 0x01.
    uint8_t header[2] = {static_cast<uint8_t>((p[0] & 0x81) | ((p[2] & 0x3F) << 1)), p[1]};
    PushFragment(frag_, header, 2, p[2] & 0x80, p[2] & 0x40, p + 3, n - 3, false, pkt, out);
  }
}

void AacDepacketizer::Push(const RtpPacket& pkt, bool loss_before, UnitReceiver& out) {
  const uint8_t* p = pkt.payload;
  size_t n = pkt.payload_size;
  // Unlike the video formats, a gap is reported here only when it breaks a unit being gathered.
  if (loss_before && frag_.active()) {
    frag_.Reset();
    out.OnUnitLost();
  }
  if (size_length_ <= 0) {  // no AU headers: the payload is one unit
    if (n) out.OnUnit(p, n, pkt.timestamp, pkt.marker);
    return;
  }
  if (n < 2) return;
  // The length field counts bits, not bytes, and the header section is padded to a whole byte: 20
  // bits take 3 bytes.
  size_t header_bits = Be16(p);
  size_t header_bytes = (header_bits + 7) / 8;
  if (2 + header_bytes > n) return;
  const uint8_t* hp = p + 2;
  size_t bit = 0;
  auto read = [&](int count) -> uint32_t {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit) v = (v << 1) | ((hp[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
  };
  size_t data_pos = 2 + header_bytes;
  bool first = true;
  // Each header is a size followed by an index. With lengths 13 and 3, the header 0x0A40 holds
  // size 328 (0x0A40 >> 3) and index 0. The index is read only to move past it.
  while (bit + static_cast<size_t>(size_length_) <= header_bits) {
    uint32_t size = read(size_length_);
    // The first header of a packet uses the index length, the following ones the delta length,
    // which may differ.
    int idx_len = first ? index_length_ : index_delta_length_;
    if (bit + static_cast<size_t>(idx_len) > header_bits) break;
    read(idx_len);
    first = false;
    // Cannot wrap: data_pos starts at most at n and grows only by sizes that fitted.
    size_t avail = n - data_pos;
    if (size > avail) {
      // Fragmented access unit: only valid as the single unit of the packet.
      if (!frag_.active()) {
        frag_.Start(p + data_pos, 0);
        // The header gives the size of the whole unit, not of this piece. A 1500-byte unit sent as
        // 1000 and 500 bytes announces 1500 both times, and is complete when the buffer reaches
        // that.
        frag_expected_ = size;
      }
      if (!frag_.Append(p + data_pos, avail)) {
        out.OnUnitLost();
      } else if (frag_.data().size() >= frag_expected_) {
        frag_.Reset();
        out.OnUnit(frag_.data().data(), frag_expected_, pkt.timestamp, pkt.marker);
      }
      return;
    }
    if (frag_.active()) {
      // The tail of a fragmented unit.
      bool ok = frag_.Append(p + data_pos, size);
      frag_.Reset();
      // Here the announced size fits the packet, so the piece must complete the unit exactly; a
      // different total means the pieces do not belong together.
      if (ok && frag_.data().size() == frag_expected_)
        out.OnUnit(frag_.data().data(), frag_.data().size(), pkt.timestamp, pkt.marker);
      else
        out.OnUnitLost();
    } else if (size) {
      out.OnUnit(p + data_pos, size, pkt.timestamp, pkt.marker && data_pos + size == n);
    }
    data_pos += size;
  }
}

// loss_before is ignored: each payload stands alone, so a gap spoils no other unit.
void PassThroughDepacketizer::Push(const RtpPacket& pkt, bool, UnitReceiver& out) {
  EmitWhole(pkt.payload, pkt.payload_size, max_, pkt.timestamp, pkt.marker, out);
}

std::unique_ptr<Depacketizer> CreateDepacketizer(const SdpMedia& media, size_t max_unit) {
  switch (VideoCodecOf(media)) {
    case VideoCodec::kH264:
      return std::make_unique<H264Depacketizer>(max_unit);
    case VideoCodec::kH265:
      return std::make_unique<H265Depacketizer>(max_unit);
    default:
      break;
  }
  if (strcasecmp(media.codec.c_str(), "MPEG4-GENERIC") == 0) {
    auto num = [&](const char* key, int def) {
      std::string v = media.Fmtp(key);
      int x = v.empty() ? def : std::atoi(v.c_str());
      // A value outside 0 to 32 falls back to the default, as the header reader returns 32 bits. A
      // missing sizelength gives 0, which makes Push take the payload as one unit.
      return x >= 0 && x <= 32 ? x : def;
    };
    return std::make_unique<AacDepacketizer>(num("sizelength", 0), num("indexlength", 0), num("indexdeltalength", 0),
                                             max_unit);
  }
  return std::make_unique<PassThroughDepacketizer>(max_unit);
}

}  // namespace rtsp
