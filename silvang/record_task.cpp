#include "silvang/record_task.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/marvex_avi.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "silvang/debug_log.h"

namespace silvang {

#define REC_LOG(method, ...) DebugLog(method, "record_task", __LINE__, nullptr, this, __VA_ARGS__)

bool IsRecordingFileName(const std::string& base) {
  return base.size() > 5 && base.find(".avi", base.size() - 6) != std::string::npos;
}

CRecordTask::CRecordTask(const RECORD_TASK_PARAM& param) { SetTaskParam(param); }

CRecordTask::~CRecordTask() {
  REC_LOG("CRecordTask::~CRecordTask", "CRecordTask::~CRecordTask() \n");
  RecordEnd();
}

int CRecordTask::SetTaskParam(const RECORD_TASK_PARAM& p) {
  zq::AutoLock g(m_lock);
  m_param = p;
  REC_LOG("CRecordTask::SetTaskParam",
          "CRecordTask::CRecordTask():video_type   = %d, audio_type   = %d, audio_enable = %d, width  =%d, height =%d, "
          "bitrate=%d, framerate  = %d, samplerate    = %d, bitsperample  = %d, channels\t   = %d, pre_second = %d, "
          "duration   = %d, max_file_seconds = %d,\n",
          p.video_type, p.audio_type, p.audio_enable, p.width, p.height, p.bitrate, p.framerate, p.samplerate,
          p.bitspersample, p.channels, 0, p.duration, p.max_file_seconds);
  m_videoChunks = m_audioChunks = 0;
  m_videoBytes = m_audioBytes = 0;
  m_dataBytes = 0;
  m_index.clear();
  return 0;
}

void CRecordTask::SetNotifyWindow(CRecordNotify* notify) {
  zq::AutoLock g(m_lock);
  m_pNotify = notify;
}

bool CRecordTask::SetStorageBase(const char* path, const std::string& confine) {
  zq::AutoLock g(m_lock);
  // A refused base leaves none: no recording goes on into the one before.
  m_storageBase.clear();
  m_confine = confine;
  if (!path) {
    REC_LOG("CRecordTask::SetStorageBase", "path is NULL!\n");
    return false;
  }
  // The file system's limits, in bytes: a name in UTF-8 takes up to four a character.
  if (!zq::NameFits(path)) {
    REC_LOG("CRecordTask::SetStorageBase", "path length = %d does not fit the file system!\n",
            static_cast<int>(std::strlen(path)));
    return false;
  }
  m_storageBase = path;
  return true;
}

void CRecordTask::SetVolData(const void* data, int length) {
  zq::AutoLock g(m_lock);
  m_volData.clear();
  if (data && length > 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    m_volData.assign(p, p + std::min(length, kMaxVolData));
  }
}

bool CRecordTask::IsRecording() {
  zq::AutoLock g(m_lock);
  return m_file != nullptr;
}

std::string CRecordTask::FileName() {
  zq::AutoLock g(m_lock);
  return m_fileName;
}

int CRecordTask::RecordBegin() {
  zq::AutoLock g(m_lock);
  RecordEnd();
  m_startTick = zq::GetTickCount();
  return OpenFile(true);
}

void CRecordTask::SetMaxFileBytes(uint64_t bytes) {
  zq::AutoLock g(m_lock);
  m_maxFileBytes = std::min(bytes, kMaxFileBytes);
}

std::FILE* CRecordTask::OpenBeneath(const std::string& path) const {
  const std::filesystem::path file(path);
  const std::filesystem::path folder = m_confine.empty() ? file.parent_path() : std::filesystem::path(m_confine);
  const std::filesystem::path relative = file.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return nullptr;
  return zq::OpenFileBeneath(folder.empty() ? "." : folder.string(), relative.string());
}

int CRecordTask::OpenFile(bool first) {
  const zq::LocalTime t = zq::GetLocalTime();
  m_videoChunks = m_audioChunks = 0;
  m_videoBytes = m_audioBytes = 0;
  m_dataBytes = 0;
  m_bStarted = false;
  m_header = BuildAviHeader(m_param);
  if (m_header.empty()) {
    REC_LOG("CRecordTask::RecordBegin", "InitAVIHeader failed!\n");
    return -101;
  }
  m_index.clear();
  const std::string& base = m_storageBase;
  if (IsRecordingFileName(base) && first) {
    // The page's own name: a recording made under it before is written over,
    // so a page that records under a fixed name records every time.
    m_fileName = base;
    m_file = OpenBeneath(m_fileName);
  } else if (!base.empty()) {
    // Names hold seconds only: a recording begun in the same second (by another
    // control of the page sharing the folder) gets the next free "-1", "-2" name.
    // A file the page named goes on beside it as "name-1.avi", "name-2.avi" ...
    std::string folder = base, stem;
    std::string ext = ".avi";
    if (IsRecordingFileName(base)) {
      const std::filesystem::path named(base);
      folder = named.has_parent_path() ? named.parent_path().string() : std::string(".");
      stem = named.stem().string();
      ext = named.extension().string();
    } else {
      char name[64];
      std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d-%s", t.year, t.month, t.day, t.hour, t.minute,
                    t.second, m_param.audio_enable ? "av" : "vv");
      stem = name;
    }
    m_fileName = zq::CreateNumberedFile(folder, stem, ext);
    m_file = m_fileName.empty() ? nullptr : OpenBeneath(m_fileName);  // the empty file just made
    if (!m_file && !m_fileName.empty()) std::remove(m_fileName.c_str());
  } else {
    m_fileName.clear();
    m_file = nullptr;
  }
  if (!m_file) {
    REC_LOG("CRecordTask::RecordBegin", "open %s failed!\n", m_fileName.c_str());
    return -103;
  }
  // Unbuffered: a failed write is seen at the chunk it belongs to, and nothing
  // is left in a buffer to land after the cut that follows it.
  std::setvbuf(m_file, nullptr, _IONBF, 0);
  REC_LOG("CRecordTask::RecordBegin", "store file: %s ...\n", m_fileName.c_str());
  if (std::fwrite(m_header.data(), 1, m_header.size(), m_file) != m_header.size()) {
    REC_LOG("CRecordTask::RecordBegin", "write avi header failed, errno=%d\n", errno);
    REC_LOG("CRecordTask::RecordBegin", "write avi header failed!\n");
    std::fclose(m_file);
    m_file = nullptr;
    std::remove(m_fileName.c_str());  // made just now, and no recording without its header
    return -104;
  }
  return 0;
}

