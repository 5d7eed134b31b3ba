// libav*'s own messages ("[hevc] PPS id out of range", a scaler's warning) go
// to a library's diagnostic log, never to the host's standard error stream:
// a library in a windowed host has no console, and a stream joined between key
// frames makes the decoder complain about every frame until the next one.
//
// libavutil has one log callback per process. The first library that asks
// installs it and its log takes every FFmpeg message of the process, whichever
// library's codec it comes from; the others find it installed. A host that
// installed a callback of its own before keeps it: the library's log then
// gets none of them. Only warnings
// and errors are kept, and at most a few lines a second, so a flood of
// per-frame complaints cannot fill the disk; the count of the lines left out
// is logged when the next ones are.
#pragma once

namespace zqlog {
class Logger;
}

namespace zqcommon {

// Call before the library first uses FFmpeg; cheap after the first call.
void KeepCodecLogIn(zqlog::Logger& log);

}  // namespace zqcommon
