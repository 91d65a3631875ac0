/*
 * Tests the spool through its MAPI calls, each test in a fresh temp directory with TEMP pointed
 * inside it so attachment directories can be inspected. Sent mails are parsed by Python's email
 * package and received ones are written by it, so both directions are checked against another MIME
 * implementation. Further tests cover identifiers that leave the inbox, address and session
 * checks, the choice DefaultMapi makes and a WriteMail/ReadMail round trip.
 */
#include "platform/mapi/spool_mapi.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/mapi/spool_mail.h"

namespace mapi {
namespace {

namespace fs = std::filesystem;

class SpoolFixture : public ::testing::Test {
 protected:
  // TEMP is set before any mail is read, since the tests expect stored attachment directories
  // under root_/temp, and TearDown removes root_ with everything in it.
  void SetUp() override {
    char templ[] = "/tmp/spool_test_XXXXXX";
    // mkdtemp fills in the XXXXXX inside templ, so root_ copies the result before the buffer goes
    // out of scope.
    root_ = mkdtemp(templ);
    setenv("TEMP", (root_ + "/temp").c_str(), 1);
    fs::create_directory(root_ + "/temp");
    spool_ = std::make_unique<SpoolMapi>(root_ + "/spool");
    ASSERT_EQ(spool_->MAPILogon("", "", MAPI_LOGON_UI, &session_), SUCCESS_SUCCESS);
  }
  void TearDown() override {
    unsetenv("TEMP");
    fs::remove_all(root_);
  }

  std::string Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<fs::path> Files(const std::string& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    return files;
  }
  // The script is passed as one single-quoted shell argument, so scripts must not contain single
  // quotes; everything the script prints is returned.
  static std::string Python(const std::string& script, const std::string& arg) {
    const std::string command = "python3 -c '" + script + "' " + arg;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
  }

