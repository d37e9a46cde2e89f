// CInsertPictureDlg ("Insert.xml|InsertPicture") and CInsertVideoDlg ("Insert.xml|InsertVideo"):
// a file as a layer, with its transparency.
#pragma once
#include "app/ui/insert/InsertDlgBase.h"

class CInsertPictureDlg : public CInsertDlgBase {
 public:
  explicit CInsertPictureDlg(IMainWndHost& host);
  // The open-file dialog's filter string.
  static std::u16string_view Filters();
  // The layer size of a picture of that size: 320x180 above 879 wide or 494 high, else its own.
  static SIZE LayerSize(int width, int height);

 protected:
  void Bind() override;

 private:
  void OnBtnOkClick();
  IYxEdit* m_pFileName = nullptr;
  IYxText* m_pError = nullptr;
};

class CInsertVideoDlg : public CInsertDlgBase {
 public:
  explicit CInsertVideoDlg(IMainWndHost& host);
  // The open-file dialog's filter string.
  static std::u16string_view Filters();

 protected:
  void Bind() override;

 private:
  void OnBtnOkClick();
  IYxEdit* m_pFileName = nullptr;
  IYxText* m_pError = nullptr;
};
