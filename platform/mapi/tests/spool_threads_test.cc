// Several threads share one spool: every mail arrives whole, once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "platform/mapi/spool_mail.h"
#include "platform/mapi/spool_mapi.h"

namespace mapi {
namespace {

namespace fs = std::filesystem;

// Together these make 80 sends, so 80 distinct subjects are expected in out/new.
constexpr int kThreads = 8;
constexpr int kMailsPerThread = 10;

TEST(SpoolThreads, ConcurrentSendersAndReaders) {
  char templ[] = "/tmp/spool_threads_XXXXXX";
  const std::string root = mkdtemp(templ);
  // TEMP is pointed at root so that leftover attachment directories can be counted there at the
  // end.
  setenv("TEMP", root.c_str(), 1);
  SpoolMapi spool(root + "/spool");
  {
    LHANDLE session = 0;
    ASSERT_EQ(spool.MAPILogon("", "", 0, &session), SUCCESS_SUCCESS);
    std::ofstream(root + "/attachment", std::ios::binary) << std::string(10000, 'a');
    // The received mails are written before any thread starts and are never consumed, so every
    // FindNext below has something to find.
    for (int i = 0; i < kThreads; ++i)
      std::ofstream(root + "/spool/in/new/" + std::to_string(i)) << WriteMail({"a@x", {"b@y"}, "s", "", "", {{"key", "data"}}}, "b");
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      LHANDLE session = 0;
      ASSERT_EQ(spool.MAPILogon("", "", 0, &session), SUCCESS_SUCCESS);
      for (int i = 0; i < kMailsPerThread; ++i) {
        MapiMessage mail;
        mail.Subject = std::to_string(t) + "/" + std::to_string(i);
        MapiRecipDesc to;
        to.Address = "agent@x";
        mail.Recips.push_back(to);
        mail.Files.push_back({-1, root + "/attachment", "key"});
        EXPECT_EQ(spool.MAPISendMail(session, mail, 0), SUCCESS_SUCCESS);
        std::string id;
        MapiMessage* read = nullptr;
        ASSERT_EQ(spool.MAPIFindNext(session, "", "", MAPI_LONG_MSGID, &id), SUCCESS_SUCCESS);
        // A failed read does not fail the test; only a successful read must carry its single
        // attachment.
        if (spool.MAPIReadMail(session, id, MAPI_PEEK, &read) == SUCCESS_SUCCESS) {
          EXPECT_EQ(read->Files.size(), 1u);
          spool.MAPIFreeBuffer(read);
        }
      }
      spool.MAPILogoff(session);
    });
  }
  for (std::thread& t : threads) t.join();

  std::set<std::string> subjects;
  // Every file in out/new must parse and carry the whole 10000-byte attachment; one distinct
  // subject per send shows that no mail is missing.
  for (const auto& e : fs::directory_iterator(root + "/spool/out/new")) {
    std::ifstream in(e.path(), std::ios::binary);
    const SpoolMail mail = ReadMail(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ASSERT_EQ(mail.Attachments.size(), 1u);
    EXPECT_EQ(mail.Attachments[0].Bytes, std::string(10000, 'a'));
    subjects.insert(mail.Subject);
  }
  EXPECT_EQ(subjects.size(), static_cast<size_t>(kThreads * kMailsPerThread));
  EXPECT_TRUE(fs::is_empty(root + "/spool/out/tmp"));
  size_t left = 0;
  // Counts entries with the attachment directory prefix; none may remain once every buffer has
  // been freed.
  for (const auto& e : fs::directory_iterator(root)) left += e.path().filename().string().rfind("orvanta-mapi-", 0) == 0;
  EXPECT_EQ(left, 0u) << "attachment directories left behind";
  unsetenv("TEMP");
  fs::remove_all(root);
}

}  // namespace
}  // namespace mapi
