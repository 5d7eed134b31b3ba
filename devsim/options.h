// Command line and configuration file of the simulator.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devsim/rtsp/rtsp_server.h"

namespace devsim {

// A recording the recording server holds: its name, the device whose it is,
// its start (seconds since 1970, local time) and the AVI file.
struct HeldRecordingOption {
  std::string name, device;
  uint32_t start = 0;
  std::string path;
};

struct Options {
  int devices = 1;
  std::vector<std::string> addresses;  // devices are spread over these, round robin
  std::string interface;               // else: the address of this adapter
  std::string serial = "SIM00000001";  // first serial; the trailing number counts up
  std::vector<std::string> types = {"NVS-IPC-S200"};
  std::string version = "V5.2.1 build 20261201";
  std::string title = "Camera";  // on-screen title; the device number is appended
  std::string user = "admin";
  std::string password = "870913";
  std::vector<std::pair<std::string, std::string>> extra_accounts;  // user, password
  uint16_t ptz_port = 8091;                                         // first control port on each address
  uint16_t rtsp_port = 9554;
  uint16_t web_port = 11080;
  uint16_t discovery_port = 3001;
  // First port (UDP and TCP) of the platform's stream packet server on each
  // address, one per device as with RTSP; 0: none.
  uint16_t stream_port = 0;
  // The platform's recording server on the first address (0: none), serving
  // these recordings through the first device's stream packet server.
  uint16_t recording_port = 0;
  std::vector<HeldRecordingOption> recordings;
  uint32_t seed = 1;
  uint32_t reboot_ms = 2000;
  uint32_t flash_step_ms = 100;  // firmware write: 10% per step
  // A device loses its power (connections cut, then a restart) once an upload
  // has brought this many bytes or a download reply has sent this many; 0: never.
  uint64_t cut_transfer_after = 0;
  // The devices' wall clock (in their RTSP sender reports) less the PC's.
  int64_t sender_clock_offset_ms = 0;
  bool discovery = true;
  bool rtsp = true;
  // Every device's RTSP server misbehaves so (a camera's fault, seen from a client).
  RtspFault rtsp_fault = RtspFault::kNone;
  // Each device's RTSP connection and DESCRIBE counts are printed as they grow.
  bool rtsp_log = false;
  // Devices of this make put their account into discovery replies; off by default
  // so that no password crosses the network in clear.
  bool advertise_account = false;
  // Devices waiting in their boot loader instead of running ones: they ask the
  // upgrade server (boot_port) and fetch their firmware over TFTP (tftp_port).
  bool boot_loader = false;
  uint16_t boot_port = 25000;
  uint16_t boot_source_port = 0;  // the port the boot loaders send from; 0: any free one
  uint16_t tftp_port = 69;
  uint32_t boot_step_ms = 100;
  // Made (empty) once every device is up, so that a program that started the
  // simulator can wait for it; none when empty.
  std::string ready_file;
};

// Parses argv (after the program name). A "--config FILE" holds "key = value"
// lines with the same keys as the long options. False with a message on error.
bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error);
std::string Usage();

}  // namespace devsim
