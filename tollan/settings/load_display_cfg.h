// The visibility table of the main window's controls: 45 rows of (id, name,
// display) with built-in defaults, overridden by name from "display.xml".
#pragma once
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace tollan {

struct DisplayRow {
  int id;
  std::string name;
  int display;
};

class CLoadDisplayCfg {
 public:
  // Reads display.xml from the data folder.
  explicit CLoadDisplayCfg(zq::ui::ControlHost* owner);
  CLoadDisplayCfg(zq::ui::ControlHost* owner, const std::string& display_xml_path);
  virtual ~CLoadDisplayCfg() = default;

  int Load();
  // Display value of the first row with that id; 1 for an id no row names.
  int GetDisplay(int id) const;
  // Shows or hides each of the owner's controls by its row.
  void Apply();

  const std::vector<DisplayRow>& Rows() const { return m_rows; }
  static const std::vector<DisplayRow>& Defaults();

 private:
  zq::ui::ControlHost* m_pOwner;
  std::string m_strPath;
  std::vector<DisplayRow> m_rows;
};

constexpr int DISPLAY_ID_STYLE = 32972;      // compact layout
constexpr int DISPLAY_ID_QRENCODE = 1078;    // QR window follows hovering

}  // namespace tollan
