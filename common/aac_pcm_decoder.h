// AAC to 16-bit PCM through FAAD2 for the players' audio decoders, with
// FAAD2's output (whatever channels and rate each frame reports: mono as two
// channels, double the rate for implicit SBR, more than two channels mixed
// down to two) converted to the stream record's rate and channel count, the
// format the sound output opens with. ADTS frames initialise the decoder from
// their header; raw access units as AAC-LC of the record's rate and channels.
// One object per decoder thread.
#pragma once

#include <cstdint>
#include <memory>

class CAacPcmDecoder {
 public:
  // A frame that gives no samples is offered to FAAD2 again at most this often.
  static constexpr int kMaxEmptyRetries = 8;

  CAacPcmDecoder();
  ~CAacPcmDecoder();
  CAacPcmDecoder(const CAacPcmDecoder&) = delete;
  CAacPcmDecoder& operator=(const CAacPcmDecoder&) = delete;

  // Decodes a frame into pcm (at most pcmRoom bytes); returns the bytes written.
  // A decoding error closes the decoder: the next frame opens it anew.
  int Decode(const uint8_t* data, int size, int recordRate, int recordChannels, uint8_t* pcm, int pcmRoom);
  // The last Decode could not open or initialise the decoder.
  bool InitFailed() const;
  void Close();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
