// The sinks at the end of each subsession: the video sink turns NAL units into
// Annex-B access units (parameter sets in front of each key picture), the audio
// sink passes frames on. Both run on the session thread only.
#pragma once
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rtspclient/depacketizer.h"

namespace rtsp {

// What a sink delivers to (the session, or a test double).
class FrameTarget {
 public:
  virtual ~FrameTarget() = default;
  // kind: RTSP_DATA_VIDEO / RTSP_DATA_AUDIO; type: the key flag of RTSP_FRAME_INFO.
  virtual int DeliverFrame(unsigned char* data, int length, int type, double time_stamp_ms, int kind) = 0;
  virtual void TouchDataTick() = 0;
  // A sequence parameter set that came in the stream (NAL unit without start
  // code; codec as CVideoStreamSink's), seen before the picture it belongs to.
  virtual void OnStreamSps(int /*codec*/, const uint8_t* /*nal*/, size_t /*length*/) {}
  // A picture (or a run of parameter sets) outgrew the limit and was dropped whole.
  virtual void OnPictureDropped(size_t /*limit*/) {}
};

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

int GetH264NalType(uint8_t header);
int GetH265NalType(uint8_t header);
int IsH264KeyFrame(const uint8_t* buffer, size_t length);
int FindNalType(int codec, int type, const uint8_t* buffer, size_t length);
double TimeStampMs(const timeval& t);

// Delivers one access unit per picture: the NAL units of one RTP time stamp,
// closed by the marker bit or by the next time stamp (decoders and recorders
// take whole pictures; real encoders code several slices per picture). A key picture (IDR, an
// H.265 random-access picture, or an H.264 picture behind a recovery-point
// SEI) goes out behind its parameter sets: those that came with it, else the
// last ones the stream sent, else the SDP's. Other pictures go out without
// parameter sets. A picture is bounded by the receive buffer size: one that
// outgrows it is dropped whole and the stream resumes at the next key picture,
// so a peer that never ends a picture cannot grow the assembly without end.
class CVideoStreamSink {
 public:
  static constexpr int kCodecH265 = 0;
  static constexpr int kCodecH264 = 1;
  static constexpr size_t kInitialAssembly = 2097152;

  // parameter_sets: the SDP's (without start codes), put in front of an IDR
  // picture that arrives without any (servers that send them only out of band,
  // or only before the first key frame).
  CVideoStreamSink(int codec, FrameTarget* owner, size_t receive_buffer_size,
                   std::vector<std::vector<uint8_t>> parameter_sets = {});
  ~CVideoStreamSink();
  CVideoStreamSink(const CVideoStreamSink&) = delete;
  CVideoStreamSink& operator=(const CVideoStreamSink&) = delete;

  // One NAL unit (no start code). au_end: the RTP marker bit closed the access unit.
  void HandleFrame(const uint8_t* data, size_t length, const timeval& pts, bool au_end);
  // A unit was lost or cut short: whatever is gathered goes, and nothing is
  // passed on until a unit that the key-frame test accepts (pictures that refer
  // to a lost one decode into smears that spread until the next key picture).
  void HandleLoss();

  static int IsH265KeyFrame(const uint8_t* buffer, size_t length);
  bool AppendData(const uint8_t* data, size_t count);
  size_t capacity() const { return capacity_; }
  size_t length() const { return length_; }
  size_t receive_buffer_size() const { return receive_size_; }
  // The stream's SPS gave another picture size than the description.
  void SetReceiveBufferSize(size_t size) { receive_size_ = size; }
  bool waiting_for_key() const { return waiting_key_; }

 private:
  int NalType(uint8_t header) const;
  bool IsIdr(int type) const;
  bool IsRandomAccess(int type) const;
  bool IsRecoveryPointSei(const uint8_t* data, size_t length) const;
  int KeyFlag(const uint8_t* data, size_t length) const;
  void AppendNal(const uint8_t* data, size_t length);
  void DropOversized();
  bool IsFirstSlice(int type, const uint8_t* data, size_t length) const;
  void StartPicture(int type, const uint8_t* data, size_t length, const timeval& pts);
  void FinishUnit();
  void ReportStreamSps(const uint8_t* unit, size_t length);  // the first SPS of a ready Annex-B unit

  int codec_;
  FrameTarget* owner_;
  size_t receive_size_;
  std::vector<std::vector<uint8_t>> sdp_sets_;
  std::vector<uint8_t> stream_sets_;   // the last parameter sets seen in band, Annex-B
  std::vector<uint8_t> recovery_sei_;  // kept for the picture it announces
  std::unique_ptr<uint8_t[]> buf_;
  size_t capacity_ = 0;
  size_t length_ = 0;
  bool in_picture_ = false;  // the assembly holds units of a picture (not only parameter sets)
  bool drop_unit_ = false;   // an IDR picture with no parameter sets known: dropped whole
  timeval unit_pts_{};
  bool waiting_key_ = false;
};

class CAudioStreamSink {
 public:
  explicit CAudioStreamSink(FrameTarget* owner) : owner_(owner) {}
  void HandleFrame(const uint8_t* data, size_t length, const timeval& pts);

 private:
  FrameTarget* owner_;
};

}  // namespace rtsp
