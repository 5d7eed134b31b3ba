// Exported C interface of the library: each entry logs, finds the port's
// player in the list and hands the work on.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

#include "common/codec_log.h"
#include "korvane/Korvane.h"
#include "korvane/color_convert.h"
#include "korvane/debug_log.h"
#include "korvane/play_thread_list.h"
#include "korvane/render/snapshot_files.h"
#include "platform/clock.h"

using namespace korvane;

namespace {

// Besides an unknown port, this answers for a port that currently takes no video
// (IP_KVW_InputVideoData) and for a deletion that threw.
constexpr int kNoPort = KVW_ERR_UNKNOWN_PORT;
// Counts the IP_KVW_Init calls not yet released. While it is 2 or more, closing and releasing
// leave the streams alone, because another user in the process still relies on them.
std::atomic<int> g_initCount{0};

#define KVW_LOG(...) DebugLog(__func__, "PlayThreadList", __LINE__, nullptr, nullptr, __VA_ARGS__)
// The lines the player writes around the work it does for an export.
#define PLAYER_LOG(fn, ...) DebugLog(fn, "Player", __LINE__, nullptr, nullptr, __VA_ARGS__)

CPlayThreadList& List() { return PlayThreadList(); }

// fn (the port's render control) with the player held meanwhile; kNoPort
// without player, noRender without render control.
template <typename Fn>
int WithRender(long port, int noRender, Fn&& fn) {
  const PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // Fetched once, so the pointer that is tested is the one fn receives.
  CMediaRenderCtrl* r = p->Render();
  return r ? fn(r) : noRender;
}

// fn (the port's file thread), kept alive meanwhile: another host thread may
// replace it (a new file on the port) during the call.
template <typename Fn>
int WithFile(long port, Fn&& fn) {
  const PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  const FileThreadRef file = p->FileThread();
  return file ? fn(*file) : KVW_ERR_NO_FILE_THREAD;
}

// The text names IP_KVW_Init even when IP_KVW_CloseAll or IP_KVW_ReleaseAll logs it.
void LogDoNothing() { KVW_LOG("dll have call IP_KVW_Init count=%d,do nothing and return ok!", g_initCount.load()); }

// The icons are refreshed whether or not Play succeeded; the caller gets Play's result.
int PlayWithIcons(const PlayerRef& p) {
  const int r = p->Play();
  p->OnAlarmImageChange();
  return r;
}

// Removes spaces at both ends, but no tabs or line ends. For "  a b " the first other character is
// at 2 and the last at 4, so 4 - 2 + 1 = 3 characters remain: "a b". A text of nothing but spaces
// leaves early, before npos could enter that sum.
std::string Trimmed(const char* text) {
  std::string s(text);
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Hands the trimmed name to take (the port's render control), or refuses.
// Host paths are file-system names, UTF-8 on this system: taken as they are.
// A blank name is refused as a bad value: as a folder it would put the dated
// snapshot folder at the root of the file system.
template <typename Take>
int Snapshot(long port, const char* name, Take&& take) {
  // Null is refused before the port is looked up, a blank name after it: on an unknown port null
  // gives -999967 and a blank name gives kNoPort.
  if (!name) return -999967;
  return WithRender(port, KVW_ERR_NO_DISPLAY, [&](CMediaRenderCtrl* r) {
    const std::string path = Trimmed(name);
    return path.empty() ? -999967 : take(r, path);
  });
}

}  // namespace

extern "C" {

// ---- life cycle ----

int IP_KVW_Init(void) {
  // The call that brings the count to 1 does the set-up and later ones just log. The comparison is
  // <= because releases without a matching init can take the count below zero, and the next init
  // must still set up.
  if (++g_initCount <= 1) {
    InitColorTables();
    DebugInit();
    // Follows DebugInit, so the codec library's messages are handed a logger that has been set up.
    zqcommon::KeepCodecLogIn(DebugLogger());
  } else {
    LogDoNothing();
  }
  return 0;
}

// Leaves the count alone. With two inits outstanding this just logs, so one user cannot stop the
// other's streams.
int IP_KVW_CloseAll(void) {
  KVW_LOG("%s", __func__);
  if (g_initCount.load() < 2)
    List().StopAll();
  else
    LogDoNothing();
  return 0;
}

// With a count of 2, the first call logs and leaves 1; the second finds 1, takes it to 0, releases
// the log and deletes the players.
int IP_KVW_ReleaseAll(void) {
  KVW_LOG("%s", __func__);
  if (g_initCount.load() >= 2) {
    LogDoNothing();
    --g_initCount;
    return 0;
  }
  --g_initCount;
  DebugRelease();
  return List().DeleteAll();
}

long IP_KVW_GetVersion(void) {
  KVW_LOG("%s,version=%d", __func__, KVW_VERSION);
  return KVW_VERSION;
}

// Answers 0 whatever the logger makes of the folder; the last argument is ignored.
long IP_KVW_SetLogToFile(unsigned long flags, char* dir, int) {
  DebugSetLogToFile(flags, dir);
  return 0;
}

// ---- stream ----

int IP_KVW_OpenStream(long port, int decoderKind, unsigned char* header, unsigned long size, int isAudio,
                      unsigned long poolSize) {
  // The long values are cast to int because the format uses %d.
  KVW_LOG("%s(%d,,size=%d,isaudio=%d,poolsize=%d)", __func__, int(port), int(size), isAudio, int(poolSize));
  // Tested before the player is looked up, since FindOrCreatePlayer would otherwise leave a new
  // player on the port for a call that cannot succeed.
  if (!header) {
    KVW_LOG("CPlayThreadList::OpenStream(): failed. pParam is null.");
    return KVW_ERR_NULL_HEADER;
  }
  // The port's player is created on first use, so a video header and an audio header opened by two
  // calls on one port reach the same player.
  return List().FindOrCreatePlayer(port)->OpenStream(decoderKind, header, size, isAudio, poolSize);
}

int IP_KVW_CloseStream(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // The player stays in the list, so the port can be used again; IP_KVW_DeleteStream gives it up.
  p->CloseStream();
  return 0;
}

int IP_KVW_DestroyAuidoStreamPlayer(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  AudioPlayerRef a = List().FindAudioPlayer(port, true);
  if (!a) return kNoPort;
  a->Kill(-1);  // its sound output closes with the last reference
  return 0;
}

// Also ends audio stream ports: when no player has the number, the call passes to the audio stream
// players. IP_KVW_Stop and IP_KVW_StopPlayLocFile end here too.
int IP_KVW_DeleteStream(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  PlayerRef p = List().FindPlayer(port, true);
  if (!p) return IP_KVW_DestroyAuidoStreamPlayer(port);
  // Keeps an exception from leaving through the C interface, where the host could not handle it.
  try {
    CPlayThreadList::DeletePlayer(p);
    p.reset();  // deleted here unless another export still uses it
  } catch (...) {
    KVW_LOG("CPlayThreadList::DeleteStream(): delete player catch error!");
    return kNoPort;
  }
  return 0;
}

int IP_KVW_Stop(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  return IP_KVW_DeleteStream(port);
}

int IP_KVW_SetPlayMode(long port, int nMode) {
  KVW_LOG("%s(%d,nMode=%d)", __func__, int(port), nMode);
  PlayerRef p = List().FindPlayer(port);
  return p ? p->SetPlayMode(nMode) : kNoPort;
}

int IP_KVW_GetPlayMode(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  PlayerRef p = List().FindPlayer(port);
  return p ? p->GetPlayMode() : kNoPort;
}

// A port number may belong to a player or to an audio stream player. The player is tried first, as
// in the other buffer and volume exports that serve both kinds.
int IP_KVW_SetBufferTick(long port, int ms) {
  KVW_LOG("%s(%d)", __func__, int(port));
  if (PlayerRef p = List().FindPlayer(port)) {
    p->SetBufferTick(ms);
    return 0;
  }
  AudioPlayerRef a = List().FindAudioPlayer(port);
  if (!a) return kNoPort;
  a->SetBufferTick(ms);
  return 0;
}

int IP_KVW_GetBufferCount(long port, long* count) {
  if (PlayerRef p = List().FindPlayer(port)) return p->GetBufferCount(count);
  if (AudioPlayerRef a = List().FindAudioPlayer(port)) {
    // The audio player counts into an int while the host passes a long, hence the local. It starts
    // at 0 so the host gets a defined value even if the call fails.
    int n = 0;
    const int r = a->GetBufferCount(&n);
    if (count) *count = n;
    return r;
  }
  return kNoPort;
}

int IP_KVW_ClearBuffer(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  if (PlayerRef p = List().FindPlayer(port)) return p->ClearBuffer();
  if (AudioPlayerRef a = List().FindAudioPlayer(port)) return a->ClearBuffer();
  return kNoPort;
}

// An unknown port answers 0, the same as not full. Positive results become 1 and negative ones
// pass through as errors.
int IP_KVW_BufferIsFull(long port, int frames) {
  PlayerRef p = List().FindPlayer(port);
  if (!p) return 0;
  const int r = p->BufferIsFull(frames);
  return r > 0 ? 1 : r;
}

// Prepares a switch that IP_KVW_InputVideoData completes. Going from port 1 to port 2, port 1
// stays on while frames for port 2 are refused until one carries a key picture; then port 1 goes
// off and port 2 on.
int IP_KVW_SwitchVideo(long oldPort, long newPort) {
  KVW_LOG("%s(%d,%d)", __func__, int(oldPort), int(newPort));
  PlayerRef oldPlayer = List().FindPlayer(oldPort);
  PlayerRef newPlayer = List().FindPlayer(newPort);
  if (!oldPlayer || !newPlayer) return kNoPort;
  // Stored before switchNew, because the input call tests switchNew first and then reads
  // switchOld: once it sees the new port, the matching old one is in place.
  List().switchOld = oldPort;
  List().switchNew = newPort;
  oldPlayer->SetVideoOn(1);
  newPlayer->SetVideoOn(0);
  return 0;
}

int IP_KVW_SetVideoOn(long port, int on) {
  KVW_LOG("%s(%d,%d)", __func__, int(port), on);
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  p->SetVideoOn(on);
  return 0;
}

// ---- play ----

int IP_KVW_Play(long port, HWND hWnd) {
  KVW_LOG("%s(%d,hWnd=%d)", __func__, int(port), int(hWnd));
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // The host gets KVW_ERR_NO_WINDOW for whatever went wrong here; the actual result appears in the
  // log alone.
  if (const int r = p->SetDisplayHwnd(hWnd); r != 0) {
    KVW_LOG("CPlayThreadList::Play SetDisplayHwnd() error return %d", r);
    return KVW_ERR_NO_WINDOW;
  }
  return PlayWithIcons(p);
}

int IP_KVW_PlayByArea(long port, HWND hWnd, RECT area) {
  KVW_LOG("%s(%d,hWnd=%d)", __func__, int(port), int(hWnd));
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // As in IP_KVW_Play, the detailed result goes to the log and the host gets one common code.
  if (const int r = p->PlayByArea(hWnd, area); r != 0) {
    KVW_LOG("CPlayThreadList::Play PlayByArea() error return %d", r);
    return KVW_ERR_NO_WINDOW;
  }
  return PlayWithIcons(p);
}

int IP_KVW_SetPlayBackMode(long port, int on) {
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  p->SetPlayBackMode(on);
  return 0;
}

long IP_KVW_RefreshSurface(long port) {
  KVW_LOG("%s", __func__);
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // A port without a render control has nothing to redraw and still answers 0.
  if (p->Render()) p->Render()->RequestRedraw();
  return 0;
}

// ---- callbacks ----

int IP_KVW_SetDecCallBack(long port, DecCallBack fn, void* user) {
  // The function's address is cut to 32 bits for the log.
  KVW_LOG("%s(%d,%x)", __func__, int(port), unsigned(reinterpret_cast<uintptr_t>(fn)));
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // With a callback set, IP_KVW_InputVideoData accepts frames even if the pacing thread is not
  // running.
  p->SetDecodeDataCallBack(fn, user);
  return 0;
}

long IP_KVW_SetStatusEventCallBack(long port, StatusEventCallBack fn, void* user) {
  KVW_LOG("%s(%d,%x)", __func__, int(port), unsigned(reinterpret_cast<uintptr_t>(fn)));
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  p->SetStatusEventCallBack(fn, user);
  return 0;
}

int IP_KVW_SetDisplayFinishCallBack(long port, DisplayFinishCallBack fn) {
  KVW_LOG("%s", __func__);
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  p->SetDisplayFinishCallBack(fn);
  return 0;
}

// ---- input ----

int IP_KVW_InputVideoData(long port, unsigned char* data, unsigned long len, int isKeyFrame, unsigned long timestamp) {
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // The new port takes over at a real key picture, whatever the host flags.
  if (port != 0 && List().switchNew.load() == port && data && p->IsKeyPicture(data, len, isKeyFrame)) {
    // The old port may have been deleted since the switch was requested; the new one then takes
    // over alone.
    if (PlayerRef old = List().FindPlayer(List().switchOld.load())) old->SetVideoOn(0);
    p->SetVideoOn(1);
    // Drops what the new port still had queued, so that it starts with this key picture, which is
    // passed to DecodeFrame below.
    p->ClearVideoBuffer();
    List().switchNew = 0;
  }
  // A frame needs somewhere to go: either the host's decode callback or the running pacing thread.
  if (!p->HasDecodeCallBack() && !p->PacingRunning()) return kNoPort;
  if (!p->VideoOn()) return kNoPort;
  // The last argument tells the kinds apart: 0 here for video, 1 in IP_KVW_InputAudioData.
  return p->DecodeFrame(data, len, isKeyFrame, timestamp, 0);
}

int IP_KVW_InputAudioData(long port, unsigned char* data, unsigned long len, unsigned long timestamp) {
  // Sound has no key frames, so the key flag is given as 1. The audio stream player below takes no
  // timestamp.
  if (PlayerRef p = List().FindPlayer(port)) return p->DecodeFrame(data, len, 1, timestamp, 1);
  if (AudioPlayerRef a = List().FindAudioPlayer(port)) return a->InputData(data, int(len));
  return kNoPort;
}

int IP_KVW_InputMouseEvent(long port, long msg, unsigned int wParam, long lParam) {
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  CMediaRenderCtrl* r = p->Render();
  if (!r || p->VideoDecoderStopped()) return KVW_ERR_NO_DISPLAY;
  // The render control sees the event first and the zoom handling second; the host gets the zoom's
  // result.
  r->InputMouseEvent(UINT(msg), wParam, lParam);
  return r->DoZoomAction(UINT(msg), wParam, lParam, zq::GetTickCount());
}

// ---- sound ----

int IP_KVW_PlaySound(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // The others are silenced before this port is switched on, so the port ends up audible. An
  // unknown port has returned by now and leaves the other sounds playing. IP_KVW_PlaySoundShare
  // skips this step.
  List().SoundOffAll(port);
  p->SetSoundOn(true);
  p->OnAlarmImageChange();
  return 0;
}

int IP_KVW_PlaySoundShare(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  p->SetSoundOn(true);
  p->OnAlarmImageChange();
  return 0;
}

int IP_KVW_StopSound(void) {
  KVW_LOG("%s", __func__);
  return List().SoundOffAll() ? 0 : -999985;
}

int IP_KVW_StopSoundShare(long port) {
  KVW_LOG("%s(%d)", __func__, int(port));
  PlayerRef p = List().FindPlayer(port);
  // One code covers both an unknown port and a port whose sound is already off.
  if (!p || !p->SoundOn()) return -999985;
  p->SetSoundOn(false);
  p->OnAlarmImageChange();
  return 0;
}

int IP_KVW_SetVolume(long port, long volume) {
  KVW_LOG("%s", __func__);
  if (PlayerRef p = List().FindPlayer(port)) return p->SetVolume(volume);
  if (AudioPlayerRef a = List().FindAudioPlayer(port)) {
    a->SetVolume(volume);
    return 0;
  }
  return kNoPort;
}

int IP_KVW_GetVolume(long port, long* volume) {
  KVW_LOG("%s", __func__);
  PlayerRef p = List().FindPlayer(port);
  // Looked up when no player has the port, so past the next test exactly one of p and a is set.
  AudioPlayerRef a = p ? nullptr : List().FindAudioPlayer(port);
  if (!p && !a) return kNoPort;
  if (!volume) return KVW_ERR_NULL;
  *volume = p ? p->GetVolume() : a->GetVolume();
  return 0;
}

// ---- display ----

int IP_KVW_GetWidthHeight(long port, int* width, int* height) {
  KVW_LOG("%s", __func__);
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  p->GetWidthHeight(width, height);
  return 0;
}

int IP_KVW_SetZoomRectOn(long port, long mode) {
  // The number in this log line is the mode, not the port.
  KVW_LOG("%s(%d)", __func__, int(mode));
  return WithRender(port, KVW_ERR_NO_DISPLAY, [&](CMediaRenderCtrl* r) { return r->Zoom().SetZoomRectOn(int(mode)); });
}

int IP_KVW_GetZoomRectStatus(long port) {
  return WithRender(port, KVW_ERR_NO_DISPLAY, [](CMediaRenderCtrl* r) { return r->Zoom().Mode(); });
}

int IP_KVW_SetFullFillStatus(long port, int on) {
  KVW_LOG("%s(%d)", __func__, int(port));
  return WithRender(port, KVW_ERR_NO_DISPLAY, [&](CMediaRenderCtrl* r) { return r->SetFullFillStatus(on); });
}

int IP_KVW_GetFullFillStatus(long port) {
  return WithRender(port, KVW_ERR_NO_DISPLAY, [](CMediaRenderCtrl* r) { return r->GetFullFillStatus(); });
}

int IP_KVW_SetShowTitle(int port, char* text, int x, int y, int show) {
  KVW_LOG("%s(%d)", __func__, int(port));
  // Without a render control the title is dropped and the answer is still 0: it is not kept for a
  // display opened later. The same holds for gamma, contrast and colour below.
  return WithRender(port, 0, [&](CMediaRenderCtrl* r) { return r->SetShowTitle(text, x, y, show); });
}

int IP_KVW_SetGamma(long port, int gamma, int enable) {
  KVW_LOG("%s(%d)", __func__, int(port));
  return WithRender(port, 0, [&](CMediaRenderCtrl* r) {
    r->Tables().SetGamma(double(gamma), enable);
    return 0;
  });
}

int IP_KVW_SetContrast(long port, int a, int b, int enable) {
  KVW_LOG("%s(%d)", __func__, int(port));
  return WithRender(port, 0, [&](CMediaRenderCtrl* r) {
    r->Tables().SetContrast(a, b, enable);
    return 0;
  });
}

int IP_KVW_SetColor(long port, long a, long b, long c, long d) {
  KVW_LOG("%s(%d)", __func__, int(port));
  return WithRender(port, 0, [&](CMediaRenderCtrl* r) {
    r->Tables().SetColor(a, b, c, d);
    return 0;
  });
}

int IP_KVW_GetColor(long port, long* a, long* b, long* c, long* d) {
  KVW_LOG("%s(%d)", __func__, int(port));
  const bool anyNull = !a || !b || !c || !d;
  // Null pointers give KVW_ERR_NULL with or without a render control, but an unknown port comes
  // first. With valid pointers and no render control the answer is 0 and the four values stay
  // untouched.
  return WithRender(port, anyNull ? KVW_ERR_NULL : 0, [&](CMediaRenderCtrl* r) {
    if (anyNull) return KVW_ERR_NULL;
    r->Tables().GetColor(a, b, c, d);
    return 0;
  });
}

int IP_KVW_SetMotionDetectConfigOn(long port, long on) {
  KVW_LOG("%s(%d)", __func__, int(port));
  return WithRender(port, -1, [&](CMediaRenderCtrl* r) {
    r->Grid().SetOn(on != 0);
    return 0;
  });
}

int IP_KVW_SetMotionDetectConfig(long nPort, long xBlocks, long yBlocks, char* pConfigString) {
  // A null string is logged as an empty one, because %s must not be given null.
  KVW_LOG("CPlayThreadList::SetMotionDetectConfig: nPort=%ld,xBlocks=%ld,yBlocks=%ld, pConfigString=%s", nPort, xBlocks,
          yBlocks, pConfigString ? pConfigString : "");
  const int result = WithRender(nPort, -1, [&](CMediaRenderCtrl* r) {
    if (!pConfigString) return KVW_ERR_NULL;
    PLAYER_LOG("CPlayer::SetMotionDetectConfig", "CPlayer::SetMotionDetectConfig():begin...");
    r->Grid().SetConfig(xBlocks, yBlocks, pConfigString);
    PLAYER_LOG("CPlayer::SetMotionDetectConfig", "CPlayer::SetMotionDetectConfig():end...");
    return 0;
  });
  // The end line is left out for an unknown port alone; a null string or a missing render control
  // still gets one.
  if (result != kNoPort) KVW_LOG("CPlayThreadList::SetMotionDetectConfig: end...");
  return result;
}

// No buffer size is passed, so the caller must provide room for the whole configuration string.
int IP_KVW_GetMotionDetectConfigString(long nPort, char* buf) {
  KVW_LOG("CPlayThreadList::GetMotionDetectConfigString: nPort=%ld", nPort);
  if (!buf) return KVW_ERR_NULL;
  // Looks the player up directly instead of through WithRender, so the begin and end lines are
  // logged even when there is no render control.
  const PlayerRef p = List().FindPlayer(nPort);
  if (!p) return kNoPort;
  PLAYER_LOG("CPlayer::GetMotionDetectConfigString", "CPlayer::GetMotionDetectConfigString: begin...");
  CMediaRenderCtrl* r = p->Render();
  if (r) r->Grid().GetConfigString(buf);
  PLAYER_LOG("CPlayer::GetMotionDetectConfigString", "CPlayer::GetMotionDetectConfigString: end...");
  KVW_LOG("CPlayThreadList::GetMotionDetectConfigString: end...");
  return r ? 0 : -999980;
}

namespace {
// which: 0 record, 1 talk, 2 alarm; flag: the flag's name in the log lines.
int SetPlayerFlag(long port, int which, bool on, const char* flag, const char* listEnd) {
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  // Builds the name for the log lines: "Record" gives "CPlayer::SetRecordStatus".
  const std::string fn = std::string("CPlayer::Set") + flag + "Status";
  PLAYER_LOG(fn.c_str(), "%s: begin...", fn.c_str());
  p->SetFlag(which, on);
  PLAYER_LOG(fn.c_str(), "%s: end...", fn.c_str());
  // Comes after SetFlag, so the refreshed icons can show the new state.
  p->OnAlarmImageChange();
  KVW_LOG("%s", listEnd);
  return 0;
}
}  // namespace

int IP_KVW_SetRecordStatus(long nPort, bool on) {
  KVW_LOG("CPlayThreadList::SetRecordStatus: nPort=%ld", nPort);
  return SetPlayerFlag(nPort, 0, on, "Record", "CPlayThreadList::IP_KVW_SetRecordStatus: end...");
}

int IP_KVW_SetVoiceStatus(long nPort, bool on) {
  KVW_LOG("CPlayThreadList::SetVoiceStatus: nPort=%ld", nPort);
  return SetPlayerFlag(nPort, 1, on, "Voice", "CPlayThreadList::IP_KVW_SetVoiceStatus: end...");
}

// The last argument is ignored.
int IP_KVW_SetAlarmStatus(long nPort, bool on, long) {
  KVW_LOG("CPlayThreadList::SetAlarmStatus: nPort=%ld", nPort);
  return SetPlayerFlag(nPort, 2, on, "Alarm", "CPlayThreadList::SetAlarmStatus: end...");
}

// ---- snapshot ----

int IP_KVW_CatchPic(long port, char* dir) {
  // The name is a folder here; IP_KVW_CatchPicByFileName takes a file name and a picture type
  // instead.
  return Snapshot(port, dir, [](CMediaRenderCtrl* r, const std::string& folder) { return r->SnapShot(folder); });
}

int IP_KVW_CatchPicByFileName(long port, char* file, int type) {
  return Snapshot(port, file,
                  [&](CMediaRenderCtrl* r, const std::string& name) { return r->CatchPicByFileName(type, name); });
}

// Writes the picture into the named file (JPEG for ".jpg"/".jpeg", else BMP):
// the export's name and arguments ask for that, and a host that calls it
// expects the file. -999967 for a picture whose size or strides do not fit,
// -999976 when the file cannot be written.
int IP_KVW_SaveYUVToImage(char* file, char* yuv, long, FRAME_INFO* info, int) {
  if (!file || !yuv || !info) return KVW_ERR_NULL;
  // From info just the width and height are used; the length and the last argument are ignored.
  return SaveDecodedPicture(file, yuv, info->nWidth, info->nHeight);
}

// ---- files ----

int IP_KVW_OpenFile(long* port, char* path) {
  if (!port) return KVW_ERR_NULL;
  // The player gets its port after the file has opened. If opening fails it is not listed, goes
  // away with this reference, and the host finds 0 in *port.
  const PlayerRef p = CPlayThreadList::NewPlayer();
  const int r = p->OpenFile(path);
  if (r != 0) {
    *port = 0;
    return r;
  }
  *port = List().AddNewPlayer(p);
  return 0;
}

int IP_KVW_StartPlayFile(long port, HWND hWnd) {
  PlayerRef p = List().FindPlayer(port);
  return p ? p->StartPlayFile(hWnd) : kNoPort;
}

int IP_KVW_PlayLocFile(long port, HWND hWnd, const char* path, int) {
  KVW_LOG("%s(%d)", __func__, int(port));
  // The host chooses the port here and the player is created if needed, whereas IP_KVW_OpenFile
  // hands out a port of its own.
  return List().FindOrCreatePlayer(port)->PlayLocFile(hWnd, path);
}

// Gives up the port together with its player, so playing again means opening it anew.
int IP_KVW_StopPlayLocFile(long port) { return IP_KVW_DeleteStream(port); }

int IP_KVW_SetFileEndMsgWnd(long port, long hWnd, long msg) {
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  p->SetFileEndMsgWnd(hWnd, msg);
  return 0;
}

int IP_KVW_ControlPlay(long port, int cmd, int param) {
  KVW_LOG("%s(%d)", __func__, int(port));
  // Goes through WithFile, so a port that plays a stream and has no file thread answers
  // KVW_ERR_NO_FILE_THREAD.
  return WithFile(port, [&](CPlayAviFileThread& f) { return f.ControlPlay(cmd, param); });
}

int IP_KVW_GetFileTime(long port, int* seconds) {
  KVW_LOG("%s(%d)", __func__, int(port));
  return WithFile(port, [&](CPlayAviFileThread& f) { return f.GetFileTime(seconds); });
}

int IP_KVW_GetPlayTime(long port, int* seconds) {
  return WithFile(port, [&](CPlayAviFileThread& f) { return f.GetPlayTime(seconds); });
}

int IP_KVW_SetPlayDirection(long port, long direction) {
  KVW_LOG("%s", __func__);
  PlayerRef p = List().FindPlayer(port);
  if (!p) return kNoPort;
  return p->SetPlayDirection(direction);
}

// ---- audio stream players ----

int IP_KVW_CreateAuidoStreamPlayer(long* port, int codec, int sampleRate, int bitsPerSample, int channels) {
  KVW_LOG("%s(%d)", __func__, int(reinterpret_cast<uintptr_t>(port)));
  if (!port) return KVW_ERR_NULL;
  const auto a = std::make_shared<CAudioPlayer>();
  // Set up before it is listed, so other calls cannot find a half-prepared player. On failure it
  // is dropped and *port is 0.
  const int r = a->Setup(codec, sampleRate, bitsPerSample, channels);
  if (r != 0) {
    *port = 0;
    return r;
  }
  // Setup started the player's thread: a second Start would only log that it runs.
  *port = List().AddNewAudioPlayer(a);
  return 0;
}

int IP_KVW_InputAuidoStreamPlayer(long port, char* data, int len) {
  KVW_LOG("%s(%d)", __func__, int(port));
  AudioPlayerRef a = List().FindAudioPlayer(port);
  if (!a) return kNoPort;
  // Data sent before the player is ready is refused with a code of its own.
  if (!a->IsReady()) return -999968;
  // The result is not passed on: once the player is ready, this export answers 0.
  // IP_KVW_InputAudioData returns the result for the same kind of port.
  a->InputData(data, len);
  return 0;
}

}  // extern "C"
