// Camera preview of the device settings page: the shared camera capture object drawn 30 times a
// second into the preview window, stretched to its client area.
#include <new>

#include "base/clock/QPCTimer.h"
#include "base/log/AppLog.h"
#include "engine/CameraCapture.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/layers/LayerBase.h"
#include "platform/gdi/image.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"

namespace {
constexpr int kPreviewFrameRate = 30;
}

void COrvLiveAdmin::StopCameraPreviewThread() { StopThread(m_hCameraPreviewThread, m_bStopCameraPreview); }

int COrvLiveAdmin::StartPreviewCamera(const CAPTUREDEVICEINFO* pDevice, HWND hPreviewWnd) {
  static const char* kName = "COrvLiveAdmin::StartPreviewCamera";
  if (!pDevice || !hPreviewWnd || pDevice->szFriendlyName[0] == 0) return ORVADMIN_E_INVALIDARG;
  StopCameraPreviewThread();

  platform::AutoLock lockCapture(CaptureLock());
  const bool bHadObject = g_pVideoCaptureDump != nullptr;
  if (bHadObject && g_pVideoCaptureDump->IsDevice(pDevice->szFriendlyName, pDevice->szDisplayName)) {
    g_bDelGlobalCaptureDump = 0;
    ORV_LOG(LOG_TRACE, "%s, No need to create new CVideoCaptureDump object. g_bDelGlobalCaptureDump = FALSE.", kName);
  } else {
    // None yet, or another device: the running camera layers adopt it on their next frame.
    if (CreateGlobalCaptureDump(pDevice->szFriendlyName, pDevice->szDisplayName, kName,
                                "%s, Start VideoCaptureDump fail.") < 0) {
      if (m_bPreviewUsesCapture) {
        m_bPreviewUsesCapture = false;
        ReleaseCaptureUser();
      }
      return ORVADMIN_E_NOTAVAILABLE;
    }
    g_bDelGlobalCaptureDump = bHadObject ? 0 : 1;
    if (!bHadObject)
      ORV_LOG(LOG_TRACE, "%s, create new CVideoCaptureDump object. g_bDelGlobalCaptureDump = TRUE.", kName);
  }
  if (!m_bPreviewUsesCapture) {
    m_bPreviewUsesCapture = true;
    ++g_nCaptDumpInstCount;
  }

  std::lock_guard<std::recursive_mutex> lockImage(m_csLock);
  delete m_pCameraPreviewImage;
  m_pCameraPreviewImage = new (std::nothrow) CImage();
  if (m_pCameraPreviewImage &&
      !m_pCameraPreviewImage->Create(g_pVideoCaptureDump->m_nWidth, g_pVideoCaptureDump->m_nHeight, 24)) {
    delete m_pCameraPreviewImage;
    m_pCameraPreviewImage = nullptr;
  }
  m_hPreviewWnd = hPreviewWnd;
  m_bStopCameraPreview = FALSE;
  try {
    m_hCameraPreviewThread = std::thread(CameraPreviewThread, this);
  } catch (const std::system_error&) {
    ORV_LOG(LOG_ERROR, "%s The preview thread cannot be started.", kName);
  }
  return ORVADMIN_OK;
}

int COrvLiveAdmin::StopPreviewCamera() {
  static const char* kName = "COrvLiveAdmin::StopPreviewCamera";
  ORV_LOG(LOG_TRACE, "%s.", kName);
  StopCameraPreviewThread();
  {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    delete m_pCameraPreviewImage;
    m_pCameraPreviewImage = nullptr;
  }
  {
    platform::AutoLock lock(CaptureLock());
    if (m_bPreviewUsesCapture) {
      m_bPreviewUsesCapture = false;
      // The object goes only with its last user; camera layers that joined keep it.
      const bool bHadObject = g_pVideoCaptureDump != nullptr;
      if (ReleaseCaptureUser() == 0 && bHadObject) ORV_LOG(LOG_TRACE, "%s, delete g_pVideoCaptureDump.", kName);
    }
  }
  m_hPreviewWnd = 0;
  return ORVADMIN_OK;
}

void COrvLiveAdmin::CameraPreviewThread(COrvLiveAdmin* pThis) {
  static const char* kName = "COrvLiveAdmin::CameraPreviewThread";
  SetThreadTimeCritical();
  ORV_LOG(LOG_TRACE, "%s Start.", kName);
  const HWND hWnd = pThis->m_hPreviewWnd;
  platform::WindowPresenter presenter;
  const bool bCanDraw = presenter.Init(hWnd) != FALSE;
  if (!bCanDraw) ORV_LOG(LOG_ERROR, "%s The preview window 0x%x cannot be drawn into.", kName, hWnd);
  CFramePacer pacer(kName);
  while (!pThis->m_bStopCameraPreview.load()) {
    const bool bGoOn = pacer.Pass(kPreviewFrameRate, [&] {
      RECT rc{};
      platform::GetClientRect(hWnd, &rc);
      // The capture lock first, then the image lock; the window is drawn after the copy.
      std::unique_lock<platform::CriticalSection> lockCapture(CaptureLock());
      std::lock_guard<std::recursive_mutex> lockImage(pThis->m_csLock);
      CImage* image = pThis->m_pCameraPreviewImage;
      if (!bCanDraw || !image || !g_pVideoCaptureDump) return;
      g_pVideoCaptureDump->UpdateImageData(image);
      lockCapture.unlock();
      platform::ImageView view;
      view.bits = image->GetBitmapMemory();
      view.width = image->GetWidth();
      view.height = image->GetHeight();
      view.bitCount = 24;
      view.stride = image->GetStride();
      view.bottomUp = !image->IsTopDown();
      presenter.Present(view, &rc);
    });
    if (!bGoOn) break;
  }
  ORV_LOG(LOG_TRACE, "%s Exit.", kName);
}