  std::string root_;
  std::unique_ptr<SpoolMapi> spool_;
  LHANDLE session_ = 0;
};

TEST_F(SpoolFixture, SentMailIsCompleteInOutNewAndReadableByPythonsEmail) {
  std::string payload;
  // All 256 byte values are used, so any encoding step that drops or changes a byte shows up in
  // the hex compare.
  for (int i = 0; i < 256; ++i) payload.push_back(static_cast<char>(i));
  MapiMessage message;
  message.Subject = "MAPITransportMailSubject";
  MapiRecipDesc to;
  to.Address = "agent@example.test";
  message.Recips.push_back(to);
  // A Cyrillic name takes the non-ASCII naming path; Python's decoded name is re-encoded as cp1251
  // and compared in hex with the literal's own bytes below.
  message.Files.push_back({-1, Put(root_ + "/temp/packed", payload), "Ключ.dat"});
  ASSERT_EQ(spool_->MAPISendMail(session_, message, 0), SUCCESS_SUCCESS);

  EXPECT_TRUE(Files(root_ + "/spool/out/tmp").empty());
  const auto sent = Files(root_ + "/spool/out/new");
  ASSERT_EQ(sent.size(), 1u);
  // Only owner read and write may be set, matching the 0600 the spool creates files with.
  EXPECT_EQ(fs::status(sent[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string report = Python(
      "import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],\"rb\"))\n"
      "parts=[p for p in m.walk() if p.get_filename()]\n"
      "print(m[\"Subject\"]); print(m[\"To\"]); print(len(parts))\n"
      "print(parts[0].get_filename().encode(\"cp1251\").hex())\n"
      "print(parts[0].get_payload(decode=True).hex())",
      sent[0].string());
  std::string hex_payload, hex_name;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : payload) hex_payload += std::string{kHex[c >> 4], kHex[c & 15]};
  for (unsigned char c : std::string("Ключ.dat")) hex_name += std::string{kHex[c >> 4], kHex[c & 15]};
  // The To header carries the address in angle brackets although the recipient was given bare.
  EXPECT_EQ(report, "MAPITransportMailSubject\n<agent@example.test>\n1\n" + hex_name + "\n" + hex_payload + "\n");
}

// Reading is a peek: the mail stays in in/new, and its one attachment lands in its own owner-only
// directory under TEMP, which MAPIFreeBuffer removes.
TEST_F(SpoolFixture, ReceivedMailsAreReadWithTheirAttachmentsInAPrivateDirectory) {
  // A mail as another mail program writes it: Python's email package.
  Python(
      "import sys\n"
      "from email.message import EmailMessage\n"
      "m=EmailMessage(); m[\"From\"]=\"Agent <agent@example.test>\"; m[\"To\"]=\"office@example.test\"\n"
      "m[\"Subject\"]=\"MAPITransportMailSubject\"; m.set_content(\"note\")\n"
      "m.add_attachment(bytes(range(256)), maintype=\"application\", subtype=\"octet-stream\", filename=\"key\")\n"
      "open(sys.argv[1],\"wb\").write(bytes(m))",
      root_ + "/spool/in/new/1000.mail");
  std::string id;
  ASSERT_EQ(spool_->MAPIFindNext(session_, "", "", MAPI_LONG_MSGID, &id), SUCCESS_SUCCESS);
  EXPECT_EQ(id, "new/1000.mail");
  std::string after;
  // Searching past the only identifier must end the search.
  EXPECT_EQ(spool_->MAPIFindNext(session_, "", id, MAPI_LONG_MSGID, &after), MAPI_E_NO_MESSAGES);

  MapiMessage* mail = nullptr;
  ASSERT_EQ(spool_->MAPIReadMail(session_, id, MAPI_PEEK, &mail), SUCCESS_SUCCESS);
  EXPECT_EQ(mail->Originator.Address, "agent@example.test");
  EXPECT_EQ(mail->Subject, "MAPITransportMailSubject");
  ASSERT_EQ(mail->Files.size(), 1u);
  EXPECT_EQ(mail->Files[0].FileName, "key");
  const fs::path stored = mail->Files[0].PathName;
  EXPECT_EQ(stored.parent_path().parent_path(), fs::path(root_ + "/temp"));
  EXPECT_EQ(fs::status(stored.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  std::string expected;
  for (int i = 0; i < 256; ++i) expected.push_back(static_cast<char>(i));
  EXPECT_EQ(Slurp(stored), expected);
  spool_->MAPIFreeBuffer(mail);
  EXPECT_TRUE(Files(root_ + "/temp").empty()) << "attachment directory left behind";
  EXPECT_TRUE(fs::exists(root_ + "/spool/in/new/1000.mail")) << "a peek keeps the mail";

  EXPECT_EQ(spool_->MAPIDeleteMail(session_, id), SUCCESS_SUCCESS);
  EXPECT_FALSE(fs::exists(root_ + "/spool/in/new/1000.mail"));
}

// The identifiers climb out with "..", give an absolute path, leave the name empty, name a dot
// file or skip the new/cur prefix. Every read and delete must be refused, and both target files
// must survive.
TEST_F(SpoolFixture, IdentifiersOutsideTheInboxAreRefused) {
  Put(root_ + "/spool/out/new/victim", "From: a\r\n\r\nx");
  Put(root_ + "/victim", "From: a\r\n\r\nx");
  MapiMessage* mail = nullptr;
  for (const char* id : {"new/../../out/new/victim", "../victim", "new/", "cur/.hidden", "out/new/victim", "/etc/passwd"}) {
    EXPECT_EQ(spool_->MAPIReadMail(session_, id, MAPI_PEEK, &mail), MAPI_E_INVALID_MESSAGE) << id;
    EXPECT_EQ(spool_->MAPIDeleteMail(session_, id), MAPI_E_INVALID_MESSAGE) << id;
  }
  EXPECT_TRUE(fs::exists(root_ + "/spool/out/new/victim"));
  EXPECT_TRUE(fs::exists(root_ + "/victim"));
}

TEST_F(SpoolFixture, NamesAndSessions) {
  MapiRecipDesc* recip = nullptr;
  // Covers an empty address, a blank, an embedded CR LF, angle brackets, a list and a control
  // byte.
  for (const char* bad : {"", "a b@x", "a\r\nRCPT TO:<x>", "<a@x>", "a@x,b@x", "a\x01"})
    EXPECT_EQ(spool_->MAPIResolveName(session_, bad, 0, &recip), MAPI_E_UNKNOWN_RECIPIENT) << bad;
  ASSERT_EQ(spool_->MAPIResolveName(session_, "a@x", 0, &recip), SUCCESS_SUCCESS);
  EXPECT_EQ(recip->Address, "a@x");
  spool_->MAPIFreeBuffer(recip);
  EXPECT_EQ(spool_->MAPILogoff(session_), SUCCESS_SUCCESS);
  std::string id;
  // After logoff, the old handle fails every session check.
  EXPECT_EQ(spool_->MAPIFindNext(session_, "", "", 0, &id), MAPI_E_INVALID_SESSION);
}

// DefaultMapi is checked both with the variable unset and with it set to a path, and the variable
// is cleared afterwards so later tests see no spool.
TEST(UnavailableMapi, AnswersOneToEverything) {
  UnavailableMapi api;
  LHANDLE session = 0;
  EXPECT_EQ(api.MAPILogon("", "", MAPI_LOGON_UI, &session), MAPI_E_FAILURE);
  std::string id;
  EXPECT_EQ(api.MAPIFindNext(1, "", "", 0, &id), MAPI_E_FAILURE);
  unsetenv("ORVANTA_MAPI_SPOOL");
  EXPECT_NE(dynamic_cast<UnavailableMapi*>(DefaultMapi().get()), nullptr);
  setenv("ORVANTA_MAPI_SPOOL", "/tmp/some-spool", 1);
  EXPECT_NE(dynamic_cast<SpoolMapi*>(DefaultMapi().get()), nullptr);
  unsetenv("ORVANTA_MAPI_SPOOL");
}

TEST(SpoolMail, WrittenMailReadsBack) {
  SpoolMail mail;
  mail.From = "a@x";
  mail.To = {"b@y"};
  mail.Subject = "Тема";
  mail.Note = "note";
  // The first attachment has a quoted Cyrillic name and bytes containing NUL, CR LF, boundary-like
  // text and 0xFF; the second is empty and checks zero-length content.
  mail.Attachments = {{"ключ \"1\"", std::string("\0\r\n--b--\xFF", 9)}, {"empty", ""}};
  SpoolMail back = ReadMail(WriteMail(mail, "=_b"));
  EXPECT_EQ(back.From, "a@x");
  EXPECT_EQ(back.To, mail.To);
  EXPECT_EQ(back.Subject, "Тема");
  EXPECT_EQ(back.Note, "note");
  ASSERT_EQ(back.Attachments.size(), 2u);
  EXPECT_EQ(back.Attachments[0].FileName, "ключ \"1\"");
  EXPECT_EQ(back.Attachments[0].Bytes, mail.Attachments[0].Bytes);
  EXPECT_EQ(back.Attachments[1].Bytes, "");
  // Malformed input may raise rtl::Exception, but it must not crash or raise anything else.
  for (const char* junk : {"", "no headers at all", "\r\n\r\n", "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\n--x\r\n"})
    EXPECT_NO_FATAL_FAILURE({
      try {
        ReadMail(junk);
      } catch (const rtl::Exception&) {
      }
    });
}

}  // namespace
}  // namespace mapi
