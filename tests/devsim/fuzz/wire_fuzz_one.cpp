/*
 * Runs one input through the SDK message reader, the record parsers and then a simulated device,
 * which takes it as a discovery request, as settings and as control commands. Results are ignored,
 * so a failure shows as a crash or a sanitizer report.
 */
#include "fuzz/wire_fuzz_one.h"

#include <string>

#include "devsim/discovery.h"
#include "devsim/simulator.h"
#include "outside/netsdk/protocol.h"
#include "outside/netsdk/xml_records.h"

namespace devsim_test {

void FuzzOne(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  netsdk::proto::MessageReader reader;
  reader.Append(text.data(), text.size());
  netsdk::proto::Message m;
  while (reader.Next(&m) == netsdk::proto::DecodeStatus::kMessage) {
  }
  ZQ_NETSDK_VIDEO_CAPTURE video{};
  netsdk::ParseVideoCapture(text, &video);
  ZQ_NETSDK_AUDIO_CAPTURE audio{};
  netsdk::ParseAudioCapture(text, &audio);
  ZQ_NETSDK_LAN_CONFIG lan{};
  netsdk::ParseLanConfig(text, &lan);

  // Built on the first input and reused for later ones; RestoreDefaults at the end keeps settings
  // from one input from carrying over to the next.
  static devsim::Device* dev = new devsim::Device(devsim::MakeSetups(devsim::Options())[0], 0);
  devsim::DiscoveryRequest req;
  if (devsim::ParseDiscoveryRequest(text.data(), text.size(), &req)) {
    std::string reply;
    devsim::HandleDiscovery(*dev, req, 0, &reply);
  }
  std::string answer, snapshot;
  dev->SetConfig(523, text);
  dev->SetConfig(223, text);
  dev->SetConfig(325, text);
  dev->SystemControl(1021, text, &answer, &snapshot);
  dev->SystemControl(1024, text, &answer, &snapshot);
  dev->ApplyNetworkXml(text);
  dev->RestoreDefaults();
}

}  // namespace devsim_test
