// The codec's audio path: sample conversion (channels, gain), resampling to 44,100 Hz, the
// AAC or MP3 encoder, and its packets handed to the muxer.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "encoder/codec/AvOwners.h"
#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/codec/StartFailure.h"
#include "encoder/codec/Timeline.h"
#include "encoder/common/CodecSetting.h"

class CPacketMuxer;

// Threads: Open and Close run on the starting or stopping thread while no frame is encoded
// (the codec's run lock); every other method runs under Lock(), one buffer at a time. The
// settings it reads per buffer (gain, channel mode) are written under Lock().
class CAudioPath {
 public:
  CAudioPath(const CCodecSetting& setting, SharedTimeline& timeline, CPacketMuxer& muxer)
      : m_Setting(setting), m_Timeline(timeline), m_Muxer(muxer) {}

  std::mutex& Lock() { return m_Lock; }

  // The encoder, its stream, the resampler and the FIFO for `param`.
  codec::StartFailure Open(const AUDIO_PARAM& param);
  void Close();
  // One buffer through to the muxer; 0 (also for a dropped buffer) or -1.
  int Encode(const CODEC_FRAME* frame);
  // The samples still in the FIFO and the encoder. [stopping thread]
  void Flush();

 private:
  codec::StartFailure OpenEncoder();
  codec::StartFailure OpenResampler();
  int Convert(const CODEC_FRAME* frame, const int16_t** samples, int* count);
  int ReceivePackets();

  const CCodecSetting& m_Setting;
  SharedTimeline& m_Timeline;
  CPacketMuxer& m_Muxer;
  std::mutex m_Lock;

  AUDIO_PARAM m_Param{};
  AVStream* m_pStream = nullptr;  // the muxer's
  struct Objects {
    codec::CodecContextPtr encoder;
    codec::SwrPtr resampler;
    codec::FifoPtr fifo;
    codec::FramePtr frame;
    codec::PacketPtr packet;
  } m_Av;
  std::vector<int16_t> m_Samples;
  std::vector<uint8_t> m_Scratch;  // resampler output before the FIFO
  int64_t m_llNextPts = -1;  // samples at 44,100 Hz
};
