#include "installer/program/JexInstallDealer.h"

#include "installer/program/JexInstallerIds.h"
#include "platform/win/text.h"

namespace jex {

namespace {

std::u16string FromBstr(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

}  // namespace

StateText DownloadStateText(LONG nState, const std::u16string& strResult) {
  switch (nState) {
    case 0:
      return {u"正在准备下载....", false, false};
    case 1:
      return {u"正在下载 " + strResult + u"%", false, false};
    case 2:
      return {u"正在安装...", false, false};
    case 3:
      return {u"安装完成,欢迎使用Halvern视频", true, true};
    case -1:
      return {u"启动下载失败!", true, true};
    case -2:
      return {u"安装程序被终止!", true, true};
    case -3:
      return {u"下载失败!", true, true};
    case -100:
      return {u"下载路径不合法!", true, true};
    default:
      return {u"安装失败!", false, true};
  }
}

CJexInstallDealer::CJexInstallDealer(std::shared_ptr<ITrayIcon> trayIcon, InstallWorkerFactory workerFactory,
                                     MainThreadPoster post)
    : m_tray(std::move(trayIcon)), m_workerFactory(std::move(workerFactory)), m_post(std::move(post)) {}

CJexInstallDealer::~CJexInstallDealer() { Close(); }

void CJexInstallDealer::Close() {
  if (m_worker) {
    m_worker->UnInit();
    m_worker.reset();
  }
  m_tray.Destroy();
}

HRESULT CJexInstallDealer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IDispatch || riid == IID_IJexInstallDealer)
    return GetInterface(static_cast<IJexInstallDealer*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CJexInstallDealer::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT CJexInstallDealer::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT CJexInstallDealer::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < cNames; ++i) rgDispId[i] = -1;
  std::string name = rgszNames[0] ? platform::Utf16ToUtf8(rgszNames[0]) : std::string();
  if (platform::IEquals(name, "DownloadCallBack")) rgDispId[0] = DISPID_DownloadCallBack;
  else if (platform::IEquals(name, "Install")) rgDispId[0] = DISPID_Install;
  else hr = DISP_E_UNKNOWNNAME;
  if (cNames > 1) hr = DISP_E_UNKNOWNNAME;  // argument names are not offered
  return hr;
}

HRESULT CJexInstallDealer::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD, DISPPARAMS* pDispParams, VARIANT*,
                                  EXCEPINFO*, UINT*) {
  if (dispIdMember != DISPID_DownloadCallBack || riid != IID_NULL) return S_FALSE;
  if (!pDispParams || !pDispParams->rgvarg || pDispParams->cArgs != 2 || pDispParams->cNamedArgs != 0) return S_FALSE;
  const VARIANTARG& state = pDispParams->rgvarg[1];
  const VARIANTARG& result = pDispParams->rgvarg[0];
  if ((state.vt != VT_I4 && state.vt != VT_INT) || result.vt != VT_BSTR) return S_FALSE;
  return DownloadCallBack(state.vt == VT_I4 ? state.lVal : state.intVal, result.bstrVal);
}

HRESULT CJexInstallDealer::DownloadCallBack(LONG nState, BSTR strResult) {
  StateText st = DownloadStateText(nState, FromBstr(strResult));
  if (st.balloon) m_tray.ShowBalloon(kBalloonTitle, st.text);
  if (st.exitTimer) m_tray.SetTimer(kExitTimerId, kExitTimerMs);
  m_tray.SetTipText(st.text);
  return S_OK;
}

HRESULT CJexInstallDealer::Install(BSTR strPro, BSTR strIcon) {
  m_strProduct = FromBstr(strPro);
  m_strIcon = FromBstr(strIcon);
  if (!m_tray.IsCreated()) m_tray.Create(kTipPrefix, m_strIcon);
  m_tray.ShowBalloon(kBalloonTitle, kInstallStartText);
  if (m_worker) m_worker->UnInit();
  m_worker = m_workerFactory ? m_workerFactory(m_post) : nullptr;
  if (!m_worker) {
    // No engine to start: reported like a worker that could not be started.
    ComPtr<IDispatch> self(static_cast<IDispatch*>(this));
    if (m_post) m_post([self] { InvokeDownloadCallBack(self.Get(), -1, std::u16string()); });
    return S_OK;
  }
  m_worker->DownloadSetup(m_strProduct, kSetupParams, 1, VT_DISPATCH, static_cast<IDispatch*>(this));
  return S_OK;
}

HRESULT InvokeDownloadCallBack(IDispatch* callback, LONG state, const std::u16string& text) {
  if (!callback) return E_POINTER;
  VARIANTARG args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_I4;
  args[1].lVal = state;
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  DISPPARAMS params{args, nullptr, 2, 0};
  HRESULT hr = callback->Invoke(DISPID_DownloadCallBack, IID_NULL, 2048, DISPATCH_METHOD, &params, nullptr, nullptr,
                                nullptr);
  VariantClear(&args[0]);
  return hr;
}

}  // namespace jex
