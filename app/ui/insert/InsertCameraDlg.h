// CInsertCameraDlg: the camera chosen in the settings as a layer ("Insert.xml|InsertCamera").
#pragma once
#include "app/ui/insert/InsertDlgBase.h"
#include "engine/AdminRecords.h"

class CInsertCameraDlg : public CInsertDlgBase {
 public:
  explicit CInsertCameraDlg(IMainWndHost& host);
  // Border widths of the `BorderSize` items.
  static constexpr int kBorderWidths[5] = {8, 6, 4, 2, 1};
  // The item of a width, else 4 (1 pixel); the width of an item, 1 outside 0 to 4.
  static int BorderItem(int width);
  static int BorderWidth(int item);

 protected:
  void Bind() override;

 private:
  void OnBtnOkClick();
  CAMERASOURCEINFO m_info{};
  DWORD m_color = 0xFFFFFF;
  IYxButton* m_pColor = nullptr;
  IYxCheckBox* m_pBorder = nullptr;
  IYxComboBox* m_pBorderSize = nullptr;
};
