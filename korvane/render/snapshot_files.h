// Snapshot requests of the render control and the picture files they make.
// A folder request makes a new dated file in the host's folder and never
// takes the name of anything already there (a taken name gets the next
// free number); a request whose names the file system cannot take is refused; a named request writes the file
// the host named, replacing a file of that name but never writing through a
// link (the new file is renamed into place).
//
// Threads: the host's threads add requests, the presenting thread takes them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/picture_files.h"
#include "platform/clock.h"

namespace korvane {

using zqcommon::YuvPicture;

struct SnapshotRequest {
  bool named = false;  // path is the file; else the folder
  bool jpeg = true;    // else BMP
  std::string path;    // UTF-8, in the host's form ("C:\pics" or "/home/u/pics")
};

class CSnapshotQueue {
 public:
  // One more JPEG into the folder; a pending named request is dropped first.
  void AddFolder(const std::string& folder);
  // Exactly one picture into the file, in place of everything pending.
  void SetNamedFile(bool jpeg, const std::string& file);
  // The next request; false when none is pending.
  bool Take(SnapshotRequest* out);
  int Pending();

 private:
  std::mutex m_lock;
  int m_pending = 0;
  SnapshotRequest m_request;
};

// A folder request's file: <folder>/<yyyy-mm-dd>/capimg_<hhmmss><tick % 10000>_<id>.jpg (or .bmp),
// the folder mapped onto this system (see zq::MapWindowsPath). The first
// choice of name: the file made is the next free numbered one.
std::string SnapshotFileInFolder(const std::string& folder, bool jpeg, const zq::LocalTime& t, uint32_t tick,
                                 int mediaId);
// capimg_<hhmmss><tick % 10000>_<id>
std::string SnapshotStem(const zq::LocalTime& t, uint32_t tick, int mediaId);
// Whether the file system takes every name the request can make.
bool SnapshotNameFits(const SnapshotRequest& request, int mediaId);

// The picture as a 24-bit JPEG (quality 85) or BMP file. replace: a file of that
// name is replaced; else an existing name fails (errno EEXIST). False on failure.
bool SavePicture(const std::string& file, bool jpeg, const YuvPicture& picture, bool replace);

// Carries out one request (making the dated folder); the file written, "" on failure (logged).
std::string WriteSnapshot(const SnapshotRequest& request, const YuvPicture& picture, int mediaId);

// A decoded-picture record of width x height as delivered to the decode
// callback (its length is not given: strides that fit the width are trusted)
// saved to the host's file, JPEG when the name ends in ".jpg" or ".jpeg",
// else BMP, replacing a file of that name. 0; -999967 for a bad size or
// strides; -999969 when the picture cannot be converted for lack of memory;
// -999976 when the file cannot be written.
int SaveDecodedPicture(const std::string& file, const void* record, int width, int height);

// The host's text (ANSI code page) as UTF-8, for titles; paths come in UTF-8 already.
std::string HostTextToUtf8(const std::string& text);

}  // namespace korvane
