// The codec object behind IMivLiveCodec: the settings, the start on the first frame, and
// three stages: the video path, the audio path and the packet muxer.
#pragma once
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "encoder/codec/AudioPath.h"
#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/codec/Log.h"
#include "encoder/codec/PacketMuxer.h"
#include "encoder/codec/StartFailure.h"
#include "encoder/codec/Timeline.h"
#include "encoder/codec/VideoPath.h"
#include "encoder/common/CodecSetting.h"
#include "encoder/outlet/IOutlet.h"
#include "platform/win/guarded.h"

// Threads. Any thread may call the interface; Encode is called by the capture threads
// (video and audio may come from two threads at once).
// - m_CodecLock: start-up state (m_bStarted, m_bStartFailed, the parameters and the settings
//   Start reads), held by Init, Set*Param, the setters Start reads, EnableAdv, Stop, and by
//   Encode only around the first-frame Start.
// - m_RunLock: Encode's per-frame work holds it shared, Stop exclusive: Stop never tears the
//   stages down under a running frame.
// - The video and audio paths' own locks: one frame at a time on each path; the setters of
//   what a path reads per frame (logo, adjustment / gain, channel mode) take that lock.
// - The timeline shared by both paths has its own lock (SharedTimeline).
// - The muxer's rings each have a lock; its mux thread runs from Start until Stop.
// Flags read across threads are atomics (pause, the muxer's stop and failure, the rates).
class CMivLiveCodec : public IMivLiveCodec {
 public:
  // folder (ending with '/') holds MivLiveCodec.ini, "Res/", "Adv/" and "Record/";
  // empty: the folder of the codec library.
  explicit CMivLiveCodec(const std::string& folder = std::string());
  ~CMivLiveCodec() override;

  int Init() override;
  int SetVideoParam(const VIDEO_PARAM* param) override;
  int SetAudioParam(const AUDIO_PARAM* param) override;
  int Encode(CODEC_FRAME* frame) override;
  void Stop() override;
  float GetVideoFrameRate() override { return m_Muxer.VideoFrameRate(); }
  float GetVideoBitRate() override { return m_Muxer.VideoBitRate(); }
  float GetAudioBitRate() override { return m_Muxer.AudioBitRate(); }
  void SetFadeRation(double ration) override;
  void SetChannelMode(int mode) override;
  void SetX264EncodeParam(const char* param) override;
  void SetX264EncodePreset(const char* preset) override;
  void SetX264EncodeProfile(const char* profile) override;
  void SetX264EncodeTune(const char* tune) override;
  void SetLiveRecordType(int type) override;
  void SetFileSavePath(const WCHAR* folder) override;
  void EnableLogo(BOOL enable) override;
  double GetUploadSpeed() override { return m_Muxer.UploadSpeed(); }
  void SetAdjust(BOOL enable) override;
  int SetAudioBitrate(int kbps) override;
  void SetRescaleMethod(int flags) override;
  void SetStreamFormat(int format) override;
  void SetEncodeDelayTime(int seconds) override;
  int EnableAdv(BOOL enable) override;
  int EnableAdvItem(int index, BOOL enable) override;
  int SetHalfFrameRate(BOOL enable) override;
  int SetPause(BOOL pause) override;
  BOOL GetPause() override { return m_bPause; }
  int SetDeinterlaced(BOOL enable) override;

  // The settings (MivLiveCodec.ini and the setters). [read while nothing writes them]
  const CCodecSetting& Setting() const { return m_Setting; }
  const VIDEO_PARAM& VideoParam() const { return m_VideoParam; }
  const AUDIO_PARAM& AudioParam() const { return m_AudioParam; }
  bool VideoSet() const { return m_bVideoSet; }
  bool AudioSet() const { return m_bAudioSet; }
  int LiveRecordType() const { return m_nLiveRecordType; }
  const std::u16string& SavePath() const { return m_szSavePath; }
  bool Started() const { return m_bStarted; }
  // The file or URL of the running or last output.
  const std::string& OutputName() const { return m_szOutput; }
  // A write error of the muxer: Encode fails and the upload speed reads -1. [any thread]
  bool Failed() const { return m_Muxer.Failed(); }
  uint32_t DroppedPackets() const { return m_Muxer.Dropped(); }
  // Stands in for CreateOutlets of libOutlet.so (tests).
  void SetOutletFactory(PFN_CreateOutlets factory) { m_pfnCreateOutlets = factory; }

 protected:
  // Builds the stages on the first frame; 0 or a negative code. [under m_CodecLock]
  virtual int Start() ORV_REQUIRES(m_CodecLock);
  // Tears the stages down; also after a failed start. [under m_CodecLock]
  void Uninit() ORV_REQUIRES(m_CodecLock);

 private:
  // The steps of Start.
  codec::StartFailure StartSteps() ORV_REQUIRES(m_CodecLock);
  codec::StartFailure MakeOutputName(bool live, const char* ext) ORV_REQUIRES(m_CodecLock);

  platform::RecursiveMutex m_CodecLock;
  std::shared_mutex m_RunLock;  // per-frame work shared, stop exclusive
  CCodecSetting m_Setting;
  std::string m_szFolder;
  VIDEO_PARAM m_VideoParam{400000, 450000, 25, 640, 480, PIC_RGB24};
  AUDIO_PARAM m_AudioParam{32000, 2, 32000, 16};
  bool m_bVideoSet = false;
  bool m_bAudioSet = false;
  int m_nLiveRecordType = LIVE_TYPE_LIVE;
  std::u16string m_szSavePath;
  BOOL m_bHalfFrameRate = FALSE;
  std::atomic<BOOL> m_bPause{FALSE};
  std::atomic<bool> m_bStarted{false};  // set under m_CodecLock, read by every frame
  bool m_bStartFailed ORV_GUARDED_BY(m_CodecLock) = false;
  std::string m_szOutput;
  PFN_CreateOutlets m_pfnCreateOutlets = nullptr;
  int m_nOutletError ORV_GUARDED_BY(m_CodecLock) = 0;  // the output library's code of a failed start

  // The stages; the paths refer to the settings, the timeline and the muxer.
  SharedTimeline m_Timeline;
  CPacketMuxer m_Muxer;
  CVideoPath m_Video{m_Setting, m_Timeline, m_Muxer};
  CAudioPath m_Audio{m_Setting, m_Timeline, m_Muxer};
};
