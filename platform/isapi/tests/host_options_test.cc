#include "platform/isapi/host_options.h"

#include <gtest/gtest.h>

namespace isapi {
namespace {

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

  ASSERT_TRUE(Parse({"--port", "0", "--root", "/srv", "--script-ext", "htm,.asp,", "--max-body", "1024",
                     "--address", "::1"},
                    options, error))
      << error;
  EXPECT_EQ(options.port, 0u);
  EXPECT_EQ(options.root, "/srv");
  EXPECT_EQ(options.script_extensions, (std::vector<std::string>{".htm", ".asp"}));
  EXPECT_EQ(options.max_body, 1024u);
  EXPECT_EQ(options.address, "::1");
}

TEST(HostOptionsTest, RefusesBadOptions) {
  const std::vector<std::vector<const char*>> bad = {
      {"--port", "65536"},       {"--port", "-1"},          {"--port", "80x"},
      {"--port"},                {"--bogus", "1"},          {"--threads", "0"},
      {"--threads", "1000"},     {"--max-body", "99999999999999"},
      {"--default-page", "../x"}, {"--max-headers", "10"},  {"--help"},
  };
  for (const auto& args : bad) {
    HostOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

}  // namespace
}  // namespace isapi
