// An output pin that captures one PulseAudio source as 16-bit PCM in 20 ms blocks and
// delivers them time-stamped in stream time, no faster than real time (some sources hand
// out data as fast as it is read).
#pragma once
#include <mutex>
#include <string>

#include "platform/audio/pulse.h"
#include "platform/media/baseclasses.h"

namespace filters {

class CPulseSourcePin : public platform::media::CSourceStream {
 public:
  static constexpr DWORD kRate = 44100;
  static constexpr WORD kChannels = 2;
  static constexpr DWORD kBlockMs = 20;

  CPulseSourcePin(platform::media::CBaseFilter* filter, const std::u16string& name)
      : CSourceStream(filter, name) {}

  // The source to capture (empty: the server's default source); taken at the next run.
  void SetSource(const std::string& source);
  std::string Source();

  HRESULT GetMediaType(int position, platform::media::CMediaType* mt) override;
  HRESULT CheckMediaType(const platform::media::CMediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override;
  HRESULT OnThreadStart() override;
  void OnThreadDestroy() override { m_capture.Close(); }
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  std::mutex m_lock;
  std::string m_source;
  platform::audio::CPulseCapture m_capture;
  uint32_t m_rate = kRate;
  uint32_t m_blockAlign = 4;
  int64_t m_frames = 0;
  REFERENCE_TIME m_base = 0;
  bool m_first = true;
};

}  // namespace filters
