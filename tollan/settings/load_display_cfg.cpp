/*
 * Decides which main window controls are shown. Construction copies the built-in rows and lets the
 * display file override them; GetDisplay then answers from the result and Apply passes it on to
 * the owner's controls. The file addresses rows by name, everything after it by id. No control
 * changes until Apply is called.
 */
#include "tollan/settings/load_display_cfg.h"

#include <tinyxml.h>

#include <cstdlib>

#include "platform/xml_text.h"
#include "tollan/base/debug_log.h"
#include "tollan/settings/save_param.h"

namespace tollan {

// Built once, on first use. Each object works on its own copy, so overrides from a file never
// alter these rows.
const std::vector<DisplayRow>& CLoadDisplayCfg::Defaults() {
  static const std::vector<DisplayRow> kRows = {
      {1192, "IDC_BTN_BROWSER_DEFAULTCFG", 0},
      {1053, "IDC_EDIT_FILE_DEFAULTCFG", 0},
      {1193, "IDC_BTN_CLEAR_ALL_CUST", 0},
      {1292, "IDC_BTN_UPLOAD_CFG", 1},
      {1049, "IDC_EDIT_FILE_CFG", 1},
      {1190, "IDC_BTN_BROWSER_CFG", 1},
      {1291, "IDC_BTN_UPGRADE", 1},
      {1048, "IDC_EDIT_FILE", 1},
      {1189, "IDC_BTN_BROWSER", 1},
      {1293, "IDC_BTN_UPGRADE_DIR", 1},
      {1050, "IDC_EDIT_FILE_DIR", 1},
      {1191, "IDC_BTN_BROWSER2", 1},
      {4, "ID_BATCH_DEFAULT", 1},
      {7, "ID_BATCH_REBOOT_DEV", 1},
      {1030, "ID_BATCH_IP", 1},
      {1034, "ID_BATCH_SET_VIDEO", 1},
      {1031, "ID_BATCH_MAINTANCE", 1},
      {11, "ID_BATCH_SET_QOXA", 1},
      {1028, "ID_BATCH_CCD", 1},
      {1301, "IDC_BTN_VIDEO_WINDOWS", 1},
      {1297, "IDC_BTN_PRINT", 1},
      {1294, "IDC_BTN_BATCH_CLEAR_CUSTDEVTYPE", 0},
      {6, "ID_BATCH_DOWNLOAD_CFG", 1},
      {10, "ID_BATCH_SET_TITLE", 1},
      {13, "ID_BATCH_SET_MD", 1},
      {1300, "IDC_BTN_START_TALK", 1},
      {1051, "IDC_EDIT_DEV_CUST_TYPE", 0},
      {18, "ID_BATCH_SET_IMAGE_PARAM", 0},
      {19, "ID_BATCH_SNAP_JPEG", 1},
      {1029, "ID_BATCH_IO_OUTPUT", 1},
      {1296, "IDC_BTN_AUDIO_TALK", 1},
      {1295, "IDC_BTN_BATCH_MODIFY_CUSTDEVTYPE", 0},
      {1303, "IDC_BTN_PREVIEW_IRCUT_NIGHT", 0},
      {1035, "ID_BATCH_TIME", 1},
      {14, "ID_BATCH_SET_PWD", 1},
      {15, "ID_BATCH_SET_LANGUAGE", 1},
      {1298, "IDC_BTN_UPLOAD_DANALEID", 1},
      {1299, "IDC_BATCH_ONVIF_ALLNET", 1},
      {32988, "ID_BATCH_SET_VIDEO_ENCODE_TYPE", 0},
      {17, "ID_BATCH_SET_VIDEOENCODE", 0},
      {32974, "ID_BATCH_SET_AUDIOCAPTURE", 0},
      {32924, "ID_BATCH_SET_AUDIOENCODE", 0},
      {1080, "IDC_LOGO_PNG", 0},
      {1078, "IDC_QRENCODE", 0},
      {32972, "STYLE", 0},
  };
  return kRows;
}

CLoadDisplayCfg::CLoadDisplayCfg(zq::ui::ControlHost* owner) : CLoadDisplayCfg(owner, DataFilePath("display.xml")) {}

CLoadDisplayCfg::CLoadDisplayCfg(zq::ui::ControlHost* owner, const std::string& display_xml_path)
    : m_pOwner(owner), m_strPath(display_xml_path), m_rows(Defaults()) {
  // Runs after m_rows holds the defaults, because Load changes existing rows and adds none.
  Load();
}

// Returns 0 on every path, so the result does not tell whether a file was read. Rows are not reset
// first: a second call is laid over the current values.
int CLoadDisplayCfg::Load() {
  TiXmlDocument doc;
  if (!zq::LoadXmlFile(&doc, m_strPath)) {
    DebugLog("visibility file %s missing or malformed, defaults kept\n", m_strPath.c_str());
    return 0;
  }
  // The first node is the root; a declaration in its place leaves nothing to read.
  const TiXmlNode* first = doc.FirstChild();
  if (first == nullptr) return 0;
  for (const TiXmlElement* e = first->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    const char* value = e->Attribute("display");
    if (value == nullptr) continue;  // a row named without a value keeps its own
    const std::string name = e->Value();
    // There is no early exit, so every row with this name is set; a name without a row is ignored,
    // and a repeated element overrides the earlier one.
    for (DisplayRow& row : m_rows) {
      // "2" becomes 1, while "0", "-1" and "yes" become 0.
      if (row.name == name) row.display = std::atoi(value) > 0 ? 1 : 0;
    }
  }
  return 0;
}

// An unlisted id counts as shown, so a control needs a row only if it may be hidden.
int CLoadDisplayCfg::GetDisplay(int id) const {
  for (const DisplayRow& row : m_rows) {
    if (row.id == id) return row.display;
  }
  return 1;
}

// With a null owner the table can still be queried. Ids the owner has no control for are skipped,
// as the table also holds switches such as STYLE.
void CLoadDisplayCfg::Apply() {
  if (m_pOwner == nullptr) return;
  for (const DisplayRow& row : m_rows) {
    if (m_pOwner->HasItem(row.id)) m_pOwner->ShowItem(row.id, row.display ? SW_SHOWNORMAL : SW_HIDE);
  }
}

}  // namespace tollan
