// SendPolicy and PolicyAsXML from real pages: velsana-httpd with
// libvelsana.so on a copy of the sample site, with drive C: laid out as the
// run command lays out build/run (a fresh sample database, the export map in
// c:\schema), the run command's registry hive pointed at aiosmtpd on a free
// port of 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "exchange/mail/testing/process.h"
#include "exchange/mail/testing/servers.h"
#include "exchange/salesline_exchange.h"
#include "platform/db/tests/testdb.h"
#include "platform/isapi/tests/http_support.h"
#include "platform/rtl/dates.h"
#include "webapp/tests/file_support.h"
#include "webapp/tests/site_fixture.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using isapi_test::HttpReply;
using testing::ReadFile;

// The mail sink address the sample registry names.
constexpr char kSampleSmtpServer[] = "127.0.0.1:2525";
constexpr char kSmtpServerValue[] = "\"SMTPServer\"=\"";
constexpr char kGoldenOffice[] = "Офис на Тверской";

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The hive with its SMTPServer value, whatever it was, replaced.
std::string WithSmtpServer(std::string hive, const std::string& smtp_server) {
  const size_t at = hive.find(kSmtpServerValue);
  EXPECT_NE(at, std::string::npos) << hive;
  if (at == std::string::npos) return hive;
  const size_t value = at + std::string_view(kSmtpServerValue).size();
  const size_t end = hive.find('"', value);
  if (end != std::string::npos) hive.replace(value, end - value, smtp_server);
  return hive;
}

// An SMTP address nothing listens on, for pages that send nothing.
std::string NoSmtpServer() { return "127.0.0.1:" + std::to_string(mail::testing::FreePort()); }

class PolicySite : public testing::RunSite {
 public:
  explicit PolicySite(const std::string& smtp_server) {
    Write("registry/HKLM.reg", WithSmtpServer(ReadFile(SITE_DIR "/registry/HKLM.reg"), smtp_server));
    Write("registry/HKCU.reg",
          std::string("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\KELVRATH\\Orvanta\\Constructor\\General]\r\n"
                      "\"Office\"=\"") +
              kGoldenOffice + "\"\r\n");
    Write("www/export.htm", "[<%=PolicyAsXML(StrToInt(FormVar('policy')))%>]");
  }

  // What the export page put between its brackets.
  std::string Export(int policy) {
    const std::string body = Get("/export.htm?policy=" + std::to_string(policy)).body;
    const size_t close = body.rfind(']');
    return body.starts_with("[") && close != std::string::npos ? body.substr(1, close - 1) : "no export page: " + body;
  }

  std::string Modes() {
    return Sql("select list(MODE, ',') from (select MODE from FINISHED_QUESTIONNAIRES order by ID)");
  }
  // The send button: a POST answered by a redirect to the policy page
  // when the policy went, which is then shown, and at once with the reason
  // when it did not.
  HttpReply Send(int policy) {
    HttpReply posted = Post("/policy.htm", "policy=" + std::to_string(policy) + "&send=Send");
    if (posted.status != 303) return posted;
    return Get(posted.Header("location"));
  }
  // Sets one value of the run's registry hive before the start.
  void SetValue(const char* key, const char* name, const std::string& value) {
    ASSERT_TRUE(mail::testing::RunCommand({db::testing::SourceDir() + "/scripts/set-hive-value",
                                           Top() + "/registry/HKLM.reg",
                                           std::string("HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\") + key,
                                           name, value}));
  }
  std::string Statuses(const char* table) {
    return Sql(std::string("select list(STATUS, ',') from (select STATUS from ") + table + " order by ID)");
  }
};

// The export page gives the golden document without its declaration; with
// the map gone it gives an empty text and the log says why.
TEST(PolicyPageTest, PolicyAsXMLGivesTheExportWithoutItsDeclaration) {
  PolicySite site(NoSmtpServer());
  ASSERT_TRUE(site.Start()) << site.Server().Output();

  const std::string golden = ReadFile(db::testing::SourceDir() + "/exchange/tests/golden/policy1.xml");
  EXPECT_EQ(site.Export(1), ReplaceFirst(exchange::StripDeclaration(golden), "DATE", rtl::DateToStr(rtl::Now())));

  fs::rename(site.MapPath(), site.MapPath() + ".away");
  EXPECT_EQ(site.Export(1), "");
  const std::string log = site.Log();
  const size_t line = log.find("PolicyAsXML: ");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.find("epolicy2.xml", line), std::string::npos) << log.substr(line);

