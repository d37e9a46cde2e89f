// CJexInstallDealer: the installer's one class. Install shows the tray icon and starts the
// worker; DownloadCallBack shows each state of the worker.
#pragma once
#include <memory>
#include <string>

#include "installer/program/IJexInstallDealer.h"
#include "installer/program/InstallWorker.h"
#include "installer/program/JexInstallerTray.h"

namespace jex {

// The text of a state, whether it shows a balloon and whether it starts the exit timer.
struct StateText {
  std::u16string text;
  bool balloon;
  bool exitTimer;
};
StateText DownloadStateText(LONG nState, const std::u16string& strResult);

constexpr UINT kExitTimerMs = 5000;

class CJexInstallDealer : public CUnknown, public IJexInstallDealer {
 public:
  CJexInstallDealer(std::shared_ptr<ITrayIcon> trayIcon, InstallWorkerFactory workerFactory, MainThreadPoster post);
  ~CJexInstallDealer() override;

  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IDispatch (no type information: names are resolved from the class's own table).
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IJexInstallDealer
  HRESULT DownloadCallBack(LONG nState, BSTR strResult) override;
  HRESULT Install(BSTR strPro, BSTR strIcon) override;

  // Stops the worker and removes the icon (the end of the run).
  void Close();

 protected:
  IUnknown* UnknownFace() override { return static_cast<IJexInstallDealer*>(this); }

 private:
  CJexInstallerTray m_tray;
  std::u16string m_strProduct;
  std::u16string m_strIcon;
  InstallWorkerFactory m_workerFactory;
  MainThreadPoster m_post;
  std::unique_ptr<IInstallWorker> m_worker;
};

}  // namespace jex
