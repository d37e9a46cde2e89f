#include "app/ui/scene/DisplayChildWnd.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cstring>

#include "app/ui/common/StringTables.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/SceneGeometry.h"
#include "app/ui/scene/SceneWnd.h"
#include "base/log/AppLog.h"
#include "outside/brisk/KrTimer.h"
#include "platform/win/text.h"

namespace {

constexpr UINT kTimerStay = 110;

// The layer window paints only a thin frame and corner handles: the preview shows through.
class FramePainter : public QObject {
 public:
  explicit FramePainter(QWidget* w) : QObject(w) { w->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() != QEvent::Paint) return false;
    auto* w = static_cast<QWidget*>(obj);
    QPainter p(w);
    const QColor c(255, 136, 0);
    p.setPen(QPen(c, 1));
    p.drawRect(QRect(0, 0, w->width() - 1, w->height() - 1));
    const int h = 4;
    for (QPoint pt : {QPoint(0, 0), QPoint(w->width() - h, 0), QPoint(0, w->height() - h),
                      QPoint(w->width() - h, w->height() - h)})
      p.fillRect(QRect(pt, QSize(h, h)), c);
    return true;
  }
};

const char16_t* const kMenuIcons[] = {u"platformres:menu\\delete-hover.png", u"platformres:menu\\full-hover.png",
                                      u"platformres:menu\\restore-hover.png", u"platformres:menu\\up-hover.png",
                                      u"platformres:menu\\down-hover.png"};

}  // namespace

struct CDisplayChildWnd::Impl : IKrTimerCallback {
  explicit Impl(CDisplayChildWnd* o) : owner(o) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnTimer(UINT id) override;

  void OnMenu(const std::u16string& name);
  void OpenMenu(POINT screenPt);
  void Clamp();

  CDisplayChildWnd* owner;
  ComPtr<IYxMenu> menu;
  bool clamping = false;
};

CDisplayChildWnd::CDisplayChildWnd() : m_impl(std::make_unique<Impl>(this)) {}

CDisplayChildWnd::~CDisplayChildWnd() {
  KrTimer::EraseTimerCallback(m_impl.get(), kTimerStay);
  if (m_impl->menu) m_impl->menu->ClosePopup();
  m_impl->menu = nullptr;
  if (m_pWnd) {
    m_pWnd->Close(0);
    m_pWnd->Release();
    m_pWnd = nullptr;
  }
  if (m_pArea) m_pArea->Release();
}

void CDisplayChildWnd::SetParentArea(IYxElement* pPreview) {
  if (pPreview == m_pArea) return;
  if (pPreview) pPreview->AddRef();
  if (m_pArea) m_pArea->Release();
  m_pArea = pPreview;
}

void CDisplayChildWnd::SetOwner(CDisplayWnd* pOwner) { m_pOwner = pOwner; }

BOOL CDisplayChildWnd::Create() {
  IYxWin* parent = m_pOwner ? m_pOwner->Host().MainYxWin() : nullptr;
  UtilYx::CreateWinFromXtml(u"platformxtml:OrvLiveApp.xml|ChildWnd", &m_pWnd, parent);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"DisplayChildWnd", 104);
    return FALSE;
  }
  m_hWnd = m_pWnd->GetHWND();

  m_pWnd->SetStyle(WS_CHILD | WS_VISIBLE);
  QWidget* w = m_pWnd->Widget();
  new FramePainter(w);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  RECT p{0, 0, 0, 0};
  if (m_pArea) m_pArea->GetRect(&p);
  // Sizes and positions in preview pixels, the window in device pixels.
  const LONG cx = m_pOwner ? m_pOwner->ToDevice(m_nWidth) : m_nWidth;
  const LONG cy = m_pOwner ? m_pOwner->ToDevice(m_nHeight) : m_nHeight;
  const LONG x = p.left + ((p.right - p.left) - cx) / 2;
  const LONG y = p.top + ((p.bottom - p.top) - cy) / 2;
  scene::MoveWidget(w, x, y, cx, cy);
  m_nX = m_pOwner ? m_pOwner->ToPreview(x - p.left) : x - p.left;
  m_nY = m_pOwner ? m_pOwner->ToPreview(y - p.top) : y - p.top;
  w->show();

  Impl* impl = m_impl.get();
  m_pWnd->Subscribe(YxEvent::RightClick, [impl](IYxElement* sender, YxEventArgs& a) {
    RECT r{0, 0, 0, 0};
    sender->GetRect(&r);
    impl->OpenMenu(POINT{r.left + static_cast<LONG>(a.data.GetInt("x")), r.top + static_cast<LONG>(a.data.GetInt("y"))});
  });
  m_pWnd->Subscribe(YxEvent::MovedOrResized, [impl](IYxElement*, YxEventArgs&) { impl->Clamp(); });
  m_pWnd->Subscribe(YxEvent::CameToFront, [this](IYxElement*, YxEventArgs&) {
    if (m_pOwner) m_pOwner->SetStackDirty();
  });
  m_pWnd->Subscribe(YxEvent::Query806, [](IYxElement*, YxEventArgs& a) {
    a.outValue[0] = 1;
    a.outValue[1] = 0;
  });
  return TRUE;
}