  // The policy page shows the export as text.
  fs::rename(site.MapPath() + ".away", site.MapPath());
  HttpReply shown = site.Get("/policy.htm?policy=1");
  EXPECT_EQ(shown.status, 200);
  EXPECT_NE(shown.body.find("&lt;num&gt;1&lt;/num&gt;"), std::string::npos) << shown.body;
  EXPECT_NE(shown.body.find("&amp;amp; "), std::string::npos) << shown.body;
  EXPECT_EQ(shown.body.find("<office>"), std::string::npos);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
}

// Without the database both functions give their failure value and say why.
TEST(PolicyPageTest, WithoutTheDatabaseBothGiveTheirFailureValue) {
  PolicySite site(NoSmtpServer());
  fs::remove(site.DatabasePath());
  ASSERT_TRUE(site.Start()) << site.Server().Output();
  EXPECT_EQ(site.Export(1), "");
  // Nothing is claimed sent; the page itself cannot read the policy either.
  HttpReply posted = site.Post("/policy.htm", "policy=1&send=Send");
  EXPECT_EQ(posted.status, 500) << posted.body;
  const std::string log = site.Log();
  EXPECT_NE(log.find("-PolicyAsXML: the database did not open\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-SendPolicy: the database did not open\r\n"), std::string::npos) << log;
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
}

// The send button of the policy page against aiosmtpd: an accepted mail
// answers True with every row at 1; a refused recipient answers False with
// the rows at 3 and one log line. Either way the questionnaires have moved
// on (0 to 10, 8 to 9), since the mail may have gone.
TEST(PolicyPageTest, SendPolicyFromThePage) {
  const struct {
    const char* name;
    std::vector<std::string> sink_options;
    const char* shown;
    int mails;
    const char* status;
  } cases[] = {
      {"accepted", {}, "Полис 1 отправлен.", 1, "1"},
      {"RCPT refused", {"--refuse-rcpt"}, "Полис 1 не отправлен: policy 1: the mail to policy@example.test was not "
                                          "handed over: the recipient policy@example.test was refused", 0, "3"},
  };
  for (const auto& c : cases) {
    mail::testing::SmtpSink sink(c.sink_options);
    PolicySite site(sink.Address());
    ASSERT_TRUE(site.Start()) << site.Server().Output();
    EXPECT_EQ(site.Modes(), "0,8,3") << c.name;

    HttpReply page = site.Send(1);
    EXPECT_EQ(page.status, 200) << c.name;
    EXPECT_NE(page.body.find(c.shown), std::string::npos) << c.name << ": " << page.body;
    EXPECT_EQ(sink.MailCount(), c.mails) << c.name;
    if (c.mails == 1) {
      EXPECT_EQ(sink.Envelope(1), "policy@example.test\npolicy@example.test\n") << c.name;
      EXPECT_NE(sink.Mail(1).find("policy.dat"), std::string::npos) << c.name;
    }
    EXPECT_EQ(site.Statuses("MESSAGES"), c.status) << c.name;
    EXPECT_EQ(site.Statuses("DOCUMENTS_QUEUE"), c.status) << c.name;
    EXPECT_EQ(site.Modes(), "10,9,3") << c.name;
    const std::string log = site.Log();
    EXPECT_EQ(log.find("SendPolicy: ") != std::string::npos, c.mails == 0) << c.name << ": " << log;
    EXPECT_EQ(log.find("-Policy 1 sent\r\n") != std::string::npos, c.mails == 1) << c.name << ": " << log;
    EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  }
}

