// CInsertTextDlg: a line of text as a layer ("Insert.xml|InsertText").
#pragma once
#include "app/ui/insert/InsertDlgBase.h"
#include "engine/AdminRecords.h"

class CInsertTextDlg : public CInsertDlgBase {
 public:
  explicit CInsertTextDlg(IMainWndHost& host);

  // The fixed lists of the combo boxes.
  static const char16_t* const kFonts[9];
  static const char16_t* const kSizes[12];
  // The font entry equal to the face name ignoring case, else 0; the size entry equal to the
  // size, else 2 ("14").
  static int FontIndex(const std::u16string& face);
  static int SizeIndex(DWORD size);
  // A stay time as typed: decimal after leading blanks; no number gives 0, too large the maximum.
  static DWORD ParseStayTime(const std::u16string& text);

 protected:
  void Bind() override;

 private:
  void OnBtnOkClick();
  void Toggle(IYxButton* button, BOOL* flag);

  TEXTSOURCEINFO m_info{};
  DWORD m_color = 0xFFFFFF;
  IYxEdit* m_pText = nullptr;
  IYxText* m_pError = nullptr;
  IYxButton* m_pColor = nullptr;
  IYxButton* m_pBold = nullptr;
  IYxButton* m_pItalic = nullptr;
  IYxButton* m_pUnderline = nullptr;
  IYxCheckBox* m_pStay = nullptr;
  IYxEdit* m_pStayTime = nullptr;
  IYxComboBox* m_pSize = nullptr;
  IYxComboBox* m_pStyle = nullptr;
};
