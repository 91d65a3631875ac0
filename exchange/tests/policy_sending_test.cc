// Sending a policy over the sample database through the scripted Simple
// MAPI: one message per address, the rows and statuses written, the
// recipients' templates and their refusals, and every failure stage with
// what it leaves behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "exchange/mail/testing/servers.h"
#include "exchange/mapi_transport.h"
#include "exchange/message_xml.h"
#include "exchange/packing.h"
#include "exchange/salesline_exchange.h"
#include "exchange/tests/exchange_support.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"
#include "platform/mapi/fake_mapi.h"

namespace exchange {
namespace {

using mapi::FakeMapi;

// A transport that raises on every send.
class TBrokenTransport : public TTransport {
 public:
  // Send throws on every call, so the module never gets a true or false answer from this
  // transport; the tests use this to see what a raising hand-over leaves in the rows.
  bool Send(rtl::TStream&, std::string_view, std::string_view, std::string_view) override {
    throw rtl::Exception("line dropped");
  }
  // Returns no list; these tests only send through this transport.
  std::unique_ptr<TStreamList> Receive(std::string_view, std::string_view, std::string_view) override {
    return nullptr;
  }
  void DeleteReceived(rtl::TStream&) override {}
};

// The fixture runs on the sample database from DbTest. Each test builds a module with Module() or
// calls SendPolicy directly, then checks the table counts, the questionnaire modes and the fake's
// outbox.
class PolicySendingTest : public db::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // Gives the questionnaires a known start: ID 1 gets 0, ID 2 gets 8 and every other ID gets 3.
    // Modes() then reads "0,8,3" before a send and "10,9,3" once a send has moved them.
    Exec("update FINISHED_QUESTIONNAIRES set MODE = case ID when 1 then 0 when 2 then 8 else 3 end");
    settings_.Office = "Офис";
    settings_.SchemaDir = db::testing::SourceDir() + "/db/exchange";
    // The attachment's file name: OneRecipientWithTemplate finds it as Files[0].FileName, and the
    // SMTP tests find it as the attachment name.
    settings_.ExchangeKey = "policy.dat";
    // The password that packs the attachment; SentMessage unpacks with the same value.
    settings_.ExchangePassword = "секрет";
    // 0 uses the transport from MakeTransport (the MAPI fake), 1 goes over SMTP, and 7 makes the
    // module fail before anything is written.
    settings_.TransportType = 0;
  }

  // Each statement runs and commits in a transaction of its own, so triggers and template rows
  // created here are visible to the module's separate transactions.
  void Exec(const std::string& sql) {
    db::TIBTransaction tr(&database_);
    tr.StartTransaction();
    database_.ExecuteImmediate(tr, sql);
    tr.Commit();
  }

  // Returns the first column of the first row as text, or "" when there is no row. It reads in its
  // own transaction, so it sees only what other transactions have committed.
  std::string One(const std::string& sql) {
    db::TIBTransaction tr(&database_);
    tr.StartTransaction();
    db::TIBSQL q(&database_, &tr);
    q.SetSQL(sql);
    q.ExecQuery();
    std::string out = q.Eof() ? "" : q.Fields(0).AsString();
    q.Close();
    tr.Commit();
    return out;
  }

  // Rows of the four tables sending writes, and the questionnaire modes.
  std::string Rows() {
    // The four counts come out in one string, "queue/messages/message content/document content".
    // Comparing the string before and after a send shows whether any row was written.
    return One("select (select count(*) from DOCUMENTS_QUEUE) || '/' || (select count(*) from MESSAGES) || '/' || "
               "(select count(*) from MESSAGE_CONTENT) || '/' || (select count(*) from DOCUMENT_CONTENT) "
               "from RDB$DATABASE");
  }
  // The modes ordered by ID and joined by commas, for example "0,8,3".
  std::string Modes() { return One("select list(MODE, ',') from (select MODE from FINISHED_QUESTIONNAIRES order by ID)"); }

