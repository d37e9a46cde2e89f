// The codec object behind IMivLiveCodec.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/codec/CircleBuffer.h"
#include "encoder/common/CodecSetting.h"
#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/codec/Overlay.h"
#include "encoder/codec/Timeline.h"
#include "encoder/outlet/IOutlet.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;
struct AVAudioFifo;
struct AVIOContext;
struct SwsContext;
struct SwrContext;

class CModuleLog;

// The codec's log "MivLiveCodec.log" beside the library.
CModuleLog& CodecLog();
// The per-frame time stamps handed to Encode, "MivLiveCodecTimestamp.log" beside the library.
CModuleLog& TimestampLog();

// Threads. Callers: any thread may call the interface; Encode is called by the capture
// threads (video and audio may come from two threads at once).
// - m_CodecLock: start-up state (m_bStarted, m_bStartFailed, the settings Start reads), held by
//   Init, Set*Param, EnableAdv, Stop and by Encode only around the first-frame Start.
// - m_RunLock: Encode's per-frame work holds it shared, Stop exclusive: Stop never tears the
//   output down under a running frame.
// - m_VideoLock / m_AudioLock: one frame at a time on each path (the converters, encoder
//   contexts, packets and time stamps of that path).
// - m_TimeLock: the timeline shared by both paths. m_QueueLock[k]: packet ring k, written by
//   path k (PutPacket), read by the mux thread.
// - Mux thread (MuxThread): owns the format context's writes and m_llWritten/
//   m_nWrittenPackets from Start until Stop joins it; woken through m_MuxWake.
// - m_ProtocolLockRef(): the process-wide lock of every output-stream call.
// Flags read across threads are atomics (m_bPause, m_bStop, m_bWriteFailed, rates). Setters
// of plain settings take the lock of their reader: fade and channel mode m_AudioLock, logo
// and adjustment m_VideoLock, rescale method, stream format and delay m_CodecLock (Start).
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

  const VIDEO_PARAM& VideoParam() const { return m_VideoParam; }
  const AUDIO_PARAM& AudioParam() const { return m_AudioParam; }
  bool VideoSet() const { return m_bVideoSet; }
  bool AudioSet() const { return m_bAudioSet; }
  int LiveRecordType() const { return m_nLiveRecordType; }
  const std::u16string& SavePath() const { return m_szSavePath; }
  bool Started() const { return m_bStarted; }
  // The file or URL of the running or last output.
  const std::string& OutputName() const { return m_szOutput; }
  // A write error of the muxer: Encode fails and the upload speed reads -1.
  bool Failed() const { return m_bWriteFailed; }
  uint32_t DroppedPackets() const { return m_nDropped; }
  // Stands in for CreateOutlets of libOutlet.so (tests).
  void SetOutletFactory(PFN_CreateOutlets factory) { m_pfnCreateOutlets = factory; }

  // Picture adjustment table for strength s (contrast or saturation).
  static void BuildAdjustTable(double s, int offset, uint8_t table[256]);
  // In-place deinterlace of one plane: odd lines from a 5-tap vertical filter.
  static void DeinterlacePlane(uint8_t* plane, int linesize, int width, int height, uint8_t* lines);
  // Packet buffers start at this size and grow to the largest packet seen.
  static constexpr uint32_t kFirstPacketBuffer = 256 * 1024;
  // Grows `buffer` to hold `size` bytes (never shrinks, never per packet); false without memory.
  static bool FitPacketBuffer(std::vector<uint8_t>& buffer, size_t size);

 protected:
  // Builds the output on the first frame; 0 or a negative code.
  virtual int Start();
  void Uninit();
  int EncodeVideo(const CODEC_FRAME* frame);
  int EncodeAudio(const CODEC_FRAME* frame);
  // The picture to encode (the encoder's own, or the caller's as it is); null on failure.
  AVFrame* ConvertVideo(const CODEC_FRAME* frame);
  int ConvertAudio(const CODEC_FRAME* frame, const int16_t** samples, int* count);
  int ReceiveVideoPackets();
  int ReceiveAudioPackets();
  int PutPacket(int kind, AVPacket* pkt);
  void MuxThread();
  void FlushEncoders();
  void UpdateStats(int kind, const AVPacket* pkt);
  // 0, E_OUTOFMEMORY without a registry, or the registry's code.
  int CreateOutletStream();
  void DestroyOutletStream();
  bool LoadLogo();
  static int OutletWrite(void* opaque, uint8_t* buf, int size);

 public:
  // The process-wide lock of every output-stream call.
  static std::mutex& m_ProtocolLockRef();

 protected:

  std::recursive_mutex m_CodecLock;
  std::shared_mutex m_RunLock;  // per-frame work shared, stop exclusive
  std::mutex m_VideoLock;
  std::mutex m_AudioLock;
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

  // Output.
  AVFormatContext* m_pFormat = nullptr;
  AVIOContext* m_pOutletIO = nullptr;
  AVCodecContext* m_pVideoCodec = nullptr;
  AVCodecContext* m_pAudioCodec = nullptr;
  AVStream* m_pVideoStream = nullptr;
  AVStream* m_pAudioStream = nullptr;
  std::string m_szOutput;
  PFN_CreateOutlets m_pfnCreateOutlets = nullptr;
  IOutlets* m_pOutlets = nullptr;
  IOutlet* m_pOutlet = nullptr;
  int m_nStreamHandle = 0;

  // Video conversion.
  SwsContext* m_pSws = nullptr;
  int m_nOutWidth = 0, m_nOutHeight = 0;
  AVFrame* m_pPicture = nullptr;   // the encoder's picture
  AVFrame* m_pAdjusted = nullptr;  // adjusted copy when adjustment is on
  AVFrame* m_pInput = nullptr;     // the caller's picture, encoded as it is when nothing changes it
  AVBufferRef* m_pInputBuf = nullptr;  // stands for the caller's memory (never freed through it)
  std::vector<uint8_t> m_InputCopy;  // input copy for deinterlacing before scaling
  std::vector<uint8_t> m_DeintLines;
  uint8_t m_LumaTable[256];
  uint8_t m_ChromaTable[256];
  OVERLAY_PICTURE m_Logo;
  bool m_bLogoLoaded = false;
  CAdvList m_Adv;
  bool m_bAdvOn = false;
  int m_nHalfCounter = 0;
  int64_t m_llLastPicturePts = -1;
  AVPacket* m_pVideoPkt = nullptr;

  // Audio conversion.
  SwrContext* m_pSwr = nullptr;
  AVAudioFifo* m_pFifo = nullptr;
  std::vector<int16_t> m_AudioBuf;
  AVFrame* m_pAudioFrame = nullptr;
  AVPacket* m_pAudioPkt = nullptr;
  int64_t m_llNextAudioPts = -1;  // samples at 44,100 Hz
  int64_t m_llLastAudioDts = INT64_MIN;
  int64_t m_llLastVideoDts = INT64_MIN;

  // Timeline and queues.
  std::mutex m_TimeLock;
  CTimeline m_Timeline;
  std::mutex m_QueueLock[2];
  std::unique_ptr<CCirclePkg> m_pQueue[2];
  std::vector<uint8_t> m_PutBuffer[2];  // sized to the largest packet seen
  std::condition_variable m_MuxWake;
  std::mutex m_MuxWakeLock;
  std::thread m_MuxThread;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bWriteFailed{false};
  std::atomic<uint32_t> m_nDropped{0};
  int64_t m_llWritten[2] = {INT64_MIN, INT64_MIN};  // last written time per kind, ms
  uint64_t m_nWrittenPackets[2] = {0, 0};            // mux thread only
  bool m_bHeaderWritten = false;

  // Statistics.
  struct Stats {
    int count = 0;
    int64_t firstMs = 0;
    int64_t bytes = 0;
  } m_Stats[2];
};
