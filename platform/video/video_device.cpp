#include "platform/video/video_device.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform::video {
namespace {

int Ioctl(int fd, unsigned long req, void* arg) {
  int r;
  do r = ioctl(fd, req, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

std::vector<VideoFormat> QueryFormats(int fd) {
  std::vector<VideoFormat> out;
  for (uint32_t i = 0;; ++i) {
    v4l2_fmtdesc fd_{};
    fd_.index = i;
    fd_.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &fd_) < 0) break;
    uint32_t fourcc = fd_.pixelformat == V4L2_PIX_FMT_DV ? kFormatDV : fd_.pixelformat;
    for (uint32_t j = 0;; ++j) {
      v4l2_frmsizeenum fs{};
      fs.index = j;
      fs.pixel_format = fd_.pixelformat;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) < 0) break;
      if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
        // Stepwise sizes: offer the largest.
        out.push_back({fourcc, static_cast<int>(fs.stepwise.max_width), static_cast<int>(fs.stepwise.max_height), 30, 1});
        break;
      }
      VideoFormat f{fourcc, static_cast<int>(fs.discrete.width), static_cast<int>(fs.discrete.height), 30, 1};
      v4l2_frmivalenum fi{};
      fi.index = 0;
      fi.pixel_format = fd_.pixelformat;
      fi.width = fs.discrete.width;
      fi.height = fs.discrete.height;
      if (Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &fi) == 0 && fi.type == V4L2_FRMIVAL_TYPE_DISCRETE &&
          fi.discrete.numerator) {
        f.fpsNum = static_cast<int>(fi.discrete.denominator);
        f.fpsDen = static_cast<int>(fi.discrete.numerator);
      }
      out.push_back(f);
    }
  }
  return out;
}

class CV4L2Device : public IVideoDevice {
 public:
  explicit CV4L2Device(int fd) : m_fd(fd) {}
  ~CV4L2Device() override {
    Stop();
    close(m_fd);
  }

  bool Start(const VideoFormat& format, std::string* error) override {
    Stop();
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = format.width;
    fmt.fmt.pix.height = format.height;
    fmt.fmt.pix.pixelformat = format.fourcc == kFormatDV ? V4L2_PIX_FMT_DV : format.fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (Ioctl(m_fd, VIDIOC_S_FMT, &fmt) < 0) return Fail(error, "VIDIOC_S_FMT");
    if (format.fpsNum > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      parm.parm.capture.timeperframe.numerator = format.fpsDen;
      parm.parm.capture.timeperframe.denominator = format.fpsNum;
      Ioctl(m_fd, VIDIOC_S_PARM, &parm);  // best effort
    }
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) return Fail(error, "VIDIOC_REQBUFS");
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (Ioctl(m_fd, VIDIOC_QUERYBUF, &b) < 0) return Fail(error, "VIDIOC_QUERYBUF");
      void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
      if (p == MAP_FAILED) return Fail(error, "mmap");
      m_buffers.push_back({p, b.length});
      if (Ioctl(m_fd, VIDIOC_QBUF, &b) < 0) return Fail(error, "VIDIOC_QBUF");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) return Fail(error, "VIDIOC_STREAMON");
    m_streaming = true;
    return true;
  }

  int ReadFrame(uint8_t* buffer, size_t capacity, size_t* bytes, int timeoutMs) override {
    if (!m_streaming) return -1;
    pollfd p{m_fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r == 0 || (r < 0 && errno == EINTR)) return 0;
    if (r < 0 || (p.revents & (POLLERR | POLLHUP))) return -1;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_DQBUF, &b) < 0) return errno == EAGAIN ? 0 : -1;
    size_t n = b.index < m_buffers.size() ? std::min<size_t>(b.bytesused, std::min(capacity, m_buffers[b.index].length)) : 0;
    if (n) memcpy(buffer, m_buffers[b.index].start, n);
    *bytes = n;
    Ioctl(m_fd, VIDIOC_QBUF, &b);
    return 1;
  }

  void Stop() override {
    if (m_streaming) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
      m_streaming = false;
    }
    for (auto& b : m_buffers) munmap(b.start, b.length);
    if (!m_buffers.empty()) {
      v4l2_requestbuffers req{};
      req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      req.memory = V4L2_MEMORY_MMAP;
      Ioctl(m_fd, VIDIOC_REQBUFS, &req);
    }
    m_buffers.clear();
  }

 private:
  bool Fail(std::string* error, const char* what) {
    if (error) *error = std::string(what) + ": " + strerror(errno);
    Stop();
    return false;
  }
  struct Buffer {
    void* start;
    size_t length;
  };
  int m_fd;
  bool m_streaming = false;
  std::vector<Buffer> m_buffers;
};