  // A module with the fixture's settings and a log that collects into log_. The transport lambda
  // reads broken_ and fake_ when the module calls it, not when Module() runs, so a fake_ replaced
  // later in a loop is still the one that gets used.
  TdmSalesLineExchange Module() {
    TdmSalesLineExchange module(database_);
    module.Settings = settings_;
    module.Log = [this](const std::string& line) { log_.push_back(line); };
    module.MakeTransport = [this](const TExchangeSettings&) -> std::unique_ptr<TTransport> {
      if (broken_) return std::make_unique<TBrokenTransport>();
      return std::make_unique<TMAPITransport>(fake_);
    };
    return module;
  }

  // The documents of sent mail i, by unpacking its attachment.
  TExchangeMessage SentMessage(size_t i) {
    // Sent() is copied, and FileBytes[0] is the first attachment. at() throws when mail i or its
    // attachment does not exist, so a missing mail fails the test instead of reading past the end.
    const auto sent = fake_->Sent();
    rtl::TStringStream file(sent.at(i).FileBytes.at(0));
    auto unpacked = UnpackStream(file, settings_.ExchangePassword);
    // Rewinds before reading; otherwise ReadBuffer would start where unpacking left the position.
    unpacked->SetPosition(0);
    std::string bytes(static_cast<size_t>(unpacked->Size()), '\0');
    unpacked->ReadBuffer(bytes.data(), unpacked->Size());
    return ReadExchangeMessage(bytes);
  }

  // The scratch directory that the probe and SMTP tests write files into.
  testing::ScratchTemp temp_;
  TExchangeSettings settings_;
  // Shared between the test and every TMAPITransport the module makes, so mails sent inside the
  // module show up in fake_->Sent().
  std::shared_ptr<FakeMapi> fake_ = std::make_shared<FakeMapi>();
  // When true, Module() hands out TBrokenTransport instead of the MAPI fake.
  bool broken_ = false;
  std::vector<std::string> log_;
};

TEST_F(PolicySendingTest, OneRecipientWithTemplate) {
  settings_.Email = " acc@example.test : Бухгалтерия ";
  const std::string before = Rows();
  EXPECT_TRUE(Module().SendPolicyDocuments(1));
  ASSERT_EQ(fake_->Sent().size(), 1u);
  EXPECT_EQ(fake_->Sent()[0].Recipients, std::vector<std::string>{"SMTP:acc@example.test"});
  EXPECT_EQ(fake_->Sent()[0].Files[0].FileName, "policy.dat");
  const TExchangeMessage message = SentMessage(0);
  ASSERT_EQ(message.Documents.size(), 1u);
  const TExchangeDocument& document = message.Documents[0];
  // The holder's &, < and > arrive as entities, so the template gets the escaped values.
  EXPECT_NE(document.Body.find("<holder>Петров Пётр &amp; сын &lt;ООО&gt;</holder>"), std::string::npos)
      << document.Body;
  EXPECT_NE(document.Body.find("<premium>22275.00</premium>"), std::string::npos) << document.Body;
  // The first two questionnaires moved from 0 and 8 to 10 and 9; the third stays at 3.
  EXPECT_EQ(Modes(), "10,9,3");
  const std::string guid = "'" + document.DocumentId + "'";
  // The sent document is linked to two objects of type 0, listed in GUID order.
  EXPECT_EQ(One("select list(OBJECT, ',') from (select OBJECT from DOCUMENT_CONTENT where DOCUMENT = " + guid +
                " and OBJECT_TYPE = 0 order by OBJECT)"),
            "A0B1C2D3-0001-4000-8000-0000000000A1,A0B1C2D3-0002-4000-8000-0000000000A2");
  EXPECT_EQ(One("select STATUS || ':' || TYPE_ from DOCUMENTS_QUEUE where GUID = " + guid), "1:0");
  // The join through MESSAGE_CONTENT finds the message row that carries this document; it has
  // status 1 and type 0, like the queue row.
  EXPECT_EQ(One("select m.STATUS || ':' || m.TYPE_ from MESSAGES m join MESSAGE_CONTENT c on c.MESSAGE_ = m.ID "
                "join DOCUMENTS_QUEUE q on q.ID = c.DOCUMENT where q.GUID = " + guid),
            "1:0");
  // The stored message GUID equals the MessageId inside the sent XML, which ties the row to the
  // mail.
  EXPECT_EQ(One("select m.GUID from MESSAGES m join MESSAGE_CONTENT c on c.MESSAGE_ = m.ID "
                "join DOCUMENTS_QUEUE q on q.ID = c.DOCUMENT where q.GUID = " + guid),
            message.MessageId);
  EXPECT_NE(Rows(), before);
  // A successful send writes nothing to the log.
  EXPECT_TRUE(log_.empty());
}