bool CRecordTask::Fits(size_t length, bool keyPicture) {
  if (m_index.empty()) return true;  // a file's first chunk always goes in: no chunk is longer than 512000 bytes
  // The file as it would end with this chunk: its padding and the index with one more entry.
  const uint64_t end =
      m_header.size() + uint64_t(m_dataBytes) + 8 + length + 3 + 8 + (m_index.size() + 1) * sizeof(AVI_IDX1_ENTRY);
  if (end > m_maxFileBytes) return false;
  // Near the limit the next key picture begins the next file, which then plays from its start.
  const uint64_t near = m_maxFileBytes - std::min<uint64_t>(m_maxFileBytes / 8, uint64_t(64) << 20);
  return !keyPicture || end <= near;
}

bool CRecordTask::NextFile() {
  REC_LOG("CRecordTask::RecordOneVideoFrame", "file %s is full, going on in the next\n", m_fileName.c_str());
  const bool closed = Close(false, false) == 0;
  if (closed && OpenFile(false) == 0) return true;
  // The recording ends here: the page hears it ended early.
  if (m_pNotify) m_pNotify->OnRecordEvent(kRecordEndEvent, kRecordWriteFailed);
  return false;
}

void CRecordTask::FailWrite(const char* what) {
  REC_LOG("CRecordTask::WriteChunk", "%s, errno=%d\n", what, errno);
  // The chunk that did not fit goes; the ones before it keep their index, so
  // what was recorded until the disk filled still plays.
  Close(true);
}

