// The codec object behind IMivLiveCodec.
#pragma once
#include <atomic>
#include <mutex>
#include <string>

#include "encoder/codec/CodecSetting.h"
#include "encoder/codec/IMivLiveCodec.h"

class CModuleLog;

// The codec's log "MivLiveCodec.log" beside the library.
CModuleLog& CodecLog();

class CMivLiveCodec : public IMivLiveCodec, public CCodecSetting {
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
  float GetVideoFrameRate() override { return m_fVideoFrameRate; }
  float GetVideoBitRate() override { return m_fVideoBitRate; }
  float GetAudioBitRate() override { return m_fAudioBitRate; }
  void SetFadeRation(double ration) override;
  void SetChannelMode(int mode) override;
  void SetX264EncodeParam(const char* param) override;
  void SetX264EncodePreset(const char* preset) override;
  void SetX264EncodeProfile(const char* profile) override;
  void SetX264EncodeTune(const char* tune) override;
  void SetLiveRecordType(int type) override;
  void SetFileSavePath(const WCHAR* folder) override;
  void EnableLogo(BOOL enable) override;
  double GetUploadSpeed() override;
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

  const std::string& Folder() const { return m_szFolder; }
  const VIDEO_PARAM& VideoParam() const { return m_VideoParam; }
  const AUDIO_PARAM& AudioParam() const { return m_AudioParam; }
  bool VideoSet() const { return m_bVideoSet; }
  bool AudioSet() const { return m_bAudioSet; }
  int LiveRecordType() const { return m_nLiveRecordType; }
  const std::u16string& SavePath() const { return m_szSavePath; }
  BOOL HalfFrameRate() const { return m_bHalfFrameRate; }

 protected:
  // Builds the output on the first frame; 0 or a negative code.
  virtual int Start();

  std::recursive_mutex m_CodecLock;
  std::string m_szFolder;
  VIDEO_PARAM m_VideoParam{400000, 450000, 25, 640, 480, PIC_RGB24};
  AUDIO_PARAM m_AudioParam{32000, 2, 32000, 16};
  bool m_bVideoSet = false;
  bool m_bAudioSet = false;
  int m_nLiveRecordType = LIVE_TYPE_LIVE;
  std::u16string m_szSavePath;
  BOOL m_bHalfFrameRate = FALSE;
  std::atomic<BOOL> m_bPause{FALSE};
  bool m_bStarted = false;
  bool m_bStartFailed = false;
  std::atomic<float> m_fVideoFrameRate{0};
  std::atomic<float> m_fVideoBitRate{0};
  std::atomic<float> m_fAudioBitRate{0};
  int m_nAdvCount = 0;
};