// One message per distinct address, in the order the addresses appear.
TEST_F(PolicySendingTest, MessagesPerAddress) {
  // One row per email setting: the expected recipient of each mail in order, and the number of
  // documents in each mail.
  struct Case {
    const char* email;
    std::vector<std::string> recipients;
    std::vector<size_t> documents;
  } cases[] = {
      {"a@example.test, b@example.test:Бухгалтерия", {"SMTP:a@example.test", "SMTP:b@example.test"}, {1, 1}},
      {"a@example.test, a@example.test:Бухгалтерия", {"SMTP:a@example.test"}, {2}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    // A fresh fake for each case, so Sent() counts only this case's mails.
    fake_ = std::make_shared<FakeMapi>();
    settings_.Email = c.email;
    log_.clear();
    // The answer is true even when no mail goes out because no address is set.
    EXPECT_TRUE(Module().SendPolicyDocuments(1)) << c.email;
    // Without recipients the log says why nothing went out.
    EXPECT_EQ(log_, c.recipients.empty() ? std::vector<std::string>{"SendPolicy: policy 1: no recipients are set "
                                                                     "(email); no mail was sent"}
                                         : std::vector<std::string>{})
        << c.email;
    const auto sent = fake_->Sent();
    ASSERT_EQ(sent.size(), c.recipients.size()) << c.email;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].Recipients, std::vector<std::string>{c.recipients[i]}) << c.email;
      // For the same address given twice (once plain, once with a template), there is one mail
      // holding two documents.
      EXPECT_EQ(SentMessage(i).Documents.size(), c.documents[i]) << c.email;
    }
    // SetUp runs once for the whole loop, so only the first case starts from "0,8,3"; the later
    // cases start from "10,9,3".
    EXPECT_EQ(Modes(), "10,9,3") << c.email;
  }
}

// Which body each recipient entry gets.
TEST_F(PolicySendingTest, TemplateOrPlainExport) {
  // Copies the template under a new name with DOC_TYPE 1. The case for that name expects the plain
  // export, so a matching name alone does not pick the template.
  Exec("insert into DOCUMENT_TEMPLATES (NAME, TEMPLATE, DOC_TYPE) select 'Другой', TEMPLATE, 1 "
       "from DOCUMENT_TEMPLATES where NAME = 'Бухгалтерия'");
  struct Case {
    const char* email;
    const char* body_has;
  } cases[] = {
      {"a@example.test", "<office>"},
      {"a@example.test:Нет такого", "<office>"},
      {"a@example.test:Другой", "<office>"},
      {"a@example.test:Бухгалтерия", "<doc>"},
      // The date goes; the line breaks do not survive the re-reading.
      {"a@example.test:Турбо-Бухгалтер", "<creation-date/>"},
  };
  for (const Case& c : cases) {
    fake_ = std::make_shared<FakeMapi>();
    settings_.Email = c.email;
    EXPECT_TRUE(Module().SendPolicyDocuments(1)) << c.email;
    const std::string body = SentMessage(0).Documents.at(0).Body;
    EXPECT_NE(body.find(c.body_has), std::string::npos) << c.email << "\n" << body;
  }
  // Removes the copy so that later tests see the sample's templates.
  Exec("delete from DOCUMENT_TEMPLATES where NAME = 'Другой'");
}

