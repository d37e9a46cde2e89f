// The engine's scene: the ordered layer list and every operation on it, the compositor's
// overlay thread and images, the preview, and the live status of the game layers.
// Lock order: m_csEncodeImage, m_csLayerList, a layer's own locks, m_csEncodeBlock (with the
// block's "_Lock" mutex inside it), m_csPreviewImage. No lock is held across an unbounded wait.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CompositorText.h"
#include "engine/SourceControlManager.h"
#include "engine/layers/LayerBase.h"
#include "engine/layers/LayerFactory.h"
#include "platform/gdi/image.h"
#include "platform/win/sync.h"

class CSharedMemory;
namespace platform {
class WindowPresenter;
}

// One entry of the layer list; the entry owns its layer.
struct LAYER_ENTRY {
  int nType = 0;
  std::unique_ptr<CLayerBase> pManager;
};

class CSourceManager : public CSourceControlManager {
 public:
  // pFactory makes the layers (null: the engine's own layer types). szCodecIni is the
  // MivLiveCodec.ini whose [Root] RenderMode is read (empty: the one in the program folder).
  explicit CSourceManager(ILayerFactory* pFactory = nullptr, const std::string& szCodecIni = std::string());
  ~CSourceManager() override;
  CSourceManager(const CSourceManager&) = delete;
  CSourceManager& operator=(const CSourceManager&) = delete;

