#include "tollan/talk/audio_play_dlg.h"

#include <wx/stdpaths.h>

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/language.h"
#include "tollan/save_param.h"

namespace tollan {
namespace {

using zq::ui::Kind;
using zq::ui::WS_VISIBLE;

const zq::ui::ControlSpec kControls[] = {
    {1050, Kind::GroupBox, {10, 8, 540, 200}, WS_VISIBLE},
    {IDC_AUDIO_FILE_LIST, Kind::List, {20, 30, 520, 130}, WS_VISIBLE | zq::ui::WS_BORDER},
    {IDC_AUDIO_ADD_FILES, Kind::Button, {20, 168, 130, 28}, WS_VISIBLE},
    {IDC_AUDIO_CLEAR_FILES, Kind::Button, {160, 168, 130, 28}, WS_VISIBLE},
    {1051, Kind::GroupBox, {10, 214, 540, 102}, WS_VISIBLE},
    {1002, Kind::Static, {20, 242, 100, 22}, WS_VISIBLE},
    {IDC_AUDIO_FORMAT, Kind::Combo, {125, 236, 140, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {1006, Kind::Static, {280, 242, 110, 22}, WS_VISIBLE},
    {IDC_AUDIO_RATE, Kind::Combo, {395, 236, 140, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {1016, Kind::Static, {20, 278, 100, 22}, WS_VISIBLE},
    {IDC_AUDIO_TRANSPORT, Kind::Combo, {125, 272, 140, 28}, WS_VISIBLE | zq::ui::CBS_DROPDOWNLIST},
    {1020, Kind::Static, {280, 278, 110, 22}, WS_VISIBLE},
    {IDC_AUDIO_SOURCE_FILE, Kind::Radio, {395, 268, 150, 22}, WS_VISIBLE | zq::ui::BS_AUTORADIOBUTTON},
    {IDC_AUDIO_SOURCE_MIC, Kind::Radio, {395, 290, 150, 22}, WS_VISIBLE | zq::ui::BS_AUTORADIOBUTTON},
    {IDC_AUDIO_START, Kind::Button, {20, 328, 130, 28}, WS_VISIBLE},
    {IDC_AUDIO_PAUSE, Kind::Button, {160, 328, 130, 28}, WS_VISIBLE},
    {IDC_AUDIO_STOP, Kind::Button, {300, 328, 130, 28}, WS_VISIBLE},
};
const zq::ui::TemplateRegistrar kTemplate({IDD_AUDIO_PLAY, L"", 560, 366, kControls});

struct Entry {
  const char* key;
  int value;
};
constexpr Entry kFormats[] = {{"STRING_G711U", 0}, {"STRING_AAC", 1}, {"STRING_PCM", 3}, {"STRING_MP3", 5}};
constexpr Entry kRates[] = {
    {"STRING_8000", 8000}, {"STRING_16000", 16000}, {"STRING_32000", 32000}, {"STRING_48000", 48000}, {nullptr, 44100}};
constexpr Entry kTransports[] = {{"STRING_UDP", 0}, {"STRING_TCP", 1}, {"STRING_MULTICAST", 2}};

template <size_t N>
void FillCombo(zq::ui::Dialog& dlg, int id, const Entry (&entries)[N], int selected_value) {
  dlg.CbResetContent(id);
  for (const Entry& e : entries) {
    int index = dlg.CbAddString(id, e.key ? LangText(e.key) : std::to_wstring(e.value));
    dlg.CbSetItemData(id, index, static_cast<uintptr_t>(e.value));
    if (e.value == selected_value) dlg.CbSetCurSel(id, index);
  }
}

int SelectedValue(const zq::ui::Dialog& dlg, int id, int none) {
  int index = dlg.CbGetCurSel(id);
  return index < 0 ? none : static_cast<int>(dlg.CbGetItemData(id, index));
}

}  // namespace

CAudioPlayDlg::CAudioPlayDlg(wxWindow* owner, TalkHost& host, CSaveParam& settings)
    : zq::ui::Dialog(IDD_AUDIO_PLAY, owner), m_host(host), m_settings(settings), m_talk(host, Handle()) {
  BindControl(IDC_AUDIO_FILE_LIST, &m_list);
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
  OnMessage(WM_AUDIO_PLAY_END, [this](zq::ui::Message&) -> LRESULT {
    OnPlayEnd();
    return 0;
  });
}

CAudioPlayDlg::~CAudioPlayDlg() { m_talk.Stop(); }

BOOL CAudioPlayDlg::OnInitDialog() {
  m_list.SetColumnHeader(LangText("IDS_STR_ZH_CN_PB_TIPS24") + L",1000");
  m_list.SetGridLines(TRUE);
  InitControls();
  SetWindowText(LangText("STRING_AUDIO_BROARDCAST_CONTROL"));
  return TRUE;
}

void CAudioPlayDlg::InitControls() {
  static const struct {
    int id;
    const char* key;
  } kTexts[] = {{1050, "STRING_MP3_AUDIOFILE"},
                {1051, "STRING_TALK_PARAM"},
                {1002, "STRING_AUDIO_FORMAT"},
                {1006, "STRING_SAMPLRATE"},
                {1016, "STRING_TRANSPORT_PROTOCOL"},
                {1020, "STRING_AUDIO_SOURCE"},
                {IDC_AUDIO_SOURCE_FILE, "STRING_MP3_AUDIOFILE"},
                {IDC_AUDIO_SOURCE_MIC, "STRING_VOICE_SAMPLE"},
                {IDC_AUDIO_ADD_FILES, "STRING_ADD_FILE"},
                {IDC_AUDIO_CLEAR_FILES, "STRING_CLEAR_FILE"},
                {IDC_AUDIO_START, "STRING_START_BROARDCAST"},
                {IDC_AUDIO_STOP, "STRING_STOP_BROARDCAST"},
                {IDC_AUDIO_PAUSE, "IDS_STR_ZH_CN_PB_PAUSE"}};
  for (const auto& t : kTexts) SetItemText(t.id, LangText(t.key));
  FillCombo(*this, IDC_AUDIO_FORMAT, kFormats, 3);
  FillCombo(*this, IDC_AUDIO_RATE, kRates, 32000);
  FillCombo(*this, IDC_AUDIO_TRANSPORT, kTransports, 0);
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 0);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 1);
  m_nFormatCode = 3;
  UpdateButtons(FALSE);
}

TalkParams CAudioPlayDlg::GetTalkParams() const {
  TalkParams p;
  p.format = m_nFormatCode;
  p.rate = SelectedValue(*this, IDC_AUDIO_RATE, 32000);
  p.transport = SelectedValue(*this, IDC_AUDIO_TRANSPORT, 0);
  p.file_source = GetItemCheck(IDC_AUDIO_SOURCE_FILE) ? 1 : 0;
  int row = m_list.GetNextSelected(-1);
  if (row >= 0) p.file = zq::WideToAnsi(m_list.GetItemText(row, 0));
  return p;
}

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

void CAudioPlayDlg::OnSourceRadio(int id) {
  if (m_talk.IsTalking()) m_talk.SwitchSource(id == IDC_AUDIO_SOURCE_FILE ? 1 : 0);
}

void CAudioPlayDlg::OnFormatChanged() { m_nFormatCode = SelectedValue(*this, IDC_AUDIO_FORMAT, 0); }

void CAudioPlayDlg::OnAddFiles() {
  std::vector<std::wstring> paths =
      zq::ui::ChooseOpenFiles(this, L"", m_settings.m_strMp3FilePath, L"MP3 Files(*.mp3)|*.mp3");
  if (paths.empty()) return;
  for (const std::wstring& path : paths) AddFileToList(path);
  m_settings.m_strMp3FilePath = paths.front();
  m_settings.Save();
}

bool CAudioPlayDlg::AddFileToList(const std::wstring& path) {
  for (int row = 0; row < m_list.GetItemCount(RC_ITEM_ALL); ++row)
    if (m_list.GetItemText(row, 0) == path) return false;
  m_list.InsertItem(m_list.GetItemCount(RC_ITEM_ALL), path);
  return true;
}

void CAudioPlayDlg::OnFileDblClk() {
  if (m_list.GetNextSelected(-1) < 0) return;
  OnStop();
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 1);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 0);
  m_nFormatCode = SelectedValue(*this, IDC_AUDIO_FORMAT, 0);
  if (m_nFormatCode != 3 && m_nFormatCode != 5) {
    m_nFormatCode = 3;
    for (int i = 0; i < CbGetCount(IDC_AUDIO_FORMAT); ++i)
      if (CbGetItemData(IDC_AUDIO_FORMAT, i) == 3) CbSetCurSel(IDC_AUDIO_FORMAT, i);
  }
  OnStart();
}

void CAudioPlayDlg::SelectFileRow(int row) {
  for (int r = 0; r < m_list.GetItemCount(RC_ITEM_ALL); ++r)
    m_list.SetItemStates(r, r == row ? (RC_ITEM_SELECTED | RC_ITEM_FOCUSED) : (RC_ITEM_UNSELECTED | RC_ITEM_UNFOCUSED));
}

void CAudioPlayDlg::OnPlayEnd() {
  int rows = m_list.GetItemCount(RC_ITEM_ALL);
  if (!m_talk.IsTalking() || rows == 0) return;
  int current = m_list.GetNextSelected(-1);
  int next = current < 0 || current + 1 >= rows ? 0 : current + 1;  // the list plays as a loop
  SelectFileRow(next);
  OnStop();
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 1);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 0);
  OnStart();
}

void CAudioPlayDlg::UpdateButtons(BOOL paused) {
  bool talking = m_talk.IsTalking();
  for (int id : {IDC_AUDIO_FORMAT, IDC_AUDIO_RATE, IDC_AUDIO_TRANSPORT}) EnableItem(id, !talking);
  EnableItem(IDC_AUDIO_START, !talking || paused);
  EnableItem(IDC_AUDIO_STOP, talking);
  EnableItem(IDC_AUDIO_PAUSE, talking && !paused);
}

void CAudioPlayDlg::SetIntercomDefaults() {
  CbSetCurSel(IDC_AUDIO_RATE, 0);       // 8000
  CbSetCurSel(IDC_AUDIO_TRANSPORT, 1);  // TCP
  SetItemCheck(IDC_AUDIO_SOURCE_FILE, 0);
  SetItemCheck(IDC_AUDIO_SOURCE_MIC, 1);
  m_nFormatCode = 0;
  CbSetCurSel(IDC_AUDIO_FORMAT, 0);  // G.711 u-law
}

}  // namespace tollan
