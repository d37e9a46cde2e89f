#include "engine/videofile/AudioPlayback.h"

#include "base/com/FileCom.h"
#include "base/graph/GraphHelpers.h"
#include "base/log/AppLog.h"
#include "platform/media/system/audio_render.h"
#include "platform/media/system/system.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

WAVEFORMATEX MakePcmWaveFormat(int nChannels, int nSamplesPerSec, int wBitsPerSample) {
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = static_cast<WORD>(nChannels);
  wf.nSamplesPerSec = static_cast<DWORD>(nSamplesPerSec);
  wf.wBitsPerSample = static_cast<WORD>(wBitsPerSample);
  wf.nBlockAlign = static_cast<WORD>(nChannels * wBitsPerSample / 8);
  wf.nAvgBytesPerSec = wf.nBlockAlign * wf.nSamplesPerSec;
  wf.cbSize = 0;
  return wf;
}

CAudioPlayback::CAudioPlayback(const WAVEFORMATEX* pFormat, const std::u16string& folder) : m_szFolder(folder) {
  if (pFormat) m_wf = *pFormat;
}

CAudioPlayback::~CAudioPlayback() { DestroyGraph(); }

int CAudioPlayback::CreateAudioRenderGraph() {
  const char* name = "CAudioPlayback::CreateAudioRenderGraph";
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&m_pGraph))))
    return -1;

  std::u16string folder = m_szFolder;
  if (folder.empty()) {
    BSTR exe = GetExeDirectory();
    folder = exe;
    SysFreeString(exe);
  }
  std::u16string path = folder + platform::Utf8ToUtf16(platform::LibraryFileName("AudFile.dll"));
  HRESULT hr = FileCoCreateInstance(path.c_str(), &m_hAudFile, CLSID_AudFile, &m_pSource);
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pSource.Get(), u"File Audio Source");
  if (SUCCEEDED(hr)) hr = m_pSource.As(IID_IAudioSampleSource, &m_pSampleSource);
  if (FAILED(hr)) {
    ORV_LOG(LOG_ERROR, "%s Create AudFile source fail.", name);
    return -1;
  }
  m_pSampleSource->SetWaveFormat(&m_wf);

  hr = CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&m_pRender));
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(m_pRender.Get(), u"DirectSound Audio Render");
  if (FAILED(hr)) {
    ORV_LOG(LOG_ERROR, "%s Create DirectSound audio render fail.", name);
    return -1;
  }
  if (FAILED(ConnectFilters(m_pGraph.Get(), m_pSource.Get(), m_pRender.Get()))) {
    ORV_LOG(LOG_ERROR, "%s connect AudFile to DirectSound audio render fail.", name);
    return -1;
  }
  if (FAILED(m_pGraph.As(IID_IMediaControl, &m_pMediaControl))) return -1;
  ORV_LOG(LOG_TRACE, "%s successful.", name);
  return 0;
}

int CAudioPlayback::DestroyGraph() {
  if (m_pMediaControl) m_pMediaControl->Stop();
  if (m_pGraph) {
    if (m_pSource) RemoveDownstreamFilters(m_pGraph.Get(), m_pSource.Get());
    RemoveAllFilters(m_pGraph.Get());
  }
  m_pSampleSource.Release();
  m_pSource.Release();
  m_pRender.Release();
  m_pMediaControl.Release();
  m_pGraph.Release();
  if (m_hAudFile) CoFreeLibrary(m_hAudFile);
  m_hAudFile = nullptr;
  return 0;
}

int CAudioPlayback::Run() { return m_pMediaControl && SUCCEEDED(m_pMediaControl->Run()) ? 0 : -1; }

int CAudioPlayback::Stop() {
  if (m_pMediaControl) m_pMediaControl->Stop();
  return 0;
}

int CAudioPlayback::DeliverFrame(const AUDIO_SAMPLES* pSamples) {
  if (!pSamples || !m_pSampleSource) return -7;
  m_pSampleSource->DeliverSamples(pSamples);
  return 0;
}
