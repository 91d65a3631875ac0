// try-calc COMPANY QUESTIONNAIRE SUM [FILE]: runs the calculation the site
// runs for the questionnaire (the company's stored script, or FILE instead)
// on the database the registry names, and writes what it shows: the
// compile messages, the script's output, the module's log lines, the
// calculation log rows and answers it would write, and the premium or why
// there is none. Nothing is written to the database. FILE holds cp1251
// text, as the site stores scripts; what is printed is cp1251 too, or UTF-8
// when the locale's character set is. Exit status: 0 a premium was
// computed, 1 none, 64 usage or unreadable file.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/floatconv.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"
#include "tools/cli.h"
#include "webapp/ibconnection.h"
#include "webapp/settings.h"
#include "webapp/trycalc.h"

namespace {

constexpr int kExitNoPremium = 1;
constexpr int kExitUsage = 64;

constexpr char kUsage[] = "usage: try-calc COMPANY QUESTIONNAIRE SUM [FILE]\n";

// Whether the terminal takes UTF-8: the locale's character set, as the
// first of LC_ALL, LC_CTYPE and LANG that is set names it.
bool Utf8Locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string locale = rtl::UpperCase(value);
    return locale.find("UTF-8") != std::string::npos || locale.find("UTF8") != std::string::npos;
  }
  return false;
}

// The system's cp1251 text as the terminal shows it.
std::string Shown(const std::string& text) {
  static const bool utf8 = Utf8Locale();
  return utf8 ? rtl::Cp1251ToUtf8(text) : text;
}

void Section(const char* title, const std::vector<std::string>& lines) {
  std::printf("%s:%s\n", title, lines.empty() ? " none" : "");
  for (const std::string& line : lines) std::printf("  %s\n", Shown(line).c_str());
}

// Why the result is no premium, from what the run left.
std::string NoPremiumReason(const webapp::TTryCalcResult& r, int32_t company, int32_t questionnaire) {
  if (!r.Compiled && !r.CompileMessages.empty()) return "the script does not compile";
  if (!r.QuestionnaireFound) return "there is no questionnaire " + rtl::IntToStr(questionnaire) + " in the database";
  if (!r.InsurerFound) return "there is no insurer " + rtl::IntToStr(company) + " in the database";
  if (r.Ran && !r.RunMessages.empty()) return "the script's run failed";
  return "the calculation gave " + rtl::FloatToStr(r.Premium) + " (no tariff applies)";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  int32_t company = 0, questionnaire = 0;
  double sum = 0;
  if (!tools::ParseNumber(argv[1], company) || !tools::ParseNumber(argv[2], questionnaire) ||
      !tools::ParseNumber(argv[3], sum)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  std::optional<std::string> script;
  if (argc == 5) {
    script.emplace();
    if (!tools::ReadFile(argv[4], *script)) {
      std::fprintf(stderr, "try-calc: cannot read %s\n", argv[4]);
      return kExitUsage;
    }
  }
  try {
    webapp::TOrvantaSettings settings;
    webapp::TdmIBConnection connection;
    connection.Settings = &settings;
    connection.OnLog = [](const std::string& line) { std::fprintf(stderr, "try-calc: %s\n", line.c_str()); };
    webapp::TConnectionUse use(connection);
    if (!use.Opened()) {
      std::fprintf(stderr, "try-calc: the database %s does not open\n", settings.IBPath().c_str());
      return kExitNoPremium;
    }
    const webapp::TTryCalcResult r = webapp::TryCalculation(connection, company, questionnaire, sum, script);
    Section("Compile messages", r.CompileMessages);
    std::printf("Output:%s%s\n", r.Output.empty() ? " none" : "\n", Shown(r.Output).c_str());
    Section("Run messages", r.RunMessages);
    Section("Log lines", r.LogLines);
    Section("Calculation log rows it would write", r.CalculationLog);
    Section("Answers it would change", r.ChangedAnswers);
    if (r.Premium >= 0) {
      std::printf("Premium: %s\n", rtl::FloatToStr(r.Premium).c_str());
      return 0;
    }
    std::printf("No premium: %s\n", NoPremiumReason(r, company, questionnaire).c_str());
    return kExitNoPremium;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "try-calc: %s\n", e.what());
    return kExitNoPremium;
  }
}
