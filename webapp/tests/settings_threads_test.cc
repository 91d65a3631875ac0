// Readers on many threads while one thread reloads the settings from two
// alternating hive sets: every snapshot a reader takes is wholly one set.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "webapp/settings.h"
#include "webapp/tests/hive_fixture.h"

namespace webapp {
namespace {

// Twenty-five threads read concurrently while forty reloads run on the test's own thread.
constexpr int kReaders = 25;
constexpr int kReloads = 40;

// Every field of a set carries the set's tag; the two sets differ in size
// so that each replacement is a visibly different file.
struct HiveSet {
  std::string tag;
  std::string machine_constructor, machine_transport, user;
};

// Every string value equals the tag, and TransportType is 0 for "A" and 1 otherwise. A snapshot
// can therefore be checked against its own IBPath.
HiveSet MakeSet(const std::string& tag) {
  const auto str = [&](const char* name) { return std::string("\"") + name + "\"=\"" + tag + "\"\r\n"; };
  HiveSet set;
  set.tag = tag;
  set.machine_constructor = str("IBPath") + "\"IBParams\"=\"user_name=" + tag + ",password=" + tag + "\"";
  set.machine_transport = str("ExchangeDir") + str("SchemaDir") + str("email") + str("ExchangeKey") +
                          str("ExchangePassword") + str("MailUserName") + str("MailPassword") + str("POP3Server") +
                          str("SMTPServer") + "\"TransportType\"=\"" + (tag == "A" ? "0" : "1") + "\"";
  set.user = str("Office");
  return set;
}

// Takes the tag from IBPath, then requires every other string field and TransportType to match it.
// A single field from the other set makes it return false.
bool Whole(const TSimpleSettings::Values& v, std::string& tag) {
  tag = v.IBPath;
  const std::string fields[] = {v.IBUserName,  v.IBPassword,       v.ExchangeDir,  v.SchemaDir,
                                v.Email,       v.ExchangeKey,      v.ExchangePassword, v.MailUserName,
                                v.MailPassword, v.POP3Server,      v.SMTPServer,   v.Office};
  for (const auto& f : fields)
    if (f != tag) return false;
  return v.TransportType == (tag == "A" ? 0 : 1);
}

TEST(SettingsThreads, ReadersSeeWholeSets) {
  testing::HiveFixture hives;
  const HiveSet sets[] = {MakeSet("A"), MakeSet("BBBBBBBB")};
  auto put = [&](const HiveSet& s) {
    hives.PutMachine(s.machine_constructor, s.machine_transport);
    hives.PutUser(s.user);
  };
  put(sets[0]);
  TOrvantaSettings settings;

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    // Each reader loops until done, checking a whole snapshot and, separately, GetIBParams. Each
    // of them may come from either set but must never mix the two.
    readers.emplace_back([&] {
      while (!done.load()) {
        auto snapshot = settings.Snapshot();
        std::string tag;
        if (!Whole(*snapshot, tag) || (tag != "A" && tag != "BBBBBBBB")) ++bad;
        const std::string params = settings.GetIBParams();
        if (params != "user_name=A,password=A,lc_ctype=win1251" &&
            params != "user_name=BBBBBBBB,password=BBBBBBBB,lc_ctype=win1251")
          ++bad;
        ++reads;
      }
    });
  }
  // The sets alternate A, B, A and so on. The last iteration, k = 39, is odd, so the final load is
  // "BBBBBBBB", as the check after the joins expects.
  for (int k = 0; k < kReloads; ++k) {
    put(sets[k % 2]);
    settings.Load();
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  // At least one read must have happened, otherwise the check on bad proves nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(settings.IBPath(), "BBBBBBBB");
}

}  // namespace
}  // namespace webapp
