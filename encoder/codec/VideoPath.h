// The codec's video path: picture conversion (scaling, deinterlacing, adjustment, logo and
// advertisements), the x264 encoder, and its packets handed to the muxer.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/codec/AvOwners.h"
#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/codec/Overlay.h"
#include "encoder/codec/StartFailure.h"
#include "encoder/codec/Timeline.h"
#include "encoder/common/CodecSetting.h"

class CPacketMuxer;

// Threads: Open and Close run on the starting or stopping thread while no frame is encoded
// (the codec's run lock); every other method runs under Lock(), one frame at a time. The
// settings it reads per frame (logo, adjustment, deinterlacing) are written under Lock().
class CVideoPath {
 public:
  CVideoPath(const CCodecSetting& setting, SharedTimeline& timeline, CPacketMuxer& muxer)
      : m_Setting(setting), m_Timeline(timeline), m_Muxer(muxer) {}

  std::mutex& Lock() { return m_Lock; }

  // The encoder, its stream, pictures and scaler for `param` (bit rates already from the
  // settings); logo from `folder` + "Res/", advertisements from `folder` + "Adv/".
  codec::StartFailure Open(const VIDEO_PARAM& param, const std::string& folder);
  void Close();
  // One picture through to the muxer; 0 or -1.
  int Encode(const CODEC_FRAME* frame);
  // True for every second frame while the frame rate is halved.
  bool SkipHalf() { return m_nHalfCounter++ & 1; }
  // The pictures the encoder still holds. [stopping thread]
  void Flush();

  // The output size of the running encoder, 0 before.
  int OutWidth() const { return m_nOutWidth; }
  int OutHeight() const { return m_nOutHeight; }
  // Advertisements. [the codec's start-up lock]
  CAdvList& Adv() { return m_Adv; }
  bool AdvOn() const { return m_bAdvOn; }
  void SetAdvOn(bool on) { m_bAdvOn = on; }

  // Picture adjustment table for strength s (contrast or saturation).
  static void BuildAdjustTable(double s, int offset, uint8_t table[256]);
  // In-place deinterlace of one plane: odd lines from a 5-tap vertical filter.
  static void DeinterlacePlane(uint8_t* plane, int linesize, int width, int height, uint8_t* lines);

 private:
  codec::StartFailure OpenEncoder(const AVCodec* codec, int64_t maxRate, int64_t bufferSize);
  codec::StartFailure OpenPictures();
  // The picture to encode (the encoder's own, or the caller's as it is); null on failure.
  AVFrame* Convert(const CODEC_FRAME* frame);
  int ReceivePackets();
  bool LoadLogo(const std::string& folder);

  const CCodecSetting& m_Setting;
  SharedTimeline& m_Timeline;
  CPacketMuxer& m_Muxer;
  std::mutex m_Lock;

  VIDEO_PARAM m_Param{};
  int m_nOutWidth = 0, m_nOutHeight = 0;
  AVStream* m_pStream = nullptr;  // the muxer's
  struct Objects {
    codec::CodecContextPtr encoder;
    codec::SwsPtr scaler;
    codec::FramePtr picture;   // the encoder's picture
    codec::FramePtr adjusted;  // adjusted copy when adjustment is on
    codec::FramePtr input;     // the caller's picture, encoded as it is when nothing changes it
    codec::BufferPtr inputBuf;  // stands for the caller's memory (never freed through it)
    codec::PacketPtr packet;
  } m_Av;
  std::vector<uint8_t> m_InputCopy;  // input copy for deinterlacing before scaling
  std::vector<uint8_t> m_DeintLines;
  uint8_t m_LumaTable[256] = {};
  uint8_t m_ChromaTable[256] = {};
  OVERLAY_PICTURE m_Logo;
  bool m_bLogoLoaded = false;
  CAdvList m_Adv;
  bool m_bAdvOn = false;
  int m_nHalfCounter = 0;
  int64_t m_llLastPicturePts = -1;
};
