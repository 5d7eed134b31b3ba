/*
 * Offers the codecs of a fixed table in linked lists and saves the chosen combination as an Audio
 * element with one Encode child. The constructor flattens the table into comma-separated rows, and
 * Rows parses them again whenever a list is filled. Control runs downwards: a codec change refills
 * the sample rates and then calls the sample rate handler, which refills the bit rates for that
 * pair. The switch only enables or disables the three lists and does not change their contents.
 */
#include "tollan/dialogs/media_aencode.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "platform/codepage.h"
#include "tollan/settings/lang_key.h"

namespace tollan {
namespace {

using zq::ui::CBS_DROPDOWNLIST;
using zq::ui::Kind;
using zq::ui::WS_VISIBLE;
using D = CMediaAEncode;

// Rows 32 pixels apart (the original 25 are too tight for GTK's lists). The
// label column is a fixed 80 pixels, not measured: every shipped language's
// labels fit it whole (the dialogs' look test checks them).
const zq::ui::ControlSpec kControls[] = {
    {D::IDC_FRAME_LINE, Kind::Static, {5, 25, 360, 1}, WS_VISIBLE},
    {D::IDC_GROUP, Kind::GroupBox, {5, 30, 355, 155}, WS_VISIBLE},
    {D::IDC_LABEL_ENABLE, Kind::Static, {15, 54, 80, 22}, WS_VISIBLE},
    {D::IDC_COMBO_ENABLE, Kind::Combo, {105, 50, 120, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_CODEC, Kind::Static, {15, 86, 80, 22}, WS_VISIBLE},
    {D::IDC_COMBO_CODEC, Kind::Combo, {105, 82, 120, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_SAMPLE_RATE, Kind::Static, {15, 118, 80, 22}, WS_VISIBLE},
    {D::IDC_COMBO_SAMPLE_RATE, Kind::Combo, {105, 114, 120, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_LABEL_BIT_RATE, Kind::Static, {15, 150, 80, 22}, WS_VISIBLE},
    {D::IDC_COMBO_BIT_RATE, Kind::Combo, {105, 146, 120, 28}, WS_VISIBLE | CBS_DROPDOWNLIST},
    {D::IDC_BTN_SAVE, Kind::Button, {265, 195, 80, 28}, WS_VISIBLE},
};

// Rates are in thousands here and become full numbers in Rows. That method uses the name and the
// two rates; the other fields are just carried along in the text rows.
struct CodecTableRow {
  char name[128];
  int codec, width, rate_khz, bit_rate_kbps, flag;
};
// Table order is list order, and the first row of a codec supplies its first sample rate. The row
// with the empty name ends the table: the constructor stops there, so new rows belong above it.
const CodecTableRow kCodecTable[] = {
    {"G.711", 1, 16, 8, 64, 1},   {"G.711", 1, 16, 16, 128, 0},  {"G.711", 1, 16, 32, 256, 0},
    {"G.711", 1, 16, 48, 384, 0}, {"G.711A", 1, 16, 8, 64, 0},   {"G.711A", 1, 16, 16, 128, 0},
    {"G.711A", 1, 16, 32, 256, 0}, {"G.711A", 1, 16, 48, 384, 0}, {"AAC", 2, 16, 16, 16, 0},
    {"AAC", 2, 16, 32, 32, 0},    {"AAC", 2, 16, 48, 48, 0},     {"", 0, 0, 0, 0, 0},
};

// Empty fields are kept and the result has at least one element: "a,,b" gives "a", "" and "b", and
// an empty row gives one empty field. Rows can therefore judge a row by its field count.
std::vector<std::wstring> SplitFields(const std::wstring& row) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (size_t comma; (comma = row.find(L',', start)) != std::wstring::npos; start = comma + 1)
    fields.push_back(row.substr(start, comma - start));
  fields.push_back(row.substr(start));
  return fields;
}

// Appends text unless the comma-enclosed running list already holds it.
void AddOnce(zq::ui::ControlHost& host, int id, const std::wstring& text, std::wstring* seen) {
  // The commas on both sides make this a whole-word test: with ",G.711A," in the list, a search
  // for ",G.711," finds nothing, so G.711 is still added. It needs the running list to start as a
  // single comma, as the callers set it up.
  if (seen->find(L"," + text + L",") != std::wstring::npos) return;
  host.CbAddString(id, text);
  *seen += text + L",";
}

}  // namespace

const zq::ui::DialogSpec CMediaAEncode::kTemplate{IDD, L"", 370, 235, kControls, false, false, true};

CMediaAEncode::CMediaAEncode(zq::ui::ControlHost& host) : CSettingDialog(host, kTemplate) {
  for (const CodecTableRow& r : kCodecTable) {
    if (r.name[0] == '\0') break;
    std::string text = std::string(r.name) + "," + std::to_string(r.codec) + "," + std::to_string(r.width) + "," +
                       std::to_string(r.rate_khz) + "," + std::to_string(r.bit_rate_kbps) + "," +
                       std::to_string(r.flag);
    m_arrCodecRows.push_back(zq::AnsiToWide(text));
  }
}

std::vector<CMediaAEncode::CodecRow> CMediaAEncode::Rows() const {
  std::vector<CodecRow> rows;
  for (const std::wstring& text : m_arrCodecRows) {
    std::vector<std::wstring> f = SplitFields(text);
    if (f.size() <= 5) continue;  // a row without its rate fields is not one
    // Appending three zeros turns thousands into units, so 8 and 64 become "8000" and "64000", the
    // texts shown in the lists and saved.
    rows.push_back({f[0], f[3] + L"000", f[4] + L"000"});
  }
  return rows;
}

void CMediaAEncode::OnInitDialog() {
  SetLangTexts({{IDC_GROUP, "IDS_STR_ZH_CN_MEDIA_AENCODE"_key},
                {IDC_LABEL_ENABLE, "IDS_STR_ZH_CN_EENABLE"_key},
                {IDC_LABEL_CODEC, "IDS_STR_ZH_CN_ETYPE"_key},
                {IDC_LABEL_SAMPLE_RATE, "IDS_STR_ZH_CN_SAMPLERATE"_key},
                {IDC_LABEL_BIT_RATE, "IDS_STR_ZH_CN_BITRATE"_key},
                {IDC_BTN_SAVE, "IDS_STR_ZH_CN_SAVE"_key}});
  ComboReset(IDC_COMBO_ENABLE);
  ComboAddLangText(IDC_COMBO_ENABLE, "IDS_STR_ZH_CN_DISABLE"_key, 1);
  ComboAddLangText(IDC_COMBO_ENABLE, "IDS_STR_ZH_CN_ENABLE"_key, 0);
  ComboReset(IDC_COMBO_CODEC);
  std::wstring seen = L",";
  for (const CodecRow& r : Rows()) AddOnce(m_host, IDC_COMBO_CODEC, r.name, &seen);
  // Both selections must be made before the two handlers run, because the handlers take the switch
  // and the codec from the lists. OnCodecChange then fills the remaining two lists by way of
  // OnSampleRateChange.
  m_host.CbSetCurSel(IDC_COMBO_ENABLE, 1);
  m_host.CbSetCurSel(IDC_COMBO_CODEC, 0);
  OnEnableChange();
  OnCodecChange();
}

// A bit rate change is reported as handled although no other list depends on it; OnOK reads the
// choice later.
bool CMediaAEncode::OnCommand(int id, int code) {
  if (code != zq::ui::CBN_SELCHANGE) return false;
  if (id == IDC_COMBO_ENABLE) OnEnableChange();
  if (id == IDC_COMBO_CODEC) OnCodecChange();
  if (id == IDC_COMBO_SAMPLE_RATE) OnSampleRateChange();
  return id == IDC_COMBO_ENABLE || id == IDC_COMBO_CODEC || id == IDC_COMBO_SAMPLE_RATE ||
         id == IDC_COMBO_BIT_RATE;
}

void CMediaAEncode::OnEnableChange() {
  bool on = m_host.CbGetCurSel(IDC_COMBO_ENABLE) != 0;
  for (int id : {IDC_COMBO_CODEC, IDC_COMBO_SAMPLE_RATE, IDC_COMBO_BIT_RATE}) EnableControl(id, on);
}

// The sample rate is remembered by its place in the list, not by its value. From G.711 at entry 1
// (16000) a change to AAC selects entry 1 there, 32000; from entry 3 (48000) it falls back to
// entry 0, since AAC has three rates.
void CMediaAEncode::OnCodecChange() {
  int codec = m_host.CbGetCurSel(IDC_COMBO_CODEC);
  if (codec < 0) return;
  std::wstring name = m_host.CbGetString(IDC_COMBO_CODEC, codec);
  int remembered = std::max(m_host.CbGetCurSel(IDC_COMBO_SAMPLE_RATE), 0);
  ComboReset(IDC_COMBO_SAMPLE_RATE);
  // Emptying the bit rates here means OnSampleRateChange finds nothing to remember, so a new codec
  // starts with its first bit rate.
  ComboReset(IDC_COMBO_BIT_RATE);
  std::wstring seen = L",";
  for (const CodecRow& r : Rows())
    if (r.name == name) AddOnce(m_host, IDC_COMBO_SAMPLE_RATE, r.rate, &seen);
  m_host.CbSetCurSel(IDC_COMBO_SAMPLE_RATE, remembered < m_host.CbGetCount(IDC_COMBO_SAMPLE_RATE) ? remembered : 0);
  OnSampleRateChange();
}

// Refills the bit rates for the selected codec and sample rate, keeping the earlier choice by its
// text if the new list offers it. The text has to be read before the list is reset. In the present
// table a codec and rate pair has a single bit rate: G.711 at 8000 offers 64000, at 16000 it
// offers 128000.
void CMediaAEncode::OnSampleRateChange() {
  if (m_host.CbGetCurSel(IDC_COMBO_SAMPLE_RATE) < 0) m_host.CbSetCurSel(IDC_COMBO_SAMPLE_RATE, 0);
  std::wstring remembered;
  if (m_host.CbGetCount(IDC_COMBO_BIT_RATE) > 0) {
    if (m_host.CbGetCurSel(IDC_COMBO_BIT_RATE) < 0) m_host.CbSetCurSel(IDC_COMBO_BIT_RATE, 0);
    remembered = m_host.CbGetString(IDC_COMBO_BIT_RATE, m_host.CbGetCurSel(IDC_COMBO_BIT_RATE));
  }
  ComboReset(IDC_COMBO_BIT_RATE);
  if (m_host.CbGetCurSel(IDC_COMBO_CODEC) < 0) m_host.CbSetCurSel(IDC_COMBO_CODEC, 0);
  int codec = m_host.CbGetCurSel(IDC_COMBO_CODEC);
  int rate = m_host.CbGetCurSel(IDC_COMBO_SAMPLE_RATE);
  std::wstring name = codec < 0 ? L"" : m_host.CbGetString(IDC_COMBO_CODEC, codec);
  std::wstring rate_text = rate < 0 ? L"" : m_host.CbGetString(IDC_COMBO_SAMPLE_RATE, rate);
  for (const CodecRow& r : Rows())
    if (r.name == name && r.rate == rate_text) m_host.CbAddString(IDC_COMBO_BIT_RATE, r.bit_rate);
  if (!remembered.empty()) {
    for (int i = 0, n = m_host.CbGetCount(IDC_COMBO_BIT_RATE); i < n; ++i) {
      if (StartsWithNoCase(m_host.CbGetString(IDC_COMBO_BIT_RATE, i), remembered)) {
        m_host.CbSetCurSel(IDC_COMBO_BIT_RATE, i);
        break;
      }
    }
  }
  // Reached without a selection when nothing was remembered or the remembered text is not in the
  // new list; the first entry then applies.
  if (m_host.CbGetCurSel(IDC_COMBO_BIT_RATE) < 0) m_host.CbSetCurSel(IDC_COMBO_BIT_RATE, 0);
}

void CMediaAEncode::OnOK() {
  // A list without a selection is saved as an empty text. The switch is saved as its index
  // instead, 0 for Disable and 1 for Enable, and the other three are written even when it is off.
  auto text_of = [this](int id) {
    int sel = m_host.CbGetCurSel(id);
    return zq::WideToAnsi(sel < 0 ? L"" : m_host.CbGetString(id, sel));
  };
  auto* audio = new TiXmlElement("Audio");
  auto* encode = new TiXmlElement("Encode");
  encode->SetAttribute("Enable", m_host.CbGetCurSel(IDC_COMBO_ENABLE));
  encode->SetAttribute("SampleRate", text_of(IDC_COMBO_SAMPLE_RATE).c_str());
  encode->SetAttribute("EncodeType", text_of(IDC_COMBO_CODEC).c_str());
  encode->SetAttribute("BitRate", text_of(IDC_COMBO_BIT_RATE).c_str());
  // Linking hands the child over to its parent, so encode must not be deleted separately.
  audio->LinkEndChild(encode);
  m_strXml = PrintSettingXml(audio);
  Accept();
}

}  // namespace tollan
