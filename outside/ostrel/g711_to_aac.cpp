/*
 * Decodes G.711 bytes to float samples, collects them in pending_ and encodes them in frames of
 * the encoder's size. Push and PushSilence both feed pending_, EncodePending cuts it into frames,
 * and Drain passes finished packets to the sink. Time stamps come only from samples_in_, the count
 * of samples handed to the encoder. Open must succeed first, and Flush comes last.
 */
#include "outside/ostrel/g711_to_aac.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace ostrel {

// FFmpeg's free functions accept null, so this also cleans up after an Open that stopped halfway.
G711ToAac::~G711ToAac() {
  avcodec_free_context(&decoder_);
  avcodec_free_context(&encoder_);
  av_frame_free(&decoded_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

bool G711ToAac::Open(bool alaw, int sample_rate) {
  rate_ = sample_rate > 0 ? sample_rate : 8000;
  const AVCodec* dec = avcodec_find_decoder(alaw ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW);
  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (dec == nullptr || enc == nullptr) return false;
  decoder_ = avcodec_alloc_context3(dec);
  encoder_ = avcodec_alloc_context3(enc);
  decoded_ = av_frame_alloc();
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!decoder_ || !encoder_ || !decoded_ || !frame_ || !packet_) return false;
  decoder_->sample_rate = rate_;
  av_channel_layout_default(&decoder_->ch_layout, 1);
  if (avcodec_open2(decoder_, dec, nullptr) < 0) return false;
  encoder_->sample_rate = rate_;
  encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&encoder_->ch_layout, 1);
  encoder_->bit_rate = 32000;
  encoder_->time_base = AVRational{1, rate_};
  // Makes the encoder put its AudioSpecificConfig into extradata, where Config reads it; MP4 wants
  // it there and not in the frames.
  encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(encoder_, enc, nullptr) < 0) return false;
  frame_->format = AV_SAMPLE_FMT_FLTP;
  frame_->sample_rate = rate_;
  // Known only once the encoder is open.
  frame_->nb_samples = encoder_->frame_size;
  av_channel_layout_default(&frame_->ch_layout, 1);
  return av_frame_get_buffer(frame_, 0) >= 0;
}

std::vector<uint8_t> G711ToAac::Config() const {
  if (encoder_ == nullptr || encoder_->extradata == nullptr) return {};
  return std::vector<uint8_t>(encoder_->extradata, encoder_->extradata + encoder_->extradata_size);
}

bool G711ToAac::Push(const uint8_t* g711, size_t size, const Sink& sink) {
  // Empty input must not reach the decoder, since a packet without data signals the end of the
  // stream.
  if (encoder_ == nullptr || size == 0) return encoder_ != nullptr;
  // The packet only borrows the caller's bytes. The unref after sending clears the pointer without
  // freeing them, and leaves packet_ ready for Drain to reuse.
  packet_->data = const_cast<uint8_t*>(g711);
  packet_->size = static_cast<int>(size);
  int sent = avcodec_send_packet(decoder_, packet_);
  av_packet_unref(packet_);
  if (sent < 0) return false;
  while (avcodec_receive_frame(decoder_, decoded_) >= 0) {
    const auto* samples = reinterpret_cast<const int16_t*>(decoded_->data[0]);
    // Scales 16-bit samples to the range -1 to 1: 16384 becomes 0.5.
    for (int i = 0; i < decoded_->nb_samples; ++i) pending_.push_back(static_cast<float>(samples[i]) / 32768.0f);
    av_frame_unref(decoded_);
  }
  return EncodePending(false, sink);
}

bool G711ToAac::PushSilence(int64_t samples, const Sink& sink) {
  if (encoder_ == nullptr) return false;
  const auto frame_size = static_cast<int64_t>(encoder_->frame_size);
  while (samples > 0) {  // a frame at a time: a long gap holds no more than one frame here
    const int64_t n = std::min(samples, frame_size);
    pending_.insert(pending_.end(), static_cast<size_t>(n), 0.0f);
    samples -= n;
    if (!EncodePending(false, sink)) return false;
  }
  return true;
}

bool G711ToAac::Flush(const Sink& sink) {
  if (encoder_ == nullptr) return true;
  if (!EncodePending(true, sink)) return false;
  // A null frame tells the encoder that no more input follows, so it releases the packets it still
  // holds; it takes no further samples afterwards.
  if (avcodec_send_frame(encoder_, nullptr) < 0) return false;
  return Drain(sink);
}

// Encodes whole frames and keeps the rest for the next call. With 1024-sample frames and pushes of
// 160, the seventh push makes 1120: one frame goes out and 96 samples stay. With flush set, a
// short remainder is padded with zeros.
bool G711ToAac::EncodePending(bool flush, const Sink& sink) {
  const size_t frame_size = static_cast<size_t>(encoder_->frame_size);
  while (pending_.size() >= frame_size || (flush && !pending_.empty())) {
    // The encoder may still hold a reference to the buffer of the previous frame, so it must not
    // be overwritten in place.
    if (av_frame_make_writable(frame_) < 0) return false;
    size_t take = std::min(frame_size, pending_.size());
    auto* out = reinterpret_cast<float*>(frame_->data[0]);
    std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take), out);
    std::fill(out + take, out + frame_size, 0.0f);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    frame_->pts = samples_in_;
    samples_in_ += static_cast<int64_t>(take);
    if (avcodec_send_frame(encoder_, frame_) < 0 || !Drain(sink)) return false;
  }
  return true;
}

bool G711ToAac::Drain(const Sink& sink) {
  int r;
  while ((r = avcodec_receive_packet(encoder_, packet_)) >= 0) {
    // The encoder's priming delay is not counted: the first frame begins at 0.
    int64_t pts = packet_->pts + encoder_->initial_padding;
    bool ok = sink(packet_->data, static_cast<size_t>(packet_->size), pts);
    av_packet_unref(packet_);
    if (!ok) return false;
  }
  // EAGAIN (more input needed) and EOF (fully flushed) are the normal ends of the loop; other
  // codes are failures.
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

}  // namespace ostrel
