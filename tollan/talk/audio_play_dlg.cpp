/*
 * Builds the dialog's controls and turns its commands into calls on three helpers: m_talk for the
 * talk, m_files for the files on a device and m_capture for camera settings. The controls hold
 * most of the state, and GetTalkParams reads them afresh at each start; m_nFormatCode is a copy of
 * the format choice that has to be kept in step with its combo. The end of a file arrives as
 * WM_AUDIO_PLAY_END and makes OnPlayEnd start the next row. Device requests are answered later
 * through OnAuxResponse, which refreshes the file list or completes a settings change.
 */
#include "tollan/talk/audio_play_dlg.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/settings/language.h"
#include "tollan/settings/save_param.h"

namespace tollan {
namespace {

using zq::ui::Kind;
using zq::ui::WS_VISIBLE;

// Rectangles are x, y, width, height. Entries without a text get theirs in InitControls, so a new
// label or button needs a row in kTexts there as well; the bare numbers such as 1050 are labels
// and group boxes that are matched by the same number in that table.
const zq::ui::ControlSpec kControls[] = {
    {1050, Kind::GroupBox, {10, 8, 540, 200}, WS_VISIBLE},
    {IDC_AUDIO_FILE_LIST, Kind::List, {20, 30, 520, 130}, WS_VISIBLE | zq::ui::WS_BORDER},
    {IDC_AUDIO_ADD_FILES, Kind::Button, {20, 168, 130, 28}, WS_VISIBLE},
    {IDC_AUDIO_CLEAR_FILES, Kind::Button, {160, 168, 130, 28}, WS_VISIBLE},
    {1051, Kind::GroupBox, {10, 214, 540, 102}, WS_VISIBLE},
    {1002, Kind::Static, {20, 242, 100, 22}, WS_VISIBLE},
    {IDC_AUDIO_FORMAT, Kind::Combo, {125, 236, 140, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {1006, Kind::Static, {275, 242, 145, 22}, WS_VISIBLE},
    {IDC_AUDIO_RATE, Kind::Combo, {425, 236, 115, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {1016, Kind::Static, {20, 278, 100, 22}, WS_VISIBLE},
    {IDC_AUDIO_TRANSPORT, Kind::Combo, {125, 272, 140, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {1020, Kind::Static, {275, 278, 145, 22}, WS_VISIBLE},
    {IDC_AUDIO_SOURCE_FILE, Kind::Radio, {425, 268, 120, 22}, WS_VISIBLE | zq::ui::BS_AUTORADIOBUTTON},
    {IDC_AUDIO_SOURCE_MIC, Kind::Radio, {425, 290, 120, 22}, WS_VISIBLE | zq::ui::BS_AUTORADIOBUTTON},
    {IDC_AUDIO_START, Kind::Button, {20, 328, 130, 28}, WS_VISIBLE},
    {IDC_AUDIO_PAUSE, Kind::Button, {160, 328, 130, 28}, WS_VISIBLE},
    {IDC_AUDIO_STOP, Kind::Button, {300, 328, 130, 28}, WS_VISIBLE},
    {1058, Kind::GroupBox, {10, 366, 540, 226}, WS_VISIBLE},
    {IDC_DEVICE_FILE_LIST, Kind::List, {20, 388, 520, 130}, WS_VISIBLE | zq::ui::WS_BORDER},
    {IDC_DEVICE_FILES_MP3, Kind::Radio, {20, 524, 150, 22}, WS_VISIBLE | zq::ui::BS_AUTORADIOBUTTON, L"MP3"},
    {IDC_DEVICE_FILES_APP, Kind::Radio, {180, 524, 150, 22}, WS_VISIBLE | zq::ui::BS_AUTORADIOBUTTON, L"OEM APP"},
    {IDC_DEVICE_FILES_QUERY, Kind::Button, {20, 554, 120, 28}, WS_VISIBLE},
    {IDC_DEVICE_FILES_UPLOAD, Kind::Button, {150, 554, 120, 28}, WS_VISIBLE},
    {IDC_DEVICE_FILES_DELETE, Kind::Button, {280, 554, 120, 28}, WS_VISIBLE},
    {IDC_DEVICE_FILES_PLAY, Kind::Button, {410, 554, 130, 28}, WS_VISIBLE},
    {1049, Kind::GroupBox, {570, 8, 530, 130}, WS_VISIBLE},
    {1011, Kind::Static, {580, 36, 150, 22}, WS_VISIBLE},
    {IDC_CAPTURE_VOLUME, Kind::Slider, {740, 30, 240, 28}, WS_VISIBLE},
    {1012, Kind::Static, {580, 68, 150, 22}, WS_VISIBLE},
    {IDC_PLAY_VOLUME, Kind::Slider, {740, 62, 240, 28}, WS_VISIBLE},
    {1003, Kind::Static, {580, 100, 150, 22}, WS_VISIBLE},
    {IDC_ANSWER_BY_KEY, Kind::Combo, {740, 94, 140, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {IDC_SAVE_AUDIO, Kind::Button, {990, 94, 100, 28}, WS_VISIBLE},
    {1055, Kind::GroupBox, {570, 146, 530, 70}, WS_VISIBLE},
    {IDC_HFLIP, Kind::CheckBox, {580, 176, 150, 24}, WS_VISIBLE | zq::ui::BS_AUTOCHECKBOX},
    {IDC_VFLIP, Kind::CheckBox, {740, 176, 150, 24}, WS_VISIBLE | zq::ui::BS_AUTOCHECKBOX},
    {IDC_SAVE_FLIP, Kind::Button, {990, 174, 100, 28}, WS_VISIBLE},
    {1054, Kind::GroupBox, {570, 224, 530, 260}, WS_VISIBLE},
    {1004, Kind::Static, {580, 252, 150, 22}, WS_VISIBLE},
    {IDC_EXT_NUMBER, Kind::Edit, {740, 246, 240, 28}, WS_VISIBLE},
    {1005, Kind::Static, {580, 288, 150, 22}, WS_VISIBLE},
    {IDC_MAIN_NUMBER, Kind::Edit, {740, 282, 240, 28}, WS_VISIBLE},
    {1007, Kind::Static, {580, 324, 150, 22}, WS_VISIBLE},
    {IDC_EXT_NAME, Kind::Edit, {740, 318, 240, 28}, WS_VISIBLE},
    {1008, Kind::Static, {580, 360, 150, 22}, WS_VISIBLE},
    {IDC_ADDRESS_BOX_IP, Kind::Edit, {740, 354, 240, 28}, WS_VISIBLE},
    {1010, Kind::Static, {580, 396, 150, 22}, WS_VISIBLE},
    {IDC_EXT_NOTES, Kind::Edit, {740, 390, 240, 28}, WS_VISIBLE},
    {1009, Kind::Static, {580, 432, 150, 22}, WS_VISIBLE},
    {IDC_MANAGE_CENTER, Kind::Edit, {740, 426, 240, 28}, WS_VISIBLE},
    {IDC_SAVE_EXTENSION, Kind::Button, {990, 426, 100, 28}, WS_VISIBLE},
};
// The size leaves a margin of 10 around the groups: the right column ends at 570 + 530 = 1100 and
// the lowest group at 366 + 226 = 592.
const zq::ui::TemplateRegistrar kTemplate({IDD_AUDIO_PLAY, L"", 1110, 602, kControls});

// One combo row. An empty key makes FillCombo show the number itself, as for 44100.
struct Entry {
  LangKey key;
  int value;
};
// The values are codes, not row numbers: PCM is row 2 but has value 3. Code that reads a choice
// therefore goes through the item data.
constexpr Entry kFormats[] = {{"STRING_G711U"_key, 0}, {"STRING_AAC"_key, 1}, {"STRING_PCM"_key, 3}, {"STRING_MP3"_key, 5}};
constexpr Entry kRates[] = {
    {"STRING_8000"_key, 8000}, {"STRING_16000"_key, 16000}, {"STRING_32000"_key, 32000}, {"STRING_48000"_key, 48000}, {LangKey(), 44100}};
constexpr Entry kTransports[] = {{"STRING_UDP"_key, 0}, {"STRING_TCP"_key, 1}, {"STRING_MULTICAST"_key, 2}};

std::wstring Text(const CLanguage* language, LangKey key) {
  return language != nullptr ? language->GetText(key) : LangText(key);
}

// The reset lets the combo be filled again, for instance in another language, without doubled
// rows. If no entry has selected_value, no row is selected here.
template <size_t N>
void FillCombo(zq::ui::Dialog& dlg, int id, const Entry (&entries)[N], int selected_value, const CLanguage* language) {
  dlg.CbResetContent(id);
  for (const Entry& e : entries) {
    int index = dlg.CbAddString(id, !e.key.empty() ? Text(language, e.key) : std::to_wstring(e.value));
    dlg.CbSetItemData(id, index, static_cast<uintptr_t>(e.value));
    if (e.value == selected_value) dlg.CbSetCurSel(id, index);
  }
}

// Returns the value stored with the selected row, or none when no row is selected.
int SelectedValue(const zq::ui::Dialog& dlg, int id, int none) {
  int index = dlg.CbGetCurSel(id);
  return index < 0 ? none : static_cast<int>(dlg.CbGetItemData(id, index));
}

}  // namespace

// m_talk takes Handle() in the initializer list, which works because the Dialog base is
// constructed before the members.
CAudioPlayDlg::CAudioPlayDlg(wxWindow* owner, TalkHost& host, CSaveParam& settings)
    : zq::ui::Dialog(IDD_AUDIO_PLAY, owner),
      m_host(host),
      m_settings(settings),
      m_talk(host, Handle()),
      m_files(host),
      m_capture(host) {
  OnCommandId(IDC_SAVE_AUDIO, [this] { OnReadAudioCapture(); });
  OnCommandId(IDC_SAVE_FLIP, [this] { OnReadVideoCapture(); });
  OnCommandId(IDC_SAVE_EXTENSION, [this] { OnSaveExtension(); });
  BindControl(IDC_AUDIO_FILE_LIST, &m_list);
  BindControl(IDC_DEVICE_FILE_LIST, &m_deviceList);
  // The four device file buttons act on the single device that the host reports as checked, and do
  // nothing without one.
  OnCommandId(IDC_DEVICE_FILES_QUERY, [this] { OnQueryDeviceFiles(); });
  OnCommandId(IDC_DEVICE_FILES_UPLOAD, [this] { OnUpload(); });
  OnCommandId(IDC_DEVICE_FILES_DELETE, [this] { OnDeleteDeviceFile(); });
  OnCommandId(IDC_DEVICE_FILES_PLAY, [this] { OnPlayDeviceFile(); });
  OnCommandId(IDC_DEVICE_FILES_MP3, [this] { OnFileKind(IDC_DEVICE_FILES_MP3); });
  OnCommandId(IDC_DEVICE_FILES_APP, [this] { OnFileKind(IDC_DEVICE_FILES_APP); });
  OnCommandId(IDC_AUDIO_START, [this] { OnStart(); });
  OnCommandId(IDC_AUDIO_STOP, [this] { OnStop(); });
  OnCommandId(IDC_AUDIO_PAUSE, [this] { OnPause(); });
  OnCommandId(IDC_AUDIO_SOURCE_FILE, [this] { OnSourceRadio(IDC_AUDIO_SOURCE_FILE); });
  OnCommandId(IDC_AUDIO_SOURCE_MIC, [this] { OnSourceRadio(IDC_AUDIO_SOURCE_MIC); });
  OnCommandId(
      IDC_AUDIO_FORMAT, [this] { OnFormatChanged(); }, zq::ui::CBN_SELCHANGE);
  OnCommandId(IDC_AUDIO_ADD_FILES, [this] { OnAddFiles(); });
  OnCommandId(IDC_AUDIO_CLEAR_FILES, [this] { m_list.DeleteItems(RC_ITEM_ALL); });
  OnNotifyId(IDC_AUDIO_FILE_LIST, zq::ui::NM_DBLCLK, [this](zq::ui::NotifyInfo&) { OnFileDblClk(); });
  // Sent by the PCM source when its last chunk has gone out; the handler runs on the UI thread, so
  // it may stop and replace that source.
  OnMessage(WM_AUDIO_PLAY_END, [this](zq::ui::Message&) -> LRESULT {
    OnPlayEnd();
    return 0;
  });
}

// Stops the talk while the dialog's members still exist, since its callbacks run on another
// thread.
CAudioPlayDlg::~CAudioPlayDlg() { m_talk.Stop(); }

BOOL CAudioPlayDlg::OnInitDialog() {
  // Both lists have one column, so a row's text in column 0 is its whole content: a full path in
  // m_list, a device file name in m_deviceList.
  for (CReportCtrl* list : {&m_list, &m_deviceList}) {
    list->SetColumnHeader(LangText("IDS_STR_ZH_CN_PB_TIPS24"_key) + L",1000");
    list->SetGridLines(TRUE);
  }
  InitControls();
  SetWindowText(LangText("STRING_AUDIO_BROARDCAST_CONTROL"_key));
  return TRUE;
}

// Sets choices as well as texts. A later call with another language table puts format, rate,
// transport, source, volumes and the extension fields back to the defaults below, whatever the
// user had entered.
void CAudioPlayDlg::InitControls(const CLanguage* language) {
  static const struct {
    int id;
    LangKey key;
  } kTexts[] = {{1050, "STRING_MP3_AUDIOFILE"_key},
                {1051, "STRING_TALK_PARAM"_key},
                {1002, "STRING_AUDIO_FORMAT"_key},
                {1006, "STRING_SAMPLRATE"_key},
                {1016, "STRING_TRANSPORT_PROTOCOL"_key},
                {1020, "STRING_AUDIO_SOURCE"_key},
                {IDC_AUDIO_SOURCE_FILE, "STRING_MP3_AUDIOFILE"_key},
                {IDC_AUDIO_SOURCE_MIC, "STRING_VOICE_SAMPLE"_key},
                {IDC_AUDIO_ADD_FILES, "STRING_ADD_FILE"_key},
                {IDC_AUDIO_CLEAR_FILES, "STRING_CLEAR_FILE"_key},
                {IDC_AUDIO_START, "STRING_START_BROARDCAST"_key},
                {IDC_AUDIO_STOP, "STRING_STOP_BROARDCAST"_key},
                {IDC_AUDIO_PAUSE, "IDS_STR_ZH_CN_PB_PAUSE"_key},
                {1058, "IDC_STATIC_DEV_FILELIST_GROUP"_key},
                {IDC_DEVICE_FILES_QUERY, "IDS_STR_ZH_CN_QUERY"_key},
                {IDC_DEVICE_FILES_UPLOAD, "IDS_STR_ZH_CN_UPLOAD"_key},
                {IDC_DEVICE_FILES_DELETE, "IDS_STR_ZH_CN_DELETE"_key},
                {IDC_DEVICE_FILES_PLAY, "IDS_STR_AUDIOACTION_PLAY_START"_key},
                {1049, "STRING_CAMERA_AUDIO_SETTING"_key},
                {1011, "IDS_STR_ZH_CN_AC_TIPS1"_key},
                {1012, "IDS_STR_ZH_CN_AP_TIPS1"_key},
                {1003, "IDS_STR_RAANSWER"_key},
                {IDC_SAVE_AUDIO, "IDS_STR_ZH_CN_SAVE"_key},
                {1055, "STRING_VIDEO_FLIP"_key},
                {IDC_HFLIP, "STRING_HFLIP"_key},
                {IDC_VFLIP, "STRING_VFLIP"_key},
                {IDC_SAVE_FLIP, "IDS_STR_ZH_CN_SAVE"_key},
                {1054, "STRING_EXT_SETTING"_key},
                {1004, "STRING_EXTNUMBER"_key},
                {1005, "STRING_MAINNUMBER"_key},
                {1007, "STRING_EXTNAME"_key},
                {1008, "STRING_ADDRESSBOXIP"_key},
                {1010, "STRING_NOTES"_key},
                {1009, "STRING_MANAGECENTER"_key},
                {IDC_SAVE_EXTENSION, "IDS_STR_ZH_CN_SAVE"_key}};
  for (const auto& t : kTexts) SetItemText(t.id, Text(language, t.key));
  // Defaults are given as values, not rows: PCM (3), 32000 Hz and UDP (0).
  FillCombo(*this, IDC_AUDIO_FORMAT, kFormats, 3, language);
  FillCombo(*this, IDC_AUDIO_RATE, kRates, 32000, language);
  FillCombo(*this, IDC_AUDIO_TRANSPORT, kTransports, 0, language);
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 0);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 1);
  SetItemCheck(IDC_DEVICE_FILES_MP3, 1);
  SetItemText(IDC_CAPTURE_VOLUME, L"50");  // a track bar's text is its position
  SetItemText(IDC_PLAY_VOLUME, L"80");
  CbResetContent(IDC_ANSWER_BY_KEY);
  CbAddString(IDC_ANSWER_BY_KEY, Text(language, "DISABLE"_key));
  CbAddString(IDC_ANSWER_BY_KEY, Text(language, "ENABLE"_key));
  CbSetCurSel(IDC_ANSWER_BY_KEY, 0);
  // Starting values for the extension record, the same in every language.
  static const struct {
    int id;
    const wchar_t* text;
  } kExtension[] = {{IDC_EXT_NUMBER, L"1001"},      {IDC_MAIN_NUMBER, L"1000"},
                    {IDC_EXT_NAME, L"分机1001"},    {IDC_ADDRESS_BOX_IP, L"192.168.0.1"},
                    {IDC_EXT_NOTES, L"voice talk"}, {IDC_MANAGE_CENTER, L"1-10"}};
  for (const auto& e : kExtension) SetItemText(e.id, e.text);
  // Has to match the format value selected in FillCombo above, because GetTalkParams sends this
  // field and does not read the combo.
  m_nFormatCode = 3;
  UpdateButtons(FALSE);
}

// Takes a snapshot for one start. Rate and transport fall back to 32000 and UDP when nothing is
// selected. The file is the first selected row, filled in even when the microphone is the source;
// with no row selected it keeps its default.
TalkParams CAudioPlayDlg::GetTalkParams() const {
  TalkParams p;
  p.format = m_nFormatCode;
  p.rate = SelectedValue(*this, IDC_AUDIO_RATE, 32000);
  p.transport = SelectedValue(*this, IDC_AUDIO_TRANSPORT, 0);
  p.file_source = GetItemCheck(IDC_AUDIO_SOURCE_FILE) ? 1 : 0;
  int row = m_list.GetNextSelected(-1);
  if (row >= 0) p.file = zq::WideToUtf8(m_list.GetItemText(row, 0));
  return p;
}

// Also the way out of a pause, when the start button is enabled again. If Start fails, the buttons
// stay as they were.
void CAudioPlayDlg::OnStart() {
  if (m_talk.Start(GetTalkParams()) == 0) UpdateButtons(FALSE);
}

void CAudioPlayDlg::OnStop() {
  m_talk.Stop();
  UpdateButtons(FALSE);
}

void CAudioPlayDlg::OnPause() {
  m_talk.Pause();
  UpdateButtons(TRUE);
}

// Switches the source of a running talk. With no talk there is nothing to do, as GetTalkParams
// reads the radio button at the next start.
void CAudioPlayDlg::OnSourceRadio(int id) {
  if (m_talk.IsTalking()) m_talk.SwitchSource(id == IDC_AUDIO_SOURCE_FILE ? 1 : 0);
}

void CAudioPlayDlg::OnFormatChanged() { m_nFormatCode = SelectedValue(*this, IDC_AUDIO_FORMAT, 0); }

// The first chosen path, file name included, is saved as the starting point of the next chooser. A
// cancelled chooser returns before the settings are touched.
void CAudioPlayDlg::OnAddFiles() {
  std::vector<std::wstring> paths =
      zq::ui::ChooseOpenFiles(this, L"", m_settings.m_strMp3FilePath, L"MP3 Files(*.mp3)|*.mp3");
  if (paths.empty()) return;
  for (const std::wstring& path : paths) AddFileToList(path);
  m_settings.m_strMp3FilePath = paths.front();
  m_settings.Save();
}

// The comparison is exact, so the same file under a different spelling or letter case counts as a
// new row.
bool CAudioPlayDlg::AddFileToList(const std::wstring& path) {
  for (int row = 0; row < m_list.GetItemCount(RC_ITEM_ALL); ++row)
    if (m_list.GetItemText(row, 0) == path) return false;
  m_list.InsertItem(m_list.GetItemCount(RC_ITEM_ALL), path);
  return true;
}

// Plays the selected row at once, replacing a running talk. The source is forced to file before
// OnStart because the start reads the radio buttons.
void CAudioPlayDlg::OnFileDblClk() {
  if (m_list.GetNextSelected(-1) < 0) return;
  OnStop();
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 1);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 0);
  m_nFormatCode = SelectedValue(*this, IDC_AUDIO_FORMAT, 0);
  // A file is sent as PCM (3) or MP3 (5). Another choice is changed to PCM: with AAC, value 1, the
  // code becomes 3 and the loop selects row 2, found by its item data.
  if (m_nFormatCode != 3 && m_nFormatCode != 5) {
    m_nFormatCode = 3;
    for (int i = 0; i < CbGetCount(IDC_AUDIO_FORMAT); ++i)
      if (CbGetItemData(IDC_AUDIO_FORMAT, i) == 3) CbSetCurSel(IDC_AUDIO_FORMAT, i);
  }
  OnStart();
}

// Clears the other rows too, because GetTalkParams takes the first selected row and an earlier one
// left selected would be played instead.
void CAudioPlayDlg::SelectFileRow(int row) {
  for (int r = 0; r < m_list.GetItemCount(RC_ITEM_ALL); ++r)
    m_list.SetItemStates(r, r == row ? (RC_ITEM_SELECTED | RC_ITEM_FOCUSED) : (RC_ITEM_UNSELECTED | RC_ITEM_UNFOCUSED));
}

// The message is posted, so it can arrive after the user has stopped the talk; the IsTalking test
// keeps it from starting a new one.
void CAudioPlayDlg::OnPlayEnd() {
  int rows = m_list.GetItemCount(RC_ITEM_ALL);
  if (!m_talk.IsTalking() || rows == 0) return;
  int current = m_list.GetNextSelected(-1);
  // With 3 rows, row 0 leads to 1, 1 to 2 and 2 back to 0; a single row repeats itself. Counting
  // goes from the selected row, so a row selected during playback decides what comes next.
  int next = current < 0 || current + 1 >= rows ? 0 : current + 1;  // the list plays as a loop
  // The selection has to move before OnStart, which reads the file from it.
  SelectFileRow(next);
  m_list.ScrollRowToTop(next);
  OnStop();
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 1);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 0);
  OnStart();
}

// While talking, the three parameter combos are locked. A paused talk still counts as talking:
// start and stop are enabled and pause is not.
void CAudioPlayDlg::UpdateButtons(BOOL paused) {
  bool talking = m_talk.IsTalking();
  for (int id : {IDC_AUDIO_FORMAT, IDC_AUDIO_RATE, IDC_AUDIO_TRANSPORT}) EnableItem(id, !talking);
  EnableItem(IDC_AUDIO_START, !talking || paused);
  EnableItem(IDC_AUDIO_STOP, talking);
  EnableItem(IDC_AUDIO_PAUSE, talking && !paused);
}

// Selects by row number, so the rows rely on the order of kRates, kTransports and kFormats;
// reordering those tables would change the defaults. m_nFormatCode is set along with the format
// combo to keep the two equal.
void CAudioPlayDlg::SetIntercomDefaults() {
  CbSetCurSel(IDC_AUDIO_RATE, 0);       // 8000
  CbSetCurSel(IDC_AUDIO_TRANSPORT, 1);  // TCP
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 0);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 1);
  m_nFormatCode = 0;
  CbSetCurSel(IDC_AUDIO_FORMAT, 0);  // G.711 u-law
}

// ---- the device's files ----

void CAudioPlayDlg::ShowDeviceFiles() {
  // Rebuilt from what m_files holds, so a selection in the list is lost.
  m_deviceList.DeleteItems(RC_ITEM_ALL);
  for (const std::wstring& name : m_files.Files())
    m_deviceList.InsertItem(m_deviceList.GetItemCount(RC_ITEM_ALL), name);
}

void CAudioPlayDlg::OnQueryDeviceFiles() {
  int login = m_host.GetSingleCheckedHandle();
  if (login <= 0) return;
  // The list shown right after the query is what m_files holds at that moment; the device's
  // answer, command 1021, shows it again in OnAuxResponse.
  m_files.Query(login, GetItemCheck(IDC_DEVICE_FILES_MP3) != 0);
  ShowDeviceFiles();
}

void CAudioPlayDlg::OnDeleteDeviceFile() {
  int login = m_host.GetSingleCheckedHandle();
  if (login < 1) return;
  std::vector<std::wstring> selected;
  // The names are collected before Delete, since ShowDeviceFiles empties the list they are read
  // from.
  for (int row = m_deviceList.GetNextSelected(-1); row >= 0; row = m_deviceList.GetNextSelected(row))
    selected.push_back(m_deviceList.GetItemText(row, 0));
  m_files.Delete(login, selected);
  ShowDeviceFiles();
}

void CAudioPlayDlg::OnUpload() {
  int login = m_host.GetSingleCheckedHandle();
  if (login <= 0) return;
  bool mp3 = GetItemCheck(IDC_DEVICE_FILES_MP3) != 0;
  // A reference to the setting of the chosen kind, so the loop below writes straight into it. With
  // several files the last path is the one remembered.
  std::wstring& folder = mp3 ? m_settings.m_strMp3FilePath : m_settings.m_strAppFilePath;
  std::vector<std::wstring> chosen =
      zq::ui::ChooseOpenFiles(this, L"", folder, mp3 ? L"MP3 Files(*.mp3)|*.mp3" : L"OEM APP Files(*.*)|*.*");
  std::vector<std::string> paths;
  for (const std::wstring& path : chosen) {
    paths.push_back(zq::WideToUtf8(path));
    folder = path;
  }
  if (!chosen.empty()) m_settings.Save();
  m_files.Upload(login, paths);
}

void CAudioPlayDlg::OnPlayDeviceFile() {
  int login = m_host.GetSingleCheckedHandle();
  if (login <= 0) return;
  int row = m_deviceList.GetNextSelected(-1);
  std::wstring file = row < 0 ? std::wstring() : m_deviceList.GetItemText(row, 0);
  if (file.empty()) return;
  bool playing = m_files.TogglePlay(login, file);
  // The caption names the next action: while the device plays, the button offers to stop.
  SetItemText(IDC_DEVICE_FILES_PLAY,
              LangText(playing ? "IDS_STR_AUDIOACTION_PLAY_STOP"_key : "IDS_STR_AUDIOACTION_PLAY_START"_key));
}

// Playing is offered for MP3 files alone. The list is fetched again when exactly one device is
// checked, so that it matches the new kind.
void CAudioPlayDlg::OnFileKind(int id) {
  EnableItem(IDC_DEVICE_FILES_PLAY, id == IDC_DEVICE_FILES_MP3);
  if (m_host.CheckedLoginHandles().size() == 1) OnQueryDeviceFiles();
}

// The helpers get the device's answer together with the values in the controls. Those are read now
// and not when the button was pressed, so a change made in between goes to the device as well.
// Other commands are ignored, and the result is 0 in each case.
int CAudioPlayDlg::OnAuxResponse(int login_handle, int command, const char* text) {
  if (command == 1021) {
    m_files.OnFileListAnswer(login_handle, text);
    ShowDeviceFiles();
  } else if (command == 507) {
    AudioCaptureValues v;
    // The leading 0 keeps an empty text from making stoi throw: an empty text gives 0, and "50"
    // becomes "050", which is still 50 in base 10.
    v.capture_volume = std::stoi(L"0" + GetItemText(IDC_CAPTURE_VOLUME));
    v.play_volume = std::stoi(L"0" + GetItemText(IDC_PLAY_VOLUME));
    // No selection is -1 and is sent as 0, the disabled row.
    v.answer_by_key = std::max(0, CbGetCurSel(IDC_ANSWER_BY_KEY));
    m_capture.ApplyAudio(login_handle, text, v);
  } else if (command == 504) {
    m_capture.ApplyVideo(login_handle, text, FlipValues{GetItemCheck(IDC_HFLIP), GetItemCheck(IDC_VFLIP)});
  }
  return 0;
}

// ---- camera settings and the extension ----

void CAudioPlayDlg::OnReadAudioCapture() { m_capture.ReadAudio(m_host.CheckedRows()); }

// The save button begins with a read; the flip values are applied when answer 504 reaches
// OnAuxResponse.
void CAudioPlayDlg::OnReadVideoCapture() { m_capture.ReadVideo(m_host.CheckedRows()); }

void CAudioPlayDlg::OnSaveExtension() {
  std::wstring serial = m_host.GetSingleCheckedSerial();
  if (serial.empty()) return;
  ExtensionConfigStruct ext =
      MakeExtensionRecord(GetItemText(IDC_EXT_NUMBER), GetItemText(IDC_MAIN_NUMBER), GetItemText(IDC_EXT_NAME),
                          GetItemText(IDC_ADDRESS_BOX_IP), GetItemText(IDC_EXT_NOTES), GetItemText(IDC_MANAGE_CENTER));
  // The converted serial is a temporary that lives until this call returns, so the pointer must
  // not be kept beyond it.
  m_host.SendExtensionConfig(zq::WideToAnsi(serial).c_str(), ext);
}

}  // namespace tollan
