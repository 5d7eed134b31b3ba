// A zip file (an .xlsx package) read from outside and written anew with some of
// its members replaced, added or left out. Members that stay are copied as
// they are stored, never unpacked: only the few small parts asked for are
// inflated, each bounded in size and checked against its CRC. Zip64, split
// and encrypted packages are refused.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tollan {

class ZipPackage {
 public:
  // The largest member Read inflates.
  static constexpr size_t kMaxPartBytes = 64u << 20;

  // false, with the reason in *error, when path is no zip file this class reads.
  bool Open(const std::string& path, std::string* error);
  bool Has(const std::string& name) const;
  // The member's bytes; nullopt (reason in *error) when it is missing, too large or damaged.
  std::optional<std::string> Read(const std::string& name, std::string* error) const;

  // Writes the package to out: each member in its place, replaced by the text in
  // changes where that names it, left out where the text is nullopt; members of
  // changes the package does not hold follow at the end.
  bool WriteChanged(const std::string& out, const std::map<std::string, std::optional<std::string>>& changes,
                    std::string* error) const;

 private:
  struct Member {
    std::string name;
    uint16_t made_by = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0, packed = 0, size = 0, external = 0;
    uint16_t internal = 0;
    std::string extra, comment;
    uint64_t data_at = 0;  // where its stored bytes start
  };
  const Member* Find(const std::string& name) const;

  std::string path_;
  uint64_t file_size_ = 0;
  std::vector<Member> members_;
};

}  // namespace tollan
