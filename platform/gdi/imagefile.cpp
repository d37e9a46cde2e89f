// Image files: decoding through FFmpeg, BMP/PNG encoding through FFmpeg, JPEG through
// libturbojpeg. Files are read whole (capped) and written through a temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/owners.h"
#include "platform/gdi/image.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
#include <turbojpeg.h>
}

namespace platform::gdi {

namespace {

constexpr size_t kMaxFileSize = size_t(256) << 20;
constexpr int kMaxSide = 16384;

HRESULT Fail(std::string* pError, HRESULT hr, std::string text) {
  if (pError) *pError = std::move(text);
  return hr;
}

std::string AvError(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

int ReadPacket(void* opaque, uint8_t* buf, int bufSize) {
  auto* r = static_cast<MemoryReader*>(opaque);
  const size_t left = r->size - r->pos;
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, static_cast<size_t>(bufSize));
  std::memcpy(buf, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(opaque);
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(r->size);
  int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(r->pos); break;
    case SEEK_END: base = static_cast<int64_t>(r->size); break;
    default: return AVERROR(EINVAL);
  }
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(r->size)) return AVERROR(EINVAL);
  r->pos = static_cast<size_t>(to);
  return to;
}

// Only still-image demuxers: anything else (a video or sound file) is not a picture.
bool IsImageDemuxer(const char* name) {
  static const char* const kNames[] = {"bmp_pipe", "png_pipe", "jpeg_pipe", "gif", "gif_pipe",
                                       "tiff_pipe", "image2"};
  for (const char* n : kNames)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

// Decodes the first picture of an image file held in memory.
HRESULT DecodeFirstFrame(const uint8_t* data, size_t size, AVFrame* frame, AVCodecID* codecId,
                         std::string* pError) {
  // The prober needs zeroed padding after the data.
  std::vector<uint8_t> probeBuf(std::min<size_t>(size, 1 << 20) + AVPROBE_PADDING_SIZE, 0);
  std::memcpy(probeBuf.data(), data, probeBuf.size() - AVPROBE_PADDING_SIZE);
  AVProbeData pd{};
  pd.filename = "";
  pd.buf = probeBuf.data();
  pd.buf_size = static_cast<int>(probeBuf.size() - AVPROBE_PADDING_SIZE);
  const AVInputFormat* fmt = av_probe_input_format(&pd, 1);
  if (!fmt || !IsImageDemuxer(fmt->name))
    return Fail(pError, E_FAIL, std::string("not a picture file (format ") + (fmt ? fmt->name : "unknown") + ")");

  MemoryReader reader{data, size};
  constexpr int kIoBuf = 64 * 1024;
  auto* ioBuf = static_cast<uint8_t*>(av_malloc(kIoBuf));
  if (!ioBuf) return Fail(pError, E_OUTOFMEMORY, "out of memory");
  av::CustomIOPtr io(
      avio_alloc_context(ioBuf, kIoBuf, 0, &reader, ReadPacket, nullptr, SeekPacket));
  if (!io) {
    av_free(ioBuf);
    return Fail(pError, E_OUTOFMEMORY, "out of memory");
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return Fail(pError, E_OUTOFMEMORY, "out of memory");
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  int err = avformat_open_input(&raw, "", fmt, nullptr);
  if (err < 0) return Fail(pError, E_FAIL, "cannot open picture: " + AvError(err));
  av::InputFormatPtr fc(raw);
  if (fc->nb_streams < 1 || fc->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    return Fail(pError, E_FAIL, "no picture in file");
  const AVCodecParameters* par = fc->streams[0]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return Fail(pError, E_FAIL, "no decoder for this picture format");
  av::CodecContextPtr cc(avcodec_alloc_context3(codec));
  if (!cc || avcodec_parameters_to_context(cc.get(), par) < 0)
    return Fail(pError, E_OUTOFMEMORY, "out of memory");
  cc->thread_count = 1;
  // A damaged JPEG is an error, not a picture with concealed holes (the TIFF decoder
  // would refuse harmless oddities this way, so only here).
  if (par->codec_id == AV_CODEC_ID_MJPEG) cc->err_recognition |= AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
  if ((err = avcodec_open2(cc.get(), codec, nullptr)) < 0)
    return Fail(pError, E_FAIL, "cannot open decoder: " + AvError(err));
  *codecId = par->codec_id;

  av::PacketPtr pkt(av_packet_alloc());
  if (!pkt) return Fail(pError, E_OUTOFMEMORY, "out of memory");
  std::string lastError = "no picture decoded";
  bool flushed = false;
  for (int packets = 0; packets < 64;) {
    err = avcodec_receive_frame(cc.get(), frame);
    if (err == 0) {
      if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
        return Fail(pError, E_FAIL, "corrupt or truncated picture");
      return S_OK;
    }
    if (err == AVERROR_EOF) break;
    if (err != AVERROR(EAGAIN)) return Fail(pError, E_FAIL, "corrupt picture: " + AvError(err));
    if (flushed) break;
    err = av_read_frame(fc.get(), pkt.get());
    if (err < 0) {
      avcodec_send_packet(cc.get(), nullptr);
      flushed = true;
      continue;
    }
    ++packets;
    const bool ours = pkt->stream_index == 0;
    if (ours) err = avcodec_send_packet(cc.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (ours && err < 0 && err != AVERROR(EAGAIN)) lastError = "corrupt picture: " + AvError(err);
  }
  return Fail(pError, E_FAIL, lastError);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* pError) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (pError) *pError = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    if (pError) *pError = path + " is not a file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    if (pError) *pError = path + " is too large for a picture";
    ok = false;
  } else {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
  }
  ::close(fd);
  return ok;
}

// Writes through a temporary file beside the target, then renames it over the target.
HRESULT WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size,
                        std::string* pError) {
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Fail(pError, E_FAIL, "cannot write " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == size && ::fsync(fd) == 0;
  const int savedErrno = errno;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : savedErrno;
    ::unlink(tmp.c_str());
    return Fail(pError, E_FAIL, "cannot write " + path + ": " + std::strerror(e));
  }
  return S_OK;
}

HRESULT EncodeWithFFmpeg(const CImage& image, AVCodecID id, std::vector<uint8_t>& out,
                         std::string* pError) {
  const bool alpha = image.HasAlphaChannel();
  AVPixelFormat encFmt, srcFmt = image.GetBPP() == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  if (id == AV_CODEC_ID_PNG)
    encFmt = alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  else
    encFmt = alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) return Fail(pError, E_FAIL, "no encoder for this format");
  av::CodecContextPtr cc(avcodec_alloc_context3(codec));
  av::FramePtr frame(av_frame_alloc());
  av::PacketPtr pkt(av_packet_alloc());
  if (!cc || !frame || !pkt) return Fail(pError, E_OUTOFMEMORY, "out of memory");
  const int w = image.GetWidth(), h = image.GetHeight();
  cc->width = w;
  cc->height = h;
  cc->pix_fmt = encFmt;
  cc->time_base = AVRational{1, 25};
  int err = avcodec_open2(cc.get(), codec, nullptr);
  if (err < 0) return Fail(pError, E_FAIL, "cannot open encoder: " + AvError(err));
  frame->format = encFmt;
  frame->width = w;
  frame->height = h;
  if ((err = av_frame_get_buffer(frame.get(), 0)) < 0)
    return Fail(pError, E_OUTOFMEMORY, "out of memory");
  av::SwsPtr sws(
      sws_getContext(w, h, srcFmt, w, h, encFmt, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws) return Fail(pError, E_FAIL, "cannot convert picture");
  const uint8_t* srcData[4] = {static_cast<const uint8_t*>(image.GetBits())};
  const int srcStride[4] = {image.GetPitch()};
  sws_scale(sws.get(), srcData, srcStride, 0, h, frame->data, frame->linesize);
  if ((err = avcodec_send_frame(cc.get(), frame.get())) < 0 ||
      (err = avcodec_send_frame(cc.get(), nullptr)) < 0)
    return Fail(pError, E_FAIL, "cannot encode picture: " + AvError(err));
  while ((err = avcodec_receive_packet(cc.get(), pkt.get())) == 0) {
    out.insert(out.end(), pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt.get());
  }
  if (out.empty()) return Fail(pError, E_FAIL, "cannot encode picture: " + AvError(err));
  return S_OK;
}

HRESULT EncodeJpeg(const CImage& image, int quality, std::vector<uint8_t>& out, std::string* pError) {
  tjhandle tj = tjInitCompress();
  if (!tj) return Fail(pError, E_OUTOFMEMORY, "cannot start the JPEG encoder");
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  const int pf = image.GetBPP() == 32 ? TJPF_BGRX : TJPF_BGR;
  const int flags = image.IsTopDown() ? 0 : TJFLAG_BOTTOMUP;
  const int rc = tjCompress2(tj, image.GetBitmapMemory(), image.GetWidth(), image.GetStride(),
                             image.GetHeight(), pf, &jpeg, &jpegSize, TJSAMP_420, quality, flags);
  HRESULT hr = S_OK;
  if (rc != 0)
    hr = Fail(pError, E_FAIL, std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj));
  else
    out.assign(jpeg, jpeg + jpegSize);
  tjFree(jpeg);
  tjDestroy(tj);
  return hr;
}

// The full-range "J" formats become their plain form with the range given to the scaler.
SwsContext* MakeConverter(AVPixelFormat src, int w, int h, AVPixelFormat dst, int flags) {
  int fullRange = 0;
  switch (src) {
    case AV_PIX_FMT_YUVJ420P: src = AV_PIX_FMT_YUV420P; fullRange = 1; break;
    case AV_PIX_FMT_YUVJ422P: src = AV_PIX_FMT_YUV422P; fullRange = 1; break;
    case AV_PIX_FMT_YUVJ444P: src = AV_PIX_FMT_YUV444P; fullRange = 1; break;
    case AV_PIX_FMT_YUVJ440P: src = AV_PIX_FMT_YUV440P; fullRange = 1; break;
    case AV_PIX_FMT_YUVJ411P: src = AV_PIX_FMT_YUV411P; fullRange = 1; break;
    default: break;
  }
  SwsContext* ctx = sws_getContext(w, h, src, w, h, dst, flags, nullptr, nullptr, nullptr);
  if (ctx && fullRange) {
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(ctx, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0)
      sws_setColorspaceDetails(ctx, inv, 1, table, dstRange, brightness, contrast, saturation);
  }
  return ctx;
}

bool HasAnyAlpha(const AVFrame* f, bool& allZero) {
  // f is BGRA here.
  bool translucent = false;
  allZero = true;
  for (int y = 0; y < f->height; ++y) {
    const uint8_t* p = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    for (int x = 0; x < f->width; ++x) {
      const uint8_t a = p[4 * x + 3];
      if (a != 255) translucent = true;
      if (a != 0) allZero = false;
    }
  }
  return translucent;
}

}  // namespace

