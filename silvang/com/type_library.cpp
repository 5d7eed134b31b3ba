#include "silvang/com/type_library.h"

#include <strings.h>

#include <sstream>

#include "silvang/com/com_like.h"
#include "silvang/com/player_object.h"

namespace silvang {

namespace {

// The library's members as its description lists them, one a line: name,
// dispid, kind (M method, G property get, P property put), result (I integer,
// T text, - none), then the arguments as name:type (I4, UI4, BSTR, BYTES, and
// I4OUT for an [out] integer).
// IKWPlayerAtl in slot order; a property's get and put share their dispid.
const char* const kPlayerMembers[] = {
    "SetFullScreen 1 M I isFullScreen:I4",
    "GetFullScreen 2 M I",
    "SetShowTitle 3 M I TitleMsg:BSTR x:I4 y:I4 NeedShow:I4",
    "SetStatus 4 M I ShowY:I4 StatusValue:I4",
    "SetupDecode 5 M I data:BSTR datalen:I4 type:I4",
    "InputVideoStream 6 M I data:BYTES datalen:I4 pExdata:BYTES pExDataLen:I4",
    "InputAudioStream 7 M I data:BYTES datalen:I4 pExdata:BYTES pExDataLen:I4",
    "InputStream 8 M I data:BYTES len:I4",
    "SetVideoParameter 10 M I McastIp:UI4 videoprt:I4 ServerIP:UI4 ServerPort:I4 nSvrInstHole:I4",
    "IpStr2Value 11 M I ip:BSTR",
    "SetAudioOn 12 M I b_isOn:I4",
    "SetMotionDetectConfigOn 13 M I value:I4",
    "SetMotionDetectConfig 14 M I xBlocks:I4 yBlocks:I4 configString:BSTR",
    "GetMotionDetectConfigString 15 M T",
    "SnapShot 16 M I saveDir:BSTR",
    "Play 9 M I",
    "Stop 17 M I",
    "SetFocus 18 M I isFocus:I4",
    "AudioIsOn 19 G I",
    "AudioIsOn 19 P - newVal:I4",
    "VideoIsOn 20 G I",
    "isOnFocus 21 G I",
    "isOnFocus 21 P - newVal:I4",
    "SetVolume 22 M I value:I4",
    "SetBuffer 23 M I bufferCount:I4",
    "PlayFile 24 M I FileName:BSTR",
    "GetBindPort 25 M I",
    "StopWithOutWait 26 M I",
    "PlayVSSFile 27 M I vssIp:BSTR vssPort:I4 userId:BSTR DevId:BSTR item:BSTR type:I4",
    "GetPlayStatus 28 M I",
    "WriteWebLog 29 M I Log:BSTR",
    "SetDrawBorder 30 M I AllowDrawBorder:I4",
    "SetCaptureDir 31 M I langType:I4 path:BSTR",
    "GetCaptureDir 32 M T langType:I4",
    "StartRecord 33 M I filePath:BSTR",
    "StopRecord 34 M I",
    "IsRecording 35 G I",
    "GetUserData 36 M T file:BSTR",
    "SaveUserData 37 M I file:BSTR data:BSTR",
    "GetWindowSize 38 M I",
    "GetHWnd 39 M I",
    "GetHostByName 40 M T hostName:BSTR",
    "SetConnectType 41 M I type:I4",
    "GetMacAddr 42 M T",
    "GetFrameBuffer 43 M I buffer:BYTES BufferLen:I4 width:I4OUT height:I4OUT",
    "YUVBufferToRGBBuffer 44 M I nClolrBits:I4 widht:I4 height:I4 pYuvBuffer:BYTES pRGBBUffer:BYTES",
    "SetFullFillStatus 45 M I bIsFullFill:I4",
    "GetFullFillStatus 46 M I",
    "SetTipLanguage 47 M - bIsEngLish:I4",
    "SetZoomRectOn 53 M I value:I4",
    "GetZoomRectStatus 54 M I",
};
const char* const kEventMembers[] = {
    "OnMouseEvent 1 M - uMsg:UI4 wParam:UI4 lParam:I4",
    "OnEvent 2 M - eventCode:I4 eventDescript:BSTR",
};
const char* const kVersionMembers[] = {"GetVersion 1 M T"};

ArgType TypeOf(const std::string& t) {
  if (t == "UI4") return ArgType::kUI4;
  if (t == "BSTR") return ArgType::kBstr;
  if (t == "BYTES") return ArgType::kBytes;
  if (t == "I4OUT") return ArgType::kI4Out;
  return ArgType::kI4;
}

template <size_t N>
std::vector<MemberInfo> Members(const char* const (&lines)[N]) {
  std::vector<MemberInfo> out;
  for (const char* line : lines) {
    std::istringstream in(line);
    MemberInfo m;
    std::string kind, result, arg;
    in >> m.name >> m.dispid >> kind >> result;
    m.kind = kind == "G" ? DISPATCH_PROPERTYGET_ : kind == "P" ? DISPATCH_PROPERTYPUT_ : DISPATCH_METHOD_;
    m.textResult = result == "T";
    while (in >> arg) {
      const size_t colon = arg.find(':');
      m.params.push_back({arg.substr(0, colon), TypeOf(arg.substr(colon + 1))});
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

const TypeLibraryInfo& KWPlayerLib() {
  static const TypeLibraryInfo lib{
      "KWPlayerLib",
      kLibId,
      1,
      0,
      {{"_IKWPlayerAtlEvents", kIidPlayerEvents, true, Members(kEventMembers)},
       {"IKWPlayerAtl", kIidPlayer, false, Members(kPlayerMembers)},
       {"ICUpdateVersionAtl", kIidVersion, false, Members(kVersionMembers)}},
      {{"KWPlayerAtl", kClsidPlayer, "Silvang Class", "IKWPlayerAtl", "_IKWPlayerAtlEvents"},
       {"CUpdateVersionAtl", kClsidVersion, "CUpdateVersionAtl Class", "ICUpdateVersionAtl", ""}}};
  return lib;
}

const InterfaceInfo* FindInterface(const char* name) {
  if (!name) return nullptr;
  for (const InterfaceInfo& in : KWPlayerLib().interfaces)
    if (strcasecmp(in.name, name) == 0) return &in;
  return nullptr;
}

}  // namespace silvang
