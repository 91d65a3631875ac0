#include "platform/db/tests/testdb.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace db::testing {
namespace {

struct Sandbox {
  std::string dir;
  std::string database;
  std::string built;  // the sample database as built, never opened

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
    database = dir + "/sample.fdb";
    built = Template();
    std::filesystem::copy_file(built, database);
  }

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
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const std::string& SampleDatabasePath() { return TheSandbox().database; }
const std::string& TempDir() { return TheSandbox().dir; }

void CopyFreshSampleDatabase(const std::string& path) { std::filesystem::copy_file(TheSandbox().built, path); }

}  // namespace db::testing
