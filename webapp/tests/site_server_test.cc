// The sample site on a database served by a Firebird server. The server
// stops and starts again while the site serves: a page asked while it is
// down gets an answer (no hang) and a log line, the next page after the
// restart works, as each web module instance replaces its dead attachment.
// Two web servers behind nginx (scripts/web-cluster) take questionnaires
// from 25 connections while one of them is killed: what was answered with
// a 2xx is in the database whole, nothing is half-written, and no two
// questionnaires share a generator value.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/sql.h"
#include "platform/db/transaction.h"

#include "platform/db/tests/fbserver.h"
#include "platform/db/tests/testdb.h"
#include "webapp/tests/file_support.h"
#include "webapp/tests/site_fixture.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using isapi_test::HttpReply;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The sample site with its registry naming a database file on the server
// (by default a fresh copy of the sample database of its own).
class ServerSite : public testing::SiteServer {
 public:
  explicit ServerSite(const db::testing::FirebirdServer& server, std::string file = "") {
    if (file.empty()) {
      fs::create_directories(Top() + "/c/db");
      file = Top() + "/c/db/orvanta.fdb";
      db::testing::CopyFreshSampleDatabase(file);
    }
    std::string hive = testing::ReadFile(SITE_DIR "/registry/HKLM.reg");
    hive = Replaced(hive, "\"c:\\\\db\\\\orvanta.fdb\"", "\"" + server.DatabaseName(file) + "\"");
    hive = Replaced(hive, "password=masterkey", "password=" + server.Password());
    Write("registry/HKLM.reg", hive);
  }
};

// The sample data's policies, as the list page shows them.
constexpr char kPolicyCount[] = "<p>Полисов: ";

TEST(SiteServerRestartTest, PagesAnswerWhileTheServerIsDownAndWorkAfterItsRestart) {
  db::testing::FirebirdServer server(db::testing::TempDir() + "/restart-server");
  ASSERT_TRUE(server.Running()) << server.Output();
  ServerSite site(server);
  ASSERT_TRUE(site.Start()) << site.Server().Output();

  const HttpReply before = site.Get("/policies.htm");
  ASSERT_EQ(before.status, 200) << before.body;
  ASSERT_NE(before.body.find(kPolicyCount), std::string::npos) << before.body;

  server.Stop();
  const size_t log_before = site.Log().size();
  const HttpReply down = site.Get("/policies.htm");
  EXPECT_NE(down.status, 0);
  EXPECT_TRUE(down.status == 500 || down.body.find("SQL_OPEN_ERROR") != std::string::npos)
      << down.status << "\n" << down.body;
  EXPECT_GT(site.Log().size(), log_before) << site.Log();

  ASSERT_TRUE(server.Start()) << server.Output();
  const HttpReply after = site.Get("/policies.htm");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, before.body);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
}

// Files a questionnaire of four answers in one statement, so in one
// transaction: the generator value, then a block that writes the rows.
constexpr char kFilePage[] =
    "<% sql('INITDATABASE', Settings('IBDATABASE'), Settings('IBPARAMETERS'));"
    "sql('OPEN', 'select gen_id(ALL_GEN, 1) as UI from RDB$DATABASE'); ui := Fld('UI'); sql('CLOSE');"
    "rows := '';"
    "for p := 1 to 4 do rows := rows + 'insert into AN_VALUES (AN_UI, PARAM_UI, P_VALUE) values (' + ui + ', ' + "
    "IntToStr(p) + ', ''35''); ';"
    "if sql('EXEC', 'execute block as begin insert into ANKETA (UI, GUID) values (' + ui + ', ''cluster''); ' + "
    "rows + 'end') then send('filed ' + ui) %>";

