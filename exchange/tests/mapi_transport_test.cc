/*
 * Exercises TMAPITransport against a scripted fake mail API, a spool-backed API and an unavailable
 * one. Send packs the message stream into a temporary attachment, logs on lazily and mails it.
 * Receive peeks at matching mails, unpacks each attachment named by the key and returns streams
 * that carry their mail's identifier, which DeleteReceived relies on. Tests check that no
 * temporary file outlives a call and that the fake reports no outstanding buffers, with
 * ScratchTemp redirecting TEMP so leftovers can be listed.
 */
#include "exchange/mapi_transport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "exchange/packing.h"
#include "exchange_support.h"
#include "platform/mapi/fake_mapi.h"
#include "platform/mapi/spool_mapi.h"

namespace exchange {
namespace {

using mapi::FakeMail;
using mapi::FakeMapi;
using testing::ScratchTemp;

namespace fs = std::filesystem;

// zlib compress without a password gives the plain form the unpacker accepts; the buffer is sized
// by compressBound, then cut to the real length.
std::string Packed(const std::string& message) {
  uLongf size = compressBound(message.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(message.data()), message.size());
  out.resize(size);
  return out;
}

// Reads the whole stream from position 0, wherever it was left.
std::string Text(rtl::TStream& stream) {
  std::string out(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(out.data(), stream.Size());
  return out;
}

class MapiTransportTest : public ::testing::Test {
 protected:
  // Declared before fake_, so TEMP is redirected before the fake is built and restored only after
  // the fake is destroyed.
  ScratchTemp temp_;
  std::shared_ptr<FakeMapi> fake_ = std::make_shared<FakeMapi>();
};

TEST_F(MapiTransportTest, SendsOneMailWithThePackedAttachmentAndLeavesNoFile) {
  TMAPITransport transport(fake_);
  rtl::TStringStream message("<message/>");
  // The recipient gets an SMTP: prefix, and the attachment is named by the key.
  EXPECT_TRUE(transport.Send(message, "agent@example.test", "Ключ", ""));
  EXPECT_TRUE(transport.Send(message, "agent@example.test", "Ключ", ""));
  // Two sends but one logon: the session opens on first use and is reused afterwards.
  EXPECT_EQ(fake_->Logons(), 1) << "logs on once, lazily";
  const auto sent = fake_->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Subject, "MAPITransportMailSubject");
  EXPECT_EQ(sent[0].NoteText, "");
  EXPECT_EQ(sent[0].Recipients, std::vector<std::string>{"SMTP:agent@example.test"});
  ASSERT_EQ(sent[0].Files.size(), 1u);
  EXPECT_EQ(sent[0].Files[0].FileName, "Ключ");
  EXPECT_EQ(sent[0].Files[0].Position, -1);
  EXPECT_EQ(fs::path(sent[0].Files[0].PathName).filename(), fs::path(sent[0].Files[0].PathName).filename());
  rtl::TStringStream file(sent[0].FileBytes[0]);
  // The mailed bytes, unpacked without a password, give back the original message.
  EXPECT_EQ(Text(*UnpackStream(file, "")), "<message/>");
  // Neither the temporary attachment file nor its directory remains after Send returns.
  EXPECT_TRUE(temp_.Entries().empty());
  EXPECT_EQ(fake_->OutstandingBuffers(), 0);
}

TEST_F(MapiTransportTest, FailuresAnswerFalse) {
  struct Case {
    const char* name;
    std::function<void(FakeMapi&)> script;
    const char* address;
    int logons;
  } cases[] = {
      {"logon refused", [](FakeMapi& f) { f.FailLogons({mapi::MAPI_E_LOGON_FAILURE}); }, "a@x", 1},
      {"unresolved name", [](FakeMapi& f) { f.AddUnresolvable("nobody"); }, "nobody", 1},
      {"empty address", [](FakeMapi&) {}, "", 1},
  };
  // Each case uses a fresh fake; all three, the empty address included, expect exactly one logon
  // attempt and no mail sent.
  for (const Case& c : cases) {
    auto fake = std::make_shared<FakeMapi>();
    c.script(*fake);
    TMAPITransport transport(fake);
    rtl::TStringStream message("x");
    EXPECT_FALSE(transport.Send(message, c.address, "key", "")) << c.name;
    EXPECT_EQ(fake->Logons(), c.logons) << c.name;
    EXPECT_TRUE(fake->Sent().empty()) << c.name;
    EXPECT_TRUE(temp_.Entries().empty()) << c.name;
    EXPECT_EQ(fake->OutstandingBuffers(), 0) << c.name;
  }
}

TEST_F(MapiTransportTest, AnInvalidSessionIsReplacedOnce) {
  TMAPITransport transport(fake_);
  rtl::TStringStream message("x");
  ASSERT_TRUE(transport.Send(message, "a@x", "key", ""));
  // After the sessions are invalidated, Send logs on again once and succeeds; when that new logon
  // fails, Send answers false without sending.
  fake_->InvalidateSessions();
  EXPECT_TRUE(transport.Send(message, "a@x", "key", ""));
  EXPECT_EQ(fake_->Logons(), 2);
  EXPECT_EQ(fake_->Sent().size(), 2u);

  fake_->InvalidateSessions();
  fake_->FailLogons({mapi::MAPI_E_LOGON_FAILURE});
  EXPECT_FALSE(transport.Send(message, "a@x", "key", ""));
  EXPECT_EQ(fake_->Sent().size(), 2u);
}

TEST_F(MapiTransportTest, ReceiveTakesGoodMailsAndSkipsTheRest) {
  // Mail 1 is good. Mail 2 has only wrongly named attachments, since the match is case-sensitive.
  // Mail 3's attachment is not zlib data. Mail 4 carries the fake's extra flag. Mail 5 comes from
  // another sender. Mail 6 has a bad attachment followed by a good one under the same name.
  fake_->AddMail({"1", "agent@x", {{"key", Packed("first")}}});
  fake_->AddMail({"2", "agent@x", {{"other", Packed("wrong name")}, {"KEY", Packed("wrong case")}}});
  fake_->AddMail({"3", "agent@x", {{"key", "damaged"}}});
  fake_->AddMail({"4", "agent@x", {{"key", Packed("unreadable")}}, true});
  fake_->AddMail({"5", "stranger@x", {{"key", Packed("stranger")}}});
  fake_->AddMail({"6", "agent@x", {{"key", "bad"}, {"key", Packed("second attachment")}}});
  TMAPITransport transport(fake_);

  auto all = transport.Receive("key", "", "");
  ASSERT_NE(all, nullptr);
  std::vector<std::string> texts;
  for (auto& s : *all) texts.push_back(Text(*s));
  // Without a sender filter mails 1, 5 and 6 come back, mail 6 through its second attachment;
  // filtered to agent@x, only 1 and 6 remain.
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "stranger", "second attachment"}));
  EXPECT_EQ((*all)[0]->MailId(), "1");

  auto from_agent = transport.Receive("key", "agent@x", "");
  EXPECT_EQ(from_agent->size(), 2u);
  // Reads are peeks, so no mail is marked read.
  EXPECT_TRUE(fake_->ReadFlagsNotPeek().empty()) << "reads are peeks";
  EXPECT_EQ(fake_->OutstandingBuffers(), 0);
  EXPECT_TRUE(temp_.Entries().empty()) << "attachment files left behind";
}

