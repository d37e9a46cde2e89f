// The system's audio renderer: plays the PCM samples it receives, in order, on the sound
// server's default sink. Created through CoCreateInstance(CLSID_DSoundRender).
#pragma once
#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_DSoundRender =
    MakeGuid(0x79376820, 0x07D0, 0x11CF, 0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67);

namespace platform::media {

HRESULT CreateAudioRenderer(IBaseFilter** filter);

}  // namespace platform::media
