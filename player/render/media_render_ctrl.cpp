/*
 * Takes the decoded pictures and sound of one stream to a window and a sound output. Setters
 * mostly store state and raise flags such as layout_changed_, icons_changed_ and volume_pending_,
 * which the next DrawFrame or WriteSound acts on. A picture goes from DisplayFrame to DrawFrame,
 * which opens the display if needed, serves a snapshot, fits the layout, blends the icons and
 * presents. Add comes first, as it gives out the id that later calls are checked against;
 * SetVideoParam and SetAudioParam then open the outputs. Methods call each other with lock_ held,
 * so it must stay recursive.
 */
#include "player/render/media_render_ctrl.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/decoded_picture.h"
#include "platform/clock.h"
#include "platform/surface.h"
#include "player/g711_decoder_ctrl.h"
#include "player/render/overlay.h"
#include "player/render/zoom.h"

namespace zqplayer {
namespace {

// Shared by the controls of the process. It starts at 1 because a media_id of 0 means that Add has
// not given one yet.
std::atomic<LONG> g_next_media_id{1};

LONG NextMediaId() {
  LONG id = g_next_media_id.fetch_add(1);
  while (id < 1) id = g_next_media_id.fetch_add(1);  // skip past a wrap
  return id;
}

zq::SurfaceCursor CursorForLevel(int level) { return static_cast<zq::SurfaceCursor>(level); }

}  // namespace

CMediaRenderCtrl::CMediaRenderCtrl() {
  SetGamma(0.0, 0);
  SetContrast(0, 16, 1);
}

CMediaRenderCtrl::~CMediaRenderCtrl() {
  zq::AutoLock g(lock_);
  DestroyDisplay();
  DestroySound();
  presenter_.reset();
}

void CMediaRenderCtrl::SetBackendFactory(std::function<std::unique_ptr<CPresentBackend>()> factory) {
  zq::AutoLock g(lock_);
  backend_factory_ = std::move(factory);
}

int CMediaRenderCtrl::Add(const wchar_t* name, LONG* id) {
  zq::AutoLock g(lock_);
  entry_.name = name ? name : L"";
  entry_.source = RECT{0, 0, 0, 0};
  entry_.play_on = 1;
  entry_.audio_on = 0;
  entry_.snapshot_count = 0;
  entry_.grid_shown = 0;
  entry_.grid_columns = 4;
  entry_.grid_rows = 4;
  entry_.grid.assign(48, L'1');
  // The id of the first Add is kept: Remove does not clear media_id, so a host's id still works
  // when the stream is added again.
  if (entry_.media_id == 0) entry_.media_id = NextMediaId();
  if (id) *id = entry_.media_id;
  return 0;
}

int CMediaRenderCtrl::Remove(LONG, LONG* id_out) {
  zq::AutoLock g(lock_);
  entry_.play_on = 0;
  entry_.audio_on = 0;
  DestroyDisplay();
  DestroySound();
  if (id_out) *id_out = -1;
  SetZoomCursor(0);
  return 0;
}

// Returns 0 in each case; the outcome goes to r: -1 for a missing or short info, -4 for a wrong
// id, -2 for the width, -3 for the height or colour depth. Once audio_on is cleared below, each
// way out has to put it back.
int CMediaRenderCtrl::SetVideoParam(LONG id, const VIDEO_MEDIA_INFO* info, int size, int* r) {
  auto result = [&](int v) {
    if (r) *r = v;
    return 0;
  };
  if (!info || size < static_cast<int>(sizeof(VIDEO_MEDIA_INFO))) return result(-1);
  zq::AutoLock g(lock_);
  const int audio_on = entry_.audio_on;
  entry_.audio_on = 0;  // no sound is written while the display changes
  layout_changed_ = 1;
  int refused = 0;
  if (id != entry_.media_id)
    refused = -4;
  else if (info->nWidth <= 0)
    refused = -2;
  else if (info->nHeight <= 0 || info->nColorFormat != kDisplayDepth)
    refused = -3;
  if (refused) {
    entry_.audio_on = audio_on;
    return result(refused);
  }
  // An unchanged description leaves the open display and the zoom alone. The size is compared too
  // because entry_.video takes the new description even when InitDisplay fails and the old size
  // returns; a repeat of it then tries again.
  const bool same = width_ == info->nWidth && height_ == info->nHeight && width_ > 0 && height_ > 0 &&
                    std::memcmp(info, &entry_.video, sizeof(VIDEO_MEDIA_INFO)) == 0;
  if (same) {
    entry_.audio_on = audio_on;
    return result(0);
  }
  entry_.video = *info;
  DestroyDisplay();
  const int old_w = width_, old_h = height_;
  width_ = info->nWidth;
  height_ = info->nHeight;
  if (InitDisplay(window_) != 0) {
    width_ = old_w;
    height_ = old_h;
  }
  ZOOM_STATE& z = entry_.zoom;
  const RECT& s = entry_.source;
  const bool keep = z.level != 0 && s.right != 0 && z.x + s.right <= width_ && z.y + s.bottom <= height_;
  if (!keep) entry_.source = RECT{0, 0, width_, height_};
  if (z.x + z.w > width_ || z.y + z.h > height_) {
    z.x = z.y = 0;
    z.w = width_;
    z.h = height_;
    entry_.source = RECT{0, 0, width_, height_};
  }
  entry_.audio_on = audio_on;
  return result(0);
}

int CMediaRenderCtrl::SetAudioParam(LONG id, const AUDIO_MEDIA_INFO* info, int size, int* r) {
  auto result = [&](int v) {
    if (r) *r = v;
    return 0;
  };
  if (!info || size < static_cast<int>(sizeof(AUDIO_MEDIA_INFO)) || id != entry_.media_id) return result(-1);
  // The names the audio decoder takes as AAC (in any case) get the larger buffer.
  const bool aac = CG711DecoderCtrl::GetCodecType(info->szCodecName) == AUDIO_CODEC_AAC;
  zq::AutoLock g(lock_);
  // Set before InitSound, which allocates with it. If the description is unchanged, the open
  // buffer keeps its size until the next InitSound.
  sound_buffer_size_ = aac ? 61440 : 20480;
  if (std::memcmp(info, &entry_.audio, sizeof(AUDIO_MEDIA_INFO)) != 0) {
    entry_.audio = *info;
    DestroySound();
    // A failure is not reported through r; WriteSound finds no buffer and tries again from
    // entry_.audio.
    InitSound(info->nSampleRate, info->nBitsPerSample, info->nChannels);
  }
  return result(0);
}

int CMediaRenderCtrl::InitDisplay(HWND window) {
  if (width_ < 61 || height_ <= 20) return -4;
  zq::AutoLock g(lock_);
  if (presenter_) {
    presenter_->DestroyDirectX();
  } else {
    // The owner is handed over here, so SetOwner has to come first; InitDisplay reuses this
    // presenter from now on.
    presenter_ = std::make_unique<CVideoRender>(owner_, backend_factory_ ? backend_factory_() : nullptr);
  }
  if (presenter_->InitDirectXDraw(window, width_, height_) != 0) return -2;
  ZOOM_STATE& z = entry_.zoom;
  // A zoom window that no longer fits goes back to the whole picture: x 1000 with w 960 ends at
  // 1960, past a picture 1280 wide.
  if (z.x + z.w > width_ || z.y + z.h > height_) {
    z.x = z.y = 0;
    z.w = width_;
    z.h = height_;
  }
  return 0;
}

int CMediaRenderCtrl::DestroyDisplay() {
  zq::AutoLock g(lock_);
  if (presenter_) presenter_->DestroyDirectX();
  return 1;
}

// Returns -1 for a format it refuses, -2 when the device does not open and 0 otherwise, even
// without a buffer, so WriteSound looks at sound_buffer_ again.
int CMediaRenderCtrl::InitSound(int sample_rate, int bits, int channels) {
  if (sample_rate < 0 || bits <= 0 || channels <= 0) return -1;
  zq::AutoLock g(lock_);
  if (!sound_) sound_ = std::make_unique<CDirectSoundOut>();
  const WAVEFORMATEX format = SoundFormat(sample_rate, bits, channels);
  if (!sound_->DirectXInitDSound(window_)) return -2;
  sound_buffer_ = sound_->AllocDSoundBuffer(&format, sound_buffer_size_);
  int ignored = 0;
  // Both calls leave volume_pending_ set, and the second mutes the new buffer, so the volume comes
  // up with the first sound written.
  SetSoundVolume(volume_, &ignored);
  ApplySoundVolume();
  return 0;
}

int CMediaRenderCtrl::DestroySound() {
  zq::AutoLock g(lock_);
  if (sound_) {
    sound_->ReleaseBuffer();
    sound_->DirectXCloseDSound();
  }
  sound_buffer_ = nullptr;
  sound_.reset();
  return 1;
}

// Returns 0 in each case. r gets DrawFrame's result, but is left untouched when the id is wrong or
// play is off.
int CMediaRenderCtrl::DisplayFrame(LONG id, BYTE* picture, int size, const PLAYER_FRAME_INFO* info, int, int* r,
                                   CPresentedPicture* shown) {
  if (id != entry_.media_id || !entry_.play_on) return 0;
  CPresentedPicture own;
  int v;
  {
    zq::AutoLock g(lock_);
    v = DrawFrame(picture, size, info ? info->nFrameFlag : 0, info ? static_cast<int>(info->dTimeStamp) : 0,
                  shown ? shown : &own);
  }
  if (!shown) {
    WriteTakenSnapshots();
    CVideoRender::RunCallbacks(owner_, own);
  }
  if (r) *r = v;
  return 0;
}

// Returns true when the client size differs from the remembered one. If the display cannot be
// reopened for it, the old size is put back, so the next picture sees the difference again and
// retries.
bool CMediaRenderCtrl::UpdateClientSize() {
  RECT client{};
  if (!zq::GetClientRect(window_, &client)) return false;
  // A window without a client area (hidden, not laid out) keeps the last layout.
  if (client.right <= 0 || client.bottom <= 0) return false;
  if (client.right == client_width_ && client.bottom == client_height_) return false;
  if (presenter_) {
    presenter_->DestroyDirectX();
    const int old_w = client_width_, old_h = client_height_;
    client_width_ = client.right;
    client_height_ = client.bottom;
    if (presenter_->InitDirectXDraw(window_, width_, height_) != 0) {
      client_width_ = old_w;
      client_height_ = old_h;
    }
  }
  layout_changed_ = 1;
  return true;
}

// The overlay is made in picture samples but sized for the screen, 16 pixels high there: a picture
// 1080 high shown 540 high needs 1080 * 16 / 540 = 32 rows. A new target therefore needs a new
// overlay.
void CMediaRenderCtrl::BuildIconOverlay() {
  IconOverlay o = MakeIconOverlay(record_shown_, sound_shown_, talk_shown_, width_, height_,
                                  target_.right - target_.left, target_.bottom - target_.top, 16);
  overlay_ = std::move(o.yuv);
  overlay_width_ = o.width;
  overlay_height_ = o.height;
}

// Returns -1 for a missing size or a picture that does not fit it, -2 when the display cannot be
// opened, otherwise 0, also when presenting fails. The icons are blended into picture itself for a
// while, so it must be writable.
int CMediaRenderCtrl::DrawFrame(BYTE* picture, int size, int flag, int time_ms, CPresentedPicture* shown) {
  if (width_ < 1 || height_ < 1) return -1;
  if (entry_.video.nWidth == 0 || entry_.video.nHeight == 0) return -1;
  DecodedPictureView view;
  // Chroma rows hold (width + 1) / 2 bytes: a picture 641 wide needs chroma strides of at least
  // 321, or rows would be read past their end.
  if (!ParseDecodedPicture(picture, size, height_, &view) || view.strideY < width_ || view.strideU < (width_ + 1) / 2 ||
      view.strideV < (width_ + 1) / 2)
    return -1;
  zq::AutoLock g(lock_);
  if (!presenter_ || !presenter_->Initialised()) {
    DestroyDisplay();
    if (InitDisplay(window_) < 0) return -2;
  }
  // Taken before the icons are blended, so the file shows the plain picture.
  if (entry_.snapshot_count > 0) Snapshot(picture, size, flag, time_ms);
  // SetPlayOn takes no lock, so play may have gone off since DisplayFrame checked it.
  if (!entry_.play_on) return 0;
  BYTE* y = picture + kDecodedPictureHeaderSize;
  BYTE* v = const_cast<BYTE*>(view.v);
  BYTE* u = const_cast<BYTE*>(view.u);
  // Comes before the flag tests because it may raise layout_changed_; a new target in turn raises
  // icons_changed_, as the overlay is scaled to it.
  UpdateClientSize();
  if (layout_changed_) {
    icons_changed_ = 1;
    layout_changed_ = 0;
    target_ = LetterboxTarget(width_, height_, client_width_, client_height_, full_fill_ != 0);
  }
  if (icons_changed_) {
    // A target without area shows nothing. icons_changed_ stays set, so the overlay is built once
    // there is room.
    if (target_.right - target_.left <= 0 || target_.bottom - target_.top <= 0) return 0;
    BuildIconOverlay();
    icons_changed_ = 0;
  }
  const bool icons = entry_.show_icons && overlay_width_ > 0;
  if (icons) {
    // Save, blend, present and Restore belong together, with the same strides and overlay size:
    // the screen gets the icons and the caller gets its picture back unchanged.
    icon_area_.Save(y, v, u, view.strideY, view.strideU, view.strideV, width_, height_, overlay_width_,
                    overlay_height_);
    BlendOverlay(y, v, u, view.strideY, view.strideU, view.strideV, width_, height_, overlay_.data(), overlay_width_,
                 overlay_height_);
  }
  RECT source{0, 0, entry_.video.nWidth, entry_.video.nHeight};
  if (entry_.zoom.level != 0) {
    source = entry_.source;
    // Chroma is halved both ways, so odd edges go up to the next even number: 5, 3, 101, 99
    // becomes 6, 4, 102, 100. A right edge of 641 becomes 642, and the limit below cuts it back.
    source.left += source.left & 1;
    source.top += source.top & 1;
    source.right += source.right & 1;
    source.bottom += source.bottom & 1;
  }
  // Never read outside the picture; an odd last line has no chroma row in the record.
  source.right = std::min<LONG>(source.right, width_);
  source.bottom = std::min<LONG>(source.bottom, height_ & ~1);
  BYTE* planes[3] = {y, v, u};
  const int strides[3] = {view.strideY, view.strideU, view.strideV};
  const int presented = presenter_->DisplayYUVBuffer(planes, strides, &source, &target_, &entry_, shown);
  if (icons) icon_area_.Restore(y, v, u);
  // This picture is given up. The display is reopened at once for the next one; if that fails, the
  // test near the top of DrawFrame tries again.
  if (presented != 0) {
    DestroyDisplay();
    InitDisplay(window_);
  }
  return 0;
}

// audio_on is first read without the lock, and r is untouched if it is off. WriteSound reads it
// again under the lock, as SetAudioOn may come between.
int CMediaRenderCtrl::PlayAudioFrame(LONG id, const BYTE* pcm, int size, const PLAYER_FRAME_INFO* info, int, int* r) {
  if (id != entry_.media_id || !entry_.audio_on) return 0;
  zq::AutoLock g(lock_);
  const int v = WriteSound(pcm, size, info ? info->nFrameFlag : 0, info ? static_cast<int>(info->dTimeStamp) : 0);
  if (r) *r = v;
  return 0;
}

int CMediaRenderCtrl::WriteSound(const BYTE* pcm, int size, int, int) {
  if (!pcm || size < 1) return -1;
  zq::AutoLock g(lock_);
  if (!sound_ || !sound_buffer_) {
    const int v = InitSound(entry_.audio.nSampleRate, entry_.audio.nBitsPerSample, entry_.audio.nChannels);
    if (v < 0) return v;
    if (!sound_buffer_) return 0;
  }
  if (entry_.audio_on) {
    // Set just before the write: ApplySoundVolume left the output muted, and what is written next
    // has to be heard at volume_.
    if (volume_pending_) {
      sound_->SetVolume(sound_buffer_, volume_);
      volume_pending_ = 0;
    }
    sound_->WriteSoundBuffer(sound_buffer_, pcm, size);
  } else {
    sound_->WriteSoundBuffer(sound_buffer_, pcm, 0);
  }
  return 0;
}

// No lock is taken, so the host does not wait for a present in progress; that picture may still
// appear.
int CMediaRenderCtrl::SetPlayOn(LONG id, int on, int* r) {
  if (id != entry_.media_id) {
    if (r) *r = -1;
    return 0;
  }
  entry_.play_on = on;
  if (r) *r = 0;
  return 0;
}

// Switching on also drops what is queued and leaves the volume to the next WriteSound. The lock
// keeps a write from slipping in between the flag and the reset.
int CMediaRenderCtrl::SetAudioOn(LONG id, int on, int* r) {
  if (id != entry_.media_id) {
    if (r) *r = -1;
    return 0;
  }
  zq::AutoLock g(lock_);
  entry_.audio_on = on;
  if (on) {
    ApplySoundVolume();
  } else if (sound_ && sound_buffer_) {
    // Off is silent at once: what is queued is dropped, not played on muted.
    sound_->SetVolume(sound_buffer_, 0);
    sound_->ResetBuffer();
  }
  if (r) *r = 0;
  return 0;
}

int CMediaRenderCtrl::SetVolume(LONG id, int volume, int* r) {
  if (id != entry_.media_id) {
    if (r) *r = -1;
    return 0;
  }
  zq::AutoLock g(lock_);
  volume_ = volume;
  if (r) *r = 0;
  return 0;
}

// Takes 0 to 100; other values give -1 in r and change nothing. The output is not touched here,
// the flag makes WriteSound do it.
int CMediaRenderCtrl::SetSoundVolume(int volume, int* r) {
  zq::AutoLock g(lock_);
  if (volume < 0 || volume > 100) {
    if (r) *r = -1;
    return 0;
  }
  volume_ = volume;
  volume_pending_ = 1;
  if (r) *r = 0;
  return 0;
}

// The sound starts again at what is written next: the output drops what it
// has not played yet and its cursor waits at the write position.
int CMediaRenderCtrl::ApplySoundVolume() {
  zq::AutoLock g(lock_);
  if (sound_ && sound_buffer_) {
    sound_->SetVolume(sound_buffer_, 0);
    sound_->ResetBuffer();
  }
  volume_pending_ = 1;
  return 0;
}

// The audio thread asks while a new audio description may set it.
int CMediaRenderCtrl::SoundBufferSize() {
  zq::AutoLock g(lock_);
  return sound_buffer_size_;
}

int CMediaRenderCtrl::GetSoundFreeState(int length) {
  zq::AutoLock g(lock_);
  return sound_ ? sound_->GetFreeState(length) : -1;
}

int CMediaRenderCtrl::GetSoundQueuedBytes() {
  zq::AutoLock g(lock_);
  return sound_ ? sound_->GetQueuedBytes() : -1;
}

bool CMediaRenderCtrl::HasSoundOutput() {
  zq::AutoLock g(lock_);
  return sound_ != nullptr;
}

// The order here is record, talk, sound, while MakeIconOverlay takes record, sound, talk. The next
// DrawFrame rebuilds the overlay.
int CMediaRenderCtrl::SetShowICO(int show, int record, int talk, int sound) {
  zq::AutoLock g(lock_);
  entry_.show_icons = show;
  record_shown_ = record;
  talk_shown_ = talk;
  sound_shown_ = sound;
  icons_changed_ = 1;
  return 0;
}

int CMediaRenderCtrl::SetFullFillStatus(int on) {
  zq::AutoLock g(lock_);
  full_fill_ = on;
  layout_changed_ = 1;
  if (!on) entry_.zoom.margin_x = entry_.zoom.margin_y = 0;
  return full_fill_;
}

int CMediaRenderCtrl::GetFullFillStatus() {
  zq::AutoLock g(lock_);
  return full_fill_;
}

int CMediaRenderCtrl::SetFlipType(int flip) {
  zq::AutoLock g(lock_);
  flip_type_ = flip;
  return 0;
}

int CMediaRenderCtrl::SetGamma(double gamma, int on) {
  zq::AutoLock g(lock_);
  return presenter_ ? presenter_->SetGamma(gamma, on) : 0;
}

int CMediaRenderCtrl::SetContrast(int a, int b, int c) {
  zq::AutoLock g(lock_);
  return presenter_ ? presenter_->SetContrast(a, b, c) : 0;
}

int CMediaRenderCtrl::SetMotionDetectConfigOn(LONG id, int on, int* r) {
  if (id != entry_.media_id) {
    if (r) *r = -1;
    return 0;
  }
  entry_.grid_shown = on;
  if (r) *r = 0;
  return 0;
}

int CMediaRenderCtrl::SetMotionDetectConfig(LONG id, int columns, int rows, const wchar_t* grid, int* r) {
  if (id != entry_.media_id) {
    if (r) *r = -1;
    return 0;
  }
  const std::wstring text = grid ? grid : L"";
  // One character for each cell: 4 by 4 needs 16. The product is taken in 64 bits, where two ints
  // cannot overflow it.
  if (columns < 0 || rows < 0 || static_cast<long long>(text.size()) != static_cast<long long>(columns) * rows) {
    if (r) *r = -2;
    return 0;
  }
  zq::AutoLock g(lock_);
  entry_.grid_shown = 1;
  entry_.grid = text;
  entry_.grid_columns = columns;
  entry_.grid_rows = rows;
  if (r) *r = 0;
  return 0;
}

// The caller owns the copy and releases it with free, as it comes from malloc. *grid is null when
// memory runs out and untouched for a wrong id.
int CMediaRenderCtrl::GetMotionDetectConfigString(LONG id, BSTR* grid) {
  if (id != entry_.media_id || !grid) return 0;
  zq::AutoLock g(lock_);
  const std::wstring& text = entry_.grid;
  auto* copy = static_cast<wchar_t*>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) {
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
  }
  *grid = copy;
  return 0;
}

