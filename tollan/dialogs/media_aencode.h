// Template 819: the devices' audio encoder (switch, codec, sample rate, bit
// rate) from three linked lists fed by the codec table; leaves one Audio/Encode
// fragment (command 528). Enter and Escape do not end it.
#pragma once
#include <string>
#include <vector>

#include "tollan/dialogs/setting_dialog.h"

namespace tollan {

class CMediaAEncode : public CSettingDialog {
 public:
  static const zq::ui::DialogSpec kTemplate;
  enum {
    IDD = 819,
    IDC_COMBO_SAMPLE_RATE = 545,
    IDC_COMBO_BIT_RATE = 561,
    IDC_FRAME_LINE = 1414,
    IDC_GROUP = 1416,
    IDC_BTN_SAVE = 1456,
    IDC_LABEL_ENABLE = 1457,
    IDC_COMBO_ENABLE = 1458,
    IDC_LABEL_CODEC = 1460,
    IDC_COMBO_CODEC = 1461,
    IDC_LABEL_SAMPLE_RATE = 1462,
    IDC_LABEL_BIT_RATE = 1463,
  };

  explicit CMediaAEncode(zq::ui::ControlHost& host);

  // "name,codec,width,rate kHz,bit rate kbit/s,flag", one per codec table row.
  std::vector<std::wstring> m_arrCodecRows;

  void OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id, int code) override;
  int OkButtonId() const override { return IDC_BTN_SAVE; }
  std::vector<int> FlatButtonIds() const override { return {IDC_BTN_SAVE}; }
  bool SwallowsEnterEscape() const override { return true; }

  void OnEnableChange();
  void OnCodecChange();
  void OnSampleRateChange();

 private:
  struct CodecRow {
    std::wstring name, rate, bit_rate;
  };
  std::vector<CodecRow> Rows() const;
};

}  // namespace tollan
