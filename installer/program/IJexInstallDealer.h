// The dual interface of the installer's class: IDispatch, then DownloadCallBack (dispid 0) and
// Install (dispid 1) in this slot order.
#pragma once
#include "platform/com/com.h"

struct IJexInstallDealer : IDispatch {
  virtual HRESULT DownloadCallBack(LONG nState, BSTR strResult) = 0;
  virtual HRESULT Install(BSTR strPro, BSTR strIcon) = 0;
};