int CMediaRenderCtrl::SetZoomRectOn(LONG id, int level, int* r) {
  if (id != entry_.media_id) {
    if (r) *r = -1;
    return 0;
  }
  if (level < 0 || level > 3) level = 0;
  zq::AutoLock g(lock_);
  ZOOM_STATE& z = entry_.zoom;
  // While zoom is on, a new level, 0 included, keeps the window. From level 0 it starts at the
  // whole picture again, so off and on resets it.
  if (z.level != 0 && z.w != 0) {
    z.level = level;
  } else {
    z.dragging = 0;
    SetZoomRect(0, 0, entry_.video.nWidth, entry_.video.nHeight);
    z.level = level;
  }
  if (r) *r = z.level;
  return 0;
}

int CMediaRenderCtrl::GetZoomRectStatus(LONG id, int* level) {
  zq::AutoLock g(lock_);
  if (level) *level = id != entry_.media_id ? -1 : entry_.zoom.level;
  return 0;
}

int CMediaRenderCtrl::SetZoomCursor(int level) {
  if (level >= 0 && level <= 3 && window_) zq::SetWindowCursor(window_, CursorForLevel(level));
  return 0;
}

int CMediaRenderCtrl::SetZoomRect(int x, int y, int w, int h) {
  zq::AutoLock g(lock_);
  // The qualifier is needed: inside the class the bare name means this method, not the free
  // function that does the work.
  return zqplayer::SetZoomRect(entry_.zoom, entry_.source, entry_.video.nWidth, entry_.video.nHeight, x, y, w, h);
}

// The lock is held while the gesture changes the zoom window and source rectangle that DrawFrame
// reads, and the cursor callback runs inside it.
int CMediaRenderCtrl::InputMouseEvent(UINT msg, WPARAM wparam, LPARAM lparam) {
  RECT client{};
  zq::GetClientRect(window_, &client);
  zq::AutoLock g(lock_);
  ZoomMouseEvent(entry_.zoom, entry_.source, entry_.video.nWidth, entry_.video.nHeight, client.right, client.bottom,
                 msg, wparam, lparam, zq::GetTickCount(), [this](int level) { SetZoomCursor(level); });
  return 0;
}

}  // namespace zqplayer
