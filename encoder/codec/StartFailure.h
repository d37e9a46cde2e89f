// Why the codec's output could not be built on the first frame.
#pragma once

namespace codec {

enum class StartFailure {
  kNone,
  kOutletStream,         // the output library made no stream (its own code is returned)
  kPictureType,          // video that is not YUV 4:2:0
  kSaveFolder,           // the recording folder is missing and cannot be made
  kNameTaken,            // every recording name of this second exists
  kFormat,               // no muxer for the output name
  kVideoEncoderMissing,  // no x264
  kPictureSize,          // input or output size x264 cannot take
  kVideoStream,          // no video stream or encoder context
  kVideoOpen,            // x264 refused the settings twice
  kVideoBuffers,         // pictures, packet or scaler
  kAudioStream,          // no audio encoder, stream or context
  kAudioProfile,         // an AAC profile the audio encoder does not support
  kAudioOpen,            // the audio encoder refused the settings
  kAudioFrameSize,       // an audio encoder without a fixed frame size
  kResampler,            // no resampler for the input rate
  kAudioBuffers,         // FIFO, frame or packet
  kOutputOpen,           // the file or the output stream did not open
  kQueues,               // no room for the packet rings
  kHeader,               // the muxer refused the header
  kMuxThread,            // the mux thread did not start
};

// The code Start returns: the output library's code for kOutletStream, else -1.
inline int StartReturnCode(StartFailure failure, int outletCode) {
  if (failure == StartFailure::kNone) return 0;
  return failure == StartFailure::kOutletStream ? outletCode : -1;
}

}  // namespace codec
