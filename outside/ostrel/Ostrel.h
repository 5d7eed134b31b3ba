// Ostrel, the MP4 writer Tollan's recorder calls: one file per handle, frames
// written as they arrive. H.264 and H.265 video (Annex B access units, the
// parameter sets in front of key frames); AAC audio as it is, G.711 audio
// transcoded to AAC (MP4 holds no G.711).
//
// Threads: any thread; one handle is used by one thread at a time.
#pragma once
#include "common/media_info.h"

#define OSTREL_API extern "C" __attribute__((visibility("default")))

typedef VIDEO_MEDIA_INFO MP4_VIDEO_PARAM;
typedef AUDIO_MEDIA_INFO MP4_AUDIO_PARAM;

// Opens path (which may exist: it is truncated) for a stream described by video
// and, when not null, audio. A handle of 1 or more; 0 or below on failure
// (unsupported video codec, file that cannot be opened).
OSTREL_API long MP4Create(char* path, MP4_VIDEO_PARAM* video, MP4_AUDIO_PARAM* audio);

// One frame: media 1 video, 0 audio; time stamp in milliseconds. Null data with
// length 0 is a padding frame and adds nothing (the file's timing comes from
// the time stamps). Video before the first key frame and audio before the
// first video frame are passed over. 0 when written or passed over; below 0 when
// the file cannot take it (bad handle, write error such as a full disk).
OSTREL_API long WriteMP4Data(long handle, int media, unsigned char* data, unsigned long length, int keyFrame,
                             double timeStampMs);

// Finishes and closes the file; the handle is gone. 0, or below 0 when the end of
// the file could not be written (what was written before stays readable).
OSTREL_API long MP4Close(long handle);