bool CRecordTask::WriteChunk(const char* id, const void* head, int headLength, const void* data, int length,
                             bool key) {
  const uint32_t total = static_cast<uint32_t>(headLength + length);
  if (std::fwrite(id, 1, 4, m_file) != 4) return FailWrite("write flag_xxdc failed"), false;
  if (std::fwrite(&total, 1, 4, m_file) != 4) return FailWrite("write len failed"), false;
  if (headLength > 0 && std::fwrite(head, 1, headLength, m_file) != static_cast<size_t>(headLength))
    return FailWrite("write vol data failed"), false;
  if (length > 0 && std::fwrite(data, 1, length, m_file) != static_cast<size_t>(length))
    return FailWrite("write frame data failed"), false;
  AVI_IDX1_ENTRY e{};
  std::memcpy(e.id, id, 4);
  e.flags = key ? 16 : 0;
  e.offset = m_index.empty() ? 4 : m_index.back().offset + m_index.back().length + 8;
  e.length = total;
  m_index.push_back(e);
  m_dataBytes += total + 8;
  return true;
}

int CRecordTask::RecordOneVideoFrame(int key, const void* data, int length) {
  zq::AutoLock g(m_lock);
  if (!m_file || length < 0 || (!data && length > 0)) return -1;
  // No chunk longer than the readers take: it would stop every playback of the file there.
  const size_t head = m_videoChunks == 0 ? m_volData.size() : 0;
  if (head + static_cast<size_t>(length) > zq::kMarvexMaxChunk) {
    REC_LOG("CRecordTask::RecordOneVideoFrame", "frame len = %d is too large, not recorded\n", length);
    return -1;
  }
  if (!m_bStarted) {
    if (!key) return -1;
    m_bStarted = true;
  }
  if ((zq::GetTickCount() - m_startTick) / 1000 >= static_cast<uint32_t>(m_param.duration)) {
    RecordEnd();
    REC_LOG("CRecordTask::RecordOneVideoFrame", "record duration reached. \n");
    return -1;
  }
  if (!Fits(head + static_cast<size_t>(length), key != 0)) {
    // The next file begins with a key picture and the configuration in front of it.
    if (!NextFile() || !key || m_volData.size() + static_cast<size_t>(length) > zq::kMarvexMaxChunk) return -1;
    m_bStarted = true;
  }
  const bool first = m_videoChunks == 0;
  if (!WriteChunk("00dc", first ? m_volData.data() : nullptr, first ? static_cast<int>(m_volData.size()) : 0, data,
                  length, key != 0))
    return -1;
  ++m_videoChunks;
  m_videoBytes += m_index.back().length + 8;
  return 0;
}

int CRecordTask::RecordOneAudioFrame(const void* data, int length) {
  zq::AutoLock g(m_lock);
  // A video-only header declares no sound: the file holds none either.
  if (!m_file || !m_param.audio_enable || length < 0 || (!data && length > 0)) return -1;
  if (m_videoChunks == 0) {
    REC_LOG("CRecordTask::RecordOneAudioFrame", "first frame must be video!\n");
    return -2;
  }
  if (static_cast<size_t>(length) > zq::kMarvexMaxChunk) return -1;
  if (!Fits(static_cast<size_t>(length), false)) return NextFile() ? -2 : -1;  // the next file waits for a picture
  if (!WriteChunk("01wb", nullptr, 0, data, length, true)) return -1;
  ++m_audioChunks;
  m_audioBytes += length + 8;
  return 0;
}

bool CRecordTask::WriteIndex(uint32_t* indexBytes) {
  *indexBytes = 0;
  if (m_index.empty()) {
    REC_LOG("CRecordTask::WriteAVIIndex", "bad entry count: %d.\n", 0);
    return false;
  }
  // The padding goes out with the index in one write: its failure is the index's.
  const uint32_t pad = (4 - m_dataBytes % 4) % 4;
  const uint32_t size = static_cast<uint32_t>(m_index.size() * sizeof(AVI_IDX1_ENTRY));
  std::vector<uint8_t> block(pad + 8 + size, 0xFF);
  std::memcpy(block.data() + pad, "idx1", 4);
  std::memcpy(block.data() + pad + 4, &size, 4);
  std::memcpy(block.data() + pad + 8, m_index.data(), size);
  if (std::fseek(m_file, static_cast<long>(m_header.size() + m_dataBytes), SEEK_SET) != 0 ||
      std::fwrite(block.data(), 1, block.size(), m_file) != block.size()) {
    REC_LOG("CRecordTask::WriteAVIIndex", "write avi index failed, errno=%d\n", errno);
    REC_LOG("CRecordTask::WriteAVIIndex", "write avi index failed!\n");
    return false;
  }
  m_dataBytes += pad;
  *indexBytes = 8 + size;
  return true;
}

