// Whether a stream description's or a host's PCM format can be given to a
// sound output at all, judged where the format comes in.
#pragma once

namespace korvane {

// True for a rate, bits per sample and channel count of at least 1 whose
// sample frame (bits x channels / 8 bytes) and byte rate the output's format
// record can hold. Anything else is refused: no output plays it, and the
// sizes derived from it would not fit an int.
bool SoundFormatFits(int sampleRate, int bits, int channels);

}  // namespace korvane