  int InitSourceManager(const SOURCEMANAGERPARAM* pParam) override;
  int AddGameSource(const GAMESOURCEINFO* pInfo) override;
  int AddRegionSource(const REGIONSOURCEINFO* pInfo) override;
  int AddVideoSource(const VIDEOSOURCEINFO* pInfo) override;
  int AddTextSource(const TEXTSOURCEINFO* pInfo) override;
  int AddPicSource(const PICTURESOURCEINFO* pInfo) override;
  int AddCameraSource(const CAMERASOURCEINFO* pInfo) override;
  int DelSource(HWND hLayerWnd) override;
  int UpdateGameSource(const GAMESOURCEINFO* pInfo) override;
  int UpdateRegionSource(const REGIONSOURCEINFO* pInfo) override;
  int UpdateVideoSource(const VIDEOSOURCEINFO* pInfo) override;
  int UpdateTextSource(const TEXTSOURCEINFO* pInfo) override;
  int UpdatePicSource(const PICTURESOURCEINFO* pInfo) override;
  int UpdateCameraSource(const CAMERASOURCEINFO* pInfo) override;
  int SetSourceKeepRatio(HWND hLayerWnd, BOOL bKeepRatio) override;
  int SetGameKeepRatio(BOOL bKeepRatio) override;
  int ChangeSourceOrder(HWND hLayerWnd, int nDirection) override;
  int SetSelectedLayer(HWND hLayerWnd) override;
  int PauseAllSource() override;
  int ResumeAllSource() override;
  int SetLiveStatus(int nLiveRecordType) override;
  int ClearLiveStatus() override;
  int UpdateUploadSpeed(double dKBps) override;
  int SnatGameImage() override;
  int ChangeGameStatusDisplay() override;
  int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) override;
  int GetCurGameExeName(WCHAR* pszExeName, int nChars) override;
  int UpdateEncodeImage(int nWidth, int nHeight) override;
  int InitOverlayEncode() override;
  int StopOverlayEncode() override;
  int GenerateSnatshot() override;
  int EnableRenderThread(BOOL bEnable) override;

  // Encoding state that the start and stop of a broadcast or recording write.
  void SetEncoding(BOOL bEncoding) override { m_bEncoding.store(bEncoding); }
  BOOL IsEncoding() const { return m_bEncoding.load(); }
  void SetLiveRecordType(int nType) override { m_nLiveRecordType.store(nType); }
  int GetLiveRecordType() const { return m_nLiveRecordType.load(); }

  int RenderMode() const { return m_nRenderMode; }
  HWND BgWnd() const { return m_hBgWnd.load(); }
  HWND SelectedLayerWnd() const { return m_hSelectedLayerWnd.load(); }
  // The selected layer's frame as the compositor last recorded it: x, y, width, height.
  RECT SelectedRect();
  // Size of the encode image; false while there is none.
  bool GetEncodeImageSize(int* pWidth, int* pHeight);
  bool OverlayThreadRunning() const { return m_hOverlayThread.joinable(); }
  unsigned OverlayFrames() const { return m_nOverlayFrames.load(); }
  // Frames copied into the shared encode frame so far.
  unsigned EncodeFramesWritten() const { return m_nEncodeFramesWritten.load(); }
  bool RenderThreadRunning() const { return m_bRenderRunning.load(); }
  unsigned PreviewFrames() const { return m_nPreviewFrames.load(); }

  // One frame of the overlay thread: black, the layers in list order, the shared encode
  // frame, the preview image. Public for the tests and the benchmark.
  void ComposeFrame();
  // One frame of the render thread: the preview image into the preview window.
  void RenderPreviewFrame(platform::WindowPresenter& presenter);

  // Calls f(nType, layer) for every entry in list order under the list lock.
  template <class F>
  void ForEachLayer(F f) {
    platform::AutoLock lock(m_csLayerList);
    for (auto& e : m_LayerList) f(e.nType, e.pManager.get());
  }
  size_t LayerCount() {
    platform::AutoLock lock(m_csLayerList);
    return m_LayerList.size();
  }

 private:
  template <int nType>
  int AddSource(const typename LayerRecordOf<nType>::type* pInfo, const char* pszName);
  template <int nType>
  int UpdateSource(const typename LayerRecordOf<nType>::type* pInfo);
  // First entry whose layer window is hLayerWnd (of nType when nType is not 0); under the list lock.
  std::vector<LAYER_ENTRY>::iterator FindByWnd(HWND hLayerWnd, int nType = 0);
  // The first game layer; under the list lock.
  CGameLayerBase* FirstGame();
  void GiveGameLiveStatus(int nLiveRecordType);

  // Compositor and preview.
  void OverlayThread();
  // Draws one layer into the encode image (null: the layer is only visited).
  // *pCleared: the frame was cleared or covered already; set once this layer draws.
  void DrawLayer(const LAYER_ENTRY& e, CImage* pImage, HWND hSelected, bool* pCleared);
  void DrawTextLayer(const TEXTSOURCEINFO& info, const CLayerBase* pLayer, CImage& image, const LAYER_POSITIONS& pos);
  void CopyToEncodeBlock(const CImage& image);
  void UpdatePreviewImage();
  void RenderThread();
  // Starts the preview thread unless one runs; pszName names the caller in the mode line.
  void StartPreview(const char* pszName);

  ILayerFactory* m_pFactory;

  std::vector<LAYER_ENTRY> m_LayerList;
  platform::CriticalSection m_csLayerList;
  std::atomic<HWND> m_hBgWnd{0};
  std::atomic<HWND> m_hMsgWnd{0};
  std::thread m_hOverlayThread;
  std::thread m_hRenderThread;
  std::atomic<bool> m_bStopOverlay{false};
  std::atomic<bool> m_bStopRender{false};
  std::atomic<BOOL> m_bEncoding{0};
  platform::CriticalSection m_csEncodeBlock;
  std::unique_ptr<CSharedMemory> m_pEncodeBlock;
  BYTE* m_pEncodeView = nullptr;
  int m_nEncodeBlockWidth = 0;  // the encode size the block was made for
  int m_nEncodeBlockHeight = 0;
  bool m_bEncodeSizeSkipLogged = false;
  unsigned m_nEncodeFramesDropped = 0;  // in a row, while the reader holds the block
  std::atomic<unsigned> m_nEncodeFramesWritten{0};
  std::unique_ptr<CImage> m_pEncodeImage;
  platform::CriticalSection m_csEncodeImage;
  std::atomic<int> m_nLiveRecordType{1};
  std::atomic<HWND> m_hSelectedLayerWnd{0};
  std::unique_ptr<CImage> m_pPreviewImage;
  platform::CriticalSection m_csPreviewImage;
  // The last composed frame went to the preview image by exchange (under both image locks).
  bool m_bComposedInPreview = false;
  RECT m_rcSelected{};  // x, y, width, height; written by the overlay thread
  platform::CriticalSection m_csSelected;
  int m_nRenderMode = 0;
  std::mutex m_csRender;  // EnableRenderThread and the destructor
  std::atomic<bool> m_bRenderRunning{false};
  std::atomic<unsigned> m_nPreviewFrames{0};
  // The fonts of the text layers, kept between frames (under the layer-list lock).
  std::vector<TEXT_LAYER_FONTS> m_TextFonts;
  bool m_bHotkeyHook = false;
  std::atomic<bool> m_bInitialised{false};
  std::atomic<unsigned> m_nOverlayFrames{0};
};
