/*
 * Sets up, once per process, a temporary directory with a private engine root built by
 * db/fbroot.sh and a sample database built by db/mkdb.sh, and returns their paths. The first call
 * to SampleDatabasePath or TempDir builds everything, and the directory is deleted when static
 * objects are destroyed at exit.
 */
#include "platform/db/tests/testdb_support.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace db::testing {
namespace {

struct Sandbox {
  std::string dir;
  std::string database;

  Sandbox() {
    char pattern[] = "/tmp/orvanta-db-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    std::string root = dir + "/fbroot";
    if (Shell(SourceDir() + "/db/fbroot.sh '" + root + "' >/dev/null") != 0) {
      throw std::runtime_error("db/fbroot.sh failed");
    }
    // These are set before any attach, so the engine uses this root and its lock directory.
    setenv("FIREBIRD", root.c_str(), 1);
    setenv("FIREBIRD_LOCK", (root + "/lock").c_str(), 1);
    database = dir + "/sample.fdb";
    if (Shell(SourceDir() + "/db/mkdb.sh '" + database + "' >/dev/null") != 0) {
      throw std::runtime_error("db/mkdb.sh failed");
    }
  }
  ~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

}  // namespace

std::string SourceDir() { return ORV_SOURCE_DIR; }

int Shell(const std::string& command) {
  int rc = std::system(command.c_str());
  // A command that does not exit normally, such as one killed by a signal, counts as -1.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const std::string& SampleDatabasePath() { return TheSandbox().database; }
const std::string& TempDir() { return TheSandbox().dir; }

}  // namespace db::testing
