// Yx: windows built from layout files at run time, on Qt 6 Widgets.
//
// A layout id "platformxtml:F.xml|E" is the file <res>/layout/F/E.ui. Elements are COM-lite
// objects over the widgets of a loaded layout; every kind of element answers only its own
// interface id, so asking a check box for a button gives E_NOINTERFACE. Events are numbered;
// handlers are subscribed per element and per number. Every RECT and POINT handed in or out
// is in device pixels (the layout itself is in Qt's logical pixels).
//
// Use from the UI thread only, except PostToHost/SendToHost and the surface table.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/com.h"
#include "platform/win/types.h"

class QWidget;
class QObject;

// ---- event numbers -------------------------------------------------------------------------
namespace YxEvent {
constexpr UINT PointerLeave = 0;
constexpr UINT PointerEnter = 1;
constexpr UINT MenuCommand = 102;     // data "name": the chosen item's name
constexpr UINT MouseMove = 101;       // data "x", "y" (client, device pixels)
constexpr UINT LButtonDown = 105;
constexpr UINT LButtonUp = 106;
constexpr UINT Close = 107;
constexpr UINT Key = 203;             // data "key": the virtual-key code
constexpr UINT RootMessage = 256;     // msg, wParam, lParam of a message to the window (WM_DESTROY too)
constexpr UINT CheckToggled = 352;    // data "checked"
constexpr UINT ComboSelect = 384;     // data "index"
constexpr UINT ComboExItemChosen = 416;  // data "index", "text"
constexpr UINT ComboExTextEdited = 417;  // data "text"
constexpr UINT ComboExDropDown = 418;
constexpr UINT ComboExItemErase = 419;   // data "index", "text"
constexpr UINT EditChanged = 448;     // data "text"
constexpr UINT RadioSelect = 640;     // data "index"
constexpr UINT LinkClicked = 704;
constexpr UINT CameToFront = 804;
constexpr UINT Query806 = 806;        // answered through outValue[0], outValue[1]
constexpr UINT RightClick = 807;      // data "x", "y"
constexpr UINT Paint = 901;
constexpr UINT WindowMoved = 915;
constexpr UINT SysCommand = 930;      // wParam SC_*; handled + result 0 keeps the window
constexpr UINT Minimised = 931;
constexpr UINT Restored = 932;
constexpr UINT MovedOrResized = 941;
constexpr UINT HotKeyChanged = 1024;  // data "key", "modifiers"
constexpr UINT WindowResized = 1102;
constexpr UINT ScrollValue = 1125;    // data "value"
constexpr UINT ScrollWheel = 1127;    // data "delta"
constexpr UINT Click = 4099;
constexpr UINT MouseLeave = 4104;
// Events that custom elements raise themselves (the slider's 65636...65644) are delivered the
// same way through IYxElement::RaiseEvent.
}  // namespace YxEvent

constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr UINT WM_DESTROY = 0x0002;

// Window style bits that elements answer and accept.
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;

// Message box flags and results.
constexpr int MB_OK = 0x0;
constexpr int MB_OKCANCEL = 0x1;
constexpr int MB_YESNO = 0x4;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Named values attached to an event (a data object with integers and texts).
class YxData {
 public:
  using Value = std::variant<int64_t, std::u16string>;
  void SetInt(const std::string& name, int64_t v) { m_values[name] = v; }
  void SetString(const std::string& name, std::u16string v) { m_values[name] = std::move(v); }
  bool Has(const std::string& name) const { return m_values.count(name) != 0; }
  // Missing or of the other type: the default.
  int64_t GetInt(const std::string& name, int64_t def = 0) const;
  std::u16string GetString(const std::string& name) const;
  bool Empty() const { return m_values.empty(); }

 private:
  std::map<std::string, Value> m_values;
};

struct YxEventArgs {
  UINT id = 0;
  YxData data;
  // Root-window messages (256) and system commands (930: msg 0x0112, wParam SC_*).
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Set by a handler: the framework skips its own handling (a close is cancelled).
  bool handled = false;
  LRESULT result = 0;
  int outValue[2] = {0, 0};
};

struct IYxElement;
using YxEventHandler = std::function<void(IYxElement* sender, YxEventArgs& args)>;