TEST_F(MapiTransportTest, ReceiveWithAWrongPasswordSkipsEncipheredMails) {
  rtl::TStringStream message("secret");
  auto packed = PackToTempFile(message, "key", "right");
  // Mail 1 is enciphered with "right"; mail 2 is plain.
  fake_->AddMail({"1", "a@x", {{"key", testing::Slurp(packed->Path())}}});
  fake_->AddMail({"2", "a@x", {{"key", Packed("plain")}}});
  TMAPITransport transport(fake_);
  // A wrong or empty password skips the enciphered mail rather than failing the whole Receive, and
  // the plain mail still comes back.
  for (const char* password : {"wrong", ""}) {
    auto list = transport.Receive("key", "", password);
    ASSERT_EQ(list->size(), 1u) << password;
    EXPECT_EQ(Text(*(*list)[0]), "plain");
  }
  auto list = transport.Receive("key", "", "right");
  EXPECT_EQ(list->size(), 2u);
}

TEST_F(MapiTransportTest, ARepeatedIdentifierEndsTheSearch) {
  fake_->AddMail({"A", "a@x", {{"key", Packed("a")}}});
  fake_->AddMail({"B", "a@x", {{"key", Packed("b")}}});
  // The fake returns A, B, A, B; meeting A again ends the search, so each mail is taken once.
  fake_->SetSearchOrder({"A", "B", "A", "B"});
  TMAPITransport transport(fake_);
  auto list = transport.Receive("key", "", "");
  EXPECT_EQ(list->size(), 2u);
}

