/*
 * Tests ParseHostOptions through a small helper that supplies argv[0]. The tests check three
 * things: the defaults from an empty command line, values taken from flags, and a list of bad
 * command lines that must each fail with a non-empty error message.
 */
#include "platform/isapi/host_options.h"

#include <gtest/gtest.h>

namespace isapi {
namespace {

// Takes args by value so it can put a program name in front. ParseHostOptions then gets argc and
// argv in the shape main receives them.
bool Parse(std::vector<const char*> args, HostOptions& options, std::string& error) {
  args.insert(args.begin(), "velsana-httpd");
  return ParseHostOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(HostOptionsTest, DefaultsAndValues) {
  HostOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, options, error));
  EXPECT_EQ(options.address, "127.0.0.1");
  EXPECT_EQ(options.port, 8080u);
  EXPECT_EQ(options.default_page, "index.htm");
  EXPECT_EQ(options.script_extensions, (std::vector<std::string>{".htm", ".html"}));
  EXPECT_EQ(options.max_body, 8u * 1024 * 1024);
  EXPECT_EQ(options.max_headers, 32u * 1024);
  EXPECT_EQ(options.max_connections, 512u);
  EXPECT_EQ(options.idle_timeout, 30u);
  EXPECT_EQ(options.max_per_address, 64u);
  EXPECT_EQ(options.request_timeout, 20u);
  EXPECT_EQ(options.stop_timeout, 10u);
  EXPECT_EQ(options.include_dirs, (std::vector<std::string>{"inc"}));

  // The --script-ext value "htm,.asp," becomes {".htm", ".asp"}: a missing leading dot is added
  // and the empty trailing item is dropped. A port of 0 and a stop timeout of 0 are accepted, but
  // a request timeout of 0 is refused below.
  ASSERT_TRUE(Parse({"--port", "0", "--root", "/srv", "--script-ext", "htm,.asp,", "--max-body", "1024",
                     "--address", "::1", "--max-per-address", "8", "--request-timeout", "5",
                     "--stop-timeout", "0", "--include-dirs", "inc,parts"},
                    options, error))
      << error;
  EXPECT_EQ(options.port, 0u);
  EXPECT_EQ(options.root, "/srv");
  EXPECT_EQ(options.script_extensions, (std::vector<std::string>{".htm", ".asp"}));
  EXPECT_EQ(options.max_body, 1024u);
  EXPECT_EQ(options.address, "::1");
  EXPECT_EQ(options.max_per_address, 8u);
  EXPECT_EQ(options.request_timeout, 5u);
  EXPECT_EQ(options.stop_timeout, 0u);
  EXPECT_EQ(options.include_dirs, (std::vector<std::string>{"inc", "parts"}));
}

TEST(HostOptionsTest, RefusesBadOptions) {
  // The bad lines cover these cases: a port out of range or with trailing characters, a flag with
  // no value, an unknown flag, a thread count outside its bounds, and a length past its range.
  // They also cover a default page with a parent step, a header limit below its floor, --help, a
  // zero per-address limit, and include dirs containing a slash or "..".
  const std::vector<std::vector<const char*>> bad = {
      {"--port", "65536"},       {"--port", "-1"},          {"--port", "80x"},
      {"--port"},                {"--bogus", "1"},          {"--threads", "0"},
      {"--threads", "1000"},     {"--max-body", "99999999999999"},
      {"--default-page", "../x"}, {"--max-headers", "10"},  {"--help"},
      {"--max-per-address", "0"}, {"--request-timeout", "0"}, {"--stop-timeout", "x"},
      {"--include-dirs", "a/b"},  {"--include-dirs", ".."},
  };
  for (const auto& args : bad) {
    // Fresh options and error for each case, so a message left by one case cannot satisfy the next
    // case's check.
    HostOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

}  // namespace
}  // namespace isapi
