#include "rtspclient/stream_sinks.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "common/key_picture.h"
#include "common/media_info.h"

namespace rtsp {

namespace {
bool BeginsWithStartCode(const uint8_t* p, size_t n) { return n >= 4 && std::memcmp(p, kStartCode, 4) == 0; }
// The key test reads only up to the first slice: a longer unit is told by its head.
int UnitSize(size_t length) { return length > INT32_MAX ? INT32_MAX : static_cast<int>(length); }
}  // namespace

int GetH264NalType(uint8_t header) { return header & 0x1F; }
int GetH265NalType(uint8_t header) { return (header >> 1) & 0x3F; }

double TimeStampMs(const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; }

// What the unit is, not patterns of its first slice-header byte: those match
// P slices too.
int IsH264KeyFrame(const uint8_t* buffer, size_t length) {
  if (length < 7 || !BeginsWithStartCode(buffer, length)) return 0;
  return zqcommon::CarriesKeyPicture(buffer, UnitSize(length), zqcommon::KeySyntax::kH264) ? 1 : 0;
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

// IDR, CRA and BLA pictures (types 16 to 21) begin a unit that decodes on its own.
int CVideoStreamSink::IsH265KeyFrame(const uint8_t* buffer, size_t length) {
  if (length < 7 || !BeginsWithStartCode(buffer, length)) return 0;
  return zqcommon::CarriesKeyPicture(buffer, UnitSize(length), zqcommon::KeySyntax::kH265) ? 1 : 0;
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

bool CVideoStreamSink::IsRandomAccess(int type) const {
  return codec_ == kCodecH264 ? type == 5 : (type >= 16 && type <= 21);
}

// An H.264 SEI whose first message is a recovery point (payload type 6): open-GOP
// streams send it in front of the intra picture a decoder may start from.
bool CVideoStreamSink::IsRecoveryPointSei(const uint8_t* data, size_t length) const {
  if (codec_ != kCodecH264) return false;
  size_t i = 1;
  int payload_type = 0;
  while (i < length && data[i] == 0xFF) payload_type += data[i++];
  return i < length && payload_type + data[i] == 6;
}

int CVideoStreamSink::KeyFlag(const uint8_t* data, size_t length) const {
  return codec_ == kCodecH264 ? IsH264KeyFrame(data, length) : IsH265KeyFrame(data, length);
}

void CVideoStreamSink::AppendNal(const uint8_t* data, size_t length) {
  if (length_ + 4 + length > receive_size_) {
    DropOversized();
    return;
  }
  size_t before = length_;
  if (!AppendData(kStartCode, 4) || !AppendData(data, length)) length_ = before;  // never a bare start code
}

// Past the limit a picture is lost anyway (no receiver takes it): it goes
// whole, and the pictures after it wait for the next key picture. Parameter
// sets piling up without a picture only lose what was gathered.
void CVideoStreamSink::DropOversized() {
  length_ = 0;
  recovery_sei_.clear();
  if (in_picture_) {
    drop_unit_ = true;
    waiting_key_ = true;
  }
  owner_->OnPictureDropped(receive_size_);
}

void CVideoStreamSink::HandleLoss() {
  length_ = 0;  // a picture missing a slice, or parameter sets of a lost picture
  in_picture_ = false;
  drop_unit_ = false;
  recovery_sei_.clear();
  waiting_key_ = true;
}

// Whether a slice begins its picture (H.264 first_mb_in_slice 0, H.265
// first_slice_segment_in_pic_flag): after a loss, a picture whose first slice
// is gone is no place to resume.
bool CVideoStreamSink::IsFirstSlice(int type, const uint8_t* data, size_t length) const {
  bool vcl = codec_ == kCodecH264 ? (type >= 1 && type <= 5) : type <= 31;
  size_t header = codec_ == kCodecH264 ? 1 : 2;
  return !vcl || (length > header && (data[header] & 0x80));
}

// The first unit of a picture: the parameter sets gathered so far stay in front
// of a key picture and go for any other.
void CVideoStreamSink::StartPicture(int type, const uint8_t* data, size_t length, const timeval& pts) {
  in_picture_ = true;
  unit_pts_ = pts;
  if (waiting_key_ && !IsFirstSlice(type, data, length)) {
    drop_unit_ = true;
    length_ = 0;
    recovery_sei_.clear();
    return;
  }
  bool key = IsRandomAccess(type) || !recovery_sei_.empty();
  if (!key) {
    length_ = 0;
    return;
  }
  if (length_ > 0) {
    stream_sets_.assign(buf_.get(), buf_.get() + length_);
  } else if (!stream_sets_.empty()) {
    AppendData(stream_sets_.data(), stream_sets_.size());
  } else {
    for (const auto& ps : sdp_sets_) AppendNal(ps.data(), ps.size());
  }
  if (length_ == 0 && IsIdr(type)) {
    drop_unit_ = true;  // undecodable without parameter sets
    return;
  }
  if (!recovery_sei_.empty()) AppendNal(recovery_sei_.data(), recovery_sei_.size());
  recovery_sei_.clear();
}

void CVideoStreamSink::FinishUnit() {
  if (!in_picture_) return;  // parameter sets alone wait for their picture
  in_picture_ = false;
  bool drop = drop_unit_ || length_ == 0;
  drop_unit_ = false;
  int key = drop ? 0 : KeyFlag(buf_.get(), length_);
  if (drop || (waiting_key_ && !key)) {
    length_ = 0;
    return;
  }
  waiting_key_ = false;
  owner_->DeliverFrame(buf_.get(), static_cast<int>(length_), key, TimeStampMs(unit_pts_), RTSP_DATA_VIDEO);
  owner_->TouchDataTick();
  length_ = 0;
}

void CVideoStreamSink::ReportStreamSps(const uint8_t* unit, size_t length) {
  int sps = codec_ == kCodecH264 ? 7 : 33;
  for (size_t i = 0; i + 4 < length; ++i) {
    if (!BeginsWithStartCode(unit + i, length - i) || NalType(unit[i + 4]) != sps) continue;
    size_t end = i + 4;
    while (end < length && !BeginsWithStartCode(unit + end, length - end)) ++end;
    owner_->OnStreamSps(codec_, unit + i + 4, end - i - 4);
    return;
  }
}

void CVideoStreamSink::HandleFrame(const uint8_t* data, size_t length, const timeval& pts, bool au_end) {
  if (!owner_ || length == 0) return;
  // Units that arrive are a live stream, delivered or not: while pictures wait
  // for a key picture after a loss (cameras in low-bitrate modes send one every
  // 10 s or more), the watchdog must not take the stream for stalled.
  owner_->TouchDataTick();
  if (BeginsWithStartCode(data, length)) {
    // The source delivered a ready Annex-B unit, bounded as an assembled one.
    FinishUnit();
    if (length > receive_size_) {
      owner_->OnPictureDropped(receive_size_);
      return;
    }
    ReportStreamSps(data, length);
    int key = KeyFlag(data, length);
    owner_->DeliverFrame(const_cast<unsigned char*>(data), static_cast<int>(length), key, TimeStampMs(pts),
                         RTSP_DATA_VIDEO);
    owner_->TouchDataTick();
    return;
  }
  if (in_picture_ && (pts.tv_sec != unit_pts_.tv_sec || pts.tv_usec != unit_pts_.tv_usec)) FinishUnit();

  int type = NalType(data[0]);
  bool h264 = codec_ == kCodecH264;
  bool starts_sets = h264 ? type == 7 : type == 32;
  bool parameter_set = h264 ? type == 8 : (type == 33 || type == 34);
  // SEI and access unit delimiters never go out, but for a recovery point.
  bool dropped = h264 ? (type == 6 || type == 9) : (type == 39 || type == 35);
  if (type == (h264 ? 7 : 33)) owner_->OnStreamSps(codec_, data, length);
  if ((starts_sets || parameter_set) && in_picture_) {
    // Payloaders repeat the sets in front of every slice of a key picture: the
    // picture has them already.
  } else if (starts_sets) {
    length_ = 0;
    AppendNal(data, length);
  } else if (parameter_set) {
    if (length_ > 0) AppendNal(data, length);
  } else if (dropped) {
    if (type == 6 && IsRecoveryPointSei(data, length)) recovery_sei_.assign(data, data + length);
  } else {
    if (!in_picture_) StartPicture(type, data, length, pts);
    if (!drop_unit_) AppendNal(data, length);
  }
  if (au_end) FinishUnit();
}

void CAudioStreamSink::HandleFrame(const uint8_t* data, size_t length, const timeval& pts) {
  if (!owner_) return;
  owner_->TouchDataTick();
  owner_->DeliverFrame(const_cast<unsigned char*>(data), static_cast<int>(length), 1, TimeStampMs(pts),
                       RTSP_DATA_AUDIO);
}

}  // namespace rtsp
