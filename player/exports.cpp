// The exported C interface: thin entries over the player manager.
#include "player/ZqPlayer.h"
#include "player/player_manager.h"

using zqplayer::CPlayer;
using zqplayer::CPlayerManager;

namespace {

// The function every entry goes through to reach the one manager instance, so all of them see the
// same table and init state.
CPlayerManager& Manager() { return CPlayerManager::Instance(); }

// Runs op on the player with that id, after the init and id checks.
template <typename Op>
int WithPlayer(LONG id, Op op) {
  // The init test comes before the lookup, so a host that has not called Init gets
  // PLAYER_ERR_NOT_INIT whatever id it passes.
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  // This local reference keeps the player alive until op returns, even when another thread deletes
  // the same id in the meantime.
  std::shared_ptr<CPlayer> player = Manager().Find(id);
  if (!player) return PLAYER_ERR_BAD_ID;
  // Whatever op returns reaches the host unchanged, so each lambda below chooses its own result
  // codes.
  return op(*player);
}

}  // namespace

extern "C" {

int ZQ_PLAYER_Init(void) { return Manager().Init(); }

// No init test here or in Init: both go straight to the manager, whose answer is the result.
int ZQ_PLAYER_ReleaseAll(void) { return Manager().ReleaseAll(); }

int ZQ_PLAYER_CreatePlayer(HWND hWnd) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return Manager().CreatePlayer(hWnd);
}

// Deleting works by id on the manager and does not use WithPlayer, which would hold a reference to
// the player throughout its own removal.
int ZQ_PLAYER_DeletePlayer(LONG id) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return Manager().DeletePlayer(id);
}

int ZQ_PLAYER_ReleaseWithoutWait(LONG id) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return Manager().ReleaseWithoutWait(id);
}

// The function and its user pointer are handed over in one call, so they belong together. A result
// of 0 says only that the player was found.
int ZQ_PLAYER_SetDecCallBack(LONG id, DecCallBack fn, void* user) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetDecCallBack(fn, user);
    return 0;
  });
}

int ZQ_PLAYER_SetupDecoder(LONG id, int mediaType, void* info, int infoSize) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  // This test runs before the id lookup: a null info with an unknown id gives PLAYER_ERR_FAILED,
  // not PLAYER_ERR_BAD_ID. The init test above still wins over both.
  if (!info) return PLAYER_ERR_FAILED;
  // The player closes that decoder itself, once it has decided to take the set-up.
  return WithPlayer(id, [&](CPlayer& p) {
    // Starts as a failure, so a set-up that returns without writing its result is not reported as
    // a success.
    int r = PLAYER_ERR_FAILED;
    p.SetupDecoder(mediaType, id, info, infoSize, &r);
    return r;
  });
}

int ZQ_PLAYER_DecodeFrame(LONG id, int mediaType, unsigned char* data, int size, PLAYER_FRAME_INFO* info,
                          int infoSize) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  // An empty frame is refused like a missing one: the rings take size 0 as an empty item.
  if (!data || !info || size < 1) return PLAYER_ERR_FAILED;
  // Only a frame with data, info and at least one byte gets this far. A size of 0 for an unknown
  // id has already returned -100000, not -999998.
  return WithPlayer(id, [&](CPlayer& p) {
    int r = PLAYER_ERR_FAILED;
    p.DecodeFrame(mediaType, id, data, size, info, infoSize, &r);
    return r;
  });
}

int ZQ_PLAYER_CloseDecoder(LONG id, int mediaType) {
  return WithPlayer(id, [&](CPlayer& p) {
    // Starts at 0, unlike the set-up and decode entries: a close that leaves the result unwritten
    // counts as a success.
    int r = 0;
    p.CloseDecoder(mediaType, id, &r);
    return r;
  });
}

int ZQ_PLAYER_ReadOneFrame(LONG id, void* buf, int* size) {
  return WithPlayer(id, [&](CPlayer& p) {
    int r = PLAYER_ERR_FAILED;
    // Tested inside the lambda, so here a bad id is reported before a null pointer, the reverse of
    // the order in ZQ_PLAYER_DecodeFrame.
    if (!buf || !size) return r;
    p.ReadOneFrame(id, buf, size, &r);
    return r;
  });
}

int ZQ_PLAYER_RefreshSurface(int flag) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return Manager().RefreshSurface(flag);
}

int ZQ_PLAYER_SetPlayMode(LONG id, int mode) {
  return WithPlayer(id, [&](CPlayer& p) { return p.SetPlayMode(mode); });
}

int ZQ_PLAYER_GetPlayMode(LONG id) {
  return WithPlayer(id, [&](CPlayer& p) { return p.GetPlayMode(); });
}

int ZQ_PLAYER_SetPlayOn(LONG id, int on) {
  return WithPlayer(id, [&](CPlayer& p) { return p.SetPlayOn(on); });
}

// Sound is switched on through the manager, not the player, because the matching off call takes no
// id and has to work without one.
int ZQ_PLAYER_SetAudioOn(LONG id) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return Manager().SetAudioOn(id);
}

int ZQ_PLAYER_SetAudioOff(void) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return Manager().SetAudioOff();
}

