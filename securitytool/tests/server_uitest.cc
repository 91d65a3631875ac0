// Gardolin on a database served by a Firebird server: the test starts the
// server from a private root on a free port of 127.0.0.1 and stops it by
// its process id, also when the test fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/db/tests/testdb.h"
#include "platform/gui/application.h"
#include "securitytool/tests/users_uisupport.h"

namespace securitytool::testing {
namespace {

const char kServer[] = "/usr/sbin/firebird";
const char kSecurityDatabase[] = "/var/lib/firebird/3.0/system/security3.fdb";
const char kPassword[] = "quillbarn";
// How long the server gets to start listening and to stop.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(50);
// The port a system service would use; never taken here.
constexpr int kWellKnownPort = 3050;

int FreePort() {
  for (;;) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    int port = ntohs(a.sin_port);
    if (port != kWellKnownPort) return port;
  }
}

bool Answers(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A Firebird server in its own root and process group.
class Server {
 public:
  Server() {
    root_ = db::testing::TempDir() + "/server-" + std::to_string(getpid());
    std::filesystem::remove_all(root_);
    if (db::testing::Shell(db::testing::SourceDir() + "/db/fbroot.sh '" + root_ + "' >/dev/null") != 0) return;
    std::filesystem::copy_file(kSecurityDatabase, root_ + "/security3.fdb");
    port_ = FreePort();
    WriteFile("firebird.conf", "ServerMode = Super\nRemoteServicePort = " + std::to_string(port_) +
                                   "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " + root_ +
                                   "/security3.fdb\n");
    WriteFile("databases.conf", "security.db = " + root_ + "/security3.fdb\n");
    std::string env = "env FIREBIRD='" + root_ + "' FIREBIRD_LOCK='" + root_ + "/lock' ";
    if (db::testing::Shell("echo \"create or alter user SYSDBA password '" + std::string(kPassword) + "';\" | " +
                           env + "isql-fb -q -user SYSDBA '" + root_ + "/security3.fdb'") != 0) {
      return;
    }
    std::string fb = "FIREBIRD=" + root_, lock = "FIREBIRD_LOCK=" + root_ + "/lock";
    char* envp[] = {fb.data(), lock.data(), nullptr};
    char* argv[] = {const_cast<char*>(kServer), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, kServer, nullptr, &attr, argv, envp) != 0) pid_ = 0;
    posix_spawnattr_destroy(&attr);
    auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (pid_ && !Answers(port_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kPoll);
  }
  ~Server() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    auto until = std::chrono::steady_clock::now() + kStopLimit;
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
  }
  bool Running() const { return pid_ && Answers(port_); }
  int Port() const { return port_; }

 private:
  void WriteFile(const std::string& name, const std::string& text) {
    FILE* f = std::fopen((root_ + "/" + name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string root_;
  int port_ = 0;
  pid_t pid_ = 0;
};

TEST(Server, GardolinSavesThroughAServer) {
  Server server;
  ASSERT_TRUE(server.Running()) << "the Firebird server did not start";
  std::string path = FreshDatabase();
  std::string remote = "localhost/" + std::to_string(server.Port()) + ":" + path;
  ScratchRegistry registry_dir;
  registry_dir.Put("HKLM.reg", MachineHive(remote, std::string("user_name=SYSDBA,password=") + kPassword));
  gui::testing::ScriptedDialogs dialogs;
  {
    TdmSecurity dm;
    ASSERT_TRUE(dm.Connected()) << dm.ConnectError();
    TfrmSecurity form;
    form.show();
    ASSERT_TRUE(form.actNew.Execute());
    dm.ibdsUsers.FieldByName("LOGIN").SetAsString("OFFICE\\сервер");
    dm.ibdsUsers.FieldByName("FULL_NAME").SetAsString("Через сервер");
    ASSERT_TRUE(form.actSave.Execute());
    EXPECT_TRUE(dialogs.Asked().empty());
    ASSERT_TRUE(form.actRefresh.Execute());
    EXPECT_EQ(dm.ibdsUsers.RecordCount(), 2);
    EXPECT_TRUE(form.Close());
  }
  // Read back through the server by another attachment.
  db::TIBDatabase check;
  check.DatabaseName = remote;
  check.Params = {"user_name=SYSDBA", std::string("password=") + kPassword, "lc_ctype=WIN1251"};
  check.Open();
  db::TIBTransaction tr(&check);
  db::TIBQuery q(&check, &tr);
  q.SetSQL("select FULL_NAME from USERS where LOGIN = 'OFFICE\\сервер'");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.Fields(0).AsString(), "Через сервер");
  q.Close();
  if (tr.InTransaction()) tr.Commit();
  check.Close();
  gui::Application().Reset();
}

}  // namespace
}  // namespace securitytool::testing
