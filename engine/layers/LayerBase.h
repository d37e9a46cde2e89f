// What every layer of the scene has in common: the record and its lock, the layer image and
// its lock, the eight positions, the keep-ratio and pause flags with the pause handshake, the
// layer geometry and the frame thread. The source control manager and the compositor work
// with layers through this class only; each layer type derives from CLayerSource<its record>.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/AdminRecords.h"
#include "engine/layers/LayerGeometry.h"
#include "platform/gdi/image.h"
#include "platform/win/sync.h"

// Texts that differ between the layer types.
struct LAYER_NAMES {
  const char* pszClass;           // "CRegionManager"
  const char* pszInfoWord;        // "Region": "%s: Region Information has not been initialized."
  const char* pszSourceSizeLine;  // "%s, nRegionImageWidth == 0 || nRegionImageHeight == 0"; null: none
  const char* pszThreadName;      // "FrameDataThread" ("DataThread" for the text layer)
  const char* pszGeometryName;    // log name of the geometry; null: "<class>::UpdateRenderEncodePosSize"
};

class CLayerBase {
 public:
  // How long a pause waits for a running frame thread to acknowledge.
  static constexpr unsigned kPauseWaitMs = 1000;

  virtual ~CLayerBase();
  CLayerBase(const CLayerBase&) = delete;
  CLayerBase& operator=(const CLayerBase&) = delete;

  int Type() const { return m_nType; }
  const std::string& ClassName() const { return m_szClass; }

  // Builds the layer's source and starts its frame thread; -34 without an accepted record.
  virtual int Start() = 0;
  // hLayerWnd of the record (0, logged, while no record was accepted).
  HWND GetLayerWnd();
  // Both windows of the record; false while no record was accepted.
  bool GetRecordWindows(HWND* phBgWnd, HWND* phLayerWnd);
  bool HasRecord() const { return m_bInfoSet.load() != 0; }

  // Freezes the positions: returns once the frame thread has acknowledged, at most
  // kPauseWaitMs later, and at once when no frame thread runs. 0.
  int Pause();
  // The two halves of Pause, for pausing many layers with one deadline.
  void BeginPause();
  // false when a running frame thread did not acknowledge before the deadline.
  bool WaitPauseAck(std::chrono::steady_clock::time_point deadline);
  void ClearPause() { m_bPause.store(0); }
  bool IsPaused() const { return m_bPause.load() != 0; }

  // Keep-ratio flag: 1 the picture keeps its source's aspect ratio, 0 it is fitted as 16:9.
  // A layer without the flag (text) ignores the write.
  bool HasKeepRatio() const { return m_bHasKeepRatio; }
  void SetKeepRatio(BOOL bKeepRatio);
  BOOL GetKeepRatio() const { return m_bKeepRatio.load(); }

  // The eight positions, in their order, under the position lock; 0.
  int GetRenderEncodePosSize(int* pPicLeft, int* pPicTop, int* pPicWidth, int* pPicHeight, int* pFrameLeft,
                             int* pFrameTop, int* pFrameWidth, int* pFrameHeight);
  LAYER_POSITIONS GetPositions();
  // The layer geometry of one frame: 0; 3 while paused (positions kept); -1 a window has no
  // rectangle; E_FAIL a size is 0.
  virtual int UpdateRenderEncodePosSize();
  // Runs the geometry and makes the layer image the picture size (black when new). Call with
  // the image lock held. Returns the layer image, or null.
  virtual CImage* CreateResizeImageWithCurLayerInfo();

  // The layer image, read and written under the image lock (image lock before position lock).
  platform::CriticalSection& ImageLock() { return m_csImage; }
  CImage* LayerImage() { return m_pLayerImage.get(); }

  bool IsFrameThreadRunning() const { return m_bThreadRunning.load() != 0; }
  unsigned FramesProduced() const { return m_nFrames.load(); }

  // Scales src into dst (24-bit both): one copy when the sizes are equal, else fast bilinear.
  bool ResizeImage(const CImage& src, CImage& dst);

 protected:
  CLayerBase(int nType, const LAYER_NAMES& names, bool bHasKeepRatio);

  // Source size for the geometry; false when the layer has none yet (the geometry fails).
  virtual bool GetSourceSize(int* pWidth, int* pHeight) = 0;
  // 24 or 32 (32: a layer image with an alpha channel).
  virtual int LayerImageBPP() { return 24; }
  // The work of one frame on the frame thread.
  virtual void ProduceFrame() = 0;
  // The frame thread's body: start lines, the pacing loop on the global frame rate (an index
  // outside the table keeps the previous rate, 15 before any) calling ProduceFrame until the
  // stop flag is set, end lines. A layer with another loop replaces it.
  virtual void FrameDataThread();
  // Counts one produced frame (for FramesProduced).
  void CountFrame() { m_nFrames.fetch_add(1); }

  // Logs the "has not been initialized" line (or pszLine) with "<class>::Start" and returns
  // -34 when no record was accepted, else 0.
  int CheckRecordForStart(const char* pszLine = nullptr);
  // Starts the frame thread (the pacing loop on the global frame rate calling ProduceFrame).
  // false when it runs already or cannot be started.
  bool StartFrameThread();
  // Sets the stop flag and waits for the frame thread. Every derived destructor calls it
  // before its own members go.
  void StopFrameThread();
  bool StopRequested() const { return m_bStop.load(); }