// ---- interfaces ----------------------------------------------------------------------------
inline constexpr IID IID_IYxElement = MakeGuid(0x5B0F3B51, 0x2E6B, 0x4C1B, 0x9E, 0x3E, 0x4A, 0x71, 0x0D, 0x2C, 0x8F, 0x10);
inline constexpr IID IID_IYxWin = MakeGuid(0x0C1E52A4, 0x6F43, 0x4D8E, 0xA1, 0x27, 0x95, 0x3B, 0x64, 0x0E, 0x22, 0x11);
inline constexpr IID IID_IYxButton = MakeGuid(0xFEB29360, 0x7CD4, 0x4AD5, 0xAC, 0x36, 0xE0, 0xE0, 0x2E, 0xCD, 0x5D, 0xC4);
inline constexpr IID IID_IYxLabel = MakeGuid(0x7486F2DD, 0x0B91, 0x43FC, 0xB8, 0xEB, 0xA9, 0xB1, 0x39, 0xAE, 0xBA, 0x74);
inline constexpr IID IID_IYxComboBox = MakeGuid(0xD45DC059, 0xF483, 0x41B9, 0x94, 0x57, 0x3D, 0xDB, 0x0D, 0x3A, 0xA9, 0xCA);
inline constexpr IID IID_IYxText = MakeGuid(0xA23BE7E1, 0xE496, 0x4547, 0xB0, 0xE3, 0xC1, 0x28, 0xB2, 0xDA, 0x6F, 0xCA);
inline constexpr IID IID_IYxLink = MakeGuid(0x45CF80A6, 0xC6C9, 0x4979, 0x88, 0x8E, 0x57, 0x09, 0x84, 0x9F, 0x83, 0x09);
inline constexpr IID IID_IYxFrame = MakeGuid(0xE1636E26, 0xB14C, 0x461F, 0xA0, 0xE4, 0x84, 0x16, 0xED, 0x5C, 0x8E, 0x0B);
inline constexpr IID IID_IYxScrollView = MakeGuid(0xAC803A09, 0x1C9E, 0x4D68, 0xA8, 0xB0, 0xF3, 0x49, 0xA1, 0xC2, 0x8C, 0x97);
inline constexpr IID IID_IYxStackPanel = MakeGuid(0x298779E1, 0x8781, 0x4481, 0xBA, 0xDA, 0x3F, 0x2E, 0x83, 0x66, 0x24, 0xE5);
inline constexpr IID IID_IYxHotKey = MakeGuid(0xACFB147A, 0xC3D5, 0x417D, 0xB2, 0x41, 0x6E, 0x55, 0x05, 0xE3, 0x0C, 0x72);
inline constexpr IID IID_IYxCheckBox = MakeGuid(0x87684AE4, 0x6DA6, 0x42E4, 0x8D, 0x84, 0x8A, 0x58, 0xAD, 0xA9, 0x33, 0x56);
inline constexpr IID IID_IYxComboBoxEx = MakeGuid(0xEDD48AC9, 0xCBE3, 0x4E80, 0x87, 0xD5, 0xD0, 0x8B, 0x30, 0x5B, 0x2C, 0xB4);
inline constexpr IID IID_IYxEdit = MakeGuid(0xE3BFA846, 0x3068, 0x4F96, 0x82, 0xDE, 0xDE, 0xD0, 0x95, 0x5A, 0x52, 0x5F);
inline constexpr IID IID_IYxRadioGroup = MakeGuid(0x856DFC0F, 0xF64F, 0x4423, 0xB5, 0xB1, 0xAF, 0xE0, 0x90, 0xD7, 0x7F, 0x5F);
inline constexpr IID IID_IYxMenu = MakeGuid(0xAD98AB67, 0xC7EE, 0x4D15, 0xBE, 0xD2, 0x75, 0xE1, 0xD4, 0xF3, 0x5B, 0x56);
inline constexpr IID IID_IYxImage = MakeGuid(0x8D4381C4, 0x76BB, 0x48CE, 0x95, 0x41, 0x3B, 0xB7, 0xEE, 0xDA, 0x1F, 0x4C);
inline constexpr IID IID_IYxSysMessageBox = MakeGuid(0x3F0D8C21, 0x7A55, 0x4E0B, 0x8B, 0x1C, 0x22, 0x6D, 0x41, 0x90, 0xA7, 0x3E);
inline constexpr IID IID_IYxProgress = MakeGuid(0x6A1E0C93, 0x52B7, 0x4F0D, 0x9C, 0x61, 0x1D, 0x8E, 0x37, 0xB4, 0x05, 0xA2);
inline constexpr IID IID_IYxRichText = MakeGuid(0x2C94D7E8, 0x0B3A, 0x4E61, 0xB7, 0x15, 0x6F, 0x20, 0x9A, 0xC3, 0x48, 0xD1);
// Framework object classes (class id = interface id of the object they make).
inline constexpr CLSID CLSID_YxMenu = IID_IYxMenu;
inline constexpr CLSID CLSID_YxImage = IID_IYxImage;

