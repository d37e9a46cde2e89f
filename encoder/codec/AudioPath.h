// The codec's audio path: sample conversion (channels, gain), resampling to 44,100 Hz, the
// AAC or MP3 encoder, and its packets handed to the muxer.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/ffmpeg/owners.h"
#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/codec/StartFailure.h"
#include "encoder/codec/Timeline.h"
#include "encoder/common/CodecSetting.h"
#include "platform/win/guarded.h"

class CPacketMuxer;
struct AVCodec;

namespace codec {
// The AAC profile for the settings' `Profile` and the chosen encoder: 0 (the default) and 1
// are LC; other values are FFmpeg's profile numbers, kept when the encoder supports them (the
// native encoder: LC and LTP; another: the profiles it lists). -1 when it does not.
int AacProfileFor(int setting, const AVCodec* encoder);
}  // namespace codec

// Threads: every method runs under Lock(): one buffer at a time, and Open, Flush and Close
// only while no frame is encoded (the codec's run lock). The settings it reads per buffer
// (gain, channel mode) are written under Lock().
class CAudioPath {
 public:
  CAudioPath(const CCodecSetting& setting, SharedTimeline& timeline, CPacketMuxer& muxer)
      : m_Setting(setting), m_Timeline(timeline), m_Muxer(muxer) {}

  platform::Mutex& Lock() ORV_RETURN_CAPABILITY(m_Lock) { return m_Lock; }

  // The encoder, its stream, the resampler and the FIFO for `param`.
  codec::StartFailure Open(const AUDIO_PARAM& param) ORV_REQUIRES(m_Lock);
  void Close() ORV_REQUIRES(m_Lock);
  // One buffer through to the muxer; 0 (also for a dropped buffer) or -1.
  int Encode(const CODEC_FRAME* frame) ORV_REQUIRES(m_Lock);
  // The samples still in the FIFO and the encoder. [stopping thread]
  void Flush() ORV_REQUIRES(m_Lock);

 private:
  codec::StartFailure OpenEncoder() ORV_REQUIRES(m_Lock);
  codec::StartFailure OpenResampler() ORV_REQUIRES(m_Lock);
  int Convert(const CODEC_FRAME* frame, const int16_t** samples, int* count) ORV_REQUIRES(m_Lock);
  int ReceivePackets() ORV_REQUIRES(m_Lock);

  const CCodecSetting& m_Setting;
  SharedTimeline& m_Timeline;
  CPacketMuxer& m_Muxer;
  platform::Mutex m_Lock;

  AUDIO_PARAM m_Param ORV_GUARDED_BY(m_Lock){};
  AVStream* m_pStream ORV_GUARDED_BY(m_Lock) = nullptr;  // the muxer's
  struct Objects {
    av::CodecContextPtr encoder;
    av::SwrPtr resampler;
    av::FifoPtr fifo;
    av::FramePtr frame;
    av::PacketPtr packet;
  } m_Av ORV_GUARDED_BY(m_Lock);
  std::vector<int16_t> m_Samples ORV_GUARDED_BY(m_Lock);
  std::vector<uint8_t> m_Scratch ORV_GUARDED_BY(m_Lock);  // resampler output before the FIFO
  int64_t m_llNextPts ORV_GUARDED_BY(m_Lock) = -1;  // samples at 44,100 Hz
};
