// The filter graph: add, remove, enumerate and connect filters, run and stop them together
// on one reference clock.
#pragma once
#include "platform/media/dshow.h"

namespace platform::media {

// A new empty graph (IGraphBuilder; also IMediaControl through QueryInterface).
HRESULT CreateFilterGraph(IGraphBuilder** graph);

}  // namespace platform::media
