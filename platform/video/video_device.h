// Video capture devices behind a backend interface: the real one over V4L2 (/dev/video*),
// and a synthetic one for machines without cameras.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::video {

// Pixel formats by V4L2 four-character code.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}
constexpr uint32_t kFormatYUYV = FourCC('Y', 'U', 'Y', 'V');
constexpr uint32_t kFormatMJPEG = FourCC('M', 'J', 'P', 'G');
constexpr uint32_t kFormatDV = FourCC('d', 'v', 's', 'd');
constexpr uint32_t kFormatBGR24 = FourCC('B', 'G', 'R', '3');  // bottom-up here, as RGB24 media

struct VideoFormat {
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  int fpsNum = 30;  // frames per second = fpsNum / fpsDen
  int fpsDen = 1;
};

struct VideoDeviceInfo {
  std::string path;  // "/dev/video0": the moniker's display name
  std::string name;  // the card name: the friendly name
  std::vector<VideoFormat> formats;
};

class IVideoDevice {
 public:
  virtual ~IVideoDevice() = default;
  virtual bool Start(const VideoFormat& format, std::string* error) = 0;
  // Copies the next frame into buffer (at most capacity bytes). 1: a frame (bytes set);
  // 0: none within timeoutMs; -1: the device failed.
  virtual int ReadFrame(uint8_t* buffer, size_t capacity, size_t* bytes, int timeoutMs) = 0;
  virtual void Stop() = 0;
};

class IVideoBackend {
 public:
  virtual ~IVideoBackend() = default;
  // The capture devices present now; none is an empty list.
  virtual std::vector<VideoDeviceInfo> Enumerate() = 0;
  virtual std::unique_ptr<IVideoDevice> Open(const std::string& path, std::string* error) = 0;
};

// V4L2: devices under `devRoot` named video<N> that can capture video; mmap streaming.
std::shared_ptr<IVideoBackend> CreateV4L2Backend(const std::string& devRoot = "/dev");

// Synthetic cameras: each frame is filled with one byte value, the frame number modulo 256,
// paced at the format's frame rate, or one fixed value (AddFixedDevice). A device given a
// compressed frame (an MJPEG picture) sends that frame in compressed formats.
class CSyntheticBackend : public IVideoBackend {
 public:
  void AddDevice(const VideoDeviceInfo& device, std::vector<uint8_t> compressedFrame = {}) {
    m_devices.push_back(device);
    m_frames.push_back(std::move(compressedFrame));
    m_fixed.push_back(-1);
  }
  // A device whose uncompressed frames all hold the one byte value given: one fixed colour.
  void AddFixedDevice(const VideoDeviceInfo& device, uint8_t value) {
    AddDevice(device);
    m_fixed.back() = value;
  }
  std::vector<VideoDeviceInfo> Enumerate() override { return m_devices; }
  std::unique_ptr<IVideoDevice> Open(const std::string& path, std::string* error) override;

 private:
  std::vector<VideoDeviceInfo> m_devices;
  std::vector<std::vector<uint8_t>> m_frames;
  std::vector<int> m_fixed;  // -1: the frame number
};

// Size in bytes of one frame of an uncompressed format; 0 for compressed ones.
size_t FrameBytes(const VideoFormat& format);

}  // namespace platform::video