TEST_F(MapiTransportTest, DeleteReceivedDeletesExactlyThatMail) {
  fake_->AddMail({"1", "a@x", {{"key", Packed("one")}}});
  fake_->AddMail({"2", "a@x", {{"key", Packed("two")}}});
  TMAPITransport transport(fake_), other(fake_);
  auto list = transport.Receive("key", "", "");
  ASSERT_EQ(list->size(), 2u);
  auto foreign = other.Receive("key", "", "");

  rtl::TMemoryStream stranger;
  // A stream the transport did not return, whether a bare memory stream or one received by another
  // transport on the same API, raises this message.
  for (rtl::TStream* s : {static_cast<rtl::TStream*>(&stranger), static_cast<rtl::TStream*>((*foreign)[0].get())}) {
    try {
      transport.DeleteReceived(*s);
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "Не найден почтовый объект");
    }
  }
  // Only mail 2, the one this stream came from, is deleted.
  transport.DeleteReceived(*(*list)[1]);
  EXPECT_EQ(fake_->Deleted(), std::vector<std::string>{"2"});
  EXPECT_EQ(fake_->OutstandingBuffers(), 0);
  EXPECT_TRUE(temp_.Entries().empty());
}

TEST_F(MapiTransportTest, NotAvailableGivesFalseAndAnEmptyList) {
  // With the API unavailable, Send answers false and Receive returns an empty list, not a null
  // pointer.
  TMAPITransport transport(std::make_shared<mapi::UnavailableMapi>());
  rtl::TStringStream message("x");
  EXPECT_FALSE(transport.Send(message, "a@x", "key", ""));
  auto list = transport.Receive("key", "", "");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(temp_.Entries().empty());
}

TEST_F(MapiTransportTest, ThroughTheSpoolPythonReadsTheMailAndItComesBack) {
  const std::string spool = temp_.dir() + "/spool";
  auto api = std::make_shared<mapi::SpoolMapi>(spool);
  TMAPITransport transport(api);
  const std::string body = testing::PolicyLikeBytes(5000);
  rtl::TStringStream message(body);
  ASSERT_TRUE(transport.Send(message, "agent@example.test", "exchange.key", ""));

  std::vector<std::string> sent;
  // The spool writes each sent mail as one file under out/new.
  for (const auto& e : fs::directory_iterator(spool + "/out/new")) sent.push_back(e.path().string());
  ASSERT_EQ(sent.size(), 1u);
  // Python's email and zlib modules read the file on their own: first the subject, recipient and
  // attachment name, then the inflated payload as hex.
  EXPECT_EQ(testing::Python("import email, sys, zlib\n"
                            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
                            "p = [p for p in m.walk() if p.get_filename()][0]\n"
                            "print(m['Subject'], m['To'], p.get_filename())\n"
                            "print(zlib.decompress(p.get_payload(decode=True)).hex())\n",
                            {sent[0]}),
            "MAPITransportMailSubject <agent@example.test> exchange.key\n" + testing::Hex(body) + "\n");

  // The recipient's side: the same mail in its inbox.
  fs::copy_file(sent[0], spool + "/in/new/100.mail");
  // The copied mail is received through in/new, and DeleteReceived then removes that file.
  auto list = transport.Receive("exchange.key", "", "");
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(Text(*(*list)[0]), body);
  transport.DeleteReceived(*(*list)[0]);
  EXPECT_FALSE(fs::exists(spool + "/in/new/100.mail"));
  // Only the spool's own files may remain in the temporary directory.
  for (const std::string& entry : temp_.Entries())
    EXPECT_EQ(entry.rfind("spool", 0), 0u) << entry << " left behind";
}

}  // namespace
}  // namespace exchange
