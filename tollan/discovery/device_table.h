// The search table (up to 1000 devices, one per serial number) and the jobs of the
// main window's timers that work on it and on the device rows.
//
// The search thread merges replies into the table; the UI thread copies entries out
// of it for the device rows and writes single entries back (network commands). Every
// access goes through the table's lock, one entry at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync.h"
#include "tollan/discovery/device_records.h"

namespace tollan {

class CDeviceTable {
 public:
  static constexpr int kCapacity = 1000;
  static constexpr int kAddressSlots = 255;

  CDeviceTable();

  // Merges tagged with this round go into whatever round is open.
  static constexpr uint64_t kAnyRound = 0;

  // Empties every entry (a search starts from nothing) and opens a new round of merges.
  void Reset();
  int Count() const;
  // The open round: a search tags its merges with the round it started in.
  uint64_t Round() const;
  // Closes the open round (its search has stopped): what its thread still hands in goes nowhere.
  void EndRound();

  // Merges an entry read from a reply heard through adapter (dotted text) from the
  // sender source (network order; kept apart from the address the device claims).
  // 0 when a new entry was appended, -1 when a known one was updated, the table is
  // full or round is no longer open (then nothing is written).
  int Merge(const IpcSearchStruct& entry, const char* adapter, uint32_t source, uint64_t round = kAnyRound);

  // Stores an entry in the next slot as it stands; its index, -1 when the table is full.
  int Append(const IpcSearchStruct& entry);

  // Copies entry index out; false when index is not below Count().
  bool CopyEntry(int index, IpcSearchStruct* out) const;
  // Writes entry index whole; false when index is not below Count().
  bool ReplaceEntry(int index, const IpcSearchStruct& entry);
  // The address the last reply for entry index came from (network order), 0 when unknown.
  uint32_t SourceOf(int index) const;

  // The list of addresses in use (255 slots of inet_addr values, 0 = free).
  void ReleaseAddress(uint32_t ip);   // first slot holding ip becomes 0
  void ReserveAddress(uint32_t ip);   // first free slot gets ip
  bool AddressInUse(uint32_t ip) const;

 private:
  mutable zq::CriticalSection lock_;
  std::unique_ptr<IpcSearchStruct[]> entries_;
  std::unique_ptr<uint32_t[]> sources_;
  uint32_t addresses_[kAddressSlots] = {};
  int count_ = 0;
  uint64_t round_ = 1;
};

// Reads a reply and merges it into round (the search thread's job for every code-3 reply).
// 0 when a new entry was appended or the text was null or its length negative, -1 otherwise.
int MergeSearchReply(CDeviceTable& table, const char* text, int length, const char* adapter, uint32_t source,
                     uint64_t round = CDeviceTable::kAnyRound);

// The model column of a device type: every "REZ-IRARU-" removed, cut before the first "_V".
std::string ModelText(const char* device_type);

// Dotted IPv4 text to a network-order value as inet_addr reads it; 0xFFFFFFFF when not an address.
uint32_t InetAddr(const char* text);

// What the merge timer needs from the device list; implemented by the main window.
class DeviceRowHost {
 public:
  virtual ~DeviceRowHost() = default;
  virtual int RowCount() = 0;                        // rows of the list, in list order
  virtual DeviceRowStruct* RowRecord(int row) = 0;   // record behind a row, null when none
  virtual int AppendRow(DeviceRowStruct* record) = 0;  // takes ownership; the new row's index
  virtual void FillRowText(int row, IpcSearchStruct* entry) = 0;
  // Logs the row in; the host stores the result as the record's login handle,
  // at once or when the device has answered.
  virtual void LoginDevice(int row, DeviceRowStruct* record) = 0;
  void LoginDevices(const std::vector<std::pair<int, DeviceRowStruct*>>& rows) {
    for (const auto& [row, record] : rows) LoginDevice(row, record);
  }
  virtual void Logout(int login_handle) = 0;
  virtual void ShowDeviceCount(int count) = 0;
};

// Timer 1000's merge: refreshes the rows already made (logging a device in again at
// its new address), then appends rows for new entries and logs them all in.
// row_count is the number of table entries already turned into rows.
void MergeTableIntoRows(const CDeviceTable& table, DeviceRowHost& host, int* row_count);

// The automatic end of a search: on the 7th merge tick counted since the last reset.
class CAutoStop {
 public:
  bool enabled() const { return enabled_; }
  void Enable() { enabled_ = true; }
  // Counts one merge tick; true when the search is to stop now (the flag is then cleared).
  bool Tick();

 private:
  bool enabled_ = true;
  int counter_ = 0;
};

// Timer 1003: clears snapshot requests older than 5 s (now in seconds since 1970).
// Returns how many were cleared.
int ExpireSnapshotRequest(DeviceRowStruct* record, int64_t now);

}  // namespace tollan