// What every element offers.
struct IYxElement : IUnknown {
  static constexpr const GUID& kIID = IID_IYxElement;
  // The element named `name` in this element's own layout subtree (embedded layouts are
  // not searched), of any kind, with a reference; null when there is none.
  virtual IYxElement* FindChild(const std::u16string& name) = 0;
  virtual std::u16string GetName() = 0;
  virtual void SetName(const std::u16string& name) = 0;
  // Handle in the window layer's surface table (top bit set); registered on first use.
  virtual HWND GetHWND() = 0;
  // Rectangle in screen coordinates.
  virtual BOOL GetRect(RECT* rect) = 0;
  // Position relative to the parent element (the screen for windows).
  virtual BOOL GetPos(POINT* pt) = 0;
  virtual BOOL SetPos(LONG x, LONG y) = 0;
  virtual BOOL GetSize(LONG* cx, LONG* cy) = 0;
  virtual BOOL SetSize(LONG cx, LONG cy) = 0;
  virtual void Show(BOOL show) = 0;
  virtual BOOL IsVisible() = 0;
  virtual void Enable(BOOL enable) = 0;
  virtual BOOL IsEnabled() = 0;
  virtual DWORD GetStyle() = 0;
  virtual void SetStyle(DWORD style) = 0;
  virtual DWORD GetExStyle() = 0;
  virtual void SetExStyle(DWORD exStyle) = 0;
  // Text of the element, always shown as plain text unless the layout asks for rich text.
  virtual std::u16string GetText() = 0;
  virtual void SetText(const std::u16string& text) = 0;
  // Style name, the key of the skin's style sheet.
  virtual void SetStyleName(const std::u16string& name) = 0;
  // A layout attribute (dynamic property) as text; empty when absent.
  virtual std::u16string GetAttribute(const std::string& name) = 0;
  // Returns a cookie (> 0), 0 when the element is gone.
  virtual UINT Subscribe(UINT eventId, YxEventHandler handler) = 0;
  virtual void Unsubscribe(UINT cookie) = 0;
  // Delivers an event to this element's subscribers (custom elements raise theirs this way).
  virtual void RaiseEvent(YxEventArgs& args) = 0;
  // The widget behind the element, null once it is gone.
  virtual QWidget* Widget() = 0;
};

// A top-level window built from a layout.
struct IYxWin : IYxElement {
  static constexpr const GUID& kIID = IID_IYxWin;
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual std::u16string GetTitle() = 0;
  // modal 1: runs a nested loop until the window closes and returns its result;
  // modal 0: shows the window and returns 0 at once.
  virtual int Run(int modal) = 0;
  // Ends the window with a result: hidden now, its loop ends, deleted later.
  virtual void Close(int result) = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual void SetTopMost(BOOL topMost) = 0;
};

struct IYxImage;
struct IYxFrame : IYxElement {
  static constexpr const GUID& kIID = IID_IYxFrame;
  // The picture that fills the frame (stretched to its size); null shows the frame as laid out.
  virtual void SetImage(IYxImage* image) = 0;
  // The picture given last, with a reference; null when none.
  virtual IYxImage* GetImage() = 0;
};

struct IYxButton : IYxElement {
  static constexpr const GUID& kIID = IID_IYxButton;
  // Pressed (checked) state of a toggle button.
  virtual void SetCheck(BOOL check) = 0;
  virtual BOOL GetCheck() = 0;
  virtual void SetImage(const std::u16string& imagePath) = 0;
  // Text colour (ARGB) in every state.
  virtual void SetTextColor(DWORD argb) = 0;
};

struct IYxCheckBox : IYxElement {
  static constexpr const GUID& kIID = IID_IYxCheckBox;
  virtual void SetCheck(BOOL check) = 0;
  virtual BOOL GetCheck() = 0;
};

struct IYxLabel : IYxElement {
  static constexpr const GUID& kIID = IID_IYxLabel;
  virtual void SetTextColor(DWORD argb) = 0;
  virtual void SetImage(const std::u16string& imagePath) = 0;
};

struct IYxText : IYxElement {
  static constexpr const GUID& kIID = IID_IYxText;
  virtual void SetTextColor(DWORD argb) = 0;
};

struct IYxLink : IYxElement {
  static constexpr const GUID& kIID = IID_IYxLink;
  virtual void SetTextColor(DWORD argb) = 0;
};

struct IYxEdit : IYxElement {
  static constexpr const GUID& kIID = IID_IYxEdit;
  virtual void SetReadOnly(BOOL readOnly) = 0;
  virtual void SetLimitText(int maxChars) = 0;
};

