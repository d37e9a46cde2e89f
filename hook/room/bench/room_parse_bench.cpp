// Cost of parsing a message answer into records: a full answer of n chat and gift entries.
#include <benchmark/benchmark.h>

#include <string>

#include "hook/room/RoomParse.h"
#include "platform/win/text.h"

namespace {

std::string Answer(int n) {
  std::string s = "result({\"count\":" + std::to_string(n) + ",\"from\":100,\"next\":3,\"msgs\":[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ",";
    if (i % 4 == 3)
      s += R"({"type":"gift","msg":{"user":{"username":"送礼的人","grade":15},"itemType":"Flower","number":99}})";
    else
      s += R"({"type":"chat","msg":{"user":{"username":"观众)" + std::to_string(i) +
           R"(","grade":7},"content":"主播好厉害 [em_12] 这一波操作太秀了"}})";
  }
  return s + "]})";
}

void BM_ParseRoomMsgAnswer(benchmark::State& state) {
  std::string answer = Answer(static_cast<int>(state.range(0)));
  std::vector<GIFT_ITEM_INFO> gifts(40);
  for (size_t i = 0; i < gifts.size(); ++i) {
    platform::WStrCopy(gifts[i].name, 32, platform::Utf8ToUtf16("item" + std::to_string(i)));
    platform::WStrCopy(gifts[i].title, 32, u"礼物");
  }
  platform::WStrCopy(gifts.back().name, 32, u"flower");
  for (auto _ : state) {
    room::RoomMsgAnswer a;
    bool ok = room::ParseRoomMsgAnswer(answer, gifts, &a);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(a.msgs.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ParseRoomMsgAnswer)->Arg(1)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