// scripts/web-cluster: nginx on a free port in front of the given ports, in
// its own process group; stopped with the object.
class Balancer {
 public:
  Balancer(const std::string& dir, const std::vector<unsigned>& backends) {
    port_ = db::testing::ClosedPort();
    std::vector<std::string> args = {"/bin/bash", db::testing::SourceDir() + "/scripts/web-cluster", dir,
                                     std::to_string(port_)};
    for (unsigned p : backends) args.push_back(std::to_string(p));
    const std::string log = dir + ".log";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && waitpid(pid_, nullptr, WNOHANG) == 0) {
      isapi_test::HttpClient probe(port_);
      if (probe.Connected()) {
        up_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Balancer() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Balancer(const Balancer&) = delete;
  Balancer& operator=(const Balancer&) = delete;
  bool Up() const { return up_; }
  unsigned Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned port_ = 0;
  bool up_ = false;
};

// What the database holds of the questionnaires the test filed: UI to the
// number of answers.
std::map<int, int> FiledQuestionnaires(const db::testing::FirebirdServer& server, const std::string& file) {
  db::TIBDatabase database;
  database.DatabaseName = server.DatabaseName(file);
  database.Params = {"user_name=SYSDBA", "password=" + server.Password(), "lc_ctype=WIN1251"};
  database.Open();
  db::TIBTransaction tr(&database);
  db::TIBSQL q(&database, &tr);
  q.SetSQL(
      "select A.UI, (select count(*) from AN_VALUES V where V.AN_UI = A.UI) from ANKETA A "
      "where A.GUID = 'cluster'");
  std::map<int, int> filed;
  for (q.ExecQuery(); !q.Eof(); q.Next()) filed[q.Fields(0).AsInteger()] = q.Fields(1).AsInteger();
  q.Close();
  tr.Commit();
  return filed;
}

TEST(SiteClusterTest, TwoWebServersOneKilledLoseNothingCommitted) {
  constexpr int kConnections = 25;
  constexpr auto kLoad = std::chrono::seconds(20);
  db::testing::FirebirdServer server(db::testing::TempDir() + "/cluster-server");
  ASSERT_TRUE(server.Running()) << server.Output();
  const std::string file = db::testing::TempDir() + "/cluster.fdb";
  db::testing::CopyFreshSampleDatabase(file);
  // Each web server keeps nothing of its own but its log.
  ServerSite first(server, file), second(server, file);
  for (ServerSite* site : {&first, &second}) {
    site->Write("www/file.htm", kFilePage);
    ASSERT_TRUE(site->Start()) << site->Server().Output();
  }
  Balancer balancer(db::testing::TempDir() + "/cluster-nginx", {first.Server().Port(), second.Server().Port()});
  ASSERT_TRUE(balancer.Up());

  std::mutex mutex;
  std::vector<int> answered;  // UIs answered with 2xx
  std::map<int, int> statuses;
  std::atomic<bool> killed{false};
  int answered_after_kill = 0;
  std::string first_refusal;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&, c] {
      std::unique_ptr<isapi_test::HttpClient> client;
      for (int n = 0; std::chrono::steady_clock::now() - start < kLoad; ++n) {
        if (!client || !client->Connected()) client = std::make_unique<isapi_test::HttpClient>(balancer.Port());
        const isapi_test::HttpReply reply = client->Exchange(isapi_test::PostRequest(
            "/file.htm", "age=" + std::to_string(c * 1000 + n),
            "Content-Type: application/x-www-form-urlencoded\r\n"));
        std::lock_guard lock(mutex);
        ++statuses[reply.status];
        if (reply.status == 0) client.reset();
        if (reply.status >= 300 && first_refusal.empty()) first_refusal = reply.body;
        if (reply.status >= 200 && reply.status < 300 && reply.body.starts_with("filed ")) {
          answered.push_back(std::atoi(reply.body.c_str() + 6));
          if (killed) ++answered_after_kill;
        }
      }
    });
  }
  // Half-way one web server dies without a chance to finish anything.
  std::this_thread::sleep_until(start + kLoad / 2);
  first.Server().Signal(SIGKILL);
  killed = true;
  for (std::thread& t : clients) t.join();

  const std::map<int, int> filed = FiledQuestionnaires(server, file);
  std::string seen;
  for (const auto& [status, count] : statuses) seen += std::to_string(status) + ":" + std::to_string(count) + " ";
  ASSERT_GT(answered.size(), 0u) << seen << first_refusal;
  EXPECT_EQ(std::set<int>(answered.begin(), answered.end()).size(), answered.size()) << "a generator value twice";
  for (int ui : answered) {
    auto it = filed.find(ui);
    ASSERT_NE(it, filed.end()) << "questionnaire " << ui << " was answered but is not stored; " << seen;
  }
  for (const auto& [ui, answers] : filed) EXPECT_EQ(answers, 4) << "questionnaire " << ui << " is half-written";
  // nginx sent the work to the server that was left.
  EXPECT_GT(answered_after_kill, 0) << seen;
  EXPECT_EQ(second.Server().Stop(), 0) << second.Server().Output();
}

}  // namespace
}  // namespace webapp