// TurboLayout adds the windows-1251 encoding to an existing declaration, puts CRLF between tags,
// and empties any element whose whole text equals the date. In the second case <d>12.12.2024</d>
// becomes <d></d>, while the date inside <e>'s longer text stays; the third case shows that no
// declaration is added when the input has none.
TEST(TurboLayoutTest, Table) {
  struct Case {
    const char* in;
    const char* date;
    const char* out;
  } cases[] = {
      {"<?xml version=\"1.0\"?><doc><a></a><b>x</b></doc>", "",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<doc>\r\n<a></a>\r\n<b>x</b>\r\n</doc>"},
      {"<doc><d>12.12.2024</d><e>Договор от 12.12.2024</e></doc>", "12.12.2024",
       "<doc>\r\n<d></d>\r\n<e>Договор от 12.12.2024</e>\r\n</doc>"},
      {"<doc><e>Договор от 12.12.2024</e></doc>", "12.12.2024", "<doc>\r\n<e>Договор от 12.12.2024</e>\r\n</doc>"},
  };
  for (const Case& c : cases) EXPECT_EQ(TurboLayout(c.in, c.date), c.out) << c.in;
}

// A template that reaches outside the two documents fails before anything
// is written or sent.
TEST_F(PolicySendingTest, TemplateProbesAreRefused) {
  // A loopback listener on a port the system picks, since sin_port is zero. The http probe points
  // at it, and the select at the end proves that nothing connected.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  // A file outside the database; the file, include and entity probes point at it.
  const std::string secret = temp_.Put("secret.xml", "<secret>tайна</secret>");

  // Declares exsl as an extension prefix, so exsl:document in the exsl probe is an element the
  // processor would execute rather than copy.
  const std::string head =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
      "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">";
  // Six stylesheets: a document() read of a local file, a document() fetch over HTTP, an
  // xsl:include of a file, an exsl:document write, an external entity in a DOCTYPE, and text that
  // is not XML.
  const std::map<std::string, std::string> probes = {
      {"file", head + "<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + secret +
                   "')\"/></r></xsl:template></xsl:stylesheet>"},
      {"http", head + "<xsl:template match=\"/\"><r><xsl:copy-of select=\"document('http://127.0.0.1:" + port +
                   "/x.xml')\"/></r></xsl:template></xsl:stylesheet>"},
      {"include", head + "<xsl:include href=\"" + secret + "\"/><xsl:template match=\"/\"><r/></xsl:template>"
                   "</xsl:stylesheet>"},
      {"exsl", head + "<xsl:template match=\"/\"><exsl:document href=\"" + temp_.dir() +
                   "/written.xml\"><w/></exsl:document><r/></xsl:template></xsl:stylesheet>"},
      {"entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"" + secret + "\">]>" + head +
                     "<xsl:template match=\"/\"><r>&e;</r></xsl:template></xsl:stylesheet>"},
      {"not xml", "<xsl:stylesheet"},
  };
  for (const auto& [name, sheet] : probes) {
    db::TIBTransaction tr(&database_);
    tr.StartTransaction();
    db::TIBSQL ins(&database_, &tr);
    // Each probe is committed as template "probe <name>" with DOC_TYPE 3, so the send started on
    // the next lines can find it.
    ins.SetSQL("insert into DOCUMENT_TEMPLATES (NAME, TEMPLATE, DOC_TYPE) values (:N, :T, 3)");
    ins.ParamByName("N").SetAsString("probe " + name);
    ins.ParamByName("T").SetAsBlob(sheet);
    ins.ExecQuery();
    tr.Commit();
    fake_ = std::make_shared<FakeMapi>();
    settings_.Email = "a@example.test:probe " + name;
    const std::string before = Rows();
    // SendPolicy with TransportType 0 answers false and logs each refusal.
    EXPECT_FALSE(SendPolicy(database_, settings_, 1, [this](const std::string& l) { log_.push_back(l); })) << name;
    // The counts are unchanged and the modes stay at SetUp's "0,8,3": the refusal comes before any
    // row is written or any mode is moved.
    EXPECT_EQ(Rows(), before) << name;
    EXPECT_EQ(Modes(), "0,8,3") << name;
  }
  // SendPolicy made its own MAPI transport: nothing reached the fake either way.
  EXPECT_EQ(log_.size(), probes.size());
  // The exsl probe did not create its file.
  EXPECT_FALSE(std::filesystem::exists(temp_.dir() + "/written.xml"));
  // The listener saw no connection.
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(listener, &fds);
  timeval none{};
  // A zero timeout makes select return at once; 0 means that no connection is waiting to be
  // accepted.
  EXPECT_EQ(select(listener + 1, &fds, nullptr, nullptr, &none), 0);
  close(listener);
  // "starting with" removes every probe template in one statement.
  Exec("delete from DOCUMENT_TEMPLATES where NAME starting with 'probe '");
}

// Failures before or while the rows are written leave nothing behind.
TEST_F(PolicySendingTest, FailuresBeforeSending) {
  // arrange and undo run around each attempt. A transport_type of 7 leaves MakeTransport unset; 0
  // sends through the fake.
  struct Case {
    const char* name;
    std::function<void()> arrange, undo;
    uint8_t transport_type;
  } cases[] = {
      {"transport type 7", [] {}, [] {}, 7},
      {"failing message content",
       [this] {
         // The trigger raises on every MESSAGE_CONTENT insert, so the writing fails after the
         // earlier rows of the same send were inserted.
         Exec("create exception E_FAILPOINT 'failpoint'");
         Exec("create trigger MC_FAIL for MESSAGE_CONTENT before insert as begin exception E_FAILPOINT; end");
       },
       [this] {
         Exec("drop trigger MC_FAIL");
         Exec("drop exception E_FAILPOINT");
       },
       0},
  };
  for (const Case& c : cases) {
    c.arrange();
    settings_.Email = "a@example.test";
    settings_.TransportType = c.transport_type;
    const std::string before = Rows();
    TdmSalesLineExchange module(database_);
    module.Settings = settings_;
    // Only type 0 gets a transport; for type 7 the module's own choice of transport makes
    // SendPolicyDocuments throw.
    if (c.transport_type == 0)
      module.MakeTransport = [this](const TExchangeSettings&) { return std::make_unique<TMAPITransport>(fake_); };
    EXPECT_THROW(module.SendPolicyDocuments(1), rtl::Exception) << c.name;
    // The trigger and exception are dropped before the checks, so later cases and tests never meet
    // them.
    c.undo();
    // Equal counts show that the rows inserted before the failing one were rolled back as well.
    EXPECT_EQ(Rows(), before) << c.name;
    EXPECT_EQ(Modes(), "0,8,3") << c.name;
    EXPECT_TRUE(fake_->Sent().empty()) << c.name;
  }
}

// A row lock held past the wait ends the sending with nothing written.
TEST_F(PolicySendingTest, HeldRowLock) {
  db::TIBTransaction other(&database_);
  // nowait makes this transaction take the row lock at once. Updating MODE to itself changes
  // nothing but holds the lock on questionnaire 2.
  other.Params = {"read_committed", "rec_version", "nowait"};
  other.StartTransaction();
  database_.ExecuteImmediate(other, "update FINISHED_QUESTIONNAIRES set MODE = MODE where ID = 2");
  settings_.Email = "a@example.test";
  const std::string before = Rows();
  TdmSalesLineExchange module = Module();
  // The module waits about one second for the lock and then throws.
  module.LockWaitSeconds = 1;
  EXPECT_THROW(module.SendPolicyDocuments(1), rtl::Exception);
  // Releases the lock; the update changed no value in any case.
  other.Rollback();
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Modes(), "0,8,3");
  EXPECT_TRUE(fake_->Sent().empty());
}

