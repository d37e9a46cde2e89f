// What the four insert dialogs share: a modeless framework window over the main window, placed
// above its anchor, recorded as the main window's open insert dialog, the transparency slider,
// the open-file and colour dialogs. A dialog is created with `new` and deletes itself once its
// window has ended (OK, cancel, close box or the owner), after the handler that ended it.
#pragma once
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/MainWndHost.h"
#include "app/ui/common/JexYxSliderBar.h"
#include "app/ui/common/UtilYx.h"
#include "outside/yx/yx.h"

class CDisplayChildWnd;

class CInsertDlgBase : public IHostedDlg {
 public:
  CInsertDlgBase(const CInsertDlgBase&) = delete;
  CInsertDlgBase& operator=(const CInsertDlgBase&) = delete;

  // Builds the window, binds it, places its left edge at x and its bottom edge 3 pixels above y,
  // records the dialog as the open one and shows it without a modal loop. FALSE (and the object
  // is deleted) when the window cannot be built.
  BOOL Create(int x, int y);
  // Ends the dialog as cancelled.
  void CloseDlg() override;
  IYxWin* GetWin() const { return m_pWnd.Get(); }
  // Called once when the window has ended, with 1 (OK), 2 (cancel) or 0 (close box).
  void SetOnEnded(std::function<void(int)> fn) { m_onEnded = std::move(fn); }

  // Opens a dialog of type T at (x, y) after closing the open one; null when it cannot be built.
  template <class T>
  static T* Open(IMainWndHost& host, int x, int y) {
    host.CloseInsertDialogs();
    T* dlg = new T(host);
    return dlg->Create(x, y) ? dlg : nullptr;
  }

  // The name filters of an open-file dialog from a system filter string: description and
  // ';'-separated pattern list pairs, each ended by a NUL, the list by an empty description.
  static QStringList QtNameFilters(std::u16string_view windowsFilter);

 protected:
  CInsertDlgBase(IMainWndHost& host, const char16_t* layoutId, const char16_t* sourceName, int line);
  virtual ~CInsertDlgBase();

  // Binds the elements and fills them (the window exists).
  virtual void Bind() = 0;

  // Subscribes a handler to an element's event; the element is kept while the dialog lives.
  template <class I>
  I* Element(const char16_t* name) {
    I* p = nullptr;
    if (!UtilYx::GetChildElement(m_pWnd.Get(), name, &p)) return nullptr;
    m_elements.push_back(ComPtr<IYxElement>::Attach(p));
    return p;
  }
  void OnEvent(IYxElement* e, UINT id, std::function<void(YxEventArgs&)> fn);
  void OnClick(IYxElement* e, std::function<void()> fn);

  // Ends the window with the result (1 OK, 2 cancel).
  void Finish(int result);
  BOOL IsEnded() const { return m_bEnded; }

  // The transparency slider in `AlphaFrame`, reporting into `percent`.
  void SetupSlider();
  double SliderAlpha() const;

  // The open-file dialog (owner: this dialog, existing files only); the chosen path goes into
  // the edit. The filters are "description (patterns)" pairs.
  void Browse(IYxEdit* target, std::u16string_view filter);
  // The colour dialog from 0x808080; TRUE and *color (COLORREF) when a colour was chosen. The
  // button is disabled meanwhile and its swatch repainted.
  BOOL ChooseColor(IYxButton* button, DWORD* color);
  static void PaintSwatch(IYxButton* button, DWORD color);

  // The error text, when the path of a file is not acceptable (empty result: it is).
  static std::u16string CheckPathLength(const std::u16string& path);

  // The layer window of that size (logical pixels of the preview), or null.
  CDisplayChildWnd* NewLayer(int w, int h);

  IMainWndHost& m_host;
  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  CSliderBarClient m_slider;
  IYxText* m_pPercent = nullptr;

 private:
  void OnWindowEnded();
  void Place(int x, int y);
  void DeleteLater();

  std::u16string m_layoutId;
  std::u16string m_sourceName;
  int m_nLine = 0;
  std::vector<ComPtr<IYxElement>> m_elements;
  BOOL m_bEnded = FALSE;
  int m_nNested = 0;  // nested system dialogs running
  BOOL m_bDeletePending = FALSE;
  int m_nResult = 0;
  std::function<void(int)> m_onEnded;
};

// Longest path a layer record holds (UTF-16 units, without the terminator).
constexpr size_t kMaxLayerPath = 511;