int ZQ_PLAYER_SetVolume(LONG id, int volume) {
  return WithPlayer(id, [&](CPlayer& p) {
    // Both ends are allowed: 0 and 100 pass, while 101 returns -2 and leaves the volume as it was.
    if (volume < 0 || volume > 100) return -2;
    p.SetVolume(volume);
    return 0;
  });
}

int ZQ_PLAYER_GetVolume(LONG id, int* volume) {
  return WithPlayer(id, [&](CPlayer& p) {
    // The id is checked first, so -1 means a live player but no place for the answer. On any
    // failure the caller's variable is not written.
    if (!volume) return -1;
    *volume = p.GetVolume();
    return 0;
  });
}

int ZQ_PLAYER_SetFullFillStatus(LONG id, int on) {
  return WithPlayer(id, [&](CPlayer& p) { return p.SetFullFillStatus(on); });
}

int ZQ_PLAYER_GetFullFillStatus(LONG id) {
  // The status shares the return value with the error codes, so a caller has to test for a
  // negative value before using it.
  return WithPlayer(id, [&](CPlayer& p) { return p.GetFullFillStatus(); });
}

int ZQ_PLAYER_InputMouseEvent(LONG id, UINT msg, WPARAM wParam, LPARAM lParam) {
  // No init test: the manager's lock always exists, and an empty table finds no id.
  std::shared_ptr<CPlayer> player = Manager().Find(id);
  // Before Init the host therefore gets PLAYER_ERR_BAD_ID here, not PLAYER_ERR_NOT_INIT as from
  // the other entries that take an id.
  if (!player) return PLAYER_ERR_BAD_ID;
  return player->InputMouseEvent(msg, wParam, lParam);
}

int ZQ_PLAYER_SetZoomRectOn(LONG id, int level) {
  return WithPlayer(id, [&](CPlayer& p) {
    // Levels 0 to 3 are passed on; anything else returns -1 without touching the player's current
    // level.
    if (level < 0 || level > 3) return -1;
    p.SetZoomRectOn(level);
    return 0;
  });
}

int ZQ_PLAYER_GetZoomRectStatus(LONG id) {
  return WithPlayer(id, [&](CPlayer& p) { return p.GetZoomRectStatus(); });
}

int ZQ_PLAYER_SetMotionDetectConfigOn(LONG id, int on) {
  return WithPlayer(id, [&](CPlayer& p) { return p.SetMotionDetectConfigOn(on); });
}

int ZQ_PLAYER_SetMotionDetectConfig(LONG id, int columns, int rows, const char* grid) {
  // The grid and its dimensions are passed on as given, and the player's own code is the result.
  return WithPlayer(id, [&](CPlayer& p) { return p.SetMotionDetectConfig(columns, rows, grid); });
}

int ZQ_PLAYER_GetMotionDetectConfigString(LONG id, BSTR* grid) {
  return WithPlayer(id, [&](CPlayer& p) { return p.GetMotionDetectConfigString(grid); });
}

// The player's codes are folded into two: any negative one, say -5, becomes -100000, and zero or a
// positive one becomes 0.
int ZQ_PLAYER_SnapShot(LONG id, int kind, const char* path) {
  // A folder whose file names the file system cannot take is refused here:
  // the host learns of it, and no name is cut to fit.
  return WithPlayer(id, [&](CPlayer& p) { return p.SnapShot(kind, path) < 0 ? PLAYER_ERR_FAILED : 0; });
}

int ZQ_PLAYER_SetRecordStatus(LONG id, int on) {
  // The player's call gives no result, so 0 means that the id was found, as with the other setters
  // here that end in a plain 0.
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetRecordStatus(on);
    return 0;
  });
}

int ZQ_PLAYER_SetTalkStatus(LONG id, int on) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetTalkStatus(on);
    return 0;
  });
}

int ZQ_PLAYER_SetShowIco(LONG id, int on) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetShowIco(on);
    return 0;
  });
}

int ZQ_PLAYER_SetFlipType(LONG id, int type) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetFlipType(type);
    return 0;
  });
}

int ZQ_PLAYER_SetContrast(LONG id, int a, int b, int c) {
  return WithPlayer(id, [&](CPlayer& p) { return p.SetContrast(a, b, c); });
}

int ZQ_PLAYER_GetContrast(void) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return 0;
}

int ZQ_PLAYER_SetGamma(LONG id, int value, int on) {
  return WithPlayer(id, [&](CPlayer& p) { return p.SetGamma(value, on); });
}

int ZQ_PLAYER_GetGamma(LONG, int, int) {
  if (!Manager().Initialised()) return PLAYER_ERR_NOT_INIT;
  return 0;
}

int ZQ_PLAYER_SetBufferTick(LONG id, int ms) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetBufferTick(ms);
    return 0;
  });
}

int ZQ_PLAYER_ClearBufferTick(LONG id) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.ClearBufferTick();
    return 0;
  });
}

int ZQ_PLAYER_SetBufferCount(LONG id, int count) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetBufferCount(count);
    return 0;
  });
}

// The switch, the function and its user pointer travel in one call, so changing any of them means
// passing all three again.
int ZQ_PLAYER_SetQRcodeScan(LONG id, int on, QRcodeCallBack fn, void* user) {
  return WithPlayer(id, [&](CPlayer& p) {
    p.SetQRcodeScan(on, fn, user);
    return 0;
  });
}

}  // extern "C"