class CV4L2Backend : public IVideoBackend {
 public:
  explicit CV4L2Backend(std::string root) : m_root(std::move(root)) {}

  std::vector<VideoDeviceInfo> Enumerate() override {
    std::vector<VideoDeviceInfo> out;
    DIR* d = opendir(m_root.c_str());
    if (!d) return out;
    std::vector<std::pair<int, std::string>> names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind("video", 0) != 0 || n.size() == 5 || !std::all_of(n.begin() + 5, n.end(), ::isdigit)) continue;
      names.emplace_back(std::stoi(n.substr(5)), n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (auto& [num, n] : names) {
      std::string path = m_root + "/" + n;
      int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      v4l2_capability cap{};
      if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
          VideoDeviceInfo info;
          info.path = path;
          info.name = reinterpret_cast<const char*>(cap.card);
          info.formats = QueryFormats(fd);
          out.push_back(std::move(info));
        }
      }
      close(fd);
    }
    return out;
  }

  std::unique_ptr<IVideoDevice> Open(const std::string& path, std::string* error) override {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (error) *error = path + ": " + strerror(errno);
      return nullptr;
    }
    return std::make_unique<CV4L2Device>(fd);
  }

 private:
  std::string m_root;
};

class CSyntheticDevice : public IVideoDevice {
 public:
  CSyntheticDevice(std::vector<uint8_t> compressed, int fixed) : m_compressed(std::move(compressed)), m_fixed(fixed) {}
  bool Start(const VideoFormat& format, std::string* error) override {
    m_bytes = FrameBytes(format);
    m_bCompressed = !m_bytes && !m_compressed.empty();
    if (m_bCompressed) m_bytes = m_compressed.size();
    if (!m_bytes) {
      if (error) *error = "a synthetic device without a compressed frame makes uncompressed frames only";
      return false;
    }
    m_period = std::chrono::nanoseconds(1000000000LL * std::max(1, format.fpsDen) / std::max(1, format.fpsNum));
    m_next = std::chrono::steady_clock::now();
    m_count = 0;
    m_started = true;
    return true;
  }
  int ReadFrame(uint8_t* buffer, size_t capacity, size_t* bytes, int timeoutMs) override {
    if (!m_started) return -1;
    auto now = std::chrono::steady_clock::now();
    if (m_next > now) {
      auto wait = m_next - now;
      if (wait > std::chrono::milliseconds(timeoutMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
      }
      std::this_thread::sleep_for(wait);
    }
    size_t n = std::min(capacity, m_bytes);
    if (m_bCompressed) memcpy(buffer, m_compressed.data(), n);
    else memset(buffer, m_fixed >= 0 ? m_fixed : static_cast<int>(m_count & 0xFF), n);
    *bytes = n;
    ++m_count;
    m_next += m_period;
    return 1;
  }
  void Stop() override { m_started = false; }

 private:
  std::vector<uint8_t> m_compressed;
  int m_fixed = -1;
  bool m_bCompressed = false;
  size_t m_bytes = 0;
  bool m_started = false;
  uint64_t m_count = 0;
  std::chrono::nanoseconds m_period{};
  std::chrono::steady_clock::time_point m_next;
};

}  // namespace

size_t FrameBytes(const VideoFormat& f) {
  if (f.width <= 0 || f.height <= 0) return 0;
  size_t px = static_cast<size_t>(f.width) * f.height;
  if (f.fourcc == kFormatYUYV) return px * 2;
  if (f.fourcc == kFormatBGR24) return ((static_cast<size_t>(f.width) * 3 + 3) & ~size_t(3)) * f.height;
  return 0;
}

std::shared_ptr<IVideoBackend> CreateV4L2Backend(const std::string& devRoot) {
  return std::make_shared<CV4L2Backend>(devRoot);
}

std::unique_ptr<IVideoDevice> CSyntheticBackend::Open(const std::string& path, std::string* error) {
  for (size_t i = 0; i < m_devices.size(); ++i)
    if (m_devices[i].path == path) return std::make_unique<CSyntheticDevice>(m_frames[i], m_fixed[i]);
  if (error) *error = path + ": no such synthetic device";
  return nullptr;
}

}  // namespace platform::video