// Holds a port of 127.0.0.1 as another program would: it listens and never
// answers. When the port is taken already, its holder is the decoy.
class Decoy {
 public:
  explicit Decoy(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Decoy() {
    if (fd_ >= 0) close(fd_);
  }
  Decoy(const Decoy&) = delete;
  Decoy& operator=(const Decoy&) = delete;

 private:
  int fd_;
};

// A mail server that takes the connection and never answers, or no mail
// server at all: the page answers well within its own time limit, with the
// reason the log gives.
TEST(PolicyPageTest, AMailServerThatDoesNotAnswerIsNamedWithinThePageLimit) {
  const int port = mail::testing::FreePort();
  Decoy silent(port);
  const struct {
    std::string server;
    const char* reason;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(port), "the mail server did not answer"},
      {NoSmtpServer(), "Connection refused"},
  };
  for (const auto& c : cases) {
    PolicySite site(c.server);
    site.SetValue("Transport", "SMTPConnectTimeout", "1");
    site.SetValue("Transport", "SMTPTimeout", "2");
    site.SetValue("Constructor", "PageTimeout", "30");
    ASSERT_TRUE(site.Start()) << site.Server().Output();
    HttpReply page = site.Send(1);
    EXPECT_EQ(page.status, 200) << c.server << ": " << page.body;
    const std::string shown = std::string("Полис 1 не отправлен: policy 1: the mail to policy@example.test was not "
                                          "handed over: no session with the SMTP server ") + c.server + ": " + c.reason;
    EXPECT_NE(page.body.find(shown), std::string::npos) << page.body;
    EXPECT_NE(site.Log().find(std::string("was not handed over: no session with the SMTP server ") + c.server + ": " +
                              c.reason),
              std::string::npos)
        << site.Log();
    EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
  }
}

// The first line the run command's mail sink printed, its address; empty
// when it printed none within the bound.
std::string SinkAddress(const std::string& output_file) {
  for (int i = 0; i < 600; ++i) {
    const std::string output = ReadFile(output_file);
    const size_t end = output.find('\n');
    if (end != std::string::npos) return output.substr(0, end);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

// The run command's own pieces end to end: its mail sink takes a free port
// and says which, that address goes into the run's registry, and a policy
// sent from the site lands in that sink's maildir while a decoy holds the
// port the sample registry names.
TEST(RunCommandTest, ItsOwnSinkReceivesASentPolicyWhileADecoyHoldsTheOldPort) {
  Decoy decoy(2525);
  PolicySite site(kSampleSmtpServer);
  const std::string scripts = db::testing::SourceDir() + "/scripts";
  const std::string maildir = site.Top() + "/c/mail";
  mail::testing::ChildProcess sink({scripts + "/mail-sink", maildir}, "", site.Top() + "/sink.out");
  const std::string address = SinkAddress(site.Top() + "/sink.out");
  ASSERT_TRUE(address.starts_with("127.0.0.1:")) << ReadFile(site.Top() + "/sink.out");
  EXPECT_NE(address, kSampleSmtpServer);
  ASSERT_TRUE(mail::testing::RunCommand({scripts + "/set-hive-value", site.Top() + "/registry/HKLM.reg",
                                         "HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Transport",
                                         "SMTPServer", address}));
  EXPECT_NE(ReadFile(site.Top() + "/registry/HKLM.reg").find("\"SMTPServer\"=\"" + address + "\"\r\n"),
            std::string::npos);

  ASSERT_TRUE(site.Start()) << site.Server().Output();
  HttpReply page = site.Send(1);
  EXPECT_NE(page.body.find("Полис 1 отправлен."), std::string::npos) << page.body << site.Log();
  std::vector<fs::path> mails;
  for (const auto& entry : fs::directory_iterator(maildir + "/new")) mails.push_back(entry.path());
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(ReadFile(mails[0].string()).find("policy.dat"), std::string::npos);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();

  // A port that is taken is refused in one line, with exit status 1.
  const std::string refusal = site.Top() + "/refusal.txt";
  EXPECT_TRUE(mail::testing::RunCommand({"/bin/sh", "-c", "\"$0\" \"$1\" \"$2\" 2>\"$3\"; test $? -eq 1",
                                         scripts + "/mail-sink", maildir, address.substr(10), refusal}));
  EXPECT_EQ(ReadFile(refusal), "mail-sink: cannot listen on " + address + ": Address already in use\n");
}

// A web port that another program holds ends the run command at once,
// before it installs or builds anything: one line and exit status 1.
TEST(RunCommandTest, ATakenWebPortEndsTheRunInOneLine) {
  const int port = mail::testing::FreePort();
  Decoy decoy(port);
  isapi_test::TempDir dir;
  const std::string output = dir.Path() + "/output.txt";
  EXPECT_TRUE(mail::testing::RunCommand({"/bin/sh", "-c", "\"$0\" --port \"$1\" >\"$2\" 2>&1; test $? -eq 1",
                                         db::testing::SourceDir() + "/scripts/setup-and-run",
                                         std::to_string(port), output}));
  EXPECT_EQ(ReadFile(output), db::testing::SourceDir() + "/scripts/setup-and-run: port " + std::to_string(port) +
                                  " of 127.0.0.1 is taken by another program; choose another with --port N\n");
}

}  // namespace
}  // namespace webapp