BOOL CDisplayChildWnd::GetRect(RECT* pOut) {
  if (!pOut || !m_pWnd) return FALSE;
  return m_pWnd->GetRect(pOut);
}

int CDisplayChildWnd::Fill(int type) {
  m_nType = type;
  IOrvLiveAdmin* admin = m_pOwner ? m_pOwner->Host().Admin() : nullptr;
  if (!admin) return ORVADMIN_E_NOTAVAILABLE;
  const HWND bg = m_pOwner->GetPreviewHWND();
  switch (type) {
    case UI_LAYER_TEXT:
      m_text.hBgWnd = bg;
      m_text.hLayerWnd = m_hWnd;
      return admin->AddTextSource(&m_text);
    case UI_LAYER_PICTURE:
      m_picture.hBgWnd = bg;
      m_picture.hLayerWnd = m_hWnd;
      return admin->AddPicSource(&m_picture);
    case UI_LAYER_VIDEO:
      m_video.hBgWnd = bg;
      m_video.hLayerWnd = m_hWnd;
      return admin->AddVideoSource(&m_video);
    case UI_LAYER_CAMERA:
      m_camera.hBgWnd = bg;
      m_camera.hLayerWnd = m_hWnd;
      return admin->AddCameraSource(&m_camera);
    case UI_LAYER_REGION:
      m_region.hBgWnd = bg;
      m_region.hLayerWnd = m_hWnd;
      return admin->AddRegionSource(&m_region);
    case UI_LAYER_GAME:
      m_game.hBgWnd = bg;
      m_game.hLayerWnd = m_hWnd;
      return admin->AddGameSource(&m_game);
    default:
      return -1;
  }
}

int CDisplayChildWnd::SetTextInfo(TEXTSOURCEINFO info) {
  m_text = info;
  int ret = Fill(UI_LAYER_TEXT);
  if (ret == 0 && m_text.bStay == 1 && m_text.dwStayTime > 0) {
    m_nStayCount = 0;
    KrTimer::SetInterval(1000, m_impl.get(), kTimerStay);
  }
  return ret;
}

int CDisplayChildWnd::SetPictureInfo(PICTURESOURCEINFO info) {
  m_picture = info;
  return Fill(UI_LAYER_PICTURE);
}

int CDisplayChildWnd::SetVideoInfo(VIDEOSOURCEINFO info) {
  m_video = info;
  return Fill(UI_LAYER_VIDEO);
}

int CDisplayChildWnd::SetCameraInfo(CAMERASOURCEINFO info) {
  m_camera = info;
  m_camera.Device.szFriendlyName[std::size(m_camera.Device.szFriendlyName) - 1] = 0;
  m_camera.Device.szDisplayName[std::size(m_camera.Device.szDisplayName) - 1] = 0;
  g_AppLog.Write(LOG_TRACE, "%s, camera name:%s, display name:%s, alpha=%f, bborder=%d, bordersize:%d, bordercolor:%d",
                 "CDisplayChildWnd::SetCameraInfo", platform::Utf16ToUtf8(m_camera.Device.szFriendlyName).c_str(),
                 platform::Utf16ToUtf8(m_camera.Device.szDisplayName).c_str(), m_camera.fAlpha, m_camera.bBorder,
                 m_camera.nBorderWidth, static_cast<int>(m_camera.dwBorderColor));
  return Fill(UI_LAYER_CAMERA);
}

int CDisplayChildWnd::SetRegionInfo(HWND hBgWnd, HWND hLayerWnd, int left, int top, int right, int bottom, HWND hWnd) {
  m_region = REGIONSOURCEINFO{hBgWnd, hLayerWnd, left, top, right, bottom, hWnd};
  return Fill(UI_LAYER_REGION);
}

int CDisplayChildWnd::SetGameInfo(GAMESOURCEINFO info) {
  size_t len = 0;
  while (len < std::size(info.szGameName) && info.szGameName[len]) ++len;
  std::u16string_view name(info.szGameName, len);
  const size_t n = platform::Utf16CutLength(name, 29);
  std::memset(m_game.szGameName, 0, sizeof m_game.szGameName);
  std::memcpy(m_game.szGameName, name.data(), n * sizeof(WCHAR));
  m_game.pfnCallback = &CDisplayChildWnd::GameInfoCallBack;
  return Fill(UI_LAYER_GAME);
}

int CDisplayChildWnd::GameInfoCallBack(int nGameStatus) {
  g_AppLog.Write(LOG_TRACE, "%s, nGameStatus = %d", "CDisplayChildWnd::GameInfoCallBack", nGameStatus);
  CDisplayWnd::GameStatus().store(nGameStatus);
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app,
        [nGameStatus] {
          if (CDisplayWnd* scene = CDisplayWnd::Current()) scene->OnGameStatus(nGameStatus);
        },
        Qt::QueuedConnection);
  return 0;
}

