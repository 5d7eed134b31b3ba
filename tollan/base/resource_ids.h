// Numeric ids of the main window's controls and commands, of the dialog
// templates and menus that the window layer, the language texts and the
// visibility table name.
#pragma once

namespace tollan {

// Dialog templates and menus.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_TOLLAN_DIALOG = 102;
constexpr int IDR_MENU_LANGUAGE = 140;

// Main window controls (template 102).
constexpr int IDC_BTN_SEARCH = 3;
// The run of small numbers has gaps, and a gap is not always free: 12 belongs to
// ID_BATCH_RESTORE_REBOOT further down. All values in this header are distinct, and a new one must
// keep it so, or two entries could not be told apart by number.
constexpr int ID_BATCH_DEFAULT = 4;
constexpr int IDC_BTN_EXPORT_EXCEL = 5;
constexpr int ID_BATCH_DOWNLOAD_CFG = 6;
constexpr int ID_BATCH_REBOOT_DEV = 7;
constexpr int ID_BATCH_SET_TITLE = 10;
constexpr int ID_BATCH_SET_QOXA = 11;
constexpr int ID_BATCH_SET_MD = 13;
constexpr int ID_BATCH_SET_PWD = 14;
constexpr int ID_BATCH_SET_LANGUAGE = 15;
constexpr int ID_BATCH_SET_VIDEOENCODE = 17;
constexpr int ID_BATCH_SET_IMAGE_PARAM = 18;
constexpr int ID_BATCH_SNAP_JPEG = 19;
constexpr int ID_BATCH_TV_SYSTEM = 20;
constexpr int IDC_LIST_DEVICE = 1000;
constexpr int IDC_STATIC_SEARCH = 1001;
constexpr int IDC_CHECK_ALL = 1003;
constexpr int IDC_CHECK_AUDIO = 1005;
constexpr int IDC_CHECK_FULLSWITCH = 1006;
constexpr int IDC_CHECK_QR = 1007;
constexpr int IDC_COMBO_NETCARD = 1016;
constexpr int IDC_STATIC_NETCARD = 1018;
// The prefix does not mark a number range: these ID_ values lie between IDC_STATIC_NETCARD (1018)
// and IDC_EDIT_FILE (1048).
constexpr int ID_BATCH_CCD = 1028;
constexpr int ID_BATCH_IO_OUTPUT = 1029;
constexpr int ID_BATCH_IP = 1030;
constexpr int ID_BATCH_MAINTANCE = 1031;
constexpr int ID_BATCH_SET_VIDEO = 1034;
constexpr int ID_BATCH_TIME = 1035;
constexpr int IDC_EDIT_FILE = 1048;
constexpr int IDC_EDIT_FILE_CFG = 1049;
constexpr int IDC_EDIT_FILE_DIR = 1050;
constexpr int IDC_EDIT_DEV_CUST_TYPE = 1051;
constexpr int IDC_EDIT_USER = 1052;
constexpr int IDC_EDIT_FILE_DEFAULTCFG = 1053;
constexpr int IDC_EDIT_PASSWORD = 1054;
constexpr int IDC_QRENCODE = 1078;
constexpr int IDC_LOGO_PNG = 1080;
constexpr int IDC_BTN_BROWSER = 1189;
constexpr int IDC_BTN_BROWSER_CFG = 1190;
constexpr int IDC_BTN_BROWSER2 = 1191;
constexpr int IDC_BTN_BROWSER_DEFAULTCFG = 1192;
constexpr int IDC_BTN_CLEAR_ALL_CUST = 1193;
constexpr int IDC_BTN_UPGRADE = 1291;
constexpr int IDC_BTN_UPLOAD_CFG = 1292;
constexpr int IDC_BTN_UPGRADE_DIR = 1293;
constexpr int IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE = 1294;
constexpr int IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE = 1295;
constexpr int IDC_BTN_AUDIO_TALK = 1296;
constexpr int IDC_BTN_PRINT = 1297;
constexpr int IDC_BTN_UPLOAD_DANALEID = 1298;
constexpr int IDC_BATCH_ONVIF_ALLNET = 1299;
constexpr int IDC_BTN_START_TALK = 1300;
constexpr int IDC_BTN_VIDEO_WINDOWS = 1301;
constexpr int IDC_BTN_PREVIEW_IRCUT_NIGHT = 1303;
// From here on values pass 32767, the top of a signed 16-bit integer. Held in one, 32924 would
// become -32612, so keep ids in an int or an unsigned word.
constexpr int ID_BATCH_SET_AUDIOENCODE = 32924;
constexpr int ID_STYLE = 32972;
constexpr int ID_BATCH_SET_AUDIOCAPTURE = 32974;
constexpr int ID_VIDEO_CAPTURE = 32999;  // the video menu's capture entry
// Smaller than the entry above it: the list is not sorted, so search the whole header for a number
// before using it.
constexpr int ID_BATCH_SET_VIDEO_ENCODE_TYPE = 32988;

// Network address commands (device-list context menu and the popup of button 1030).
constexpr int ID_MODIFY_IP = 32772;
constexpr int ID_RESTORE_DEFAULT = 32774;
constexpr int ID_ASSIGN_FREE_ADDRESS = 32775;
constexpr int ID_BATCH_FREE_ADDRESS = 32901;
constexpr int ID_BATCH_IP_RANGE = 32902;
constexpr int ID_BATCH_DHCP = 32945;

// Fixed-body batch commands.
constexpr int ID_BATCH_RESTORE_REBOOT = 12;
constexpr int ID_PTZ_SCAN_BADCCD = 23;
constexpr int ID_PTZ_SAVE_BADCCD = 24;
// Fills the gap between 1301 and 1303 in the control list above.
constexpr int IDC_BTN_MAKE_OEM_FIRMWARE = 1302;
// Off comes before on here, while the P2P, HIK and ONVIF pairs below put on first (33001 on, 33002
// off). No single formula turns a switch state into an id.
constexpr int ID_IO_OUTPUT_OFF = 32802;
constexpr int ID_IO_OUTPUT_ON = 32803;
constexpr int ID_VIDEO_TYPE_H264 = 32907;
constexpr int ID_VIDEO_TYPE_H265 = 32908;
constexpr int ID_VIDEO_TYPE_H265_PLUS = 32909;
constexpr int ID_P2P_ON = 33001;
constexpr int ID_P2P_OFF = 33002;
// 33003 is skipped, so the pairs start at 33001, 33004 and 33006, not at an even step.
constexpr int ID_HIK_ON = 33004;
constexpr int ID_HIK_OFF = 33005;
constexpr int ID_ONVIF_SWITCH_ON = 33006;
constexpr int ID_ONVIF_SWITCH_OFF = 33007;

// P2P vendor configuration uploads (no menu of this build sends them).
constexpr int ID_UPLOAD_DANALE = 32993;
constexpr int ID_UPLOAD_GOOLINK = 32994;
constexpr int ID_UPLOAD_CLOSELI = 32995;
constexpr int ID_UPLOAD_TUTK = 32996;

}  // namespace tollan
