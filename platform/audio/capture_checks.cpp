#include "platform/audio/capture_checks.h"

#include "platform/audio/pulse.h"
#include "platform/audio/pulse_connection.h"

namespace platform::audio {
namespace {

// Makes a record stream on `source` and waits until it is ready or has failed.
CaptureCheck OpenRecordStream(Connection& c, const std::string& source, const pa_sample_spec& ss,
                              uint32_t bufferBytes, std::string* error) {
  if (!pa_sample_spec_valid(&ss)) {
    if (error) *error = "invalid sample format";
    return CaptureCheck::FormatRefused;
  }
  pa_stream* stream = pa_stream_new(c.Context(), "OrvLive check", &ss, nullptr);
  if (!stream) {
    if (error) *error = pa_strerror(pa_context_errno(c.Context()));
    return CaptureCheck::FormatRefused;
  }
  pa_buffer_attr attr;
  attr.maxlength = bufferBytes;
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  CaptureCheck result = CaptureCheck::Ok;
  if (pa_stream_connect_record(stream, source.c_str(), &attr, PA_STREAM_NOFLAGS) < 0) {
    result = CaptureCheck::FormatRefused;
  } else {
    bool answered = c.Until([&] {
      pa_stream_state_t s = pa_stream_get_state(stream);
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!answered) {
      result = CaptureCheck::OpenFailed;
      if (error) *error = "PulseAudio server did not answer in time";
    } else if (pa_stream_get_state(stream) != PA_STREAM_READY) {
      int err = pa_context_errno(c.Context());
      result = err == PA_ERR_NOENTITY ? CaptureCheck::NoDevice : CaptureCheck::FormatRefused;
      if (error) *error = pa_strerror(err);
    }
    pa_stream_disconnect(stream);
  }
  if (result == CaptureCheck::FormatRefused && error && error->empty())
    *error = pa_strerror(pa_context_errno(c.Context()));
  pa_stream_unref(stream);
  return result;
}

}  // namespace

bool EnumerateCaptureEndpoints(std::vector<CaptureEndpoint>* endpoints, std::string* error, int timeoutMs) {
  endpoints->clear();
  std::vector<PulseSourceInfo> sources;
  if (!EnumerateSources(&sources, error, timeoutMs)) return false;
  CaptureEndpoint def;
  def.description = "Primary Sound Capture Driver";
  endpoints->push_back(def);
  for (const auto& s : sources) {
    if (s.isMonitor) continue;
    CaptureEndpoint e;
    e.hasGuid = true;
    e.guid = s.guid;
    e.name = s.name;
    e.description = s.description;
    e.module = "pulse";
    endpoints->push_back(std::move(e));
  }
  return true;
}

CaptureCheck CheckSourceCapture(const std::string& source, uint32_t rate, uint8_t channels, uint32_t bufferBytes,
                                std::string* error, int timeoutMs) {
  Connection c(timeoutMs);
  if (!c.Connect(error)) return CaptureCheck::NoDevice;
  pa_sample_spec ss{PA_SAMPLE_S16LE, rate, channels};
  return OpenRecordStream(c, source, ss, bufferBytes, error);
}

CaptureCheck CheckDefaultSinkLoopback(std::string* error, int timeoutMs) {
  Connection c(timeoutMs);
  if (!c.Connect(error)) return CaptureCheck::NoDevice;
  std::string sink;
  auto serverCb = [](pa_context*, const pa_server_info* i, void* user) {
    if (i && i->default_sink_name) *static_cast<std::string*>(user) = i->default_sink_name;
  };
  if (!c.Wait(pa_context_get_server_info(c.Context(), serverCb, &sink), error)) return CaptureCheck::NoDevice;
  if (sink.empty()) {
    if (error) *error = "no default sink";
    return CaptureCheck::NoDevice;
  }
  struct SinkFormat {
    bool found = false;
    pa_sample_spec spec{};
    std::string monitor;
  } fmt;
  auto sinkCb = [](pa_context*, const pa_sink_info* i, int eol, void* user) {
    if (eol || !i) return;
    auto* f = static_cast<SinkFormat*>(user);
    f->found = true;
    f->spec = i->sample_spec;
    f->monitor = i->monitor_source_name ? i->monitor_source_name : "";
  };
  if (!c.Wait(pa_context_get_sink_info_by_name(c.Context(), sink.c_str(), sinkCb, &fmt), error))
    return CaptureCheck::OpenFailed;
  if (!fmt.found || fmt.monitor.empty()) {
    // The default names a sink that is gone.
    if (error) *error = "default sink " + sink + " not found";
    return CaptureCheck::NoDevice;
  }
  // The mix format as 16-bit PCM: the sink's channels and rate.
  pa_sample_spec ss{PA_SAMPLE_S16LE, fmt.spec.rate, fmt.spec.channels};
  uint32_t second = static_cast<uint32_t>(pa_bytes_per_second(&ss));
  CaptureCheck r = OpenRecordStream(c, fmt.monitor, ss, second, error);
  return r == CaptureCheck::NoDevice ? CaptureCheck::FormatRefused : r;
}

}  // namespace platform::audio
