// The codec library's logs.
#pragma once

class CModuleLog;

// The codec's log "MivLiveCodec.log" beside the library.
CModuleLog& CodecLog();
// The per-frame time stamps handed to Encode, "MivLiveCodecTimestamp.log" beside the library.
CModuleLog& TimestampLog();
