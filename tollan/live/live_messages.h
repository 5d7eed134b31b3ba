// Private messages and command ids of the live view: the grid and the video
// window post the messages to the main dialog; the commands come from the
// grid's cell menu, the play-window menu and the device list's context menu.
#pragma once
#include "platform/win32/types.h"

namespace tollan {

constexpr UINT WM_VIDEO_FULLSCREEN = WM_USER + 4097;  // (cell, 1 entered / 0 left)
constexpr UINT WM_VIDEO_SELECT = WM_USER + 4098;      // (cell, 1)
constexpr UINT WM_VIDEO_PTZ = WM_USER + 4099;         // (cell, PTZ code)
constexpr UINT WM_VIDEO_PLAYMODE = WM_USER + 4101;    // (cell, 0 real time / 1 fluent)
constexpr UINT WM_VIDEO_WND_CLOSED = WM_USER + 4102;  // (0, 0)
constexpr UINT WM_VIDEO_RECORD = WM_USER + 4104;      // (cell, request word)
constexpr UINT WM_VIDEO_STREAM = WM_USER + 4105;      // (cell, 1 main / 0 sub)
constexpr UINT WM_VIDEO_WND_RECT = WM_USER + 4106;    // payload: RECT in screen pixels
constexpr UINT WM_PREVIEW_OPEN_WEB = WM_USER + 4108;  // payload: serial number (std::string)
constexpr UINT WM_PREVIEW_PLAY = WM_USER + 4109;      // payload: serial number (std::string)
constexpr UINT WM_VIDEO_YUV_RECORD = WM_USER + 4110;  // (cell, request word)
constexpr UINT WM_VIDEO_CELL_MENU = 5171;             // cell to grid: (cell, 0)
constexpr UINT WM_VIDEO_RECORD_ENDED = WM_USER + 4140;  // a recorder's writer: (cell, 0), its recording ended by itself
static_assert(WM_VIDEO_FULLSCREEN == 5121 && WM_VIDEO_YUV_RECORD == 5134 && WM_PREVIEW_PLAY == 5133);

// Device list context menu.
constexpr int ID_STOP_PLAY = 32781;
constexpr int ID_PREVIEW_SELECTED = 32782;
constexpr int ID_PREVIEW_ALL = 32936;
constexpr int ID_PREVIEW_AUDIO_ONLY = 32967;

// Play-window menu (grid sizes).
constexpr int ID_WINDOW_CLOSE = 32929;
constexpr int ID_WINDOW_1 = 32930;
constexpr int ID_WINDOW_9 = 32931;
constexpr int ID_WINDOW_4 = 32932;
constexpr int ID_WINDOW_16 = 32933;
constexpr int ID_WINDOW_20 = 32934;
constexpr int ID_WINDOW_25 = 32935;

// Cell menu.
constexpr int ID_PLAY_MODE_REALTIME = 32941;
constexpr int ID_PLAY_MODE_FLUENT = 32943;
constexpr int ID_RECORD_START = 32952;
constexpr int ID_RECORD_TIMELAPSE = 32953;
constexpr int ID_RECORD_START_YUV = 32954;
constexpr int ID_RECORD_STOP = 32955;
constexpr int ID_RECORD_SNAP_YUV = 32956;
constexpr int ID_RECORD_SNAP_JPG = 32957;
constexpr int ID_RECORD_OPEN_PATH = 32958;
constexpr int ID_STREAM_MAIN = 32959;
constexpr int ID_STREAM_SUB = 32960;

// Controls of the preview side panel.
constexpr int IDD_DIALOG_PREVIEW = 1622;
constexpr int IDC_BTN_OPEN_WEB = 1087;
constexpr int IDC_BTN_PREVIEW = 1088;

// Highlight of the rows whose device plays in the selected cell.
constexpr COLORREF kPreviewRowHighlight = 0x00FFF500;

}  // namespace tollan
