// The one camera capture object of the process, shared by the camera layers and the camera
// preview: a graph from the capture device to the frame-grab filter of libCamSrc.so, or, for
// the device "无", a built-in picture. Every user (the preview and each started camera layer)
// counts itself under the capture lock; the last one to go deletes the object.
#pragma once
#include "engine/AdminRecords.h"
#include "platform/gdi/image.h"
#include "platform/media/dshow.h"
#include "platform/win/sync.h"

// The entry "无": no camera, the built-in picture.
inline constexpr char16_t kNoCameraName[] = u"无";

class CVideoCaptureDump {
 public:
  // Size of the built-in picture and the band that holds its text.
  static constexpr int kDefaultWidth = 640, kDefaultHeight = 360;
  static constexpr RECT kDefaultTextBand{0, 150, 640, 210};

  CVideoCaptureDump(const WCHAR* szFriendlyName, const WCHAR* szDisplayName);
  ~CVideoCaptureDump();
  CVideoCaptureDump(const CVideoCaptureDump&) = delete;
  CVideoCaptureDump& operator=(const CVideoCaptureDump&) = delete;

  // Builds and runs the graph, or makes the built-in picture; 0, or -1.
  int Start();
  // Copies the newest picture into pImage (24-bit); 0, or -1. Callers hold the capture lock.
  int UpdateImageData(CImage* pImage);

  // Exact comparison of both names (letter case matters).
  bool IsDevice(const WCHAR* szFriendlyName, const WCHAR* szDisplayName) const;
  bool IsNoCamera() const;

  WCHAR m_szFriendlyName[256]{};
  WCHAR m_szDisplayName[512]{};
  IGraphBuilder* m_pGraphBuilder = nullptr;
  IBaseFilter* m_pSourceFilter = nullptr;
  IBaseFilter* m_pFrameCapture = nullptr;
  IMediaControl* m_pMediaControl = nullptr;
  HMODULE m_hCamSrc = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  CImage* m_pDefaultCameraImage = nullptr;
};

// Process-wide state, all under CaptureLock().
platform::CriticalSection& CaptureLock();
extern CVideoCaptureDump* g_pVideoCaptureDump;
// Users of the capture object: the camera preview and every started camera layer.
extern LONG g_nCaptDumpInstCount;
// 1 when the camera preview created the current capture object.
extern BOOL g_bDelGlobalCaptureDump;

// Under the capture lock: replaces g_pVideoCaptureDump by a started object for the device. On
// failure logs pszFailLine with pszName, leaves no object and returns -1.
int CreateGlobalCaptureDump(const WCHAR* szFriendlyName, const WCHAR* szDisplayName, const char* pszName,
                            const char* pszFailLine);
// Under the capture lock: one user fewer; the last one deletes the object. Returns the count
// left (0: the object is gone).
LONG ReleaseCaptureUser();
// Deletes whatever capture object is left (the engine's end).
void DeleteGlobalCaptureDump();
