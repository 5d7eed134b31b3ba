/*
 * Takes decoded pictures and PCM for one stream at a time and turns them into a picture in a
 * window, sound and snapshot files. Add hands out the id that most later calls must repeat;
 * SetVideoParam and SetAudioParam then build the surfaces and the sound buffer, and DisplayFrame
 * and PlayAudio feed them. What is missing when data arrives is built on the spot, so a failed
 * set-up is tried again with the next picture or sound. State is shared under m_lock, which
 * methods take again while calling one another, so it must stay re-entrant. Many methods return 0
 * whatever happens and put the real result in the out argument.
 */
#include "silvang/render/media_render_ctrl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/picture_files.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/surface.h"
#include "silvang/debug_log.h"
#include "silvang/render/color_convert.h"

namespace silvang {

// Expands to an expression that uses this, so it works only inside member functions; the free
// helpers below cannot log with it.
#define MR_LOG(method, ...) DebugLog(method, "media_render_ctrl", __LINE__, nullptr, this, __VA_ARGS__)

namespace {
// Bytes of the page's title kept.
constexpr size_t kTitleBytes = 255;
constexpr char kGridAll[] = "111111111111111111111111111111111111111111111111";  // 48 characters

bool IsAacName(const char* name) { return AudioCodecKindOf(name) == 2; }

// The record's planes: Y, then V, then U, each at its own stride.
struct PlaneView {
  const uint8_t *y, *v, *u;
  int ys, us, vs;
};
// Checks a picture record before its planes are read. The 16-byte head holds the strides in the
// order Y, U, V, but the planes follow as Y, V, U, hence s[2] before s[1] below. The sum is 64-bit
// so that huge strides cannot wrap past the length test. For 288 rows and strides 352, 176, 176 it
// needs 16 + 101376 + 25344 + 25344 = 152080 bytes.
bool ViewPicture(const uint8_t* picture, int length, int height, PlaneView* out) {
  if (!picture || length < 16) return false;
  // Copied out rather than read through a cast pointer, as the record need not be aligned for
  // 32-bit reads.
  int32_t s[4];
  std::memcpy(s, picture, 16);
  if (s[0] <= 0 || s[1] <= 0 || s[2] <= 0) return false;
  const int64_t need = 16 + int64_t{s[0]} * height + int64_t{s[2]} * (height / 2) + int64_t{s[1]} * (height / 2);
  if (need > length) return false;
  out->y = picture + 16;
  out->v = out->y + static_cast<size_t>(s[0]) * height;
  out->u = out->v + static_cast<size_t>(s[2]) * (height / 2);
  out->ys = s[0];
  out->us = s[1];
  out->vs = s[2];
  return true;
}
}  // namespace

namespace {
constexpr int kJpegMaxDimension = 65500;  // the JPEG encoder's limit

// An empty file name only asks whether the image can be made.
int WriteJpegSnapshot(const std::string& file, const uint8_t* rgb, int w, int h, int bits) {
  // A negative result means that no JPEG can be made of this picture, and Snapshot then names the
  // file .bmp; 1 means that only the writing failed, after the .jpg name was chosen.
  if (w > kJpegMaxDimension || h > kJpegMaxDimension || (bits != 16 && bits != 24 && bits != 32)) return -1;
  if (file.empty()) return 0;
  return zqcommon::WriteJpegFile(file, rgb, w, h, bits, 85) ? 0 : 1;
}
}  // namespace

// The colour tables must be filled before the first YV12ToRGB call, which both the RGB display
// path and the snapshots make.
CMediaRenderCtrl::CMediaRenderCtrl(CRenderOwner* owner) : m_pOwner(owner), m_jpeg(WriteJpegSnapshot) {
  InitColorTables();
}

void CMediaRenderCtrl::SetJpegWriter(JpegWriter writer) {
  zq::AutoLock g(m_lock);
  // An empty function brings the built-in writer back, so Snapshot can call m_jpeg without testing
  // it.
  m_jpeg = writer ? std::move(writer) : JpegWriter(WriteJpegSnapshot);
}

CMediaRenderCtrl::~CMediaRenderCtrl() {
  MR_LOG("CMediaRenderCtrl::~CMediaRenderCtrl", "CMediaRenderCtrl::~CMediaRenderCtrl() start\n");
  zq::AutoLock g(m_lock);
  DestroyDisplay();
  DestroySound();
  m_pVideo.reset();
  MR_LOG("CMediaRenderCtrl::~CMediaRenderCtrl", "CMediaRenderCtrl::~CMediaRenderCtrl() exit\n");
}

// Only notes the handle. Surfaces that already exist stay tied to the window they were made for
// until the next InitDisplay.
void CMediaRenderCtrl::SetDisplayWindow(HWND window) {
  zq::AutoLock g(m_lock);
  m_hControlWnd = window;
  // In full screen the picture stays in the full-screen window (the control's own is
  // hidden); leaving full screen gives it back to this window.
  if (!m_bFullScreen) m_hDisplayWnd = window;
}

// Starts a new entry: the old id stops matching and the per-stream state goes back to its
// defaults. Volume, fill mode, border setting and existing surfaces are not touched here.
long CMediaRenderCtrl::Add(const char* path) {
  zq::AutoLock g(m_lock);
  m_path = path ? path : "";
  m_zoomSource = RECT{};
  m_zx = m_zy = m_zw = m_zh = 0;
  m_mediaId = 0x10000 + ++s_nextId;  // a counter, never an address
  // An all-zero record differs from any that SetVideoParam accepts, so the first valid one after
  // this rebuilds the display even if the size is the same as before.
  m_video = VIDEO_STREAM_PARAM{};
  m_audio = AUDIO_STREAM_PARAM{};
  m_bSoundOn = 0;
  m_bDisplay = 1;
  m_bFocus = 0;
  m_nZoomMode = 0;
  m_zoom = ZoomDrawState{};
  m_nMarginX = m_nMarginY = 0;
  m_bGridEditing = 0;
  m_nBlocksX = m_nBlocksY = 4;
  m_grid = kGridAll;
  m_nPendingSnapshots = 0;
  m_snapshotFolder = "c:\\";
  m_title.clear();
  m_bShowTitle = 0;
  m_icons = 0;
  MR_LOG("CMediaRenderCtrl::Add", "CMediaRenderCtrl::Add(): return MediaID=%08lx\n", m_mediaId);
  return m_mediaId;
}

void CMediaRenderCtrl::ClearVideoParam() {
  zq::AutoLock g(m_lock);
  // Until the next SetVideoParam, DisplayFrame finds a width of 0 and drops pictures; that call
  // then rebuilds the display even for an unchanged record.
  m_video = VIDEO_STREAM_PARAM{};
}

// The result goes to out: 0 accepted, -1 no record or too short, -2 bad width, -3 bad height or
// colour depth, -4 another id. A refused record leaves the current parameters and surfaces in
// place.
int CMediaRenderCtrl::SetVideoParam(long id, const void* record, int length, int* out) {
  zq::AutoLock g(m_lock);
  int r = 0;
  if (!record || length < static_cast<int>(sizeof(VIDEO_STREAM_PARAM))) {
    if (out) *out = -1;
    return 0;
  }
  // The sound flag is put back at the end, so no return may be added between here and there, or
  // the stream would stay silent.
  const int soundOn = m_bSoundOn;
  m_bSoundOn = 0;
  VIDEO_STREAM_PARAM p;
  std::memcpy(&p, record, sizeof p);
  if (id != m_mediaId) {
    r = -4;
  } else if (p.width <= 0) {
    MR_LOG("CMediaRenderCtrl::SetVideoParam", "CMediaRenderCtrl::SetVideoParam(): bad video width: %d\n", p.width);
    r = -2;
  } else if (p.height <= 0) {
    MR_LOG("CMediaRenderCtrl::SetVideoParam", "CMediaRenderCtrl::SetVideoParam(): bad video height: %d\n", p.height);
    r = -3;
  } else if (p.colors != kDisplayBits) {
    MR_LOG("CMediaRenderCtrl::SetVideoParam",
           "CMediaRenderCtrl::SetVideoParam(): bad color bits: %d, should be %d, or change your display setting.\n",
           p.colors, kDisplayBits);
    r = -3;
  } else {
    MR_LOG("CMediaRenderCtrl::SetVideoParam", "CMediaRenderCtrl::SetVideoParam(): w=%d, h=%d, f=%d\n", p.width,
           p.height, p.framerate);
    // A byte comparison of the whole record: a repeated identical one costs nothing, while a
    // change in any field, even the frame rate alone, rebuilds the surfaces.
    if (std::memcmp(&p, &m_video, sizeof p) != 0) {
      m_video = p;
      m_nDisplayWidth = p.width;
      m_nDisplayHeight = p.height;
      DestroyDisplay();
      // Without a zoom rectangle the whole picture becomes the zoom area; one already chosen is
      // kept when the parameters change.
      if (m_zw <= 0 || m_zh <= 0) OnZoomChange(0, 0, p.width, p.height);
      // The result is not passed on: out stays 0 on failure, and DisplayFrame tries again as long
      // as there is no back surface.
      InitDisplay(m_hDisplayWnd);
    }
  }
  m_bSoundOn = soundOn;
  if (out) *out = r;
  return 0;
}

int CMediaRenderCtrl::SetAudioParam(long id, const void* record, int length, int* out) {
  zq::AutoLock g(m_lock);
  if (!record || length < static_cast<int>(sizeof(AUDIO_STREAM_PARAM)) || id != m_mediaId) {
    if (out) *out = -1;
    return 0;
  }
  AUDIO_STREAM_PARAM p;
  std::memcpy(&p, record, sizeof p);
  // Set before InitSound, which allocates with this size. AAC gets 0x6000 = 24576 bytes, about 128
  // ms of 16-bit stereo at 48 kHz; other codecs get 8192 bytes, about 512 ms of 16-bit mono at 8
  // kHz.
  m_nSoundBufferSize = IsAacName(p.codec) ? 0x6000 : 8192;
  MR_LOG("CMediaRenderCtrl::SetAudioParam",
         "CMediaRenderCtrl()::SetAudioParam: bitrate=%d, channels=%d, sample=%d, framerate=%d\n", p.bitrate, p.channels,
         p.samplerate, p.framerate);
  if (std::memcmp(&p, &m_audio, sizeof p) != 0) {
    MR_LOG("CMediaRenderCtrl::SetAudioParam", "CMediaRenderCtrl::SetAudioParam change audio param start!\n");
    m_audio = p;
    // The old buffer has the old format, so it goes before the new one is made. If InitSound
    // fails, m_pAudio stays null and PlayAudioFrame tries again with the next sound.
    DestroySound();
    InitSound(p.samplerate, p.bitspersample, p.channels);
    MR_LOG("CMediaRenderCtrl::SetAudioParam", "CMediaRenderCtrl::SetAudioParam change video param end!\n");
  } else {
    MR_LOG("CMediaRenderCtrl::SetAudioParam", "CMediaRenderCtrl::SetAudioParam not change!\n");
  }
  if (out) *out = 0;
  return 0;
}

// Builds the drawing objects for the window and one back surface of the picture's size, YV12 if
// possible and RGB otherwise. Returns 0, or a negative code with no surface kept once the size
// check has passed.
int CMediaRenderCtrl::InitDisplay(HWND window) {
  zq::AutoLock g(m_lock);
  MR_LOG("CMediaRenderCtrl::InitDisplay", "CMediaRenderCtrl::InitDisplay() \n");
  // Both sizes must exceed these limits: 176 x 144 passes, 160 x 120 does not. DisplayFrame gives
  // up on a picture that fails here, so neither display nor snapshot comes of it.
  if (m_nDisplayWidth <= 160 || m_nDisplayHeight <= 120) {
    MR_LOG("CMediaRenderCtrl::InitDisplay", "Invalid video width or height!\n");
    return -4;
  }
  if (!m_pVideo) m_pVideo = std::make_unique<VideoRenderer>();
  m_pVideo->ReleaseDirectDraw();
  // The surface belongs to what was just released. Cleared at once, so that a failure below leaves
  // no stale pointer for DisplayFrame to lock.
  m_pBack = nullptr;
  if (!m_pVideo->DirectXInitDraw(window)) {
    MR_LOG("CMediaRenderCtrl::InitDisplay", "m_pVideoRender->DirectXInitDDraw failed, err=%d \n", 0);
    return -2;
  }
  m_pBack = m_pVideo->AllocBackSurfaceYUV(m_nDisplayWidth, m_nDisplayHeight);
  // This flag tells CopyPicture and Outline which memory layout to write, so it must match the
  // kind of m_pBack.
  m_bYV12 = m_pBack != nullptr;
  if (m_bYV12) {
    MR_LOG("CMediaRenderCtrl::InitDisplay", "CMediaRenderCtrl::InitDisplay(): use yv12 to display.\n");
  } else {
    MR_LOG("CMediaRenderCtrl::InitDisplay",
           "CMediaRenderCtrl::InitDisplay(): computer not support yv12 display, use RGB to display!!!!!!\n");
    m_pBack = m_pVideo->AllocBackSurfaceRGB(m_nDisplayWidth, m_nDisplayHeight);
  }
  if (!m_pBack) {
    MR_LOG("CMediaRenderCtrl::InitDisplay",
           "CMediaRenderCtrl::InitDisplay() AllocBackSurfaceYUV and AllocBackSurfaceRGB lpddsBack==NULL\n");
    m_pVideo->ReleaseDirectDraw();
    return -3;
  }
  m_nPitch = m_pVideo->GetSurfacelPitch(m_pBack);
  if (m_nPitch < 0) {
    MR_LOG("CMediaRenderCtrl::InitDisplay", "CMediaRenderCtrl::InitDisplay() lPitch=%X,error return -4\n", m_nPitch);
    m_pVideo->ReleaseDirectDraw();
    m_pBack = nullptr;
    return -4;
  }
  MR_LOG("CMediaRenderCtrl::InitDisplay", "CMediaRenderCtrl::InitDisplay() ok, lpddsBack=%p, lPitch=%d\n",
         static_cast<void*>(m_pBack), m_nPitch);
  return 0;
}

// The VideoRenderer object itself is kept for the next InitDisplay. The null surface and zero
// pitch are what make DisplayFrame build the display again.
int CMediaRenderCtrl::DestroyDisplay() {
  zq::AutoLock g(m_lock);
  MR_LOG("CMediaRenderCtrl::DestroyDisplay", "CMediaRenderCtrl::DestroyDisplay()\n");
  if (m_pVideo) m_pVideo->ReleaseDirectDraw();
  m_pBack = nullptr;
  m_nPitch = 0;
  return 1;
}

int CMediaRenderCtrl::InitSound(int rate, int bits, int channels) {
  zq::AutoLock g(m_lock);
  MR_LOG("CMediaRenderCtrl::InitSound", "CMediaRenderCtrl::InitSound(), samplerate=%d, bitspersample=%d, channels=%d\n",
         rate, bits, channels);
  if (rate < 0 || bits <= 0 || channels <= 0) return -1;
  if (!m_pAudio) m_pAudio = std::make_unique<AudioRender>();
  if (!m_pAudio->DirectXInitDSound(m_hDisplayWnd)) {
    MR_LOG("CMediaRenderCtrl::InitSound", "DirectXInitDSound failed, err=%d \n", 0);
    // Dropped on failure, because PlayAudioFrame takes a non-null m_pAudio to mean that a usable
    // buffer exists.
    m_pAudio.reset();
    return -2;
  }
  // The stream's own rate at every rate: the decoders hand over interleaved PCM of
  // all channels at that rate, so a rate times the channel count (below 32 kHz)
  // would play a stereo stream at twice its speed.
  const WAVEFORMATEX f = zqplayer::SoundFormat(rate, bits, channels);
  SoundBuffer* b = m_pAudio->AllocDSoundBuffer(&f, m_nSoundBufferSize);
  if (!b) {
    m_pAudio.reset();
    return -1;
  }
  m_pAudio->SetVolume(b, 80);
  // A new buffer starts muted and marked as paused; the first PlayAudioFrame with the sound on
  // sets m_nVolume and clears the mark.
  PasuStopSound();
  MR_LOG("CMediaRenderCtrl::InitSound", "CMediaRenderCtrl::InitSound() ok, lpdsBuffer=%p\n", static_cast<void*>(b));
  return 0;
}

int CMediaRenderCtrl::DestroySound() {
  zq::AutoLock g(m_lock);
  MR_LOG("CMediaRenderCtrl::DestroySound", "CMediaRenderCtrl::DestroySound() start\n");
  if (m_pAudio) {
    MR_LOG("CMediaRenderCtrl::DestroySound",
           "CMediaRenderCtrl::DestroySound() m_pAudioRender->DirectXCloseDSound start\n");
    m_pAudio->DirectXCloseDSound();
    m_pAudio.reset();
    MR_LOG("CMediaRenderCtrl::DestroySound",
           "CMediaRenderCtrl::DestroySound() m_pAudioRender->DirectXCloseDSound end\n");
  }
  MR_LOG("CMediaRenderCtrl::DestroySound", "CMediaRenderCtrl::DestroySound() end\n");
  return 1;
}

// Writes one picture into the locked back surface, as planes or converted to RGB. The caller holds
// m_lock and has checked m_pBack and m_nPitch. A record too short for its strides leaves the
// surface as it was.
void CMediaRenderCtrl::CopyPicture(uint8_t* surface, const uint8_t* picture, int length) {
  const int w = m_video.width, h = m_video.height;
  PlaneView pv;
  if (!ViewPicture(picture, length, h, &pv)) {
    MR_LOG("CMediaRenderCtrl::DisplayFrame",
           "buflen[%d]<(src_lineSize+(copy_lineSize>>1))*m_DisplayEnter.videoParam.height[%d]\n", length, h);
    return;
  }
  if (m_bYV12) {
    const int cp = m_nPitch / 2;
    // The surface holds Y at the full pitch, then V, then U at half of it, with chroma rows
    // rounded up. With pitch 352 and height 288, V starts at 101376 and U at 101376 + 176 x 144 =
    // 126720.
    uint8_t* v = surface + static_cast<size_t>(m_nPitch) * m_pBack->height;
    uint8_t* u = v + static_cast<size_t>(cp) * ((m_pBack->height + 1) / 2);
    const int rows = std::min(h, m_pBack->height);
    // libavcodec's strides often run past the surface pitch (its lines are
    // padded, the surface's are not): rows are cut to the pitch with no line
    // in the log, which would otherwise take one per frame.
    for (int y = 0; y < rows; ++y)
      std::memcpy(surface + static_cast<size_t>(y) * m_nPitch, pv.y + static_cast<size_t>(y) * pv.ys,
                  std::min({pv.ys, m_nPitch, w}));
    // An odd width or height has a chroma column or row of its own in the
    // surface; the record's last row serves the odd last one.
    const int cw = std::min({(w + 1) / 2, cp, pv.us, pv.vs}), have = h / 2;
    // For 145 rows the surface has 73 chroma rows and the record 72, so the last pass reads row 71
    // again instead of running past the plane. A record without a chroma row copies none.
    for (int y = 0; y < (rows + 1) / 2 && have > 0; ++y) {
      const size_t from = static_cast<size_t>(std::min(y, have - 1));
      std::memcpy(v + static_cast<size_t>(y) * cp, pv.v + from * pv.vs, cw);
      std::memcpy(u + static_cast<size_t>(y) * cp, pv.u + from * pv.us, cw);
    }
    return;
  }
  // The buffer grows but does not shrink, so pictures of an unchanged size cause no new
  // allocation.
  m_rgb.resize(std::max(m_rgb.size(), static_cast<size_t>(kDisplayBits / 8) * (w + 4) * h));
  if (!YV12ToRGB(kDisplayBits, w, h, picture, length, m_rgb.data())) {
    MR_LOG("CMediaRenderCtrl::DisplayFrame", "CMediaRenderCtrl::DisplayFrame YUVToRGB return ERROR!\n");
    return;
  }
  // The converted rows are packed at width x 4 bytes while the surface has its own pitch, so they
  // are copied one by one and cut to the shorter of the two.
  const int rowBytes = std::min(w * kDisplayBits / 8, m_nPitch);
  for (int y = 0; y < std::min(h, m_pBack->height); ++y)
    std::memcpy(surface + static_cast<size_t>(y) * m_nPitch, &m_rgb[static_cast<size_t>(y) * w * 4], rowBytes);
}

// Draws a red rectangle into the locked back surface, in picture coordinates. Edges outside the
// surface are clamped to its border, so a rectangle that is partly outside still shows all four
// sides.
void CMediaRenderCtrl::Outline(uint8_t* surface, int left, int top, int right, int bottom) {
  const int w = m_pBack->width, h = m_pBack->height;
  auto clampX = [&](int x) { return std::clamp(x, 0, w - 1); };
  auto clampY = [&](int y) { return std::clamp(y, 0, h - 1); };
  if (m_bYV12) {
    // Two pixels thick on even coordinates just inside: Y 40, V 239, U 109 shows red.
    const int L = clampX(left) & ~1, T = clampY(top) & ~1, R = clampX(right - 1) & ~1, B = clampY(bottom - 1) & ~1;
    // Even coordinates keep the line aligned with chroma samples, each of which colours 2 x 2
    // pixels; an odd start would tint neighbouring pixels. For width 352 and right 351, R is 350
    // and columns 350 and 351 are painted.
    const int cp = m_nPitch / 2;
    uint8_t* v = surface + static_cast<size_t>(m_nPitch) * h;
    uint8_t* u = v + static_cast<size_t>(cp) * ((h + 1) / 2);
    auto luma = [&](int x, int y) {
      // Needed for odd sizes: with width 353 an edge clamped to column 352 has its second column
      // at 353, outside the row.
      if (x < w && y < h) surface[static_cast<size_t>(y) * m_nPitch + x] = 40;
    };
    // No bounds check is needed: x is at most (w - 1) / 2 and y at most (h - 1) / 2, within the
    // rounded-up chroma planes.
    auto chroma = [&](int x, int y) {
      v[static_cast<size_t>(y) * cp + x] = 239;
      u[static_cast<size_t>(y) * cp + x] = 109;
    };
    for (int x = L; x <= R + 1; ++x)
      for (int d = 0; d < 2; ++d) {
        luma(x, T + d);
        luma(x, B + d);
      }
    for (int y = T; y <= B + 1; ++y)
      for (int d = 0; d < 2; ++d) {
        luma(L + d, y);
        luma(R + d, y);
      }
    for (int x = L / 2; x <= R / 2; ++x) {
      chroma(x, T / 2);
      chroma(x, B / 2);
    }
    for (int y = T / 2; y <= B / 2; ++y) {
      chroma(L / 2, y);
      chroma(R / 2, y);
    }
    return;
  }
  const uint32_t red = 0x00FF0000;  // B 0, G 0, R 255
  auto px = [&](int x, int y) { std::memcpy(surface + static_cast<size_t>(y) * m_nPitch + x * 4, &red, 4); };
  // In RGB the lines are one pixel thick and right and bottom are themselves painted, unlike the
  // YV12 branch, which works from right - 1 and bottom - 1.
  const int L = clampX(left), T = clampY(top), R = clampX(right), B = clampY(bottom);
  for (int x = L; x <= R; ++x) {
    px(x, T);
    px(x, B);
  }
  for (int y = T; y <= B; ++y) {
    px(L, y);
    px(R, y);
  }
}

// Marks the chosen cells of the motion grid while it is edited, and in every case the edge of the
// whole picture, which alone serves as the focus border.
void CMediaRenderCtrl::DrawMotionBlocks(uint8_t* surface) {
  const int w = m_video.width, h = m_video.height;
  // The map is row by row with one character per cell, so its length must equal columns x rows;
  // otherwise the cells are skipped and the indexing below cannot run past the string.
  if (m_bGridEditing && m_nBlocksX > 0 && m_nBlocksY > 0 &&
      static_cast<int>(m_grid.size()) == m_nBlocksX * m_nBlocksY) {
    // Whole-number cells: 352 x 288 in 4 x 4 gives 88 x 72, and the second cell of the first row
    // spans columns 88 to 175. Pixels left over by the division lie outside the grid, at the right
    // and the bottom.
    const int cw = w / m_nBlocksX, ch = h / m_nBlocksY;
    for (int row = 0; row < m_nBlocksY; ++row)
      for (int col = 0; col < m_nBlocksX; ++col)
        if (m_grid[row * m_nBlocksX + col] != '0')
          Outline(surface, col * cw, row * ch, (col + 1) * cw - 1, (row + 1) * ch - 1);
  }
  Outline(surface, 0, 0, w - 1, h - 1);
}

void CMediaRenderCtrl::Snapshot(const uint8_t* picture, int length) {
  // Counted down before anything can fail, so a request that cannot be met is dropped rather than
  // repeated with each following picture.
  --m_nPendingSnapshots;
  const int w = m_video.width, h = m_video.height, bits = m_video.colors;
  if (w <= 0 || h <= 0 || bits <= 0) {
    MR_LOG("CMediaRenderCtrl::Snapshot", "CMediaRenderCtrl::Snapshot bad video param of MediaID: %ld\n", m_mediaId);
    return;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(h) * w * bits / 8);
  if (!YV12ToRGB(bits, w, h, picture, length, rgb.data())) return;
  const std::string capture = m_pOwner ? m_pOwner->CaptureDir() : std::string();
  // The owner's capture folder wins over the one given to SnapShot, which is used only when the
  // owner names none.
  const std::string folder = zq::MapWindowsPath(capture.empty() ? m_snapshotFolder : capture);
  if (!zq::FolderExists(folder) && !zq::CreateFolders(folder)) {
    MR_LOG("CMediaRenderCtrl::Snapshot", "CMediaRenderCtrl::Snapshot Create Director[%s] Error(Error Code=%d)\n",
           folder.c_str(), errno);
    return;
  }
  const zq::LocalTime t = zq::GetLocalTime();
  // The JPEG image is made first: its result chooses the file's ending.
  const int jpeg = m_jpeg(std::string(), rgb.data(), w, h, bits);
  char stem[64];
  std::snprintf(stem, sizeof stem, "capimg_%04d%02d%02d%02d%02d%02d_%08ld", t.year, t.month, t.day, t.hour, t.minute,
                t.second, m_mediaId);
  // Names hold seconds only: a picture of the same second (another snapshot,
  // or another control's sharing the folder) gets the next free "-1", "-2"
  // name; none replaces another. The folder is UTF-8: no fixed buffer cuts it.
  const std::string name = zq::CreateNumberedFile(folder, stem, jpeg < 0 ? ".bmp" : ".jpg");
  if (name.empty()) {
    MR_LOG("CMediaRenderCtrl::Snapshot", "CMediaRenderCtrl::Snapshot no new file for %s in %s\n", stem, folder.c_str());
    return;
  }
  // A JPEG that cannot be saved leaves the bitmap under the same name.
  if ((jpeg < 0 || m_jpeg(name, rgb.data(), w, h, bits) != 0) &&
      zqcommon::SaveBitmapFile(name, rgb.data(), w, h, bits) != 0) {
    std::remove(name.c_str());  // the name reserved above
    return;
  }
  // Reached only when the file has been written: failed snapshots neither enter the list nor post
  // event 7. The oldest names fall out once kKeptSnapshotNames is passed.
  m_snapshots.emplace_back(name);
  if (m_snapshots.size() > kKeptSnapshotNames) m_snapshots.pop_front();
  if (m_pOwner) m_pOwner->PostPlayerEvent(7, name);
}

// Shows one picture: copy it to the back surface, add the marks, then blit with margins, zoom and
// title. out is -1 for another id or a stopped display; otherwise it is 0 even if the picture
// could not be shown.
int CMediaRenderCtrl::DisplayFrame(long id, const uint8_t* picture, int length, const FRAME_EXTRA_INFO*, int* out) {
  zq::AutoLock g(m_lock);
  if (id != m_mediaId || !m_bDisplay) {
    if (out) *out = -1;
    return 0;
  }
  if (out) *out = 0;
  if (m_nDisplayWidth <= 0 || m_nDisplayHeight <= 0) {
    MR_LOG("CMediaRenderCtrl::DisplayFrame", "CMediaRenderCtrl::DisplayFrame height[%d] or width[%d] error\n",
           m_nDisplayHeight, m_nDisplayWidth);
    return 0;
  }
  if (m_video.width <= 0 || m_video.height <= 0) {
    MR_LOG("CMediaRenderCtrl::DisplayFrame",
           "CMediaRenderCtrl::DisplayFrame.videoParam height[%d] or width[%d] error\n", m_video.height, m_video.width);
    return 0;
  }
  if (!m_pVideo || !m_pBack || m_nPitch <= 0) {
    DestroyDisplay();
    const int r = InitDisplay(m_hDisplayWnd);
    if (r != 0) {
      MR_LOG("CMediaRenderCtrl::DisplayFrame", "CMediaRenderCtrl::DisplayFrame InitDisplay error[%d]\n", r);
      return 0;
    }
  }
  // Taken from the record itself, before marks and title are drawn, so a snapshot shows the bare
  // picture. One request is served per picture, and only once a display exists.
  if (m_nPendingSnapshots > 0) Snapshot(picture, length);
  RECT client{};
  zq::GetClientRect(m_hDisplayWnd, &client);
  // The owner's margin at the bottom is kept free of picture; a window lower than that margin
  // gives height 0, not a negative one.
  client.bottom = std::max<LONG>(0, client.bottom - (m_pOwner ? m_pOwner->BottomMargin() : 0));
  uint8_t* surface = m_pVideo->LockBuffer(m_pBack);
  if (surface) {
    CopyPicture(surface, picture, length);
    // The marks go into the back surface and are scaled with the picture. The focus border needs
    // both the focus and the border setting, and full screen shows neither border nor grid.
    if (!m_bFullScreen && (m_bGridEditing || (m_bFocus && m_bDrawBorder))) DrawMotionBlocks(surface);
  }
  const int ww = client.right, wh = client.bottom, pw = m_video.width, ph = m_video.height;
  m_nMarginX = m_nMarginY = 0;
  if (!m_bFullFill && ww > 0 && wh > 0) {
    // Compares the aspect ratios by 64-bit cross products, without rounding. A 352 x 288 picture
    // in 800 x 600 gives 211200 < 230400, so the bars go left and right: the width becomes 733 and
    // each margin (800 - 733) / 2 = 33.
    if (int64_t{pw} * wh < int64_t{ph} * ww)
      m_nMarginX = static_cast<int>((ww - int64_t{pw} * wh / ph) / 2);
    else
      m_nMarginY = static_cast<int>((wh - int64_t{ph} * ww / pw) / 2);
  }
  const RECT dst{m_nMarginX, m_nMarginY, ww - m_nMarginX, wh - m_nMarginY};
  const RECT src = m_nZoomMode ? m_zoomSource : RECT{0, 0, pw, ph};
  m_zoom.mode = m_nZoomMode;
  VideoRenderer::Overlay overlay;
  if ((m_bShowTitle || m_icons) && m_pOwner) {
    // Copied by value into the function below, which still reaches the owner and the window
    // through this, so it must not outlive the control.
    const TitleOverlay o{m_title, m_nTitleX, m_nTitleY, m_bShowTitle, m_icons, m_nIconY};
    overlay = [this, o](uint8_t* frame, int fw, int fh) {
      m_pOwner->DrawTitleAndIcons(m_hDisplayWnd, o, frame, fw, fh);
    };
  }
  // When the picture fills the window both margins are 0, dst is the whole area, and a null client
  // rectangle is passed.
  m_pVideo->UnlockBuffer(m_pBack, dst, src, m_bFullFill ? nullptr : &client, &m_zoom, overlay);
  // A few failures are tolerated; past 50 of either kind the surfaces are taken to be lost and are
  // built again for the next picture.
  if (m_pVideo->FailedBlits() > 50 || m_pVideo->FailedLocks() > 50) {
    DestroyDisplay();
    InitDisplay(m_hDisplayWnd);
  }
  return 0;
}

// Takes no lock itself: the caller must hold m_lock, as PlayAudio does. Returns 0, -1 for empty
// input, or the error code of InitSound.
int CMediaRenderCtrl::PlayAudioFrame(const uint8_t* pcm, int length) {
  if (!pcm || length <= 0) {
    MR_LOG("CMediaRenderCtrl::PlayAudioFrame", "CMediaRenderCtrl::PlayAudioFrame input dispBuffer==NULL\n");
    return -1;
  }
  if (!m_pAudio) {
    const int r = InitSound(m_audio.samplerate, m_audio.bitspersample, m_audio.channels);
    if (r != 0) {
      MR_LOG("CMediaRenderCtrl::PlayAudioFrame",
             "CMediaRenderCtrl::PlayAudioFrame pCtrl->InitSound return Error,Code=%d\n", r);
      return r;
    }
    MR_LOG("CMediaRenderCtrl::PlayAudioFrame", "CMediaRenderCtrl::PlayAudioFrame pCtrl->InitSound OK!\n");
  }
  // InitSound and PasuStopSound leave the buffer muted, so the volume is set here, before the
  // first new bytes are queued, and only once per pause.
  if (m_bSoundOn && m_bSoundPaused) {
    m_pAudio->SetVolume(m_pAudio->Buffer(), m_nVolume);
    m_bSoundPaused = 0;
  }
  m_pAudio->WriteSoundBuffer(m_pAudio->Buffer(), pcm, m_bSoundOn ? length : 0);
  return 0;
}

int CMediaRenderCtrl::PlayAudio(long id, const uint8_t* pcm, int length, const FRAME_EXTRA_INFO*, int* out) {
  zq::AutoLock g(m_lock);
  // With the sound off nothing is queued, and a missing sound buffer is not created either.
  const int r = (id != m_mediaId || !m_bSoundOn) ? -1 : PlayAudioFrame(pcm, length);
  if (out) *out = r;
  return 0;
}

int CMediaRenderCtrl::SetSoundOn(long id, int on, int* out) {
  zq::AutoLock g(m_lock);
  if (id == 0 || id != m_mediaId) {  // 0 before the first entry: none to set
    if (out) *out = -1;
    return 0;
  }
  const int was = m_bSoundOn;
  m_bSoundOn = on ? 1 : 0;
  if (on) {
    // Switching on is meant to be heard, so a stored volume of 0 is replaced by 80; any other
    // value is kept.
    if (m_nVolume == 0) m_nVolume = 80;
    if (!was) {
      // What was queued before the sound went off is not heard: the next write starts afresh, at its volume.
      PasuStopSound();
    } else if (m_pAudio && !m_bSoundPaused) {
      // Already sounding: the sound queued plays on.
      m_pAudio->SetVolume(m_pAudio->Buffer(), m_nVolume);
    }
  } else if (m_pAudio) {
    // Only muted: what is queued stays in the buffer, and the next switch-on clears it through
    // PasuStopSound.
    m_pAudio->SetVolume(m_pAudio->Buffer(), 0);
  }
  if (out) *out = 0;
  return 0;
}

int CMediaRenderCtrl::GetSoundOn(long id, int* out) {
  zq::AutoLock g(m_lock);
  if (out) *out = id == m_mediaId ? m_bSoundOn : -1;
  return 0;
}

int CMediaRenderCtrl::SetSoundVolume(long id, int volume, int* out) {
  zq::AutoLock g(m_lock);
  if (id != m_mediaId) {
    if (out) *out = -1;
    return 0;
  }
  // Values out of range are clamped, not refused: 150 is stored as 100 and out is still 0.
  m_nVolume = std::clamp(volume, 0, 100);
  // Applied to the sound that plays now, queued sound included; while paused or off the next write applies it.
  if (m_pAudio && m_bSoundOn && !m_bSoundPaused) m_pAudio->SetVolume(m_pAudio->Buffer(), m_nVolume);
  if (out) *out = 0;
  return 0;
}

// Mutes first and then empties the buffer. The pause mark is set even without a sound object, so
// that the next PlayAudioFrame applies the volume.
void CMediaRenderCtrl::PasuStopSound() {
  zq::AutoLock g(m_lock);
  if (m_pAudio) {
    MR_LOG("CMediaRenderCtrl::PasuStopSound", "CMediaRenderCtrl::PasuStopSound() \n");
    m_pAudio->SetVolume(m_pAudio->Buffer(), 0);
    m_pAudio->ResetSoundBuffer();
  }
  m_bSoundPaused = 1;
}

int CMediaRenderCtrl::GetBufferedBytes() {
  zq::AutoLock g(m_lock);
  return m_pAudio ? m_pAudio->GetBufferedBytes() : -1;
}

int CMediaRenderCtrl::SoundBufferSize() {
  zq::AutoLock g(m_lock);
  SoundBuffer* b = m_pAudio ? m_pAudio->Buffer() : nullptr;
  // The size of the real ring when a buffer exists, otherwise the size the next InitSound will ask
  // for.
  return b ? b->Ring().Size() : m_nSoundBufferSize;
}

bool CMediaRenderCtrl::ObserveSoundWritesForTest(std::function<void(zq::SoundRing&)> fn) {
  zq::AutoLock g(m_lock);
  SoundBuffer* b = m_pAudio ? m_pAudio->Buffer() : nullptr;
  if (b) b->Ring().ObserveWritesForTest(std::move(fn));
  return b != nullptr;
}

int CMediaRenderCtrl::CheckBufferedBytes(int n) {
  zq::AutoLock g(m_lock);
  return m_pAudio ? m_pAudio->CheckBufferedBytes(n) : -1;
}

bool CMediaRenderCtrl::IsSoundPaused() {
  zq::AutoLock g(m_lock);
  return m_bSoundPaused != 0;
}

int CMediaRenderCtrl::SetFocus(long id, int on, int* out) {
  zq::AutoLock g(m_lock);
  const bool mine = id != 0 && id == m_mediaId;
  if (out) *out = mine ? 0 : -1;
  // The flag is held as 0 or 1, so any non-zero argument counts as the same state and brings no
  // second event.
  if (!mine || m_bFocus == (on ? 1 : 0)) return 0;
  m_bFocus = on ? 1 : 0;
  // Only a change is told: a page that moves the focus between its windows on this event ends.
  if (m_pOwner) m_pOwner->PostPlayerEvent(2, m_bFocus ? "Focus Change value to=1" : "Focus Change value to=0");
  return 0;
}

int CMediaRenderCtrl::GetFocus(long id) {
  zq::AutoLock g(m_lock);
  return id == m_mediaId ? m_bFocus : -1;
}

int CMediaRenderCtrl::SetShowTitle(long id, const char* text, int x, int y, int show, int* out) {
  zq::AutoLock g(m_lock);
  if (id != m_mediaId) {
    MR_LOG("CMediaRenderCtrl::SetShowTitle", "CMediaRenderCtrl::SetShowTitle StreamId[%ld] not find!\n", id);
    if (out) *out = -1;
    return 0;
  }
  m_bShowTitle = show;
  // Hiding keeps the old text and position; showing replaces both, and a null text then gives an
  // empty title.
  if (show) {
    m_title = text ? BoundTitle(text, kTitleBytes) : std::string();
    m_nTitleX = x;
    m_nTitleY = y;
  }
  if (out) *out = 0;
  return 0;
}

int CMediaRenderCtrl::SetShowICO(long id, unsigned mask, int y, int* out) {
  zq::AutoLock g(m_lock);
  if (id != m_mediaId) {
    MR_LOG("CMediaRenderCtrl::SetShowICO", "CMediaRenderCtrl::SetShowICO StreamId[%ld] not find!\n", id);
    if (out) *out = -1;
    return 0;
  }
  // A mask of 0 removes the icons; any other is drawn even while the title is hidden.
  m_icons = mask;
  m_nIconY = y;
  if (out) *out = 0;
  return 0;
}

// Only queues the request; DisplayFrame does the work. Three calls in a row save the next three
// pictures, and a new folder applies to those still waiting too. 1 means that the display is off
// and the request stays queued; another id queues nothing and returns 0.
int CMediaRenderCtrl::SnapShot(long id, int, const char* folder) {
  zq::AutoLock g(m_lock);
  if (id != m_mediaId) return 0;
  MR_LOG("CMediaRenderCtrl::SnapShot", "start capture of MeidiaID: %ld\n", id);
  ++m_nPendingSnapshots;
  if (folder && *folder) m_snapshotFolder = folder;
  return m_bDisplay ? 0 : 1;
}

void CMediaRenderCtrl::SetFullFillStatus(int on) {
  zq::AutoLock g(m_lock);
  m_bFullFill = on ? 1 : 0;
  if (!on) m_nMarginX = m_nMarginY = 0;
}

int CMediaRenderCtrl::GetFullFillStatus() {
  zq::AutoLock g(m_lock);
  return m_bFullFill;
}

void CMediaRenderCtrl::SetTipLanguage(int english) {
  zq::AutoLock g(m_lock);
  m_bEnglish = english ? 1 : 0;
}

int CMediaRenderCtrl::SetDrawBorder(int on) {
  zq::AutoLock g(m_lock);
  // Takes effect with the next picture, and only while the control has the focus.
  m_bDrawBorder = on;
  return 0;
}

bool CMediaRenderCtrl::DrawsBorder() {
  zq::AutoLock g(m_lock);
  return m_bDrawBorder != 0;
}

int CMediaRenderCtrl::Stop(int* out) {
  zq::AutoLock g(m_lock);
  // Both flags go off before the teardown's effect is needed: with them on, the next picture or
  // sound would build the display or the sound buffer again.
  m_bDisplay = 0;
  m_bSoundOn = 0;
  DestroyDisplay();
  DestroySound();
  if (out) *out = -1;
  return 0;
}

int CMediaRenderCtrl::Volume() {
  zq::AutoLock g(m_lock);
  return m_nVolume;
}
int CMediaRenderCtrl::HorizontalMargin() {
  zq::AutoLock g(m_lock);
  // Margins as the last DisplayFrame worked them out; they do not follow a window resize until
  // another picture arrives.
  return m_nMarginX;
}
int CMediaRenderCtrl::VerticalMargin() {
  zq::AutoLock g(m_lock);
  return m_nMarginY;
}
bool CMediaRenderCtrl::HasDisplay() {
  zq::AutoLock g(m_lock);
  return m_pBack != nullptr;
}
std::vector<std::string> CMediaRenderCtrl::SnapshotFiles() {
  zq::AutoLock g(m_lock);
  // A copy made under the lock, since an output thread may add or drop names while the caller
  // reads the list.
  return std::vector<std::string>(m_snapshots.begin(), m_snapshots.end());
}

// The render control's window procedure: the mouse messages of the window that
// shows the picture (and the full-screen window's forwarded forms) go to their
// handlers; everything else is left to the default handling.
int CMediaRenderCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case 0x200:  // move, left down, wheel, leave
    case 0x201:
    case 0x20A:
    case 0x2A3:
      DoZoomAction(msg, wParam, lParam);
      break;
    // The full-screen window's release and double click share the handlers of the plain messages,
    // while its move, press and wheel go to OnFullScreenMouse below.
    case 0x202:
    case 0x602:
      OnLButtonUp(msg, wParam, lParam);
      break;
    case 0x203:
    case 0x603:
      OnLButtonDblClk(msg, wParam, lParam);
      break;
    case 0x204:
      OnRButtonDown(msg, wParam, lParam);
      break;
    case 0x205:
      OnRButtonUp(msg, wParam, lParam);
      break;
    case 0x206:
      OnRButtonDblClk(msg, wParam, lParam);
      break;
    case 0x600:
    case 0x601:
    case 0x60A:
      OnFullScreenMouse(msg, wParam, lParam);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace silvang
