// The codec's video path: picture conversion (scaling, deinterlacing, adjustment, logo and
// advertisements), the x264 encoder, and its packets handed to the muxer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ffmpeg/owners.h"
#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/codec/Overlay.h"
#include "encoder/codec/StartFailure.h"
#include "encoder/codec/Timeline.h"
#include "encoder/common/CodecSetting.h"
#include "platform/win/guarded.h"

class CPacketMuxer;

// Threads: every method runs under Lock(): one frame at a time, and Open, Flush and Close
// only while no frame is encoded (the codec's run lock). The settings it reads per frame
// (logo, adjustment, deinterlacing) are written under Lock().
class CVideoPath {
 public:
  CVideoPath(const CCodecSetting& setting, SharedTimeline& timeline, CPacketMuxer& muxer)
      : m_Setting(setting), m_Timeline(timeline), m_Muxer(muxer) {}

  platform::Mutex& Lock() ORV_RETURN_CAPABILITY(m_Lock) { return m_Lock; }

  // The encoder, its stream, pictures and scaler for `param` (bit rates already from the
  // settings); logo from `folder` + "Res/", advertisements from `folder` + "Adv/".
  codec::StartFailure Open(const VIDEO_PARAM& param, const std::string& folder) ORV_REQUIRES(m_Lock);
  void Close() ORV_REQUIRES(m_Lock);
  // One picture through to the muxer; 0 or -1.
  int Encode(const CODEC_FRAME* frame) ORV_REQUIRES(m_Lock);
  // True for every second frame while the frame rate is halved.
  bool SkipHalf() ORV_REQUIRES(m_Lock) { return m_nHalfCounter++ & 1; }
  // The pictures the encoder still holds. [stopping thread]
  void Flush() ORV_REQUIRES(m_Lock);

  // The output size of the running encoder, 0 before.
  int OutWidth() const ORV_REQUIRES(m_Lock) { return m_nOutWidth; }
  int OutHeight() const ORV_REQUIRES(m_Lock) { return m_nOutHeight; }
  // Advertisements.
  CAdvList& Adv() ORV_REQUIRES(m_Lock) { return m_Adv; }
  void SetAdvOn(bool on) ORV_REQUIRES(m_Lock) { m_bAdvOn = on; }

  // Picture adjustment table for strength s (contrast or saturation).
  static void BuildAdjustTable(double s, int offset, uint8_t table[256]);
  // In-place deinterlace of one plane: odd lines from a 5-tap vertical filter.
  static void DeinterlacePlane(uint8_t* plane, int linesize, int width, int height, uint8_t* lines);

 private:
  codec::StartFailure OpenEncoder(const AVCodec* codec, int64_t maxRate, int64_t bufferSize) ORV_REQUIRES(m_Lock);
  codec::StartFailure OpenPictures() ORV_REQUIRES(m_Lock);
  // The picture to encode (the encoder's own, or the caller's as it is); null on failure.
  AVFrame* Convert(const CODEC_FRAME* frame) ORV_REQUIRES(m_Lock);
  int ReceivePackets() ORV_REQUIRES(m_Lock);
  bool LoadLogo(const std::string& folder) ORV_REQUIRES(m_Lock);

  const CCodecSetting& m_Setting;
  SharedTimeline& m_Timeline;
  CPacketMuxer& m_Muxer;
  platform::Mutex m_Lock;

  VIDEO_PARAM m_Param ORV_GUARDED_BY(m_Lock){};
  int m_nOutWidth ORV_GUARDED_BY(m_Lock) = 0;
  int m_nOutHeight ORV_GUARDED_BY(m_Lock) = 0;
  AVStream* m_pStream ORV_GUARDED_BY(m_Lock) = nullptr;  // the muxer's
  struct Objects {
    av::CodecContextPtr encoder;
    av::SwsPtr scaler;
    av::FramePtr picture;   // the encoder's picture
    av::FramePtr adjusted;  // adjusted copy when adjustment is on
    av::FramePtr input;     // the caller's picture, encoded as it is when nothing changes it
    av::BufferPtr inputBuf;  // stands for the caller's memory (never freed through it)
    av::PacketPtr packet;
  } m_Av ORV_GUARDED_BY(m_Lock);
  std::vector<uint8_t> m_InputCopy ORV_GUARDED_BY(m_Lock);  // input copy for deinterlacing before scaling
  std::vector<uint8_t> m_DeintLines ORV_GUARDED_BY(m_Lock);
  uint8_t m_LumaTable[256] ORV_GUARDED_BY(m_Lock) = {};
  uint8_t m_ChromaTable[256] ORV_GUARDED_BY(m_Lock) = {};
  OVERLAY_PICTURE m_Logo ORV_GUARDED_BY(m_Lock);
  bool m_bLogoLoaded ORV_GUARDED_BY(m_Lock) = false;
  CAdvList m_Adv ORV_GUARDED_BY(m_Lock);
  bool m_bAdvOn ORV_GUARDED_BY(m_Lock) = false;
  int m_nHalfCounter ORV_GUARDED_BY(m_Lock) = 0;
  int64_t m_llLastPicturePts ORV_GUARDED_BY(m_Lock) = -1;
};
