// A device row as the label tests use it.
#pragma once
#include <cstring>

#include "tollan/discovery/device_records.h"

namespace tollan::qrtest {

// The print tests look for these same literals in the printed page and its code, so changing one
// means changing them there too. The id is a parameter so a test can encode another text.
inline DeviceRowStruct LabelDevice(const char* p2p_id = "ZQP2P-LABEL-0001") {
  DeviceRowStruct row{};
  std::strcpy(row.Entry.DeviceType, "REZ-IRARU-IPC360_A1");
  std::strcpy(row.Entry.SerialNumber, "SN20240607");
  std::strcpy(row.Entry.LANConfig.MacAddress, "00:11:22:33:44:55");
  std::strcpy(row.Entry.LANConfig.IPAddress, "192.168.1.64");
  std::strcpy(row.Entry.UserConfig.Account[0].Username, "admin");
  std::strcpy(row.Entry.UserConfig.Account[0].Password, "stored-secret");
  std::strcpy(row.Entry.P2PID, p2p_id);
  return row;
}

}  // namespace tollan::qrtest