// Sendings of one policy at once, each on its own connection, wait for each
// other's rows instead of failing: every one goes out.
TEST_F(PolicySendingTest, ConcurrentSendsOfOnePolicyAllGoOut) {
  settings_.Email = "a@example.test";
  // Four threads of three rounds each send policy 1 to the same fake: 4 × 3 = 12 mails are
  // expected.
  constexpr int kSenders = 4, kRounds = 3;
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // The thread captures settings_, mutex, failures and this (for fake_) by reference; the fake
    // is shared by all threads.
    senders.emplace_back([&] {
      // Every thread opens its own connection to the sample file instead of sharing the fixture's
      // database_.
      db::TIBDatabase database;
      database.DatabaseName = db::testing::SampleDatabasePath();
      database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
      database.Open();
      for (int r = 0; r < kRounds; ++r) {
        TdmSalesLineExchange module(database);
        module.Settings = settings_;
        module.MakeTransport = [this](const TExchangeSettings&) -> std::unique_ptr<TTransport> {
          return std::make_unique<TMAPITransport>(fake_);
        };
        std::string failure;
        try {
          // A false answer counts as a failure, just like any exception.
          if (!module.SendPolicyDocuments(1)) failure = "not handed over";
        } catch (const std::exception& e) {
          failure = e.what();
        }
        if (!failure.empty()) {
          // failures is shared by the threads, so it is written only under the mutex.
          std::lock_guard lock(mutex);
          failures.push_back(failure);
        }
      }
      database.Close();
    });
  }
  for (std::thread& t : senders) t.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
  EXPECT_EQ(fake_->Sent().size(), static_cast<size_t>(kSenders * kRounds));
  EXPECT_EQ(Modes(), "10,9,3");
}

