// The SDK's configuration records and their XML form (device answers 504, 507
// and 305 and the set commands 524, 527 and 325).
#pragma once
#include <string>

#include "outside/netsdk/ZqNetSdkDll.h"

namespace netsdk {

// Fill a record from XML; false when the text does not parse or lacks the element.
// Fields whose attribute is missing keep their value.
bool ParseVideoCapture(const std::string& xml, ZQ_NETSDK_VIDEO_CAPTURE* rec);
bool ParseAudioCapture(const std::string& xml, ZQ_NETSDK_AUDIO_CAPTURE* rec);
bool ParseLanConfig(const std::string& xml, ZQ_NETSDK_LAN_CONFIG* rec);

// XML printed with a tab per level and "\n" after each line.
std::string VideoCaptureToXml(const ZQ_NETSDK_VIDEO_CAPTURE& rec);
std::string AudioCaptureToXml(const ZQ_NETSDK_AUDIO_CAPTURE& rec);
std::string LanConfigToXml(const ZQ_NETSDK_LAN_CONFIG& rec);

// Device defaults, as a fresh device reports them.
ZQ_NETSDK_VIDEO_CAPTURE DefaultVideoCapture();
ZQ_NETSDK_AUDIO_CAPTURE DefaultAudioCapture();

}  // namespace netsdk
