// Reading the settings: three registry keys in a fixed order, the account
// picked out of the connection parameter list by regular expressions.
#include "webapp/settings.h"

#include "platform/registry/registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"
#include "regex/regex.h"

namespace webapp {
namespace {

constexpr char kConstructorKey[] = "Software\\KELVRATH\\Orvanta\\Constructor";
constexpr char kTransportKey[] = "Software\\KELVRATH\\Orvanta\\Transport";
constexpr char kGeneralKey[] = "Software\\KELVRATH\\Orvanta\\Constructor\\General";
constexpr char kCalculationKey[] = "Software\\KELVRATH\\Orvanta\\Calculation";
// The largest page limits taken: a day, and the address space.
constexpr uint32_t kMaxPageTimeout = 24 * 60 * 60;
constexpr uint64_t kMaxPageMaxMemory = uint64_t{1} << 47;
// The largest script limits taken: a day, any count, and what the engine
// can hold (its data size and a script string).
constexpr uint32_t kMaxScriptTimeout = 24 * 60 * 60;
constexpr uint64_t kMaxScriptMaxSteps = uint64_t{1} << 62;
constexpr uint64_t kMaxScriptMaxDataSize = 2147483647;
constexpr uint64_t kMaxScriptMaxString = rtl::kMaxScriptSize;
// The largest log settings taken.
constexpr uint64_t kMaxLogMaxSize = uint64_t{1} << 40;
constexpr uint32_t kMaxLogFiles = 100;
constexpr uint32_t kMaxLogLevel = 1;

// The first match of pattern in params without its name prefix; no match
// leaves field as it was.
void PickParam(const std::string& params, const char* pattern, size_t prefix, std::string& field) {
  regex::TRegex re;
  re.SetExpression(pattern);
  if (re.Exec(params)) field = re.MatchText(0).substr(prefix);
}

// A decimal text that fits a byte; anything else counts as 0.
uint8_t TransportTypeOf(const std::string& text) {
  int32_t value = 0;
  if (!rtl::TryStrToInt(text, value) || value < 0 || value > 255) return 0;
  return static_cast<uint8_t>(value);
}

// A limit: a decimal number of at most max; a missing value, another
// text or a value of another type keeps fallback, so a mistyped limit never
// stops the rest of the settings from loading.
template <typename T>
T LimitOf(const registry::TRegistry& reg, const char* name, T fallback, T max) {
  try {
    if (!reg.ValueExists(name)) return fallback;
    int64_t value = 0;
    if (!rtl::TryStrToInt64(rtl::Trim(reg.ReadString(name)), value) || value < 0 ||
        static_cast<uint64_t>(value) > max)
      return fallback;
    return static_cast<T>(value);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

TSimpleSettings::TSimpleSettings(FailureHook on_failure) : TSimpleSettings(false, std::move(on_failure)) {}

TSimpleSettings::TSimpleSettings(bool read_office, FailureHook on_failure)
    : read_office_(read_office), on_failure_(std::move(on_failure)), values_(std::make_shared<Values>()) {
  Load();
}

std::shared_ptr<const TSimpleSettings::Values> TSimpleSettings::Snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  return values_;
}

std::shared_ptr<const TSimpleSettings::Values> TSimpleSettings::CalculationSnapshot() const {
  std::shared_ptr<const Values> current = Snapshot();
  if (!read_office_) return current;
  auto values = std::make_shared<Values>(*current);
  ReadCalculationSettings(*values);
  return values;
}

void TSimpleSettings::Publish(std::shared_ptr<const Values> values) {
  std::lock_guard lock(snapshot_mutex_);
  values_.swap(values);
}

void TSimpleSettings::Load() { Reload(std::nullopt); }

void TSimpleSettings::SetModuleType(uint8_t index) { Reload(index); }

void TSimpleSettings::Reload(std::optional<uint8_t> module_type) {
  bool failed = false;
  {
    std::lock_guard lock(load_mutex_);
    auto values = std::make_shared<Values>(*Snapshot());
    if (module_type) values->ModuleType = *module_type;
    values->LoadError.clear();
    try {
      ReadInto(*values);
    } catch (const std::exception& e) {
      values->LoadError = e.what();
    } catch (...) {
      values->LoadError = "unknown exception";
    }
    if (read_office_) {
      ReadCalculationSettings(*values);
      ReadPageHostSettings(*values);
    }
    failed = !values->LoadError.empty();
    Publish(std::move(values));
  }
  if (failed && on_failure_) on_failure_(kSettingsReadErrorText);
}

// Fields are assigned as they are read, so an exception leaves the earlier
// ones new and the later ones old. A missing key reads as empty values.
void TSimpleSettings::ReadInto(Values& v) const {
  registry::TRegistry reg(registry::HKEY_LOCAL_MACHINE);
  reg.OpenKeyReadOnly(kConstructorKey);
  v.IBPath = reg.ReadString("IBPath");
  const std::string params = reg.ReadString("IBParams");
  PickParam(params, "user_name=[^,]*", 10, v.IBUserName);
  PickParam(params, "password=[^,]*", 9, v.IBPassword);
  v.PageTimeout = LimitOf<uint32_t>(reg, "PageTimeout", kDefaultPageTimeout, kMaxPageTimeout);
  v.PageMaxMemory = LimitOf<uint64_t>(reg, "PageMaxMemory", kDefaultPageMaxMemory, kMaxPageMaxMemory);
  reg.CloseKey();

  reg.OpenKeyReadOnly(kTransportKey);
  v.ExchangeDir = reg.ReadString("ExchangeDir");
  v.SchemaDir = reg.ReadString("SchemaDir");
  v.Email = reg.ReadString("email");
  v.ExchangeKey = reg.ReadString("ExchangeKey");
  v.ExchangePassword = reg.ReadString("ExchangePassword");
  v.MailUserName = reg.ReadString("MailUserName");
  v.MailPassword = reg.ReadString("MailPassword");
  v.POP3Server = reg.ReadString("POP3Server");
  v.SMTPServer = reg.ReadString("SMTPServer");
  v.TransportType = TransportTypeOf(reg.ReadString("TransportType"));
  reg.CloseKey();

  if (!read_office_) return;
  registry::TRegistry user(registry::HKEY_CURRENT_USER);
  user.OpenKeyReadOnly(kGeneralKey);
  v.Office = user.ReadString("Office");
}

// Apart from the rest: a calculation runs with its defaults whatever this
// key holds, and nothing here stops the other settings from loading.
void TSimpleSettings::ReadCalculationSettings(Values& v) noexcept {
  const Values defaults;
  try {
    registry::TRegistry reg(registry::HKEY_LOCAL_MACHINE);
    reg.OpenKeyReadOnly(kCalculationKey);
    v.ScriptTimeout = LimitOf<uint32_t>(reg, "ScriptTimeout", defaults.ScriptTimeout, kMaxScriptTimeout);
    v.ScriptMaxSteps = LimitOf<uint64_t>(reg, "ScriptMaxSteps", defaults.ScriptMaxSteps, kMaxScriptMaxSteps);
    v.ScriptMaxDataSize =
        LimitOf<uint64_t>(reg, "ScriptMaxDataSize", defaults.ScriptMaxDataSize, kMaxScriptMaxDataSize);
    v.ScriptMaxString = LimitOf<uint64_t>(reg, "ScriptMaxString", defaults.ScriptMaxString, kMaxScriptMaxString);
    v.ScriptDir = reg.ReadString("ScriptDir");
  } catch (...) {
    v.ScriptTimeout = defaults.ScriptTimeout;
    v.ScriptMaxSteps = defaults.ScriptMaxSteps;
    v.ScriptMaxDataSize = defaults.ScriptMaxDataSize;
    v.ScriptMaxString = defaults.ScriptMaxString;
    v.ScriptDir = defaults.ScriptDir;
  }
}

void TSimpleSettings::ReadPageHostSettings(Values& v) noexcept {
  const Values defaults;
  try {
    registry::TRegistry reg(registry::HKEY_LOCAL_MACHINE);
    reg.OpenKeyReadOnly(kConstructorKey);
    v.LogFile = reg.ValueExists("LogFile") ? reg.ReadString("LogFile") : defaults.LogFile;
    v.LogMaxSize = LimitOf<uint64_t>(reg, "LogMaxSize", defaults.LogMaxSize, kMaxLogMaxSize);
    v.LogFiles = LimitOf<uint32_t>(reg, "LogFiles", defaults.LogFiles, kMaxLogFiles);
    v.LogLevel = LimitOf<uint32_t>(reg, "LogLevel", defaults.LogLevel, kMaxLogLevel);
    v.ShowErrorDetail = LimitOf<uint32_t>(reg, "ShowErrorDetail", 0, 1) == 1;
  } catch (...) {
    v.ShowErrorDetail = defaults.ShowErrorDetail;
    v.LogFile = defaults.LogFile;
    v.LogMaxSize = defaults.LogMaxSize;
    v.LogFiles = defaults.LogFiles;
    v.LogLevel = defaults.LogLevel;
  }
}

std::string TSimpleSettings::GetIBParams() const { return GetIBParams(*Snapshot()); }

std::string TSimpleSettings::GetIBParams(const Values& values) {
  return "user_name=" + values.IBUserName + ",password=" + values.IBPassword + ",lc_ctype=win1251";
}

TOrvantaSettings& SystemSettings() {
  static TOrvantaSettings settings;
  return settings;
}

}  // namespace webapp
