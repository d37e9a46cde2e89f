// The codec library's logs.
#pragma once

class CModuleLog;

// The codec's log "MivLiveCodec.log" beside the library.
CModuleLog& CodecLog();
// The per-frame time stamps handed to Encode, "MivLiveCodecTimestamp.log" beside the library.
CModuleLog& TimestampLog();

// The function named by the log lines of the start on the first frame, whichever stage writes them.
inline constexpr const char* kStartFn = "CMivLiveCodec::Start";