  // Common record checks in order: NULL -7, layer window -29, preview window -28 (logged at
  // level 20 with "<class>::SetInfo").
  int CheckCommonRecord(const void* pRecord, HWND hBgWnd, HWND hLayerWnd);
  // Width and height of a window's client area (0 when it has none).
  static void ClientSize(HWND hwnd, int* pWidth, int* pHeight);

  std::string Name(const char* pszMethod) const { return m_szClass + "::" + pszMethod; }

  // Record lock and the windows of the accepted record, kept by CLayerSource.
  platform::CriticalSection m_csInfo;
  HWND m_hRecordBgWnd = 0;
  HWND m_hRecordLayerWnd = 0;
  std::atomic<int> m_bInfoSet{0};

  platform::CriticalSection m_csImage;
  std::unique_ptr<CImage> m_pLayerImage;

 private:
  void FrameThreadMain();

  const int m_nType;
  const std::string m_szClass;
  const LAYER_NAMES m_names;
  const std::string m_szGeometryName;
  const bool m_bHasKeepRatio;

  platform::CriticalSection m_csPos;
  LAYER_POSITIONS m_pos{};

  std::atomic<int> m_bKeepRatio{1};
  std::atomic<int> m_bPause{0};
  std::atomic<int> m_bPauseAck{0};
  platform::Event m_PauseEvent{true, true};  // manual reset, created signalled

  std::thread m_FrameThread;
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_bThreadRunning{0};
  std::atomic<unsigned> m_nFrames{0};

  platform::gdi::CImageScaler m_Scaler;
};

// A layer of one record type: SetInfo checks and keeps a copy of the record.
template <class TRecord>
class CLayerSource : public CLayerBase {
 public:
  using Record = TRecord;

  // 0, or the layer's negative code; a refused record leaves the previous one in force.
  int SetInfo(const TRecord* pInfo) {
    int nRet = CheckCommonRecord(pInfo, pInfo ? pInfo->hBgWnd : 0, pInfo ? pInfo->hLayerWnd : 0);
    if (nRet < 0) return nRet;
    nRet = CheckRecord(*pInfo);
    if (nRet < 0) return nRet;
    {
      platform::AutoLock lock(m_csInfo);
      m_Info = *pInfo;
      m_hRecordBgWnd = pInfo->hBgWnd;
      m_hRecordLayerWnd = pInfo->hLayerWnd;
      m_bInfoSet.store(1);
    }
    OnRecordAccepted(*pInfo);
    return 0;
  }
  // A copy of the accepted record; false while there is none.
  bool GetInfo(TRecord* pOut) {
    platform::AutoLock lock(m_csInfo);
    if (!m_bInfoSet.load()) return false;
    *pOut = m_Info;
    return true;
  }

 protected:
  using CLayerBase::CLayerBase;
  // The layer type's own checks after the common ones.
  virtual int CheckRecord(const TRecord&) { return 0; }
  // After the copy (the layer's level-40 line).
  virtual void OnRecordAccepted(const TRecord&) {}

  TRecord m_Info{};
};

// The pacing loop of the engine's frame threads on the global frame rate (an index outside the
// table keeps the previous rate, 15 before any), calling produceFrame until stop is set or the
// clock fails. pszName names the thread in the log lines.
void RunEngineFrameLoop(const char* pszName, const std::atomic<bool>& stop, const std::function<void()>& produceFrame);

// A layer transparency fAlpha is 0.0 (opaque) to 1.0 (invisible); not a number is refused.
inline bool IsLayerTransparency(double fAlpha) { return fAlpha >= 0.0 && fAlpha <= 1.0; }

// Best effort: raises the calling thread's priority (time-critical work); failure is ignored.
void SetThreadTimeCritical();

// Record type of each layer type number.
template <int nType> struct LayerRecordOf;
template <> struct LayerRecordOf<LAYER_GAME> { using type = GAMESOURCEINFO; };
template <> struct LayerRecordOf<LAYER_REGION> { using type = REGIONSOURCEINFO; };
template <> struct LayerRecordOf<LAYER_VIDEO> { using type = VIDEOSOURCEINFO; };
template <> struct LayerRecordOf<LAYER_TEXT> { using type = TEXTSOURCEINFO; };
template <> struct LayerRecordOf<LAYER_PICTURE> { using type = PICTURESOURCEINFO; };
template <> struct LayerRecordOf<LAYER_CAMERA> { using type = CAMERASOURCEINFO; };

// What the source control manager asks of the game layer beyond the common contract.
class CGameLayerBase : public CLayerSource<GAMESOURCEINFO> {
 public:
  virtual int SnatGameImage() = 0;
  virtual int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) = 0;
  // The game's executable file name, empty while no game process is known.
  virtual std::u16string GetGameExeName() = 0;

 protected:
  using CLayerSource<GAMESOURCEINFO>::CLayerSource;
};