struct IYxComboBox : IYxElement {
  static constexpr const GUID& kIID = IID_IYxComboBox;
  virtual int AddString(const std::u16string& text) = 0;
  virtual int GetCount() = 0;
  virtual int GetCurSel() = 0;
  virtual void SetCurSel(int index) = 0;
  virtual std::u16string GetItemText(int index) = 0;
  virtual void ResetContent() = 0;
  // Height of the drop-down list in layout pixels (scaled with the screen as the layout is).
  virtual void SetListHeight(int height) = 0;
};

// Items carry an image and an erase button.
struct IYxComboBoxEx : IYxComboBox {
  static constexpr const GUID& kIID = IID_IYxComboBoxEx;
  virtual int AddItem(const std::u16string& text, const std::u16string& imagePath) = 0;
  virtual void RemoveItem(int index) = 0;
  virtual void HideDropDown() = 0;
  // Grey hint text of the empty edit field.
  virtual void SetCueText(const std::u16string& text) = 0;
  // Style names of an item and of its erase button (an erase button is drawn when given).
  virtual void SetItemStyle(int index, const std::u16string& itemStyle, const std::u16string& eraseStyle) = 0;
  virtual void SetItemTextColor(int index, DWORD argb) = 0;
};

struct IYxScrollView : IYxElement {
  static constexpr const GUID& kIID = IID_IYxScrollView;
  virtual int GetScrollPos() = 0;
  virtual void SetScrollPos(int pos) = 0;
  virtual int GetScrollRange() = 0;
};

struct IYxStackPanel : IYxElement {
  static constexpr const GUID& kIID = IID_IYxStackPanel;
  virtual int GetItemCount() = 0;
};

// A progress bar (layout class QProgressBar).
struct IYxProgress : IYxElement {
  static constexpr const GUID& kIID = IID_IYxProgress;
  virtual void SetRange(int lo, int hi) = 0;
  virtual void GetRange(int* lo, int* hi) = 0;
  virtual void SetPos(int pos) = 0;
  virtual int GetPos() = 0;
};

// One run of a rich text: coloured plain text or an image file.
struct YxRichRun {
  BOOL bImage = FALSE;
  std::u16string text;  // the text of a text run
  DWORD argb = 0;
  DWORD back = 0;  // the run's own background (alpha 0: none)
  std::u16string image;  // the file of an image run
};

// Runs of coloured text and images (layout class YxRichText, or CreateRichText). Texts are
// inserted as written, never read as markup.
struct IYxRichText : IYxElement {
  static constexpr const GUID& kIID = IID_IYxRichText;
  virtual void SetFont(const std::u16string& family, int pointSize) = 0;
  virtual void AddText(const std::u16string& text, DWORD argb) = 0;
  // A run drawn on a background of its own (backArgb's alpha 0: none).
  virtual void AddTextOn(const std::u16string& text, DWORD argb, DWORD backArgb) = 0;
  // FALSE (nothing added) when the file is no readable image.
  virtual BOOL AddImage(const std::u16string& path) = 0;
  virtual void ClearRuns() = 0;
  virtual int GetRunCount() = 0;
  virtual BOOL GetRun(int index, YxRichRun* run) = 0;
};

struct IYxHotKey : IYxElement {
  static constexpr const GUID& kIID = IID_IYxHotKey;
  // Virtual-key code and modifier bits (1 Shift, 2 Ctrl, 4 Alt).
  virtual void SetHotKey(UINT vk, UINT modifiers) = 0;
  virtual void GetHotKey(UINT* vk, UINT* modifiers) = 0;
};

struct IYxRadioGroup : IYxElement {
  static constexpr const GUID& kIID = IID_IYxRadioGroup;
  virtual int GetSelected() = 0;
  virtual void SetSelected(int index) = 0;
};

// An image for "platformres:" paths or for bytes (format found from the content).
struct IYxImage : IUnknown {
  static constexpr const GUID& kIID = IID_IYxImage;
  virtual HRESULT LoadFromPath(const std::u16string& path) = 0;
  virtual HRESULT LoadFromBytes(const BYTE* data, size_t size) = 0;
  virtual BOOL GetSize(LONG* cx, LONG* cy) = 0;
  // Pointer to the QImage held (valid while the object lives); null when empty.
  virtual const void* QtImage() = 0;
};

struct IYxMenuItem : IUnknown {
  virtual void SetText(const std::u16string& text) = 0;
  virtual void SetName(const std::u16string& name) = 0;
  virtual std::u16string GetName() = 0;
  virtual void SetStyleName(const std::u16string& name) = 0;
  virtual void SetImage(IYxImage* image) = 0;
  virtual void SetSize(LONG cx, LONG cy) = 0;
  virtual void SetCheck(BOOL check) = 0;
  // Text colour (ARGB) of the item while it is under the mouse or chosen by the keyboard.
  virtual void SetSelectedTextColor(DWORD argb) = 0;
};