ImageFormat ImageFormatFromPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ImageFormat::Unknown;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "bmp" || ext == "dib") return ImageFormat::BMP;
  if (ext == "png") return ImageFormat::PNG;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return ImageFormat::JPEG;
  if (ext == "gif") return ImageFormat::GIF;
  if (ext == "tif" || ext == "tiff") return ImageFormat::TIFF;
  return ImageFormat::Unknown;
}

HRESULT CImage::Load(const std::string& path, std::string* pError) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, data, pError)) return E_FAIL;
  return LoadFromMemory(data.data(), data.size(), pError);
}

HRESULT CImage::LoadFromMemory(const void* data, size_t size, std::string* pError) {
  if (!data || size == 0) return Fail(pError, E_INVALIDARG, "empty picture data");
  av::FramePtr frame(av_frame_alloc());
  if (!frame) return Fail(pError, E_OUTOFMEMORY, "out of memory");
  AVCodecID codecId = AV_CODEC_ID_NONE;
  HRESULT hr = DecodeFirstFrame(static_cast<const uint8_t*>(data), size, frame.get(), &codecId, pError);
  if (FAILED(hr)) return hr;
  const int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
    return Fail(pError, E_FAIL, "picture size out of range");
  const auto srcFmt = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(srcFmt);
  if (!desc) return Fail(pError, E_FAIL, "unknown pixel format");
  const bool mayHaveAlpha = (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;

  // Decode to BGRA when the picture may carry alpha, and keep 32 bits only when it
  // has real alpha (a PNG with an alpha channel always does; a palette picture or a
  // 32-bit bitmap only when some pixel is not opaque and not all are zero).
  av::SwsPtr sws;
  CImage img;
  if (mayHaveAlpha) {
    av::FramePtr bgra(av_frame_alloc());
    if (!bgra) return Fail(pError, E_OUTOFMEMORY, "out of memory");
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = w;
    bgra->height = h;
    if (av_frame_get_buffer(bgra.get(), 0) < 0) return Fail(pError, E_OUTOFMEMORY, "out of memory");
    sws.reset(MakeConverter(srcFmt, w, h, AV_PIX_FMT_BGRA, SWS_POINT));
    if (!sws) return Fail(pError, E_FAIL, "cannot convert picture");
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, bgra->data, bgra->linesize);
    bool allZero = false;
    const bool translucent = HasAnyAlpha(bgra.get(), allZero);
    const bool realAlpha = !allZero && (translucent || (codecId == AV_CODEC_ID_PNG || codecId == AV_CODEC_ID_TIFF));
    if (!img.Create(w, h, realAlpha ? 32 : 24, realAlpha ? createAlphaChannel : 0))
      return Fail(pError, E_OUTOFMEMORY, "out of memory");
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = bgra->data[0] + static_cast<ptrdiff_t>(y) * bgra->linesize[0];
      BYTE* d = img.GetPixelAddress(0, y);
      if (realAlpha) {
        std::memcpy(d, s, static_cast<size_t>(w) * 4);
      } else {
        for (int x = 0; x < w; ++x) {
          d[3 * x] = s[4 * x];
          d[3 * x + 1] = s[4 * x + 1];
          d[3 * x + 2] = s[4 * x + 2];
        }
      }
    }
  } else {
    if (!img.Create(w, h, 24)) return Fail(pError, E_OUTOFMEMORY, "out of memory");
    sws.reset(MakeConverter(srcFmt, w, h, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND));
    if (!sws) return Fail(pError, E_FAIL, "cannot convert picture");
    uint8_t* dstData[4] = {static_cast<uint8_t*>(img.GetBits())};
    const int dstStride[4] = {img.GetPitch()};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dstData, dstStride);
  }
  *this = std::move(img);
  return S_OK;
}

HRESULT CImage::Save(const std::string& path, ImageFormat format, int nJpegQuality,
                     std::string* pError) const {
  if (IsNull()) return Fail(pError, E_FAIL, "no picture to save");
  if (format == ImageFormat::Unknown) format = ImageFormatFromPath(path);
  std::vector<uint8_t> bytes;
  HRESULT hr;
  switch (format) {
    case ImageFormat::JPEG:
      if (nJpegQuality < 1 || nJpegQuality > 100)
        return Fail(pError, E_INVALIDARG, "JPEG quality must be 1 to 100");
      hr = EncodeJpeg(*this, nJpegQuality, bytes, pError);
      break;
    case ImageFormat::PNG: hr = EncodeWithFFmpeg(*this, AV_CODEC_ID_PNG, bytes, pError); break;
    case ImageFormat::BMP: hr = EncodeWithFFmpeg(*this, AV_CODEC_ID_BMP, bytes, pError); break;
    default: return Fail(pError, E_INVALIDARG, "unsupported file format for " + path);
  }
  if (FAILED(hr)) return hr;
  return WriteFileAtomic(path, bytes.data(), bytes.size(), pError);
}

}  // namespace platform::gdi