// Cuts the file back to its complete chunks.
bool CRecordTask::TruncateToChunks() {
  std::clearerr(m_file);
  return ftruncate(fileno(m_file), static_cast<off_t>(m_header.size() + m_dataBytes)) == 0;
}

// Gives up the last chunks until at least `bytes` more are free: on a full
// disk the index needs room that only the recording itself can give.
bool CRecordTask::DropLastChunks(uint64_t bytes) {
  uint64_t freed = 0;
  while (freed < bytes && !m_index.empty()) {
    const AVI_IDX1_ENTRY& e = m_index.back();
    const bool video = std::memcmp(e.id, "00dc", 4) == 0;
    (video ? m_videoChunks : m_audioChunks) -= 1;
    (video ? m_videoBytes : m_audioBytes) -= e.length + 8;
    m_dataBytes -= e.length + 8;
    freed += e.length + 8;
    m_index.pop_back();
  }
  return freed >= bytes && !m_index.empty() && TruncateToChunks();
}

int CRecordTask::Close(bool writeFailed, bool notify) {
  m_bStarted = false;
  bool ok = !writeFailed;
  if (writeFailed && !TruncateToChunks()) REC_LOG("CRecordTask::RecordEnd", "truncate failed, errno=%d\n", errno);
  uint32_t indexBytes = 0;
  if (!m_index.empty()) {
    while (!WriteIndex(&indexBytes)) {
      ok = false;
      // Room for the index and a block it may start; again and again until it fits.
      if (!TruncateToChunks() || !DropLastChunks(8 + 3 + m_index.size() * sizeof(AVI_IDX1_ENTRY) + 4096)) break;
    }
  } else {
    WriteIndex(&indexBytes);
  }
  PatchAviHeader(m_header, m_param, m_dataBytes, indexBytes, m_videoChunks, m_audioChunks);
  REC_LOG("CRecordTask::UpdateAVIHeader", "reclen=0x%x, videolen=0x%x, audiolen=0x%x,idx1_entry_count=0x%x\n",
          m_dataBytes, static_cast<unsigned>(m_videoBytes), static_cast<unsigned>(m_audioBytes),
          static_cast<unsigned>(m_index.size()));
  REC_LOG("CRecordTask::UpdateAVIHeader", "reclen=%d, videolen=%d, audiolen=%d,idx1_entry_count=%d\n", m_dataBytes,
          static_cast<int>(m_videoBytes), static_cast<int>(m_audioBytes), static_cast<int>(m_index.size()));
  if (std::fseek(m_file, 0, SEEK_SET) != 0 ||
      std::fwrite(m_header.data(), 1, m_header.size(), m_file) != m_header.size()) {
    REC_LOG("CRecordTask::RecordEnd", "write avi header failed!\n");
    ok = false;
  }
  REC_LOG("CRecordTask::RecordEnd", "write finished. start flush and closing...\n");
  if (std::fclose(m_file) != 0) ok = false;
  m_file = nullptr;
  REC_LOG("CRecordTask::RecordEnd", "video frame = %u, audio frame = %u\n", m_videoChunks, m_audioChunks);
  if (m_pNotify && notify) {
    REC_LOG("CRecordTask::RecordEnd", "CRecordTask::RecordEnd() send msg to client recode status change!\n");
    m_pNotify->OnRecordEvent(kRecordEndEvent, ok ? "record end" : kRecordWriteFailed);
  }
  return ok ? 0 : -1;
}

int CRecordTask::RecordEnd() {
  zq::AutoLock g(m_lock);
  if (!m_file) return 0;
  return Close(false);
}

}  // namespace silvang