TEST_F(PolicySendingTest, RefusedMailIsStoredAsErrorAndAnswersFalse) {
  // The fake refuses to resolve "nobody". The send answers false but still writes the rows, sets
  // them to 3 and moves the modes.
  fake_->AddUnresolvable("nobody");
  settings_.Email = "nobody";
  EXPECT_FALSE(Module().SendPolicyDocuments(1));
  EXPECT_EQ(One("select STATUS from MESSAGES where ID = (select max(ID) from MESSAGES)"), "3");
  EXPECT_EQ(One("select STATUS from DOCUMENTS_QUEUE where ID = (select max(ID) from DOCUMENTS_QUEUE)"), "3");
  EXPECT_EQ(Modes(), "10,9,3");
  ASSERT_EQ(log_.size(), 1u);
  // A position of 0 means the log line starts with this text; the code after "(code " is left
  // open.
  EXPECT_EQ(log_[0].find("SendPolicy: policy 1: the mail to nobody was not handed over: "
                         "Simple MAPI did not resolve the address \"nobody\" (code "),
            0u)
      << log_[0];
}

TEST_F(PolicySendingTest, RaisingTransportStoresErrorForEveryMessage) {
  broken_ = true;
  settings_.Email = "a@example.test, b@example.test";
  // Both mails raise, and the exception still reaches the caller after the statuses are stored.
  EXPECT_THROW(Module().SendPolicyDocuments(1), rtl::Exception);
  // "rows 2" after "order by ID desc" takes the two newest messages; both are at 3, one per
  // address.
  EXPECT_EQ(One("select list(STATUS, ',') from (select STATUS from MESSAGES order by ID desc rows 2)"), "3,3");
  EXPECT_EQ(Modes(), "10,9,3");
}

TEST_F(PolicySendingTest, StatusStoreFailingKeepsRowsAtZeroAndAnswersTrue) {
  Exec("create exception E_STOREFAIL 'store failpoint'");
  // The trigger makes every update of MESSAGES fail, so storing the status after the hand-over
  // fails while the mail itself goes out.
  Exec("create trigger MSG_FAIL for MESSAGES before update as begin exception E_STOREFAIL; end");
  settings_.Email = "a@example.test";
  // The answer is still true because the mail was handed over; the rows keep status 0, and one log
  // line names the message GUID.
  EXPECT_TRUE(Module().SendPolicyDocuments(1));
  // Dropped before the checks so that nothing after this test meets the trigger.
  Exec("drop trigger MSG_FAIL");
  Exec("drop exception E_STOREFAIL");
  EXPECT_EQ(fake_->Sent().size(), 1u);
  const std::string guid = SentMessage(0).MessageId;
  EXPECT_EQ(One("select STATUS from MESSAGES where GUID = '" + guid + "'"), "0");
  EXPECT_EQ(One("select STATUS from DOCUMENTS_QUEUE where ID = (select max(ID) from DOCUMENTS_QUEUE)"), "0");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find(guid), std::string::npos) << log_[0];
}

