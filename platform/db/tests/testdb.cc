#include "platform/db/tests/testdb.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/db/tests/fbserver.h"

namespace db::testing {
namespace {

struct Sandbox {
  std::string dir;
  std::string database;
  std::string built;  // the sample database as built, never opened
  std::unique_ptr<FirebirdServer> server;  // none: the embedded engine
  int copies = 0;

  Sandbox() {
    char pattern[] = "/tmp/orvanta-db-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    std::string root = dir + "/fbroot";
    if (Shell(SourceDir() + "/db/fbroot.sh '" + root + "' >/dev/null") != 0) {
      throw std::runtime_error("db/fbroot.sh failed");
    }
    setenv("FIREBIRD", root.c_str(), 1);
    setenv("FIREBIRD_LOCK", (root + "/lock").c_str(), 1);
    built = Template();
    if (const char* on = std::getenv(kServerSwitch); on && *on) {
      // A password with a blank, as the tests' accounts have.
      server = std::make_unique<FirebirdServer>(dir + "/server", kServerPassword);
      if (!server->Running()) throw std::runtime_error("db/fbserver.sh did not start:\n" + server->Output());
      // Attachments that name no password (most tests send only the user
      // name) take the server's from the environment.
      setenv("ISC_PASSWORD", server->Password().c_str(), 1);
    }
    Renew();
  }

  // A fresh copy for the next test. On the embedded engine every test runs
  // in a process of its own and this runs once; on the server all tests run
  // in one process and each gets its own copy, as it would have there.
  void Renew() {
    std::string file = dir + "/sample-" + std::to_string(++copies) + ".fdb";
    std::filesystem::copy_file(built, file);
    database = ClientName(file);
  }

  std::string ClientName(const std::string& file) const { return server ? server->DatabaseName(file) : file; }

  // Building a database takes several engine starts; each test process
  // copies one built per version of the scripts and kept in the build tree.
  std::string Template() {
    std::string key;
    for (const char* name : {"/db/schema.sql", "/db/sample.sql", "/db/mkdb.sh"}) {
      std::ifstream in(SourceDir() + name, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      key += text.str();
    }
    std::filesystem::create_directories(ORV_TEMPLATE_DIR);
    std::string path = std::string(ORV_TEMPLATE_DIR) + "/" + std::to_string(std::hash<std::string>{}(key)) + ".fdb";
    if (std::filesystem::exists(path)) return path;
    std::string fresh = dir + "/template.fdb";
    if (Shell(SourceDir() + "/db/mkdb.sh '" + fresh + "' >/dev/null") != 0) {
      throw std::runtime_error("db/mkdb.sh failed");
    }
    // Another test process may have finished the same template meanwhile;
    // rename within the directory replaces it with identical content.
    std::string partial = path + "." + std::to_string(getpid());
    std::filesystem::copy_file(fresh, partial, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(partial, path);
    return path;
  }
  ~Sandbox() {
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Sandbox* the_sandbox = nullptr;

class RenewPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (the_sandbox) the_sandbox->Renew();
  }
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  if (!the_sandbox) {
    the_sandbox = &sandbox;
    if (sandbox.server) ::testing::UnitTest::GetInstance()->listeners().Append(new RenewPerTest);
  }
  return sandbox;
}

}  // namespace

std::string SourceDir() { return ORV_SOURCE_DIR; }

int Shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const std::string& SampleDatabasePath() { return TheSandbox().database; }
const std::string& TempDir() { return TheSandbox().dir; }
FirebirdServer* SampleServer() { return TheSandbox().server.get(); }

void CopyFreshSampleDatabase(const std::string& path) { std::filesystem::copy_file(TheSandbox().built, path); }

std::string ClientName(const std::string& path) { return TheSandbox().ClientName(path); }

}  // namespace db::testing
