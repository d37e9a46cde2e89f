// The capture graph of the encoder process: the composed picture from the video source, the
// computer's sound and an optional microphone through the mixer, and two grabbers whose
// frames are converted to planar YUV 4:2:0, rebased in time and handed to the codec.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder/codec/IMivLiveCodec.h"
#include "encoder/process/EncoderParams.h"
#include "platform/media/dshow.h"

struct SwsContext;
struct IAudMix;
struct IVirtSrc;

// The callback interface of the grabbers.
class IONFRAME {
 public:
  virtual ~IONFRAME() {}
  virtual int SetGrabVideoParam(VIDEO_PARAM* param) = 0;
  virtual int SetGrabAudioParam(AUDIO_PARAM* param) = 0;
  virtual int OnFrame(CODEC_FRAME* frame) = 0;
};

class CCaptureGraph : public IONFRAME {
 public:
  CCaptureGraph();
  ~CCaptureGraph() override;
  CCaptureGraph(const CCaptureGraph&) = delete;
  CCaptureGraph& operator=(const CCaptureGraph&) = delete;

  // Configuration before Start.
  void SetCodec(IMivLiveCodec* codec);
  void SetMicrophoneName(const WCHAR* name);  // null or empty: no microphone
  void SetAudioCaptureMode(int mode) { m_nAudioCaptureMode = mode; }
  void SetVideoSourceFormat(int width, int height, int bpp, int frameRate);
  // Folder of the filter libraries, ending with '/'; the executable's folder unless set.
  void SetFilterFolder(const std::u16string& folder) { m_szFilterFolder = folder; }

  // Starts the worker that builds and runs the graph; 0, or -1.
  int Start();
  // Asks the worker to stop and waits for it; 0.
  int Stop();
  // The worker has ended (after a stop, or because the graph could not be built).
  BOOL IsFinished();
  // The graph could not be built.
  bool InitFailed() const { return m_bInitFailed.load(); }
  // The codec refused the first frames: it could not start.
  bool CodecFailed() const { return m_bCodecFailed.load(); }

  // -1 without a mixer or for a value outside 0 to 10; else the mixer's result.
  int SetBackgroundVolume(float volume);
  int SetMicrophoneVolume(float volume);

  // Counts of the video source and of dropped frames (for the closing log line).
  long VideoFramesDropped() const { return m_nDropped.load(); }

  int SetGrabVideoParam(VIDEO_PARAM* param) override;
  int SetGrabAudioParam(AUDIO_PARAM* param) override;
  int OnFrame(CODEC_FRAME* frame) override;

 private:
  class CGrabAdapter;

  void WorkerThreadProc();
  int CreateCaptureStream();
  int CreateVideoStream();
  int CreateAudioStream();
  HRESULT CreateFilter(const char* library, REFCLSID clsid, const char16_t* name, IBaseFilter** filter);
  void DestroyFilterGraph();
  void FreeConversion();
  int SetMixerVolume(int input, float volume);
  void Drop(const CODEC_FRAME* frame, const char* why);

  // Worker and its flags.
  std::mutex m_csLock;
  std::condition_variable m_cvStop;
  bool m_bStop = false;
  bool m_bFinished = true;
  std::thread m_hWorkerThread;
  std::atomic<bool> m_bInitFailed{false};
  std::atomic<bool> m_bCodecFailed{false};
  std::atomic<bool> m_bCodecStarted{false};

  std::atomic<IMivLiveCodec*> m_pCodec{nullptr};

  // Formats and conversion, touched by the grabber callbacks (video and audio separately).
  std::mutex m_csVideo;
  VIDEO_PARAM m_VideoParam{};
  AUDIO_PARAM m_AudioParam{};
  int m_ePicType = -1;  // -1: no video format yet
  SwsContext* m_pScaler = nullptr;
  std::vector<uint8_t> m_Picture;  // YUV 4:2:0 planar of the video size
  std::atomic<int64_t> m_nEncodeRefTimeStamp{-1};
  std::atomic<long> m_nDropped{0};

  // Graph.
  ComPtr<IGraphBuilder> m_pGraphBuilder;
  ComPtr<IMediaControl> m_pMediaControl;
  ComPtr<IBaseFilter> m_pVideoSource;
  ComPtr<IBaseFilter> m_pVideoGrabber;
  ComPtr<IBaseFilter> m_pComputerAudio;
  ComPtr<IBaseFilter> m_pMicrophone;
  ComPtr<IBaseFilter> m_pAudioMixer;
  ComPtr<IBaseFilter> m_pAudioGrabber;
  std::mutex m_csMixer;
  ComPtr<IAudMix> m_pMixControl;
  float m_fVolume[2] = {1.0f, 1.0f};  // the last accepted values, given to a new mixer
  std::vector<HMODULE> m_Libraries;
  std::unique_ptr<CGrabAdapter> m_pVideoAdapter;
  std::unique_ptr<CGrabAdapter> m_pAudioAdapter;

  // Configuration.
  std::u16string m_szFilterFolder;
  std::u16string m_szMicrophone;
  int m_nAudioCaptureMode = 0;
  int m_nWidth = 640;
  int m_nHeight = 480;
  int m_nBpp = 24;
  int m_nFrameRate = 25;
};
