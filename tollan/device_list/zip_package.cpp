/*
 * Reads a zip archive's directory into a member list, unpacks single members on request, and
 * writes a new archive with some members replaced, dropped or added. Open must succeed first: the
 * other methods use its list and reopen the file by the stored path, so that file must not change
 * in between. Unchanged members are copied in packed form without being inflated. Archives that
 * are split, encrypted or zip64 are refused on reading, and writing stops before a result would
 * need zip64.
 */
#include "tollan/device_list/zip_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace tollan {
namespace {

// Record markers as numbers read in little-endian order; the first is stored as the bytes 50 4B 03
// 04.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// Sizes of the fixed part of each record; names, extra fields and comments follow it.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kDataDescriptorFlag = 1u << 3;
constexpr uint16_t kEncryptedFlag = 1u << 0;

// Built from single bytes, so neither alignment nor the machine's byte order matters: 50 4B gives
// 0x4B50.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
// Writes only the low 16 bits; a larger value is cut without notice, so callers must pass one that
// fits.
void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Owns the descriptor and closes it once; copying is barred because two owners would close it
// twice. A failed open may be passed in, and get() then shows the negative value.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Exactly len bytes at offset.
  bool ReadAt(uint64_t offset, void* data, size_t len) const {
    auto* p = static_cast<char*>(data);
    while (len > 0) {
      // pread takes its own offset and leaves the file position alone. It may return fewer bytes
      // than asked, hence the loop; 0 means the file ended early and counts as failure.
      const ssize_t n = pread(fd_, p, len, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      len -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Write(const void* data, size_t len) {
    auto* p = static_cast<const char*>(data);
    while (len > 0) {
      // A write may accept only part of the data; the loop goes on with the rest.
      const ssize_t n = write(fd_, p, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      len -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// Returns false so that a caller can set the reason and leave in one statement; functions
// returning an optional follow it with a comma and nullopt.
bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// Raw deflate of data (as zip stores it).
bool Deflate(const std::string& data, std::string* packed) {
  z_stream z{};
  // Negative window bits select raw deflate without zlib's header and checksum, as zip members
  // require.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // The buffer has the worst-case size, so a single call with Z_FINISH can complete; it is then
  // cut to the bytes really produced.
  packed->resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(packed->data());
  z.avail_out = static_cast<uInt>(packed->size());
  const int result = deflate(&z, Z_FINISH);
  packed->resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

}  // namespace

bool ZipPackage::Open(const std::string& path, std::string* error) {
  path_ = path;
  // Lets an object be opened again. Members are appended as they are checked, so a failure midway
  // leaves a partial list; use the package only after true.
  members_.clear();
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return Fail(error, std::strerror(errno));
  file_size_ = static_cast<uint64_t>(st.st_size);
  const char* not_zip = "the file is no .xlsx workbook (no zip directory)";
  if (file_size_ < kEndSize) return Fail(error, not_zip);
  // The end record lies in the last 22 bytes plus at most a 65535-byte comment.
  const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size_, kEndSize + 0xFFFF));
  std::vector<unsigned char> tail(tail_size);
  if (!fd.ReadAt(file_size_ - tail_size, tail.data(), tail_size)) return Fail(error, std::strerror(errno));
  // Starts one past the last possible place because the loop steps back before it looks. A file of
  // exactly 22 bytes gives 1, and the only place tested is 0.
  size_t at = tail_size - kEndSize + 1;
  do {
    --at;
  } while (at > 0 && Get32(&tail[at]) != kEndSignature);
  // The loop also ends at 0 without a match, so the signature is tested again.
  if (Get32(&tail[at]) != kEndSignature) return Fail(error, not_zip);
  const unsigned char* end = &tail[at];
  const uint16_t count = Get16(end + 10);
  const uint32_t directory_size = Get32(end + 12), directory_at = Get32(end + 16);
  if (Get16(end + 4) != 0 || Get16(end + 6) != 0 || Get16(end + 8) != count)
    return Fail(error, "split zip files are not read");
  // Values with all bits set are zip64's sign that the real number stands in another record.
  if (count == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_at == 0xFFFFFFFFu)
    return Fail(error, "zip64 files are not read");
  // The right side is the end record's position in the file, which the directory must not pass.
  // The sum is made in 64 bits so it cannot wrap, and the check also bounds the allocation below
  // by the file's size.
  if (static_cast<uint64_t>(directory_at) + directory_size > file_size_ - tail_size + at)
    return Fail(error, "the zip directory lies outside the file");
  std::vector<unsigned char> directory(directory_size);
  if (!fd.ReadAt(directory_at, directory.data(), directory.size())) return Fail(error, std::strerror(errno));
  std::set<std::string> names;
  size_t pos = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // The fixed part must fit before its fields are read; the lengths it states are checked once
    // they are known.
    if (pos + kCentralSize > directory.size() || Get32(&directory[pos]) != kCentralSignature)
      return Fail(error, "the zip directory is damaged");
    const unsigned char* c = &directory[pos];
    Member m;
    m.made_by = Get16(c + 4);
    m.needed = Get16(c + 6);
    m.flags = Get16(c + 8);
    m.method = Get16(c + 10);
    m.time = Get16(c + 12);
    m.date = Get16(c + 14);
    m.crc = Get32(c + 16);
    m.packed = Get32(c + 20);
    m.size = Get32(c + 24);
    const size_t name_len = Get16(c + 28), extra_len = Get16(c + 30), comment_len = Get16(c + 32);
    m.internal = Get16(c + 36);
    m.external = Get32(c + 38);
    const uint32_t local_at = Get32(c + 42);
    if (pos + kCentralSize + name_len + extra_len + comment_len > directory.size())
      return Fail(error, "the zip directory is damaged");
    const char* text = reinterpret_cast<const char*>(c + kCentralSize);
    m.name.assign(text, name_len);
    m.extra.assign(text + name_len, extra_len);
    m.comment.assign(text + name_len + extra_len, comment_len);
    pos += kCentralSize + name_len + extra_len + comment_len;
    if (m.flags & kEncryptedFlag) return Fail(error, "encrypted zip files are not read");
    if (m.packed == 0xFFFFFFFFu || m.size == 0xFFFFFFFFu || local_at == 0xFFFFFFFFu)
      return Fail(error, "zip64 files are not read");
    // Lookups and changes go by name, so a second member of the same name could not be told apart
    // from the first.
    if (!names.insert(m.name).second) return Fail(error, "the zip file holds " + m.name + " twice");
    unsigned char local[kLocalSize];
    if (static_cast<uint64_t>(local_at) + kLocalSize > directory_at || !fd.ReadAt(local_at, local, kLocalSize) ||
        Get32(local) != kLocalSignature)
      return Fail(error, "the zip member " + m.name + " is damaged");
    // The local header has its own name and extra lengths, and the extra length may differ from
    // the directory's, so the data's place is taken from here. With the header at 0, a 19-byte
    // name and no extra field, the data starts at 30 + 19 = 49.
    m.data_at = static_cast<uint64_t>(local_at) + kLocalSize + Get16(local + 26) + Get16(local + 28);
    if (m.data_at + m.packed > directory_at) return Fail(error, "the zip member " + m.name + " is damaged");
    members_.push_back(std::move(m));
  }
  return true;
}

// Names are compared exactly, including case. The pointer leads into members_ and is good only
// until the next Open.
const ZipPackage::Member* ZipPackage::Find(const std::string& name) const {
  for (const Member& m : members_)
    if (m.name == name) return &m;
  return nullptr;
}

bool ZipPackage::Has(const std::string& name) const { return Find(name) != nullptr; }

std::optional<std::string> ZipPackage::Read(const std::string& name, std::string* error) const {
  const Member* m = Find(name);
  if (m == nullptr) return Fail(error, "the workbook has no part " + name), std::nullopt;
  // Tested before the output is allocated, since the stated size decides how much memory is taken.
  if (m->size > kMaxPartBytes) return Fail(error, "the workbook part " + name + " is too large"), std::nullopt;
  if (m->method != 0 && m->method != Z_DEFLATED)
    return Fail(error, "the workbook part " + name + " is packed in a way not read"), std::nullopt;
  Fd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  std::string packed(m->packed, '\0');
  if (fd.get() < 0 || !fd.ReadAt(m->data_at, packed.data(), packed.size()))
    return Fail(error, std::strerror(errno)), std::nullopt;
  std::string data;
  if (m->method == 0) {
    data = std::move(packed);
  } else {
    // Inflated into exactly the size the directory states: a member that would
    // grow past it is damaged (or made to fill the memory) and refused.
    data.assign(m->size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Fail(error, "no memory"), std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    // Gives zlib a valid output address for an empty part; with no room stated, nothing is written
    // to it.
    char spare;
    z.next_out = reinterpret_cast<Bytef*>(data.empty() ? &spare : data.data());
    z.avail_out = static_cast<uInt>(data.size());
    int result = inflate(&z, Z_FINISH);
    // A stream longer than the stated size does not reach its end, and a shorter one leaves
    // total_out below it; both fail here.
    const bool whole = result == Z_STREAM_END && z.total_out == m->size;
    inflateEnd(&z);
    if (!whole) return Fail(error, "the workbook part " + name + " is damaged"), std::nullopt;
  }
  // The size test matters for stored members, which skip inflating; the CRC covers both kinds.
  if (data.size() != m->size ||
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())) != m->crc)
    return Fail(error, "the workbook part " + name + " is damaged"), std::nullopt;
  return data;
}

bool ZipPackage::WriteChanged(const std::string& out, const std::map<std::string, std::optional<std::string>>& changes,
                              std::string* error) const {
  Fd in(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  // There is no O_CREAT, so out must already exist. It is emptied at once, so it must not be the
  // file being read.
  Fd fd(open(out.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (in.get() < 0 || fd.get() < 0) return Fail(error, std::strerror(errno));
  // The directory follows the members and needs their offsets, so it is collected here while they
  // are written.
  std::string directory;
  uint64_t offset = 0;
  uint16_t count = 0;
  // With data the member is packed anew and its sizes and CRC are replaced; with null its packed
  // bytes are copied under the old values. The member comes by value, so members_ is not altered.
  auto add = [&](Member m, const std::string* data) {
    std::string packed;
    if (data != nullptr) {
      if (!Deflate(*data, &packed)) return Fail(error, "no memory");
      m.method = Z_DEFLATED;
      m.size = static_cast<uint32_t>(data->size());
      m.packed = static_cast<uint32_t>(packed.size());
      m.crc = crc32(0, reinterpret_cast<const Bytef*>(data->data()), static_cast<uInt>(data->size()));
    }
    // Keeps offsets and the count below the values that mark zip64: at most 65534 members are
    // written.
    if (offset + kLocalSize + m.name.size() + m.packed > 0xFFFFFFF0u || count == 0xFFFE)
      return Fail(error, "the workbook would need zip64");
    m.flags &= static_cast<uint16_t>(~kDataDescriptorFlag);  // sizes and CRC stand in the header
    // The fields from "version needed" to the name's length stand alike in both records.
    auto put_shared = [&m](std::string* out) {
      for (uint16_t v : {m.needed, m.flags, m.method, m.time, m.date}) Put16(out, v);
      for (uint32_t v : {m.crc, m.packed, m.size}) Put32(out, v);
      Put16(out, static_cast<uint32_t>(m.name.size()));
    };
    std::string header;
    Put32(&header, kLocalSignature);
    put_shared(&header);
    // The local record gets no extra field; the one read from the directory is written back to the
    // directory only.
    Put16(&header, 0);
    header += m.name;
    Put32(&directory, kCentralSignature);
    Put16(&directory, m.made_by);
    put_shared(&directory);
    Put16(&directory, static_cast<uint32_t>(m.extra.size()));
    Put16(&directory, static_cast<uint32_t>(m.comment.size()));
    Put16(&directory, 0);
    Put16(&directory, m.internal);
    Put32(&directory, m.external);
    // offset has not moved yet, so it is where this member's local header begins. The entry must
    // be built before the header's size is added.
    Put32(&directory, static_cast<uint32_t>(offset));
    directory += m.name + m.extra + m.comment;
    if (!fd.Write(header.data(), header.size())) return Fail(error, std::strerror(errno));
    offset += header.size();
    if (data != nullptr) {
      if (!fd.Write(packed.data(), packed.size())) return Fail(error, std::strerror(errno));
    } else {
      // Copies in pieces of 64 KiB, so a large unchanged member is not held in memory whole.
      std::vector<char> buf(1 << 16);
      for (uint64_t done = 0; done < m.packed;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), m.packed - done));
        if (!in.ReadAt(m.data_at + done, buf.data(), n)) return Fail(error, "the workbook could not be read whole");
        if (!fd.Write(buf.data(), n)) return Fail(error, std::strerror(errno));
        done += n;
      }
    }
    offset += m.packed;
    ++count;
    return true;
  };
  // Existing members keep their order; one whose change holds no content is skipped and so
  // disappears.
  for (const Member& m : members_) {
    auto change = changes.find(m.name);
    if (change == changes.end()) {
      if (!add(m, nullptr)) return false;
    } else if (change->second) {
      if (!add(m, &*change->second)) return false;
    }
  }
  for (const auto& [name, data] : changes) {
    // Replaced parts were written in the loop above, and removing a part that does not exist has
    // no effect.
    if (!data || Has(name)) continue;
    Member m;
    m.name = name;
    // Stands for version 2.0 of the zip format, the level that deflate needs.
    m.made_by = m.needed = 20;
    m.date = (1 << 5) | 1;  // 1980-01-01, as a package's own parts often carry
    if (!add(m, &*data)) return false;
  }
  std::string end;
  Put32(&end, kEndSignature);
  Put16(&end, 0);
  Put16(&end, 0);
  // The count goes in twice, for this disk and for the whole archive; they are equal as there is
  // one disk.
  Put16(&end, count);
  Put16(&end, count);
  Put32(&end, static_cast<uint32_t>(directory.size()));
  // After the last member, offset is where the directory begins.
  Put32(&end, static_cast<uint32_t>(offset));
  Put16(&end, 0);
  if (!fd.Write(directory.data(), directory.size()) || !fd.Write(end.data(), end.size()))
    return Fail(error, std::strerror(errno));
  // Has the data reach the disk before success is reported, so a caller that then renames the file
  // does not put an unwritten one in place.
  if (fsync(fd.get()) != 0) return Fail(error, std::strerror(errno));
  return true;
}

}  // namespace tollan
