/*
 * Describes the module's interfaces and classes as data that can be searched at run time. The
 * members are written as text lines, one table for each interface; Members parses a table into
 * MemberInfo records, with TypeOf mapping the argument types. KWPlayerLib does this once, on its
 * first call, and hands out the same object from then on. FindInterface searches that object, and
 * the registration code walks its interfaces to write their keys.
 */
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
// I4OUT for an [out] integer), and after " | " the member's help string.
// IKWPlayerAtl in slot order; a property's get and put share their dispid.
const char* const kPlayerMembers[] = {
    "SetFullScreen 1 M I isFullScreen:I4 | 切换全屏显示",
    "GetFullScreen 2 M I | 取得是否全屏显示",
    "SetShowTitle 3 M I TitleMsg:BSTR x:I4 y:I4 NeedShow:I4 | 设置视频上显示的标题文字及位置",
    "SetStatus 4 M I ShowY:I4 StatusValue:I4 | 设置视频上显示的状态图标",
    "SetupDecode 5 M I data:BSTR datalen:I4 type:I4 | 设置音视频解码参数",
    "InputVideoStream 6 M I data:BYTES datalen:I4 pExdata:BYTES pExDataLen:I4 | 输入一帧完整的视频数据",
    "InputAudioStream 7 M I data:BYTES datalen:I4 pExdata:BYTES pExDataLen:I4 | 输入一帧完整的音频数据",
    "InputStream 8 M I data:BYTES len:I4 | 输入一个码流数据包",
    "SetVideoParameter 10 M I McastIp:UI4 videoprt:I4 ServerIP:UI4 ServerPort:I4 nSvrInstHole:I4 | 设置网络视频流的地址和端口",
    "IpStr2Value 11 M I ip:BSTR | 把点分格式的IP地址转换为数值",
    "SetAudioOn 12 M I b_isOn:I4 | 打开或关闭声音",
    "SetMotionDetectConfigOn 13 M I value:I4 | 打开或关闭移动侦测区域编辑",
    "SetMotionDetectConfig 14 M I xBlocks:I4 yBlocks:I4 configString:BSTR | 设置移动侦测区域",
    "GetMotionDetectConfigString 15 M T | 取得移动侦测区域字符串",
    "SnapShot 16 M I saveDir:BSTR | 抓拍当前图像",
    "Play 9 M I | 开始播放",
    "Stop 17 M I | 停止播放",
    "SetFocus 18 M I isFocus:I4 | 设置窗口焦点",
    "AudioIsOn 19 G I | 声音是否打开",
    "AudioIsOn 19 P - newVal:I4 | 声音是否打开",
    "VideoIsOn 20 G I | 视频是否打开",
    "isOnFocus 21 G I | 窗口是否有焦点",
    "isOnFocus 21 P - newVal:I4 | 窗口是否有焦点",
    "SetVolume 22 M I value:I4 | 设置音量",
    "SetBuffer 23 M I bufferCount:I4 | 设置缓冲时间(毫秒)",
    "PlayFile 24 M I FileName:BSTR | 播放本地录像文件或图片",
    "GetBindPort 25 M I | 取得接收码流的端口",
    "StopWithOutWait 26 M I | 不等待直接停止播放",
    "PlayVSSFile 27 M I vssIp:BSTR vssPort:I4 userId:BSTR DevId:BSTR item:BSTR type:I4 | 播放存储服务器上的录像",
    "GetPlayStatus 28 M I | 取得播放状态",
    "WriteWebLog 29 M I Log:BSTR | 写入网页日志",
    "SetDrawBorder 30 M I AllowDrawBorder:I4 | 设置是否画选中边框",
    "SetCaptureDir 31 M I langType:I4 path:BSTR | 设置抓拍和录像保存目录",
    "GetCaptureDir 32 M T langType:I4 | 取得抓拍和录像保存目录",
    "StartRecord 33 M I filePath:BSTR | 开始录像",
    "StopRecord 34 M I | 停止录像",
    "IsRecording 35 G I | 是否正在录像",
    "GetUserData 36 M T file:BSTR | 读取用户数据文件",
    "SaveUserData 37 M I file:BSTR data:BSTR | 保存用户数据文件",
    "GetWindowSize 38 M I | 取得窗口大小",
    "GetHWnd 39 M I | 取得窗口句柄",
    "GetHostByName 40 M T hostName:BSTR | 解析主机名得到IP地址",
    "SetConnectType 41 M I type:I4 | 设置连接方式(UDP或TCP)",
    "GetMacAddr 42 M T | 取得本机网卡物理地址",
    "GetFrameBuffer 43 M I buffer:BYTES BufferLen:I4 width:I4OUT height:I4OUT | 取得当前图像数据",
    "YUVBufferToRGBBuffer 44 M I nClolrBits:I4 widht:I4 height:I4 pYuvBuffer:BYTES pRGBBUffer:BYTES | 把YUV图像转换为RGB图像",
    "SetFullFillStatus 45 M I bIsFullFill:I4 | 设置是否拉伸填满窗口",
    "GetFullFillStatus 46 M I | 取得是否拉伸填满窗口",
    "SetTipLanguage 47 M - bIsEngLish:I4 | 设置提示语言",
    "SetZoomRectOn 53 M I value:I4 | 设置电子放大模式",
    "GetZoomRectStatus 54 M I | 取得电子放大模式",
};
// These lines go into the interface marked as a dispinterface, the outgoing one. Dispids are
// counted per interface, so 1 and 2 here do not clash with the player's 1 and 2.
const char* const kEventMembers[] = {
    "OnMouseEvent 1 M - uMsg:UI4 wParam:UI4 lParam:I4 | 鼠标事件",
    "OnEvent 2 M - eventCode:I4 eventDescript:BSTR | 播放事件",
};
const char* const kVersionMembers[] = {"GetVersion 1 M T | 取得控件版本"};

