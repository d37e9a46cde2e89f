// The region layer (type 2): a live picture of a desktop rectangle, or of one window captured
// whole with its frame, which the layer follows when it is resized, minimised or closed.
#pragma once
#include <memory>

#include "engine/GDIWndCapture.h"
#include "engine/layers/LayerBase.h"

class CRegionManager : public CLayerSource<REGIONSOURCEINFO> {
 public:
  CRegionManager();
  ~CRegionManager() override;

  // 2 when the frame thread runs already; -34 without a record; else 0 (a capture that
  // cannot be set up leaves the layer black).
  int Start() override;
  // The followed window: 0 when it was resized and the capture rebuilt; -1 otherwise (not
  // following a window, gone: the picture turns black, minimised, same size, or the rebuild
  // failed and the old capture goes on).
  int CheckFollowedWindow();

  // The source image's size (0 x 0 without one).
  void GetSourceImageSize(int* pWidth, int* pHeight);

 protected:
  int CheckRecord(const REGIONSOURCEINFO& info) override;
  void OnRecordAccepted(const REGIONSOURCEINFO& info) override;
  bool GetSourceSize(int* pWidth, int* pHeight) override;
  void ProduceFrame() override;

 private:
  // A prepared capture of the window or rectangle and a black source image of its size.
  bool BuildCapture(HWND hWnd, const RECT& rcRegion, int nFps, std::unique_ptr<CGDIWndCapture>* ppCapture,
                    std::unique_ptr<CImage>* ppSource);
  static int CurrentFrameRate();

  // The source image pointer (sizes read by the geometry). The image itself stays black: it is
  // shown while no grab is at hand and once the window is gone.
  platform::CriticalSection m_csSource;
  std::unique_ptr<CImage> m_pSourceImage;
  std::unique_ptr<CGDIWndCapture> m_pCapture;
  // What Start set up: an update of the record replaces the record only.
  HWND m_hCaptureWnd = 0;
  RECT m_rcCapture{};
  bool m_bWindowGone = false;
  // The layer's picture holds a grab swapped in whole, to be given back before the next frame
  // (under m_csSource).
  bool m_bNewestInLayer = false;
};
