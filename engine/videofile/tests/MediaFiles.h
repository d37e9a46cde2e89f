// Short media files made by the ffmpeg program for the video-file tests.
#pragma once
#include <string>
#include <vector>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace videotest {

// Runs ffmpeg with the arguments (inputs, filters, codecs) writing `name` in dir; its path,
// or empty on failure.
inline std::string MakeMedia(const testbed::TempDir& dir, const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"});
  const std::string path = dir.file(name);
  args.push_back(path);
  return testbed::RunTool(args) == 0 ? path : std::string();
}

// A clip of `seconds`: MPEG-4 video of w x h at `fps` without B-frames, and a 1 kHz tone as
// 16-bit PCM in 100 ms packets (no audio when rate is 0), in Matroska.
inline std::string MakeClip(const testbed::TempDir& dir, const std::string& name, double seconds, int fps,
                            int w = 64, int h = 48, int audioRate = 48000) {
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                       ":rate=" + std::to_string(fps)};
  if (audioRate) {
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=1000:sample_rate=" + std::to_string(audioRate) +
                                 ":samples_per_frame=" + std::to_string(audioRate / 10)});
  }
  args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "mpeg4", "-bf", "0", "-q:v", "5"});
  if (audioRate) args.insert(args.end(), {"-c:a", "pcm_s16le"});
  return MakeMedia(dir, name, args);
}

}  // namespace videotest
