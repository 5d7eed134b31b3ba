// The main window's batch settings: each command checks the selection, runs its
// setting dialog, and hands the result to the batch sender, which visits the
// checked rows in list order (tollan/device_work/batch_sender.h has the row rules).
#include <wx/utils.h>

#include "platform/codepage.h"
#include "platform/ui/common_dialogs.h"
#include "tollan/base/resource_ids.h"
#include "tollan/device_work/batch_bodies.h"
#include "tollan/dialogs/account_dialogs.h"
#include "tollan/dialogs/dialog_title_setting.h"
#include "tollan/dialogs/dlg_qoxa_setting.h"
#include "tollan/dialogs/image_md_dialogs.h"
#include "tollan/dialogs/media_acapture.h"
#include "tollan/dialogs/media_aencode.h"
#include "tollan/dialogs/media_code.h"
#include "tollan/dialogs/media_vcapture.h"
#include "tollan/dialogs/sys_time_set.h"
#include "tollan/dialogs/sysrm_dlg.h"
#include "tollan/main_window/tollan_dlg.h"
#include "tollan/settings/language.h"

namespace tollan {
namespace {

// Ties command ids to handlers that turn dialog or menu values into request bodies for the checked
// devices. An empty selection, a cancelled dialog or a refused confirmation ends a handler before
// anything is sent. Title and platform bodies are built row by row, the others once for the whole
// batch. The menu handlers send nothing themselves: the picked entry comes back as another command
// id and starts its own handler. OnDefaultUser runs no batch; it changes the stored login account.
constexpr int ID_LANGUAGE_EN = 32794;
// Highest of the three language ids, so it closes the range registered below; a new language id
// outside 32794 to 32797 would not reach OnBatchLanguage.
constexpr int ID_LANGUAGE_TW2 = 32797;
constexpr int ID_LANGUAGE_CN = 32795;
constexpr int ID_CONFIG_TIME = 32911;

// Yes/No with the caption "TEXT21"; true only for a Yes.
bool ConfirmBatch(wxWindow* parent, LangKey key) {
  // Any answer other than IDYES counts as a refusal.
  return zq::ui::MessageBox(parent, LangText(key), LangText("TEXT21"_key), zq::ui::MB_YESNO) == zq::ui::IDYES;
}

}  // namespace

void CTollanDlg::RegisterBatchHandlers() {
  OnCommandId(ID_BATCH_SET_TITLE, [this] { OnBatchTitle(); });
  OnCommandId(ID_BATCH_SET_PWD, [this] { OnBatchPassword(); });
  OnCommandId(ID_BATCH_SET_QOXA, [this] { OnBatchPlatform(); });
  OnCommandId(ID_BATCH_SET_MD, [this] { OnBatchMotionDetect(); });
  OnCommandId(ID_BATCH_SET_IMAGE_PARAM, [this] { OnBatchImageParam(); });
  OnCommandId(ID_BATCH_MAINTANCE, [this] { OnBatchMaintain(); });
  OnCommandId(ID_BATCH_SET_AUDIOENCODE, [this] { OnBatchAudioEncode(); });
  OnCommandId(ID_BATCH_SET_AUDIOCAPTURE, [this] { OnBatchAudioCapture(); });
  OnCommandId(ID_BATCH_SET_LANGUAGE, [this] { OnLanguageMenu(); });
  OnCommandId(ID_BATCH_SET_VIDEO, [this] { OnBatchVideoMenu(); });
  OnCommandId(ID_BATCH_SET_VIDEOENCODE, [this] { OnBatchVideoEncode(); });
  OnCommandId(ID_BATCH_TIME, [this] { OnBatchTimeMenu(); });
  OnCommandId(ID_CONFIG_TIME, [this] { OnBatchTimeConfig(); });
  OnCommandId(ID_VIDEO_CAPTURE, [this] { OnBatchVideoCapture(); });
  // One handler serves the whole range and receives the id, which later selects the language code.
  // The range also spans 32796, which the language popup does not offer.
  OnCommandRange(ID_LANGUAGE_EN, ID_LANGUAGE_TW2, [this](int id) { OnBatchLanguage(id); });
}

int CTollanDlg::CheckBatchSelection() { return Batch().CheckBatchSelection(this); }

void CTollanDlg::OnBatchTitle() {
  // The row count is taken before the selection check and the dialog, so the sender gets the list
  // length from the moment the command started.
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  // The window is declared before the dialog object built on it, so it is destroyed after it. The
  // dialog's fields stay readable once Run returns, and the code below depends on that.
  CSettingWindow wnd(CDialogTitleSetting::kTemplate);
  CDialogTitleSetting dlg(wnd);
  wnd.Run(dlg);
  if (dlg.m_bCancel != 0) return;
  OverlaySettings overlay{dlg.m_bEnable, dlg.m_nPosition, dlg.m_nTransparency, dlg.m_nStyle, dlg.m_nWeek,
                          dlg.m_nFontSize};
  // The title can include the device's model, address or serial number, so each row's body is
  // built from its own record. The lambda captures locals by reference and must not be called
  // after this method returns.
  Batch().SendToCheckedRows(rows, batch::kTitle, [&](const DeviceRowStruct& record, int) {
    return BuildOverlayBody(overlay, DeviceTitle(dlg.m_strTitle, dlg.m_bAddModel, dlg.m_bAddIp, dlg.m_bAddSerial,
                                                 record.Entry));
  });
}

void CTollanDlg::OnBatchPassword() {
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  CSettingWindow wnd(CDialogPwd::kTemplate);
  CDialogPwd dlg(wnd);
  wnd.Run(dlg);
  if (dlg.m_bCancel != 0) return;
  // The two entries are compared only after the dialog has closed. A mismatch ends the command
  // with nothing sent, and the user has to start it again.
  if (dlg.m_strPassword != dlg.m_strConfirm) {
    zq::ui::MessageBox(this, LangText("MSGTIP51"_key), LangText("CAPTION_ERROR"_key), zq::ui::MB_OK);
    return;
  }
  const std::string body = BuildUserConfigBody(dlg.m_strPassword);
  Batch().SendToCheckedRows(rows, batch::kPassword, [&](const DeviceRowStruct&, int) { return body; });
}

void CTollanDlg::OnBatchLanguage(int command_id) {
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  // The language was already picked in the popup, so a Yes/No question takes the place of a
  // setting dialog. It follows the selection check, so nobody is asked to confirm an empty batch.
  if (!ConfirmBatch(this, "MSG_BATCH_SET_LANGUAGE"_key)) return;
  const std::string body = BuildMiscConfigBody(LanguageCodeOfCommand(command_id));
  Batch().SendToCheckedRows(rows, batch::kLanguage, [&](const DeviceRowStruct&, int) { return body; });
}

void CTollanDlg::OnBatchPlatform() {
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  CSettingWindow wnd(CDlgQoxaSetting::kTemplate);
  CDlgQoxaSetting dlg(wnd);
  wnd.Run(dlg);
  if (dlg.m_bCancel != 0) return;
  PlatformSettings platform{dlg.m_bEnable,      dlg.m_strServer, dlg.m_nPort, dlg.m_strUser,
                            dlg.m_strPassword2, dlg.m_bPlayTone, dlg.m_bIncUser};
  // The sender supplies an ordinal with each row, and the body depends on it, so this body cannot
  // be built once in advance like the password body.
  Batch().SendToCheckedRows(rows, batch::kPlatform,
                            [&](const DeviceRowStruct&, int ordinal) { return BuildPlatformBody(platform, ordinal); });
}

void CTollanDlg::OnBatchMotionDetect() {
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  CSettingWindow wnd(CMdAlarmDialog::kTemplate);
  CMdAlarmDialog dlg(wnd);
  wnd.Run(dlg);
  if (dlg.m_bCancel != 0) return;
  // No value here depends on the row, so one body is built up front and returned for each device.
  const std::string body = BuildMotionDetectBody(dlg.m_nEnable, dlg.m_nBlockCols, dlg.m_nBlockRows,
                                                 dlg.m_nSensitivity, dlg.m_nThreshold);
  Batch().SendToCheckedRows(rows, batch::kMotionDetect, [&](const DeviceRowStruct&, int) { return body; });
}

// A dialog that leaves its fragment in m_strXml; the same text goes to every row.
template <class Dialog>
void CTollanDlg::RunXmlBatch(const BatchCommand& command, wxWindow* parent) {
  // Dialog must offer kTemplate, a constructor taking the setting window, m_bCancel and a
  // wide-string m_strXml. A dialog whose text differs by device does not fit here, because the
  // record and ordinal are ignored.
  const int rows = RowCount();
  if (CheckBatchSelection() == 0) return;
  CSettingWindow wnd(Dialog::kTemplate, parent);
  Dialog dlg(wnd);
  wnd.Run(dlg);
  if (dlg.m_bCancel != 0) return;
  // The fragment is converted from wide text to the ANSI code page once, before the first row is
  // visited.
  const std::string body = zq::WideToAnsi(dlg.m_strXml);
  Batch().SendToCheckedRows(rows, command, [&](const DeviceRowStruct&, int) { return body; });
}

void CTollanDlg::OnBatchVideoEncode() { RunXmlBatch<CMediaCode>(batch::kVideoEncode); }
void CTollanDlg::OnBatchTimeConfig() { RunXmlBatch<CSYSTimeSet>(batch::kTimeConfig); }
// Passes the main window as the parent explicitly; the other one-line handlers use the parameter's
// default.
void CTollanDlg::OnBatchVideoCapture() { RunXmlBatch<CMediaVCapture>(batch::kVideoCapture, this); }
void CTollanDlg::OnBatchAudioEncode() { RunXmlBatch<CMediaAEncode>(batch::kAudioEncode); }
void CTollanDlg::OnBatchAudioCapture() { RunXmlBatch<CMediaACapture>(batch::kAudioCapture); }
void CTollanDlg::OnBatchImageParam() { RunXmlBatch<CImageParamDialog>(batch::kImageParam); }
void CTollanDlg::OnBatchMaintain() { RunXmlBatch<CSYSRMDlg>(batch::kMaintain); }

void CTollanDlg::OnDefaultUser() {
  CSettingWindow wnd(CDialogDefaultUser::kTemplate);
  CDialogDefaultUser dlg(wnd);
  // The dialog opens with the current account, so confirming it unchanged stores the same values
  // again.
  dlg.m_strUserName = m_param.m_strDefaultUser;
  dlg.m_strPassword = m_param.m_strDefaultPassword;
  wnd.Run(dlg);
  // An empty user name is treated like a cancel and keeps the old account, whereas an empty
  // password is accepted. ShowRemoteSettings falls back on these values when a device's first
  // account has neither name nor password.
  if (dlg.m_bCancel != 0 || dlg.m_strUserName.empty()) return;
  m_param.m_strDefaultUser = dlg.m_strUserName;
  m_param.m_strDefaultPassword = dlg.m_strPassword;
  m_param.Save();
  // The compact layout's account boxes show the default account: they must show
  // the one logins now use (their change handlers store the same values again).
  if (HasItem(IDC_EDIT_USER)) SetItemText(IDC_EDIT_USER, m_param.m_strDefaultUser);
  if (HasItem(IDC_EDIT_PASSWORD)) SetItemText(IDC_EDIT_PASSWORD, m_param.m_strDefaultPassword);
}

// Popups: the chosen entry arrives as an ordinary command.
void CTollanDlg::OnLanguageMenu() {
  PopupAtPointer({{ID_LANGUAGE_EN, LangText("IDS_STR_ZH_CN_LAN_EN"_key)},
                  {ID_LANGUAGE_CN, LangText("IDS_STR_ZH_CN_LAN_CN"_key)},
                  {ID_LANGUAGE_TW2, LangText("IDS_STR_ZH_CN_LAN_TW"_key)}});
}

// The entries of the table in their order; the video capture batch has no
// button of its own, so it comes last here.
void CTollanDlg::OnBatchVideoMenu() {
  zq::ui::Menu menu;
  // The video type entry opens a submenu; the remaining entries carry command ids registered in
  // RegisterBatchHandlers.
  menu.AppendSub(LangText("ID_BATCH_SET_VIDEOTYPE"_key), VideoTypeMenu())
      .Append(ID_BATCH_SET_VIDEOENCODE, LangText("ID_BATCH_SET_VIDEOENCODE"_key))
      .Append(ID_BATCH_SET_AUDIOCAPTURE, LangText("IDS_STR_ZH_CN_MEDIA_ACAPTURE"_key))
      .Append(ID_BATCH_SET_AUDIOENCODE, LangText("IDS_STR_ZH_CN_MEDIA_AENCODE"_key))
      .Append(ID_VIDEO_CAPTURE, LangText("IDS_STR_ZH_CN_MEDIA_VIDEOCAPTURE"_key));
  ShowButtonMenu(menu);
}

void CTollanDlg::OnBatchTimeMenu() {
  // The two entries part ways: ID_CONFIG_TIME leads to OnBatchTimeConfig and its dialog, while
  // ID_BATCH_SYNC_TIME leads to OnBatchSyncTime, which sends this computer's clock without one.
  PopupAtPointer(
      {{ID_BATCH_SYNC_TIME, LangText("ID_BATCH_SYNC_TIME"_key)}, {ID_CONFIG_TIME, LangText("ID_BATCH_CONFIG_TIME"_key)}});
}

}  // namespace tollan
