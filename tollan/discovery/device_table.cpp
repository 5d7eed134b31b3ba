/*
 * Keeps the devices a search has found and carries them into the rows of the device list.
 * MergeSearchReply parses a reply and hands it to Merge, which updates the entry with the same
 * serial number or appends one; MergeTableIntoRows later copies the entries out, refreshes
 * existing rows and adds new ones. Entries are never removed singly, so an index stays good until
 * Reset. The table may change between two calls, since the lock is held for one call at a time.
 */
#include "tollan/discovery/device_table.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstring>

#include "platform/net.h"
#include "tollan/base/debug_log.h"
#include "tollan/discovery/discovery_messages.h"
#include "tollan/discovery/discovery_text.h"

namespace tollan {

CDeviceTable::CDeviceTable()
    : entries_(new IpcSearchStruct[kCapacity]()), sources_(new uint32_t[kCapacity]()) {}

void CDeviceTable::Reset() {
  zq::AutoLock lock(lock_);
  std::memset(entries_.get(), 0, sizeof(IpcSearchStruct) * kCapacity);
  std::memset(sources_.get(), 0, sizeof(uint32_t) * kCapacity);
  std::memset(addresses_, 0, sizeof(addresses_));
  count_ = 0;
  // The number starts at 1 and only goes up, so it does not meet kAnyRound, and merges still
  // tagged with the earlier round are dropped.
  ++round_;
}

uint64_t CDeviceTable::Round() const {
  zq::AutoLock lock(lock_);
  return round_;
}

void CDeviceTable::EndRound() {
  zq::AutoLock lock(lock_);
  ++round_;
}

int CDeviceTable::Count() const {
  zq::AutoLock lock(lock_);
  return count_;
}

int CDeviceTable::Merge(const IpcSearchStruct& entry, const char* adapter, uint32_t source, uint64_t round) {
  int appended = -1;
  {
    zq::AutoLock lock(lock_);
    // Checked under the same lock as the write, so a round cannot close between the two.
    if (round != kAnyRound && round != round_) return -1;
    for (int i = 0; i < count_; ++i) {
      IpcSearchStruct& stored = entries_[i];
      // Case does not matter, and replies with an empty serial number share one entry.
      if (strncasecmp(stored.SerialNumber, entry.SerialNumber, sizeof(stored.SerialNumber)) != 0) continue;
      // A device first heard on all adapters takes the adapter it is heard through later.
      char kept[sizeof(stored.Adapter)];
      // Saved first because the whole entry is overwritten next. A specific adapter is kept; an
      // empty or all-adapters one gives way to the new one.
      CopyText(kept, stored.Adapter);
      bool keep = kept[0] != '\0' && std::strcmp(kept, "0.0.0.0") != 0;
      stored = entry;
      CopyText(stored.Adapter, keep ? kept : adapter);
      sources_[i] = source;
      return -1;
    }
    if (count_ < kCapacity) {
      IpcSearchStruct& stored = entries_[count_];
      stored = entry;
      CopyText(stored.Adapter, adapter);
      sources_[count_] = source;
      appended = count_++;
    }
  }
  // Logged with the lock free: a log that hangs (a stalled folder) holds up no reader of the table.
  if (appended < 0) {
    DebugLog("found new entry, but ipc count exceed %d\n", kCapacity);
    return -1;
  }
  DebugLog("found new entry, mac=[%s]\n", entry.LANConfig.MacAddress);
  return 0;
}

// Does not look for an entry with the same serial number; the source is stored as 0, unknown.
int CDeviceTable::Append(const IpcSearchStruct& entry) {
  zq::AutoLock lock(lock_);
  if (count_ == kCapacity) return -1;
  entries_[count_] = entry;
  sources_[count_] = 0;
  return count_++;
}

bool CDeviceTable::CopyEntry(int index, IpcSearchStruct* out) const {
  zq::AutoLock lock(lock_);
  if (index < 0 || index >= count_) return false;
  *out = entries_[index];
  return true;
}

bool CDeviceTable::ReplaceEntry(int index, const IpcSearchStruct& entry) {
  zq::AutoLock lock(lock_);
  if (index < 0 || index >= count_) return false;
  // The recorded source address stays as it was.
  entries_[index] = entry;
  return true;
}

uint32_t CDeviceTable::SourceOf(int index) const {
  zq::AutoLock lock(lock_);
  return index >= 0 && index < count_ ? sources_[index] : 0;
}

// Clears one slot only: an address reserved twice needs two releases before AddressInUse turns
// false.
void CDeviceTable::ReleaseAddress(uint32_t ip) {
  zq::AutoLock lock(lock_);
  for (uint32_t& slot : addresses_) {
    if (slot == ip) {
      slot = 0;
      return;
    }
  }
}

// Does not look for duplicates; when all 255 slots are taken the address is not recorded.
void CDeviceTable::ReserveAddress(uint32_t ip) {
  zq::AutoLock lock(lock_);
  for (uint32_t& slot : addresses_) {
    if (slot == 0) {
      slot = ip;
      return;
    }
  }
}

bool CDeviceTable::AddressInUse(uint32_t ip) const {
  zq::AutoLock lock(lock_);
  for (uint32_t slot : addresses_)
    if (slot == ip) return true;
  return false;
}

int MergeSearchReply(CDeviceTable& table, const char* text, int length, const char* adapter, uint32_t source,
                     uint64_t round) {
  if (text == nullptr || length < 0) return 0;
  IpcSearchStruct entry;
  if (!ReadSearchReply(text, length, &entry)) return -1;
  uint32_t claimed = InetAddr(entry.LANConfig.IPAddress);
  // A mismatch is only logged; the entry is merged either way, with the real sender kept beside
  // it.
  if (source != 0 && claimed != source)
    DebugLog("device %s claims address %s, its reply came from %s\n", entry.SerialNumber, entry.LANConfig.IPAddress,
             zq::net::IpToString(source).c_str());
  return table.Merge(entry, adapter, source, round);
}

std::string ModelText(const char* device_type) {
  std::string text = device_type == nullptr ? "" : device_type;
  static const std::string kPrefix = "REZ-IRARU-";
  // The search resumes where the text was cut, so prefixes standing in a row all go:
  // REZ-IRARU-X1_V2 becomes X1.
  for (size_t at = text.find(kPrefix); at != std::string::npos; at = text.find(kPrefix, at)) text.erase(at, kPrefix.size());
  size_t v = text.find("_V");
  if (v != std::string::npos) text.resize(v);
  return text;
}

uint32_t InetAddr(const char* text) {
  in_addr a{};
  // The broadcast address yields this same value, so the result alone does not tell the two apart.
  if (text == nullptr || inet_aton(text, &a) == 0) return 0xFFFFFFFFu;
  return a.s_addr;
}

void MergeTableIntoRows(const CDeviceTable& table, DeviceRowHost& host, int* row_count) {
  const int n = table.Count();
  IpcSearchStruct working;
  for (int r = 0; r < host.RowCount(); ++r) {
    DeviceRowStruct* record = host.RowRecord(r);
    // After a Reset the table can be shorter than the list; rows pointing past its end keep their
    // old data.
    if (record == nullptr || record->TableIndex >= n || !table.CopyEntry(record->TableIndex, &working)) continue;
    // A reply without a version keeps the one learned through the SDK.
    if (working.VERSION[0] == '\0') CopyText(working.VERSION, record->DevVersion);
    host.FillRowText(r, &working);
    // Compared before the record is overwritten, or the old address would be gone.
    bool moved = std::strcmp(working.LANConfig.IPAddress, record->Entry.LANConfig.IPAddress) != 0;
    record->Entry = working;
    if (moved) {
      host.Logout(record->LoginHandle);
      // Cleared before the new login, whose answer may come later, so the closed handle is not
      // taken for a live one.
      record->LoginHandle = 0;
      host.LoginDevice(r, record);
    }
  }
  std::vector<std::pair<int, DeviceRowStruct*>> added;
  // Entries below row_count get no row here, so it has to return to 0 when the table and list
  // start afresh.
  for (int i = *row_count; i < n; ++i) {
    auto* record = new DeviceRowStruct();
    std::memset(record, 0, sizeof(*record));
    record->TableIndex = i;
    // Fails when the table was emptied after Count was read; the record is not yet the host's and
    // is freed here.
    if (!table.CopyEntry(i, &record->Entry)) {
      delete record;
      break;
    }
    ++*row_count;
    // From here the host owns the record; the pointer in added is only borrowed for the logins
    // below.
    int row = host.AppendRow(record);
    host.FillRowText(row, &record->Entry);
    added.emplace_back(row, record);
  }
  if (added.empty()) return;
  host.LoginDevices(added);
  host.ShowDeviceCount(n);
}

bool CAutoStop::Tick() {
  if (!enabled_) return false;
  // The old value is compared: ticks one to six see 0 to 5, the seventh sees 6 and stops the
  // search.
  if (counter_++ > 5) {
    counter_ = 0;
    enabled_ = false;
    return true;
  }
  return false;
}

int ExpireSnapshotRequest(DeviceRowStruct* record, int64_t now) {
  if (record->SnapPending == 0) return 0;
  int64_t age = now - record->SnapRequestTime;
  // An age of exactly 5 is still waiting, 6 is cleared. A negative age, after the clock was set
  // back, also leaves the request pending.
  if (age < 0 || age <= 5) return 0;
  record->SnapPending = 0;
  record->SnapRequestTime = 0;
  return 1;
}

}  // namespace tollan
