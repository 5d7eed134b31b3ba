/*
 * Turns base64 text into stream parameter records of the current layout. The length given by the
 * caller picks the path: the current size is decoded straight into the record, any other is
 * decoded as the older layout and passed through ConvertOldStreamParam, which copies field by
 * field.
 */
#include "common/stream_param.h"

#include <cstring>

#include "common/base64.h"

namespace zqcommon {

void ConvertOldStreamParam(OLD_VIDEO_STREAM_PARAM oldVideo, OLD_AUDIO_STREAM_PARAM oldAudio, VIDEO_STREAM_PARAM* video,
                           AUDIO_STREAM_PARAM* audio) {
  // Either output may be null, and its input is then ignored; the decoders below use this to
  // convert one medium at a time.
  if (video) {
    *video = VIDEO_STREAM_PARAM{};
    std::memcpy(video->codec, oldVideo.codec, sizeof video->codec);
    video->width = oldVideo.width;
    video->height = oldVideo.height;
    video->framerate = oldVideo.framerate;
    video->bitrate = oldVideo.bitrate;
    video->vol_length = oldVideo.vol_length;
    // Bounds the copy to the 256 bytes both records hold; vol_length itself is passed on as it
    // came.
    if (oldVideo.vol_length > 0 && oldVideo.vol_length <= 256)
      std::memcpy(video->vol_data, oldVideo.vol_data, oldVideo.vol_length);
  }
  if (audio) {
    *audio = AUDIO_STREAM_PARAM{};
    std::memcpy(audio->codec, oldAudio.codec, sizeof audio->codec);
    audio->samplerate = oldAudio.samplerate;
    audio->bitspersample = oldAudio.bitspersample;
    audio->channels = oldAudio.channels;
    // The older layout holds bitrate before framerate, so the tail cannot be copied as one block.
    audio->framerate = oldAudio.framerate;
    audio->bitrate = oldAudio.bitrate;
  }
}

namespace {
// Decodes into a zeroed record of type T (bounded by its size).
template <typename T>
T DecodeRecord(const char* text) {
  // Null text leaves this zeroed record as the answer.
  T record{};
  if (text)
    Base64Decode(text, reinterpret_cast<uint8_t*>(&record), static_cast<int>(std::strlen(text)), sizeof record);
  return record;
}
}  // namespace

VIDEO_STREAM_PARAM DecodeVideoStreamParam(const char* text, int datalen) {
  if (datalen == static_cast<int>(sizeof(VIDEO_STREAM_PARAM))) return DecodeRecord<VIDEO_STREAM_PARAM>(text);
  VIDEO_STREAM_PARAM video;
  ConvertOldStreamParam(DecodeRecord<OLD_VIDEO_STREAM_PARAM>(text), OLD_AUDIO_STREAM_PARAM{}, &video, nullptr);
  return video;
}

AUDIO_STREAM_PARAM DecodeAudioStreamParam(const char* text, int datalen) {
  if (datalen == static_cast<int>(sizeof(AUDIO_STREAM_PARAM))) return DecodeRecord<AUDIO_STREAM_PARAM>(text);
  AUDIO_STREAM_PARAM audio;
  ConvertOldStreamParam(OLD_VIDEO_STREAM_PARAM{}, DecodeRecord<OLD_AUDIO_STREAM_PARAM>(text), nullptr, &audio);
  return audio;
}

}  // namespace zqcommon