// Any text not listed here becomes kI4, so a misspelt type in a table raises no error and is read
// as a signed integer.
ArgType TypeOf(const std::string& t) {
  if (t == "UI4") return ArgType::kUI4;
  if (t == "BSTR") return ArgType::kBstr;
  if (t == "BYTES") return ArgType::kBytes;
  if (t == "I4OUT") return ArgType::kI4Out;
  return ArgType::kI4;
}

// Taking the table as an array reference lets N follow its length, so a line can be added without
// changing a count. The result keeps the order of the lines.
template <size_t N>
std::vector<MemberInfo> Members(const char* const (&lines)[N]) {
  std::vector<MemberInfo> out;
  for (const char* line : lines) {
    std::string text = line;
    MemberInfo m;
    // The help text is cut off before the stream reads the line; otherwise its words would be
    // taken for arguments. It is copied first, since the resize drops it. A line without a bar
    // keeps an empty help string.
    if (const size_t bar = text.find(" | "); bar != std::string::npos) {
      m.helpString = text.substr(bar + 3);
      text.resize(bar);
    }
    std::istringstream in(text);
    std::string kind, result, arg;
    in >> m.name >> m.dispid >> kind >> result;
    // Get and put of one property differ only in this kind: "AudioIsOn 19 G" and "AudioIsOn 19 P"
    // become two members with the same name and dispid. Any letter other than G or P counts as a
    // method.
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
  // A function-local static is built once, even when threads race for the first call, and lives
  // until the process ends. References and pointers into it therefore stay valid for callers, who
  // must not free them.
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
  // Checked first because strcasecmp may not be given a null pointer. A null name and an unknown
  // one both give null.
  if (!name) return nullptr;
  for (const InterfaceInfo& in : KWPlayerLib().interfaces)
    if (strcasecmp(in.name, name) == 0) return &in;
  return nullptr;
}

}  // namespace silvang
