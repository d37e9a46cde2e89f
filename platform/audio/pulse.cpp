#include "platform/audio/pulse.h"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>

#include <chrono>

#include "platform/audio/pulse_connection.h"
#include "platform/com/com.h"

namespace platform::audio {
namespace {

// Namespace of source GUIDs.
constexpr GUID kSourceNamespace = MakeGuid(0x5b1d6f0e, 0x4c2a, 0x4e8b, 0x9a, 0x61, 0x2f, 0x73, 0x0c, 0xd4, 0x8e, 0x15);

}  // namespace

GUID SourceGuid(const std::string& name) { return platform::GuidFromName(kSourceNamespace, name); }

bool EnumerateSources(std::vector<PulseSourceInfo>* sources, std::string* error, int timeoutMs) {
  sources->clear();
  Connection c(timeoutMs);
  if (!c.Connect(error)) return false;
  auto cb = [](pa_context*, const pa_source_info* i, int eol, void* user) {
    if (eol || !i) return;
    auto* list = static_cast<std::vector<PulseSourceInfo>*>(user);
    PulseSourceInfo s;
    s.name = i->name ? i->name : "";
    s.description = i->description && *i->description ? i->description : s.name;
    s.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    s.rate = i->sample_spec.rate;
    s.channels = i->sample_spec.channels;
    s.guid = SourceGuid(s.name);
    list->push_back(std::move(s));
  };
  return c.Wait(pa_context_get_source_info_list(c.Context(), cb, sources), error);
}

std::string DefaultSinkMonitor(std::string* error, int timeoutMs) {
  Connection c(timeoutMs);
  if (!c.Connect(error)) return {};
  std::string sink;
  auto cb = [](pa_context*, const pa_server_info* i, void* user) {
    if (i && i->default_sink_name) *static_cast<std::string*>(user) = i->default_sink_name;
  };
  if (!c.Wait(pa_context_get_server_info(c.Context(), cb, &sink), error)) return {};
  if (sink.empty()) {
    if (error) *error = "no default sink";
    return {};
  }
  return sink + ".monitor";
}

bool CPulseCapture::Open(const std::string& source, uint32_t rate, uint8_t channels, uint32_t blockFrames,
                         std::string* error) {
  Close();
  pa_sample_spec ss{PA_SAMPLE_S16LE, rate, channels};
  if (!pa_sample_spec_valid(&ss) || blockFrames == 0) {
    if (error) *error = "invalid sample format";
    return false;
  }
  m_blockBytes = blockFrames * channels * 2;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = m_blockBytes;
  int err = 0;
  m_stream = NewSimpleStream(PA_STREAM_RECORD, source.empty() ? nullptr : source.c_str(), "capture", &ss, &attr, &err);
  if (!m_stream) {
    if (error) *error = pa_strerror(err);
    return false;
  }
  return true;
}

bool CPulseCapture::Read(void* data, size_t bytes, std::string* error) {
  if (!m_stream) {
    if (error) *error = "not open";
    return false;
  }
  int err = 0;
  if (pa_simple_read(m_stream, data, bytes, &err) < 0) {
    if (error) *error = pa_strerror(err);
    return false;
  }
  return true;
}

void CPulseCapture::Close() {
  if (m_stream) pa_simple_free(m_stream);
  m_stream = nullptr;
}

}  // namespace platform::audio
