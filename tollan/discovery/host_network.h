// The host's own network parameters and the ICMP echo probe that the address
// commands, the range dialog and the boot-loader server use. Safe on any thread
// (the probes block their caller for up to about 200 ms).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net.h"

namespace tollan {

// Indexes of the host parameter texts.
enum HostNetParam { kHostIp = 0, kHostMask = 1, kHostGateway = 2, kHostDns1 = 3, kHostDns2 = 4 };
constexpr size_t kHostNetTexts = 5;
constexpr size_t kHostNetTextSize = 32;
using HostNetTexts = char[kHostNetTexts][kHostNetTextSize];

// Address "192.168.1.253", mask /24, gateway and DNS 1 "192.168.1.1", DNS 2 a public resolver.
void InitDefaultLanValues(HostNetTexts texts);
// Fills the texts from the system: 1, or -1 when the defaults were written instead.
// The DNS texts name servers other hosts can use (never a loopback stub), or are
// empty when the host has none to give.
int GetHostNetwork(HostNetTexts texts, const zq::net::DnsSources& dns_sources = {});
// The address and mask (network order) the host parameters take from an adapter:
// the first of its addresses inside its gateway's subnet under that address's own
// mask; when none is, its first address.
std::pair<uint32_t, uint32_t> HostAddressOf(const zq::net::Adapter& adapter);
// One side of the host on a network: its address, mask and gateway (network order).
struct HostSide {
  uint32_t ip = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
};
// The host's side of the network a device answered through (heard: the address of
// the host adapter its reply came in on). A host with two cards reaches public
// networks through one of them; a device on the other card is reached only by an
// address of that card's network. main is kept when heard is no address of the
// host's own or lies on main's network; a card without a gateway of its own gives
// its network's first address as gateway.
HostSide HostSideFor(uint32_t heard, const HostSide& main, const std::vector<zq::net::Adapter>& adapters);
// The first adapter with a usable address: its address, mask and gateway (network
// order); returns the address, or 0 when none has one.
uint32_t GetFirstAdapterAddress(uint32_t* ip, uint32_t* mask, uint32_t* gateway);

// The Internet checksum (RFC 1071) of data, words in the machine's byte order.
uint16_t IcmpChecksum(const void* data, int length);
// The 12-byte echo request of try number `attempt` with the tick count as its data.
void BuildEchoRequest(uint8_t out[12], uint16_t attempt, uint32_t tick);
// Up to two echo requests, 100 ms each: 1 the address answered, 0 it did not,
// -1 the probe could not be made (no ICMP socket, send failed), with errno the cause.
int PintTest(uint32_t ip);

// The free-address search over the host's /24: candidates are the host address with
// last octet 2 to 254; a candidate is skipped when it is the host or the gateway,
// when taken(candidate), or when probe(candidate) answers (1). A probe that cannot
// be made (-1, errno its cause) ends the search: an unprobed address may be in use, and the next
// probes fail the same way.
using AddressProbe = std::function<int(uint32_t)>;
struct FreeAddressSearch {
  std::optional<uint32_t> address;  // nullopt: none found
  bool probe_failed = false;        // the search ended at a probe that could not be made
  int probe_error = 0;              // then the errno it left (EIO when none)
};
FreeAddressSearch FindFreeHostAddress(uint32_t host, uint32_t gateway, const std::function<bool(uint32_t)>& taken,
                                      const AddressProbe& probe);

}  // namespace tollan