// The module writes only in transactions of its own: the work a page or a
// calculation has open on the connection's transaction stays as it was.
TEST_F(PolicySendingTest, PageWorkUntouched) {
  // Opens the connection's own transaction and leaves an uncommitted row in it, as a page would.
  transaction_.StartTransaction();
  database_.ExecuteImmediate(transaction_, "insert into ANKETA (UI, GUID) values (900, 'page work')");
  settings_.Email = "a@example.test";
  EXPECT_TRUE(Module().SendPolicyDocuments(1));
  // With type 7, SendPolicy answers false, whereas SendPolicyDocuments throws in
  // FailuresBeforeSending.
  settings_.TransportType = 7;
  EXPECT_FALSE(SendPolicy(database_, settings_, 1));
  // Neither call committed nor ended the open transaction; One's separate transaction cannot see
  // the uncommitted row.
  EXPECT_TRUE(transaction_.InTransaction());
  EXPECT_EQ(One("select count(*) from ANKETA where UI = 900"), "0") << "not committed by the module";
  // Rolling back drops the page's row. The modes still show the first send, which the module
  // committed itself.
  transaction_.Rollback();
  EXPECT_EQ(Modes(), "10,9,3");
}

// Python's email package takes the attachment out of a stored mail; a plain
// one is inflated by zlib, a ciphered one written as it is.
constexpr char kAttachment[] = R"(
import email, sys, zlib
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'))
payload = msg.get_payload(decode=True)
print(msg.get_filename())
open(sys.argv[3], 'wb').write(zlib.decompress(payload) if sys.argv[2] == 'plain' else payload)
)";

// Over SMTP to aiosmtpd: one mail per address with the envelope to the
// recipient, the attachment unpacking to the message and its documents,
// and every row at status 1.
TEST_F(PolicySendingTest, OverSmtpEndToEnd) {
  // Points the registry variable at the scratch directory, so the transport reads its mailbox
  // values from there.
  setenv("ORVANTA_REGISTRY", temp_.dir().c_str(), 1);
  // A local SMTP sink; Address() gives host:port, and Mail(n) and Envelope(n) count from 1.
  mail::testing::SmtpSink sink;
  settings_.TransportType = 1;
  settings_.SMTPServer = sink.Address();
  struct Case {
    int policy;
    const char* password;
    const char* email;
    std::vector<std::string> recipients;
    std::vector<size_t> documents;
  } cases[] = {
      {1, "", "acc@example.test:Бухгалтерия, acc@example.test, other@example.test",
       {"acc@example.test", "other@example.test"}, {2, 1}},
      {2, "секрет", "acc@example.test:Бухгалтерия", {"acc@example.test"}, {1}},
  };
  // A running mail number across both cases, matching the sink's numbering from 1.
  int mail = 0;
  for (const Case& c : cases) {
    settings_.ExchangePassword = c.password;
    settings_.Email = c.email;
    TdmSalesLineExchange module(database_);
    module.Settings = settings_;
    EXPECT_TRUE(module.SendPolicyDocuments(c.policy)) << c.email;
    for (size_t i = 0; i < c.recipients.size(); ++i) {
      ++mail;
      const std::string envelope = sink.Envelope(mail);
      // The recipient appears at the start of a line in the envelope.
      EXPECT_NE(envelope.find("\n" + c.recipients[i]), std::string::npos) << envelope;
      const std::string out = temp_.dir() + "/attachment" + std::to_string(mail);
      // Without a password the script inflates the attachment with zlib; with one, the script
      // writes it out as it is and UnpackStream below reverses the packing.
      const std::string plain = *c.password ? "ciphered" : "plain";
      EXPECT_EQ(testing::Python(kAttachment, {temp_.Put("m.eml", sink.Mail(mail)), plain, out}), "policy.dat\n");
      std::string bytes = testing::Slurp(out);
      if (*c.password) {
        rtl::TStringStream packed(bytes);
        auto unpacked = UnpackStream(packed, c.password);
        bytes.assign(static_cast<size_t>(unpacked->Size()), '\0');
        unpacked->SetPosition(0);
        unpacked->ReadBuffer(bytes.data(), unpacked->Size());
      }
      const TExchangeMessage message = ReadExchangeMessage(bytes);
      ASSERT_EQ(message.Documents.size(), c.documents[i]);
      for (const TExchangeDocument& d : message.Documents) {
        // Policy 1's documents name Петров; policy 2's name Сидорова.
        EXPECT_NE(d.Body.find(c.policy == 1 ? "Петров" : "Сидорова"), std::string::npos) << d.Body;
        // Every queued document and its message reach status 1 over SMTP, as they do with the
        // fake.
        EXPECT_EQ(One("select STATUS from DOCUMENTS_QUEUE where GUID = '" + d.DocumentId + "'"), "1");
      }
      EXPECT_EQ(One("select STATUS from MESSAGES where GUID = '" + message.MessageId + "'"), "1");
    }
  }
  // The sink holds exactly the mails checked above: three in all.
  EXPECT_EQ(sink.MailCount(), mail);
  EXPECT_EQ(Modes(), "10,9,3");
}

