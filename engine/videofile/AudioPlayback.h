// The sound of a playing video file: a graph from the file-sound source of libAudFile.so to
// the system's audio renderer (the default sound output).
#pragma once
#include <string>

#include "outside/filters/AudFile/IAudFile.h"
#include "platform/media/dshow.h"

// Where the player's sound goes: the audio graph, or a test's recorder.
class IPlaybackAudio {
 public:
  virtual ~IPlaybackAudio() = default;
  virtual int Run() = 0;
  virtual int Stop() = 0;
  // -7 for a null record or no source; else 0.
  virtual int DeliverFrame(const AUDIO_SAMPLES* pSamples) = 0;
};

// The sound format of 16- or 8-bit PCM.
WAVEFORMATEX MakePcmWaveFormat(int nChannels, int nSamplesPerSec, int wBitsPerSample);

class CAudioPlayback : public IPlaybackAudio {
 public:
  // folder: where libAudFile.so lies, ending with '/'; empty: the program folder.
  explicit CAudioPlayback(const WAVEFORMATEX* pFormat, const std::u16string& folder = std::u16string());
  ~CAudioPlayback() override;
  CAudioPlayback(const CAudioPlayback&) = delete;
  CAudioPlayback& operator=(const CAudioPlayback&) = delete;

  // 0, or -1 when a step fails (logged).
  int CreateAudioRenderGraph();
  // Stops and takes the graph down; 0.
  int DestroyGraph();
  int Run() override;
  int Stop() override;
  int DeliverFrame(const AUDIO_SAMPLES* pSamples) override;

 private:
  WAVEFORMATEX m_wf{};
  std::u16string m_szFolder;
  ComPtr<IGraphBuilder> m_pGraph;
  ComPtr<IBaseFilter> m_pSource;
  ComPtr<IAudioSampleSource> m_pSampleSource;
  ComPtr<IBaseFilter> m_pRender;
  ComPtr<IMediaControl> m_pMediaControl;
  HMODULE m_hAudFile = nullptr;
};
