// Sample delivery through the graph: a source pushing 1280x720 RGB24 samples as fast as it
// can to a sink on its streaming thread, per sample.
#include <benchmark/benchmark.h>

#include "platform/media/graph.h"
#include "platform/media/tests/test_filters.h"

using namespace testfilters;

static void BM_PushThroughGraph(benchmark::State& state) {
  const int frames = 2000;
  for (auto _ : state) {
    ComPtr<IGraphBuilder> graph;
    platform::media::CreateFilterGraph(&graph);
    ComPtr<IMediaControl> control;
    graph.As(IID_IMediaControl, &control);
    auto src = MakeTestFilter(u"Src", 0, 1, Rgb24(1280, 720));
    auto sink = MakeTestFilter(u"Sink", 1, 0, Rgb24(1280, 720));
    src->Output(0)->frames = frames;
    src->Output(0)->bufferSize = 1280 * 720 * 3;
    graph->AddFilter(src, u"Src");
    graph->AddFilter(sink, u"Sink");
    graph->Connect(src->Output(0), sink->Input(0));
    control->Run();
    sink->Input(0)->WaitForEnd(60000);
    control->Stop();
  }
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_PushThroughGraph)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