// A server that is not there, and one refusing the recipient: the rows at
// 3, the modes moved, false, and log lines saying why.
TEST_F(PolicySendingTest, SmtpDownOrRefusingAnswersFalse) {
  setenv("ORVANTA_REGISTRY", temp_.dir().c_str(), 1);
  // Starts a sink and destroys it at the end of the block, keeping its port number for a server
  // that is no longer there.
  int gone_port;
  {
    mail::testing::SmtpSink gone;
    gone_port = gone.PortNumber();
  }
  // This sink refuses RCPT; "5" in the expected log is the first digit of its reply code.
  mail::testing::SmtpSink refusing({"--refuse-rcpt"});
  const struct {
    const char* name;
    std::string server;
    std::string why;
  } cases[] = {
      {"SMTP down", "127.0.0.1:" + std::to_string(gone_port),
       "no session with the SMTP server 127.0.0.1:" + std::to_string(gone_port) + ": "},
      {"RCPT refused", refusing.Address(), "the recipient acc@example.test was refused: 5"},
  };
  for (const auto& c : cases) {
    // The modes are reset for each case because the first case already moved them.
    Exec("update FINISHED_QUESTIONNAIRES set MODE = case ID when 1 then 0 when 2 then 8 else 3 end");
    settings_.TransportType = 1;
    settings_.SMTPServer = c.server;
    settings_.Email = "acc@example.test";
    std::vector<std::string> log;
    // Called directly through SendPolicy, with a log of its own for each case.
    EXPECT_FALSE(SendPolicy(database_, settings_, 1, [&](const std::string& l) { log.push_back(l); })) << c.name;
    EXPECT_EQ(One("select STATUS from MESSAGES where ID = (select max(ID) from MESSAGES)"), "3") << c.name;
    EXPECT_EQ(One("select STATUS from DOCUMENTS_QUEUE where ID = (select max(ID) from DOCUMENTS_QUEUE)"), "3")
        << c.name;
    EXPECT_EQ(Modes(), "10,9,3") << c.name;
    // Two lines: first the failing mail with its reason, then the summary.
    ASSERT_EQ(log.size(), 2u) << c.name;
    EXPECT_EQ(log[0].find("SendPolicy: policy 1: the mail to acc@example.test was not handed over: " + c.why), 0u)
        << log[0];
    EXPECT_EQ(log[1], "SendPolicy: policy 1: a mail was not handed over");
  }
  // The refusing server stored no mail.
  EXPECT_EQ(refusing.MailCount(), 0);
}

}  // namespace
}  // namespace exchange
