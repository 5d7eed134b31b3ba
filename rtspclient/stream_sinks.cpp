#include "rtspclient/stream_sinks.h"

#include <cstring>
#include <new>

#include "common/media_info.h"

namespace rtsp {

namespace {
bool BeginsWithStartCode(const uint8_t* p, size_t n) { return n >= 4 && std::memcmp(p, kStartCode, 4) == 0; }
}  // namespace

int GetH264NalType(uint8_t header) { return header & 0x1F; }
int GetH265NalType(uint8_t header) { return (header >> 1) & 0x3F; }

double TimeStampMs(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

int IsH264KeyFrame(const uint8_t* buffer, size_t length) {
  if (length < 7 || !BeginsWithStartCode(buffer, length)) return 0;
  int type = GetH264NalType(buffer[4]);
  if (type == 7 || type == 8 || type == 5) return 1;
  if (type == 1) {
    uint8_t b = buffer[5];  // first byte of the slice header: common intra-slice patterns
    return ((b & 0xB0) == 0xB0 || b == 0x88 || (b & 0x4C) == 0x4C) ? 1 : 0;
  }
  return 0;
}

int FindNalType(int codec, int type, const uint8_t* buffer, size_t length) {
  for (size_t i = 0; i + 6 < length; ++i) {
    if (buffer[i] == 0 && buffer[i + 1] == 0 && buffer[i + 2] == 0 && buffer[i + 3] == 1) {
      int t = codec == 264 ? GetH264NalType(buffer[i + 4]) : GetH265NalType(buffer[i + 4]);
      if (t == type) return 1;
    }
  }
  return 0;
}

int CVideoStreamSink::IsH265KeyFrame(const uint8_t* buffer, size_t length) {
  if (length < 7 || !BeginsWithStartCode(buffer, length)) return 0;
  int type = GetH265NalType(buffer[4]);
  return (type == 19 || type == 20 || type == 32 || type == 33 || type == 34) ? 1 : 0;
}

CVideoStreamSink::CVideoStreamSink(int codec, FrameTarget* owner, size_t receive_buffer_size,
                                   std::vector<std::vector<uint8_t>> parameter_sets)
    : codec_(codec), owner_(owner), receive_size_(receive_buffer_size), sdp_sets_(std::move(parameter_sets)) {
  buf_.reset(new (std::nothrow) uint8_t[kInitialAssembly]);
  capacity_ = buf_ ? kInitialAssembly : 0;
}

CVideoStreamSink::~CVideoStreamSink() = default;

bool CVideoStreamSink::AppendData(const uint8_t* data, size_t count) {
  if (length_ + count > capacity_) {
    size_t cap = ((length_ + count) / 10240 + 1) * 10240;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[cap]);
    if (!grown) return false;
    if (length_) std::memcpy(grown.get(), buf_.get(), length_);
    buf_ = std::move(grown);
    capacity_ = cap;
  }
  std::memcpy(buf_.get() + length_, data, count);
  length_ += count;
  return true;
}

int CVideoStreamSink::NalType(uint8_t header) const {
  return codec_ == kCodecH264 ? GetH264NalType(header) : GetH265NalType(header);
}

// Both H.265 IDR kinds: x265 without B-frames codes every IDR as IDR_N_LP, and
// such a picture needs its parameter sets as much as an IDR_W_RADL does.
bool CVideoStreamSink::IsIdr(int type) const { return codec_ == kCodecH264 ? type == 5 : (type == 19 || type == 20); }

int CVideoStreamSink::KeyFlag(const uint8_t* data, size_t length) const {
  return codec_ == kCodecH264 ? IsH264KeyFrame(data, length) : IsH265KeyFrame(data, length);
}

void CVideoStreamSink::AppendNal(const uint8_t* data, size_t length) {
  size_t before = length_;
  if (!AppendData(kStartCode, 4) || !AppendData(data, length)) length_ = before;  // never a bare start code
}

void CVideoStreamSink::Deliver(double ts) {
  owner_->DeliverFrame(buf_.get(), static_cast<int>(length_), KeyFlag(buf_.get(), length_), ts, RTSP_DATA_VIDEO);
  owner_->TouchDataTick();
  length_ = 0;
}

void CVideoStreamSink::FlushPendingKey() {
  pending_key_ = false;
  waiting_key_ = false;
  Deliver(TimeStampMs(pending_pts_));
}

void CVideoStreamSink::HandleLoss() {
  length_ = 0;  // an IDR picture missing a slice, or parameter sets of a lost picture
  pending_key_ = false;
  waiting_key_ = true;
}

void CVideoStreamSink::HandleFrame(const uint8_t* data, size_t length, const timeval& pts, bool au_end) {
  if (!owner_ || length == 0) return;
  if (BeginsWithStartCode(data, length)) {
    // The source delivered a ready Annex-B unit.
    if (pending_key_) FlushPendingKey();
    int key = codec_ == kCodecH264 ? IsH264KeyFrame(data, length)
                                   : (FindNalType(265, 19, data, length) | FindNalType(265, 20, data, length));
    owner_->DeliverFrame(const_cast<unsigned char*>(data), static_cast<int>(length), key, TimeStampMs(pts),
                         RTSP_DATA_VIDEO);
    owner_->TouchDataTick();
    return;
  }
  int type = NalType(data[0]);
  bool same_picture = pts.tv_sec == pending_pts_.tv_sec && pts.tv_usec == pending_pts_.tv_usec;
  if (pending_key_ && !(IsIdr(type) && same_picture)) FlushPendingKey();

  bool h264 = codec_ == kCodecH264;
  bool starts_unit = h264 ? type == 7 : type == 32;
  bool parameter_set = h264 ? type == 8 : (type == 33 || type == 34);
  bool dropped = h264 ? (type == 6 || type == 9) : type == 39;
  if (starts_unit) {
    length_ = 0;
    AppendNal(data, length);
  } else if (parameter_set) {
    if (length_ > 0) AppendNal(data, length);
  } else if (IsIdr(type)) {
    if (!pending_key_) {
      if (length_ == 0) {
        for (const auto& ps : sdp_sets_) AppendNal(ps.data(), ps.size());
        if (length_ == 0) return;  // no parameter sets known at all
      }
      pending_key_ = true;
      pending_pts_ = pts;
    }
    AppendNal(data, length);
    if (au_end) FlushPendingKey();
  } else if (!dropped) {
    length_ = 0;
    if (waiting_key_) return;
    AppendNal(data, length);
    if (length_) Deliver(TimeStampMs(pts));
  }
}

void CAudioStreamSink::HandleFrame(const uint8_t* data, size_t length, const timeval& pts) {
  if (!owner_) return;
  owner_->TouchDataTick();
  owner_->DeliverFrame(const_cast<unsigned char*>(data), static_cast<int>(length), 1, TimeStampMs(pts),
                       RTSP_DATA_AUDIO);
}

}  // namespace rtsp
