// The coder program, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace crypto {
namespace {

struct CoderRun {
  int status;
  std::string out;
};

// Writes the input to a temporary file, runs CODER_PROGRAM with its stdin from that file, and
// reads all output until the pipe closes.
CoderRun Coder(const std::string& args, const std::string& input) {
  // mkstemp fills in the XXXXXX and creates the file; the descriptor is closed and the file
  // reopened as a stream for writing.
  char in_name[] = "/tmp/coder-in-XXXXXX";
  const int fd = mkstemp(in_name);
  close(fd);
  std::ofstream(in_name, std::ios::binary) << input;
  // stderr joins stdout, so error messages are checked in out.
  const std::string command = std::string(CODER_PROGRAM) + " " + args + " < " + in_name + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  const int status = pclose(pipe);
  unlink(in_name);
  // The exit code when the program exits normally, and -1 when it is ended some other way, such as
  // by a signal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Printed with status 2 when the command line does not parse.
const std::string kUsage =
    "usage: coder hash CLASS | coder format ID to|from | coder cipher CLASS KEYHEX encode|decode "
    "[MODE [IVHEX]] | coder stream encode|decode PASSWORD\n";

// The table expects status 0 on success, 1 for bad input data, and 2 for bad arguments or unknown
// classes, formats or modes.
TEST(CoderProgram, Commands) {
  const struct {
    std::string args, input;
    int status;
    std::string out;
  } cases[] = {
      {"hash THash_MD5", "abc", 0, "900150983CD24FB0D6963F7D28E17F72\n"},
      {"hash Thash_CRC16_Standard", "123456789", 0, "3DBB\n"},
      {"hash THash_Nothing", "abc", 2, "unknown hash class THash_Nothing\n"},
      {"format 16 to", "abc", 0, "616263\n"},
      {"format 4196 from", "YWJj\n", 0, "abc"},
      {"format 21845 from", "!AB", 1, "Input is not an valid UU Coding Format.\n"},
      {"format 7 to", "abc", 2, "unknown string format 7\n"},
      {"format x to", "abc", 2, "unknown string format x\n"},
      {"format 16 sideways", "abc", 2, kUsage},
      {"cipher TCipher_Blowfish 0000000000000000 encode", std::string(8, '\0'), 0,
       "\x4e\xf9\x97\x45\x61\x98\xdd\x78"},
      {"cipher TCipher_Blowfish 0000000000000000 decode", "\x4e\xf9\x97\x45\x61\x98\xdd\x78", 0,
       std::string(8, '\0')},
      {"cipher TCipher_Blowfish 00 encode 1 0000000000000000", "", 0, ""},
      {"cipher TCipher_Blowfish 00 encode 8", "", 2, "unknown cipher mode 8\n"},
      {"cipher TCipher_Nothing 00 encode", "", 2, "unknown cipher class TCipher_Nothing\n"},
      {"cipher TCipher_Gost 0g encode", "", 2, kUsage},
      {"stream decode pw", "not a stream", 1,
       "\"procedure DeCipherStream\" - поток не зашифрован или испорчен\n"},
  };
  for (const auto& c : cases) {
    const CoderRun run = Coder(c.args, c.input);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
}

TEST(CoderProgram, StreamRoundTrip) {
  const CoderRun encoded = Coder("stream encode secret", "plain text");
  ASSERT_EQ(encoded.status, 0);
  // The coded stream must start with these 15 bytes and be 39 bytes longer than the 10 bytes of
  // text; the same output must then decode back to the text.
  EXPECT_EQ(encoded.out.substr(0, 15), "SH1fr0V4no zdEs");
  EXPECT_EQ(encoded.out.size(), 39u + 10u);
  const CoderRun decoded = Coder("stream decode secret", encoded.out);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.out, "plain text");
}

}  // namespace
}  // namespace crypto
