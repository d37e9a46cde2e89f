// The video-file layer (type 3): plays a media file in its rectangle over and over, with its
// sound on the default output; the frame thread takes the newest picture at the global frame
// rate and scales it to the layer.
#pragma once
#include <atomic>
#include <memory>

#include "engine/layers/LayerBase.h"
#include "engine/videofile/VideoFilePlayback.h"

class CVideoManager : public CLayerSource<VIDEOSOURCEINFO> {
 public:
  explicit CVideoManager(PLAYBACK_HOOKS hooks = {});
  ~CVideoManager() override;

  // 2 when running already; -34 without a record; E_FAIL when the file gives no picture size
  // (the layer stays, without pictures); else 0.
  int Start() override;
  // The player's picture size (0 before a successful Start).
  int VideoWidth() const { return m_nWidth.load(); }
  int VideoHeight() const { return m_nHeight.load(); }
  CVideoFilePlayback* Playback() { return m_pPlayback.get(); }

 protected:
  int CheckRecord(const VIDEOSOURCEINFO& info) override;
  void OnRecordAccepted(const VIDEOSOURCEINFO& info) override;
  bool GetSourceSize(int* pWidth, int* pHeight) override;
  void ProduceFrame() override;

 private:
  PLAYBACK_HOOKS m_Hooks;
  std::unique_ptr<CVideoFilePlayback> m_pPlayback;
  std::unique_ptr<CImage> m_pVideoImage;  // frame thread only
  std::atomic<int> m_nWidth{0};
  std::atomic<int> m_nHeight{0};
};