HRESULT CDisplayChildWnd::Impl::OnTimer(UINT id) {
  if (id != kTimerStay) return S_OK;
  CDisplayChildWnd* o = owner;
  if (o->m_nType != UI_LAYER_TEXT || o->m_text.bStay != 1) return S_OK;
  if (static_cast<DWORD>(++o->m_nStayCount) >= o->m_text.dwStayTime) {
    KrTimer::EraseTimerCallback(this, kTimerStay);
    o->m_nStayCount = 0;
    if (o->m_pOwner) o->m_pOwner->RemoveChild(o, TRUE);
  }
  return S_OK;
}

// 941: keep the window inside the preview and record its position.
void CDisplayChildWnd::Impl::Clamp() {
  CDisplayChildWnd* o = owner;
  if (!o->m_pOwner || !o->m_pWnd || o->m_pOwner->IsMinimised()) return;
  RECT P, R;
  if (!o->m_pOwner->GetPreviewRect(&P) || !o->m_pWnd->GetRect(&R)) return;
  LONG x = 0, y = 0;
  const bool move = scene::ClampInto(R, P, &x, &y);
  o->m_nX = o->m_pOwner->ToPreview(x - P.left);
  o->m_nY = o->m_pOwner->ToPreview(y - P.top);
  if (move && !clamping) {
    clamping = true;  // the move raises 941 again
    scene::MoveWidget(o->m_pWnd->Widget(), x, y, R.right - R.left, R.bottom - R.top);
    clamping = false;
  }
}

void CDisplayChildWnd::Impl::OpenMenu(POINT screenPt) {
  ComPtr<IYxMenu> m;
  if (FAILED(Util::Yx::CreateObject(CLSID_YxMenu, IID_IYxMenu, reinterpret_cast<void**>(&m))) || !m) {
    KrAssert(u"pMenu", u"DisplayChildWnd", 395);
    return;
  }
  m->SetStyleName(u"menuWnd");
  m->SetName(u"menuWnd");
  for (size_t i = 0; i < StringTables::kLayerMenu.size(); ++i) {
    ComPtr<IYxMenuItem> item = ComPtr<IYxMenuItem>::Attach(m->AddItem());
    if (!item) {
      KrAssert(u"pMenuItem", u"DisplayChildWnd", 408);
      return;
    }
    const std::u16string text(StringTables::kLayerMenu[i]);
    item->SetText(text);
    item->SetName(text);
    item->SetStyleName(u"menuItemWnd");
    ComPtr<IYxImage> image;
    if (SUCCEEDED(Util::Yx::CreateObject(CLSID_YxImage, IID_IYxImage, reinterpret_cast<void**>(&image))) && image &&
        SUCCEEDED(image->LoadFromPath(kMenuIcons[i])))
      item->SetImage(image.Get());
  }
  Impl* self = this;
  m->Subscribe(YxEvent::MenuCommand, [self](IYxElement*, YxEventArgs& a) { self->OnMenu(a.data.GetString("name")); });
  owner->m_ptMenu = screenPt;
  if (menu) menu->ClosePopup();
  menu = m;
  m->Popup(screenPt);
}

void CDisplayChildWnd::Impl::OnMenu(const std::u16string& name) {
  CDisplayWnd* scene = owner->m_pOwner;
  if (!scene) return;
  const int index = StringTables::IndexOf(StringTables::kLayerMenu, name);
  const POINT pt = owner->m_ptMenu;
  IOrvLiveAdmin* admin = scene->Host().Admin();
  if (index == 0) {
    scene->RemoveChildAtPoint(pt);
    return;
  }
  CDisplayChildWnd* layer = index > 0 ? scene->FindChildAtPoint(pt) : nullptr;
  if (!layer) return;
  switch (index) {
    case 1: {  // fill the preview
      RECT P;
      if (scene->GetPreviewRect(&P) && layer->m_pWnd)
        scene::MoveWidget(layer->m_pWnd->Widget(), P.left, P.top, P.right - P.left, P.bottom - P.top);
      admin->SetSourceKeepRatio(layer->m_hWnd, 0);
      break;
    }
    case 2:
      admin->SetSourceKeepRatio(layer->m_hWnd, 1);
      break;
    case 3:
    case 4: {
      const int down = index == 4 ? 1 : 0;
      // The game stays last: it moves no higher, and nothing moves below it.
      const auto& list = scene->Children();
      auto it = std::find(list.begin(), list.end(), layer);
      if (it == list.end()) break;
      const size_t i = static_cast<size_t>(it - list.begin());
      const bool gameLast = !list.empty() && list.back()->GetType() == UI_LAYER_GAME;
      if (gameLast && ((down == 0 && layer->GetType() == UI_LAYER_GAME) || (down == 1 && i + 2 == list.size())))
        break;
      admin->ChangeSourceOrder(layer->m_hWnd, down);
      scene->ChangeChildOrder(layer, down);
      break;
    }
    default:
      break;
  }
}