struct IYxMenu : IUnknown {
  static constexpr const GUID& kIID = IID_IYxMenu;
  virtual void SetStyleName(const std::u16string& name) = 0;
  virtual void SetName(const std::u16string& name) = 0;
  // A new item at the end, with a reference.
  virtual IYxMenuItem* AddItem() = 0;
  virtual int GetItemCount() = 0;
  // 102 with data "name" when an item is chosen.
  virtual UINT Subscribe(UINT eventId, YxEventHandler handler) = 0;
  // Opens at a screen point (device pixels) and returns at once.
  virtual void Popup(POINT screenPt) = 0;
  virtual void ClosePopup() = 0;
  virtual QWidget* Widget() = 0;
};

struct IYxSysMessageBox : IUnknown {
  static constexpr const GUID& kIID = IID_IYxSysMessageBox;
  // Runs modally; IDOK, IDCANCEL, IDYES or IDNO (IDCANCEL when closed by the close box).
  virtual int DoModal() = 0;
  virtual QWidget* Widget() = 0;
};

// ---- services --------------------------------------------------------------------------------
namespace Util::Yx {

// Builds the element tree of a layout id under pParent (a window for a root that is a
// window). Negative on failure with *ppOut null.
HRESULT RawCreateYxElementByXtml(const WCHAR* szLayoutId, IYxElement** ppOut, IYxElement* pParent,
                                 const WCHAR* szResPath, int nFlag);
// Framework objects: CLSID_YxMenu, CLSID_YxImage and the classes a custom factory offers.
HRESULT CreateObject(const GUID& clsid, const GUID& iid, void** ppOut);

// The program's own objects: asked for class ids the framework does not know.
using CustomObjectFactory = BOOL (*)(const GUID& clsid, const GUID& iid, void** ppOut);
void SetCustomObjectFactory(CustomObjectFactory factory);

// Custom elements of layouts: a widget class registered under a ProgID; a layout names it by
// the ProgID's first part ("Lib.Class.1" -> class "Lib" in the .ui file).
using CustomElementCreator = std::function<QWidget*(QWidget* parent)>;
void RegisterCustomElement(const std::string& progId, CustomElementCreator creator);
// Creates a registered custom element by ProgID (with or without version) or class name.
QWidget* CreateCustomElement(const std::string& name, QWidget* parent);

HRESULT MessageBoxW(IYxFrame* pParent, IYxSysMessageBox** ppOut, const std::u16string& text,
                    const std::u16string& caption, int nFlags);
// Same for any element as parent (a window too).
HRESULT MessageBoxW(IYxElement* pParent, IYxSysMessageBox** ppOut, const std::u16string& text,
                    const std::u16string& caption, int nFlags);
void SetForegroundWindow(IYxWin* pWin);
BOOL ScreenPoint2ClientPoint(IYxElement* pFrame, POINT& pt);
BOOL IsPopupMenuTracked();
// An element's font underlined or not.
BOOL SetFontUnderline(IYxElement* element, BOOL underline);
// Text colours of an element (ARGB) normally, under the mouse and pressed.
BOOL SetTextColors(IYxElement* element, DWORD normal, DWORD hover, DWORD pressed);

// The folder that holds layout/ and the pictures ("platformres:" paths), ending with '/'.
// Default: the platform core's resource folder; SetDefaultResPath overrides it.
std::u16string GetDefaultResPath();
void SetDefaultResPath(const std::u16string& path);
// "platformres:a\b.png" -> the file path under the resource folder; other texts unchanged.
std::u16string ResolveResPath(const std::u16string& path);

// Loads <res>/style/<skin>.qss as the application's style sheet; FALSE when missing.
BOOL LoadSkin(const std::u16string& skin);
// Installs Qt's own translations ("qt", else "qtbase") for the locale, e.g. "zh_CN", from Qt's
// translations folder: the standard dialogs and buttons speak the program's language.
BOOL LoadQtTranslations(const std::u16string& locale);

// The element object for a widget that belongs to a loaded layout (any kind), with a reference.
IYxElement* ElementFromWidget(QWidget* widget);

// A new rich text at the end of pParent (a stack panel stacks it below the others), shown.
HRESULT CreateRichText(IYxElement* pParent, IYxRichText** ppOut);
// Removes an element made at run time from its parent and deletes it later.
void DestroyElement(IYxElement* pElement);

}  // namespace Util::Yx
