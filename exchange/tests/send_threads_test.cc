// Eight workers send at once with the same attachment key: each mail must
// carry its own message to its own recipient, and no file may be left.
#include <gtest/gtest.h>

#include <thread>

#include "exchange/document.h"
#include "exchange/mapi_transport.h"
#include "exchange/message_xml.h"
#include "exchange/packing.h"
#include "exchange_support.h"
#include "platform/mapi/fake_mapi.h"

namespace exchange {
namespace {

constexpr int kWorkers = 8;
constexpr int kMessagesPerWorker = 5;

TEST(SendThreads, WorkersWithOneKeyDeliverTheirOwnMessages) {
  // Checked at the end: after all sends finish, no leftover entry may remain here.
  testing::ScratchTemp temp;
  auto fake = std::make_shared<mapi::FakeMapi>();
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // Each thread builds its own transport and shares only the fake mail system, so a clash can
    // come only from the shared key.
    workers.emplace_back([w, fake] {
      TMAPITransport transport(fake);
      for (int i = 0; i < kMessagesPerWorker; ++i) {
        TDocumentMessage message;
        message.Transport = &transport;
        // Every worker and every message uses the same key, which is the case under test.
        message.Credentials = [] { return TExchangeCredentials{"exchange.key", ""}; };
        auto* document = new TDocument;
        document->Address = "agent" + std::to_string(w) + "@x";
        // The body starts with the worker number, so the check can trace each mail back to the
        // worker that sent it.
        document->Body = std::make_unique<rtl::TStringStream>("policy of worker " + std::to_string(w) + testing::PolicyLikeBytes(20000));
        message.Add(document);
        message.Send();
        EXPECT_EQ(message.Status, stSent);
      }
    });
  }
  // All threads must finish before the sent list is read.
  for (std::thread& t : workers) t.join();

  const auto sent = fake->Sent();
  ASSERT_EQ(sent.size(), static_cast<size_t>(kWorkers * kMessagesPerWorker));
  for (const mapi::SentMail& mail : sent) {
    ASSERT_EQ(mail.Files.size(), 1u);
    rtl::TStringStream packed(mail.FileBytes[0]);
    auto xml = UnpackStream(packed, "");
    const TExchangeMessage message = ReadExchangeMessage(std::string_view(xml->Memory(), static_cast<size_t>(xml->Size())));
    ASSERT_EQ(message.Documents.size(), 1u);
    // The body up to its first '<' should be the prefix; for worker 3 that gives "policy of worker
    // 3", then "3", and the mail must go to "SMTP:agent3@x".
    const std::string worker = message.Documents[0].Body.substr(0, message.Documents[0].Body.find("<"));
    EXPECT_EQ("SMTP:agent" + worker.substr(std::string("policy of worker ").size()) + "@x", mail.Recipients.at(0));
  }
  EXPECT_TRUE(temp.Entries().empty());
}

}  // namespace
}  // namespace exchange
