// A fresh sample database for the tests of one process: a temporary
// directory with a private engine root (db/fbroot.sh) and a database made
// by db/mkdb.sh, removed when the process ends. FIREBIRD and FIREBIRD_LOCK
// are set for the process before the first attach.
#pragma once

#include <string>

namespace db::testing {

// Creates everything on the first call.
const std::string& SampleDatabasePath();
// The temporary directory (for extra files a test needs).
const std::string& TempDir();
// Runs a shell command with the process's environment; returns its exit code.
int Shell(const std::string& command);
// The project's source directory.
std::string SourceDir();

}  // namespace db::testing
