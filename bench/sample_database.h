// A private Firebird root and a fresh sample database (db/schema.sql with the
// sample data) in a temporary directory, removed at exit. Benchmarks that
// need the database take it from here, made once per process.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct SampleDatabase {
  std::string dir, database;
  SampleDatabase() {
    char pattern[] = "/tmp/orvanta-bench-XXXXXX";
    dir = mkdtemp(pattern);
    const std::string root = dir + "/fbroot";
    const std::string src = ORV_SOURCE_DIR;
    if (std::system((src + "/db/fbroot.sh '" + root + "' >/dev/null").c_str()) != 0) std::abort();
    setenv("FIREBIRD", root.c_str(), 1);
    setenv("FIREBIRD_LOCK", (root + "/lock").c_str(), 1);
    database = dir + "/bench.fdb";
    if (std::system((src + "/db/mkdb.sh '" + database + "' >/dev/null").c_str()) != 0) std::abort();
  }
  ~SampleDatabase() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  SampleDatabase(const SampleDatabase&) = delete;
  SampleDatabase& operator=(const SampleDatabase&) = delete;
};
