// Reads one media file with FFmpeg: packets one at a time, a video packet decoded into one
// planar YUV 4:2:0 picture of the stream's size, an audio packet into interleaved 16-bit PCM
// of at most two channels; every frame stamped in 100-ns units from the first time stamp of
// the file (CDTSProcess). No thread of its own: packets are read on one thread and each
// stream's packets decoded on that stream's thread.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "encoder/codec/IMivLiveCodec.h"

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

// The shared time origin of the streams of one file. Every update is under its lock.
class CDTSProcess {
 public:
  // Time bases in 100-ns units per stream tick.
  CDTSProcess(double dVideoTimeBase, double dAudioTimeBase);

  // Takes a stream time stamp (FFmpeg's "no value" changes nothing) and gives the time
  // relative to the base and the difference to the stream's previous stamp.
  void UpdateVideo(int64_t t, int64_t* pRelative = nullptr, int64_t* pDiff = nullptr);
  void UpdateAudio(int64_t t, int64_t* pRelative = nullptr, int64_t* pDiff = nullptr);
  int64_t VideoRelative();
  int64_t AudioRelative();

 private:
  struct StreamTimes {
    int64_t llLast;
    int64_t llRelative = 0;
    int64_t llDiff = 0;
  };
  void Update(StreamTimes& s, double dTimeBase, int64_t t, int64_t* pRelative, int64_t* pDiff);

  std::mutex m_lock;
  double m_dVideoTimeBase;
  double m_dAudioTimeBase;
  int64_t m_llBase;
  StreamTimes m_Video;
  StreamTimes m_Audio;
};

class CFileDecoder {
 public:
  static constexpr uint32_t kAudioBufferSize = 192000;

  CFileDecoder();
  ~CFileDecoder();
  CFileDecoder(const CFileDecoder&) = delete;
  CFileDecoder& operator=(const CFileDecoder&) = delete;

  // 0; a negative FFmpeg code; -1 no path or a failure of ours.
  int OpenFile(const char* path);
  // Finds and opens the best stream of the type (0 video, 1 audio); 0 with *index, else negative.
  int OpenCodecContext(int* index, int type);
  // Copies the stream description (nothing while no stream was opened).
  void GetVideoAudioParam(VIDEO_PARAM* pVideo, AUDIO_PARAM* pAudio);
  // 0 with the packet filled (the caller unreferences it); the negative read result at the
  // end of the file or on an error; -1 for a missing argument. *pAudio 1 audio, 0 video;
  // other streams leave both outputs untouched.
  int GetNextPacket(AVPacket* packet, int* pAudio, int64_t* pTimeStamp);
  // Decodes one packet into a new record (record and data from av_malloc; the caller frees
  // both with av_free). 0 a frame came out; 1 none yet; negative on failure (the record stays
  // in *out). A video packet without data drains the decoder's delayed pictures.
  int DecodeFrame(AVPacket* packet, CODEC_FRAME** out);
  // As DecodeFrame, into a caller's record whose data is `data` (grown when needed, so a
  // thread that keeps its vector allocates nothing per frame).
  int DecodeFrameInto(AVPacket* packet, CODEC_FRAME* frame, std::vector<uint8_t>* data);

  bool IsVideoPacket(const AVPacket* packet) const;
  bool IsAudioPacket(const AVPacket* packet) const;
  int ValidStreamCount() const { return m_nValidStreamConut; }
  bool HasVideo() const { return m_pVideoStream != nullptr; }
  bool HasAudio() const { return m_pAudioStream != nullptr; }
  int VideoStreamIndex() const { return m_nVideoStreamIdx; }
  // Bytes of one output picture (planar YUV 4:2:0 at the stream's size).
  int PictureSize() const { return m_nPictureSize; }
  int64_t StartTime() const { return m_llStartTime; }
  int64_t Duration() const { return m_llDuration; }

 private:
  int DecodeAudioFrame(AVPacket* packet, CODEC_FRAME* frame, std::vector<uint8_t>* data);
  int DecodeVideoFrame(AVPacket* packet, CODEC_FRAME* frame, std::vector<uint8_t>* data);
  int ConvertPicture(AVFrame* frame, uint8_t* out);
  // Deinterlacing of pictures marked interlaced (yadif, one picture of delay).
  bool OpenDeinterlacer(const AVFrame* frame);
  // Hands an interlaced picture (null: the end) to the deinterlacer; the next deinterlaced
  // picture into m_pDeintFrame, or false when none is ready.
  bool Deinterlace(AVFrame* frame);

  AVFormatContext* m_pFormatCtx = nullptr;
  AVStream* m_pVideoStream = nullptr;
  AVCodecContext* m_pVideoCodecCtx = nullptr;
  AVStream* m_pAudioStream = nullptr;
  AVCodecContext* m_pAudioCodecCtx = nullptr;
  int m_nValidStreamConut = 0;
  int m_nAudioStreamIdx = -1;
  int m_nVideoStreamIdx = -1;
  std::vector<uint8_t> m_AudioBuffer;
  CDTSProcess* m_pDTSProcess = nullptr;
  double m_dVideoTimeBase = -1.0;
  double m_dAudioTimeBase = -1.0;
  int64_t m_llStartTime = 0;
  int64_t m_llDuration = 0;
  VIDEO_PARAM m_VideoParam{400000, 450000, 25, 640, 480, 0};
  AUDIO_PARAM m_AudioParam{32000, 2, 32000, 16};
  int m_nPictureSize = 0;

  // Video thread only.
  SwsContext* m_pSwsCtx = nullptr;
  AVFrame* m_pVideoFrame = nullptr;
  AVFilterGraph* m_pDeintGraph = nullptr;
  AVFilterContext* m_pDeintSrc = nullptr;
  AVFilterContext* m_pDeintSink = nullptr;
  AVFrame* m_pDeintFrame = nullptr;
  int m_nDeintWidth = 0;
  int m_nDeintHeight = 0;
  int m_nDeintFormat = -1;
  bool m_bDeintEnded = false;
  // Audio thread only.
  SwrContext* m_pSwrCtx = nullptr;
  AVFrame* m_pAudioFrame = nullptr;
  int m_nSwrInLayoutChannels = 0;
  int m_nSwrInRate = 0;
  int m_nSwrInFormat = -1;
};
