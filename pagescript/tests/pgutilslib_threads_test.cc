#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pagescript/pgutilslib.h"
#include "pagescript/tests/engine_fixture.h"

namespace pgs {
namespace {

// Each engine has its own generator: a seed replays the same numbers while
// another engine draws on another thread.
TEST(UtilsLibThreads, SeedsReplayPerEngine) {
  auto run = [](std::string& out) {
    testing::TestEngine engine;
    TpgUtilsLib lib;
    lib.SetScript(&engine);
    for (int i = 0; i < 200; ++i) {
      engine.output.clear();
      if (!engine.Execute("<%RandSeed(42); send(Random(1000), ' ', Random(1000), ' ', Random(1000), ' ');"
                          "RandSeed(0); send(Random(100), ' ', Random(100), ' ', Random(100))%>")) {
        out = engine.Messages();
        return;
      }
      if (engine.output != "317 877 205 0 3 86\r\n") {
        out = engine.output;
        return;
      }
    }
    out = "ok";
  };
  std::string a, b;
  std::thread t1(run, std::ref(a)), t2(run, std::ref(b));
  t1.join();
  t2.join();
  EXPECT_EQ(a, "ok");
  EXPECT_EQ(b, "ok");
}

}  // namespace
}  // namespace pgs
