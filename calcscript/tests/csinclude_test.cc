// Include switches: files on the script paths, the include hook, and the
// limits on recursion and count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "calcscript/tests/cs_support.h"

namespace cs {
namespace {

using fixture::RunScript;

class CsInclude : public ::testing::Test {
 protected:
  CsInclude() {
    // Serves includes from files_ by exact name; a name not in the map leaves source untouched.
    engine_.OnInclude() = [this](const std::string& name, std::string& source) {
      auto it = files_.find(name);
      if (it != files_.end()) source = it->second;
    };
  }

  TCalcScript engine_;
  std::map<std::string, std::string> files_;
};

TEST_F(CsInclude, HookSuppliesTheText) {
  files_["a.cs"] = "Print('a');\nPrint(X)";
  files_["b.cs"] = "const X = 2; {$I 'a.cs'}";
  // b.cs declares X before including a.cs, so a.cs prints a then 2, and the main script adds the
  // dot.
  EXPECT_EQ(RunScript(engine_, "{$I 'b.cs'}; Print('.')").output, "a2.");
}

TEST_F(CsInclude, ErrorsNameTheFile) {
  files_["bad.cs"] = "Print(1)\nPrint(2)";
  // Line and column count inside the included file, whose name the message gives resolved against
  // the working directory.
  EXPECT_EQ(RunScript(engine_, "{$I 'bad.cs'}").Messages(),
            "Syntax Error: \";\" expected. [line: 2, column: 1, file: " +
                std::filesystem::current_path().string() + "/bad.cs]\n");
}

TEST_F(CsInclude, MissingFile) {
  EXPECT_EQ(RunScript(engine_, "Print(1);\n{$I 'none.cs'}").Messages(),
            "Syntax Error: Couldn't find file \"none.cs\" on input paths [line: 2, column: 5]\n");
}

TEST_F(CsInclude, SelfAndCycle) {
  files_["self.cs"] = "{$I 'self.cs'}";
  EXPECT_EQ(RunScript(engine_, "{$I 'self.cs'}").Messages(),
            "Syntax Error: Recursive include of \"self.cs\" [line: 1, column: 5, file: " +
                std::filesystem::current_path().string() + "/self.cs]\n");
  files_["x.cs"] = "{$I 'y.cs'}";
  // 'X.CS' counts as the 'x.cs' already open despite its case, and the message quotes the name as
  // written.
  files_["y.cs"] = "{$INCLUDE 'X.CS'}";
  EXPECT_EQ(RunScript(engine_, "{$I 'x.cs'}").Messages().substr(0, 49),
            "Syntax Error: Recursive include of \"X.CS\" [line: ");
}

TEST_F(CsInclude, FanOutStopsAtTheCount) {
  // Each level includes the next twice: 2^20 includes without the limit.
  for (int i = 0; i < 20; ++i) {
    files_["f" + std::to_string(i) + ".cs"] =
        "{$I 'f" + std::to_string(i + 1) + ".cs'}; {$I 'f" + std::to_string(i + 1) + ".cs'}";
  }
  files_["f20.cs"] = "Print(1)";
  // The count stops at 256 includes, long before the 2^20 the fan-out would reach.
  EXPECT_EQ(RunScript(engine_, "{$I 'f0.cs'}").Messages().substr(0, 50),
            "Syntax Error: Too many includes (more than 256) [l");
}

TEST_F(CsInclude, FilesOnTheScriptPaths) {
  // The process id keeps this directory apart from other runs at the same time.
  const auto dir = std::filesystem::temp_directory_path() / ("cs_include_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "lib.cs") << "Print('lib')";
  // The first path doesn't exist; lib.cs is found on the second, which ends in a slash.
  engine_.Config().SetScriptPaths({dir.string() + "/nothing", dir.string() + "/"});
  EXPECT_EQ(RunScript(engine_, "{$I 'lib.cs'}").output, "lib");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace cs
