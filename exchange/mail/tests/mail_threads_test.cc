// Mail objects belong to one thread each; the shared parts (tables, the
// system zone) must be safe to use from many threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "exchange/mail/mimemess.h"

namespace mail {
namespace {

// Each thread composes and parses its own messages, so a mismatch or crash here comes from state
// the threads share, not from the message objects.
TEST(MailThreads, ComposeAndParseInParallel) {
  constexpr int kThreads = 4, kRounds = 30;
  std::vector<std::thread> threads;
  // One counter per thread, written only by that thread and read only after every join, so no lock
  // is needed.
  std::vector<int> good(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &good] {
      for (int round = 0; round < kRounds; ++round) {
        TMimeMess message;
        message.Header.From = "Иван <ivan@example.org>";
        message.Header.Subject = "Отчёт: " + std::to_string(t * 1000 + round);
        // The month cycles through 1 to 12 (round 11 gives 12, round 12 gives 1 again); the added
        // 0.5 day is noon.
        message.Header.Date = rtl::EncodeDate(2025, 1 + round % 12, 15) + 0.5;
        TMimePart* part = message.AddPart(nullptr);
        part->SetPrimary("text");
        part->SetCharset("koi8-r");
        part->SetEncoding("quoted-printable");
        const std::string text = "Привет, " + std::to_string(round) + "\r\n";
        part->DecodedContent.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        part->EncodeBody();
        part->BuildContentHeaders();
        message.ComposeMessage();

        TMimeMess parsed;
        // The parsed message gets a copy of each composed line, so the two objects share no
        // buffers.
        for (int i = 0; i < message.Lines.Count(); ++i) parsed.Lines.Add(message.Lines.Strings(i));
        parsed.ParseMessage();
        parsed.MessagePart.DecodeBody();
        const std::string decoded(parsed.MessagePart.DecodedContent.Memory(),
                                  static_cast<size_t>(parsed.MessagePart.DecodedContent.Size()));
        // The date goes through text and back as a floating value, so it is compared within 1e-6
        // of a day.
        if (parsed.Header.Subject == message.Header.Subject && decoded == text &&
            std::abs(parsed.Header.Date - message.Header.Date) < 1e-6)
          ++good[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kRounds);
}

}  // namespace
}  // namespace mail
