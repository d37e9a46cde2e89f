// Owners of FFmpeg objects: each frees its object with the matching FFmpeg call when it goes.
#pragma once
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace av {

// For the FFmpeg calls that take the address of the pointer (and null it).
template <typename T, void (*Free)(T**)>
struct FreeByAddress {
  void operator()(T* p) const { Free(&p); }
};
template <typename T, void (*Free)(T*)>
struct FreeByValue {
  void operator()(T* p) const { Free(p); }
};
// A custom output context owns its buffer too.
struct FreeCustomIO {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

using FramePtr = std::unique_ptr<AVFrame, FreeByAddress<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeByAddress<AVPacket, av_packet_free>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeByAddress<AVCodecContext, avcodec_free_context>>;
using BufferPtr = std::unique_ptr<AVBufferRef, FreeByAddress<AVBufferRef, av_buffer_unref>>;
using SwrPtr = std::unique_ptr<SwrContext, FreeByAddress<SwrContext, swr_free>>;
using SwsPtr = std::unique_ptr<SwsContext, FreeByValue<SwsContext, sws_freeContext>>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FreeByValue<AVAudioFifo, av_audio_fifo_free>>;
// The output format context; its file or stream is closed by its user before it goes.
using FormatPtr = std::unique_ptr<AVFormatContext, FreeByValue<AVFormatContext, avformat_free_context>>;
// An opened input: closed with its file.
using InputFormatPtr = std::unique_ptr<AVFormatContext, FreeByAddress<AVFormatContext, avformat_close_input>>;
using CustomIOPtr = std::unique_ptr<AVIOContext, FreeCustomIO>;

}  // namespace av
