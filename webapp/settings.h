// The system's configuration read from the registry: the database path and
// account, the exchange and mail settings, the office. Values live in an
// immutable snapshot that Load replaces as a whole, so threads reading while
// another reloads see the old set or the new one, never a mix. Take one
// Snapshot() for values used together (IBPath with the account, ExchangeKey
// with ExchangePassword); the single getters each take their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace webapp {

// Shown by the administration program when reading fails.
inline constexpr char kSettingsReadErrorText[] = "Ошибка чтения настроек системы.";

// A page's time limit (seconds) and memory budget (bytes) when the registry
// names none; 0 in the registry means no limit.
inline constexpr uint32_t kDefaultPageTimeout = 60;
inline constexpr uint64_t kDefaultPageMaxMemory = uint64_t{256} * 1024 * 1024;

// What one company calculation script may spend when the registry names
// nothing: seconds, statements, bytes of data (16 a slot) and bytes of one
// string; 0 in the registry turns a limit off (the engine's own caps stay).
inline constexpr uint32_t kDefaultScriptTimeout = 10;
inline constexpr uint64_t kDefaultScriptMaxSteps = 10'000'000;
inline constexpr uint64_t kDefaultScriptMaxDataSize = uint64_t{16} * 1024 * 1024;
inline constexpr uint64_t kDefaultScriptMaxString = uint64_t{16} * 1024 * 1024;

// The log when the registry names nothing: the size a file may grow to
// before it is rotated (bytes; 0 in the registry: no limit), the numbered
// files kept beside it, and the level (0: one line per page, 1: the steps
// of every request too).
inline constexpr uint64_t kDefaultLogMaxSize = uint64_t{16} * 1024 * 1024;
inline constexpr uint32_t kDefaultLogFiles = 4;
inline constexpr uint32_t kDefaultLogLevel = 0;

class TSimpleSettings {
 public:
  struct Values {
    uint8_t ModuleType = 0;
    std::string Office;
    std::string IBPath;
    std::string IBUserName;
    std::string IBPassword;
    std::string ExchangeDir;
    std::string SchemaDir;
    std::string Email;
    std::string ExchangeKey;
    std::string ExchangePassword;
    std::string MailUserName;
    std::string MailPassword;
    std::string POP3Server;
    std::string SMTPServer;
    uint8_t TransportType = 0;  // 0 Simple MAPI, 1 SMTP/POP3
    // Limits of every page run (PageTimeout, PageMaxMemory): a value that
    // is missing or no decimal number keeps the default.
    uint32_t PageTimeout = kDefaultPageTimeout;
    uint64_t PageMaxMemory = kDefaultPageMaxMemory;
    // The company calculation scripts' limits and the directory their
    // includes come from (empty: none), read by the extension's settings
    // only. A value that is missing, no decimal number or negative keeps
    // the default; a failure reading them keeps all the defaults.
    uint32_t ScriptTimeout = kDefaultScriptTimeout;
    uint64_t ScriptMaxSteps = kDefaultScriptMaxSteps;
    uint64_t ScriptMaxDataSize = kDefaultScriptMaxDataSize;
    uint64_t ScriptMaxString = kDefaultScriptMaxString;
    std::string ScriptDir;
    // The extension's log: its file (empty: the default path; %VAR% names
    // expand, so each web server of a cluster can have its own), rotation
    // and level. Read by the extension's settings only, like the script
    // limits; a value that is missing or no decimal number keeps the default.
    std::string LogFile;
    uint64_t LogMaxSize = kDefaultLogMaxSize;
    uint32_t LogFiles = kDefaultLogFiles;
    uint32_t LogLevel = kDefaultLogLevel;
    // Whether every visitor sees why a page failed; without it only
    // requests from this machine do ("ShowErrorDetail" 1).
    bool ShowErrorDetail = false;
    // The message of the exception that ended the load that made this set,
    // "" when it read everything.
    std::string LoadError;
  };

  // Called with kSettingsReadErrorText after a failed load.
  using FailureHook = std::function<void(const std::string& text)>;

  // Loads at once; a failure goes to the hook (none: silent).
  explicit TSimpleSettings(FailureHook on_failure = nullptr);
  virtual ~TSimpleSettings() = default;
  TSimpleSettings(const TSimpleSettings&) = delete;
  TSimpleSettings& operator=(const TSimpleSettings&) = delete;

  // Reads every value again; never raises. An exception ends the reading:
  // values read before it keep their new text, the rest their old one.
  void Load();
  // ModuleType := index, then Load.
  void SetModuleType(uint8_t index);

  std::shared_ptr<const Values> Snapshot() const;
  // The snapshot with the calculation settings (the script limits and
  // ScriptDir) read from the registry now, so that a change applies from
  // the next calculation on, without a restart. The registry layer reads
  // its files again only when they changed.
  std::shared_ptr<const Values> CalculationSnapshot() const;

  // "user_name=%s,password=%s,lc_ctype=win1251" from the account fields.
  std::string GetIBParams() const;
  static std::string GetIBParams(const Values& values);

  uint8_t ModuleType() const { return Snapshot()->ModuleType; }
  std::string Office() const { return Snapshot()->Office; }
  std::string IBPath() const { return Snapshot()->IBPath; }
  std::string IBUserName() const { return Snapshot()->IBUserName; }
  std::string IBPassword() const { return Snapshot()->IBPassword; }
  std::string ExchangeDir() const { return Snapshot()->ExchangeDir; }
  std::string SchemaDir() const { return Snapshot()->SchemaDir; }
  std::string Email() const { return Snapshot()->Email; }
  std::string ExchangeKey() const { return Snapshot()->ExchangeKey; }
  std::string ExchangePassword() const { return Snapshot()->ExchangePassword; }
  std::string MailUserName() const { return Snapshot()->MailUserName; }
  std::string MailPassword() const { return Snapshot()->MailPassword; }
  std::string POP3Server() const { return Snapshot()->POP3Server; }
  std::string SMTPServer() const { return Snapshot()->SMTPServer; }
  uint8_t TransportType() const { return Snapshot()->TransportType; }
  uint32_t PageTimeout() const { return Snapshot()->PageTimeout; }
  uint64_t PageMaxMemory() const { return Snapshot()->PageMaxMemory; }
  std::string LoadError() const { return Snapshot()->LoadError; }

 protected:
  // read_office: the web server extension's settings also read the office.
  TSimpleSettings(bool read_office, FailureHook on_failure);

 private:
  void Reload(std::optional<uint8_t> module_type);
  void ReadInto(Values& values) const;
  static void ReadCalculationSettings(Values& values) noexcept;
  static void ReadPageHostSettings(Values& values) noexcept;
  void Publish(std::shared_ptr<const Values> values);

  const bool read_office_;
  const FailureHook on_failure_;
  std::mutex load_mutex_;              // one load at a time
  mutable std::mutex snapshot_mutex_;  // guards the pointer swap only
  std::shared_ptr<const Values> values_;
};

// The web server extension's settings: these also read the office.
class TOrvantaSettings : public TSimpleSettings {
 public:
  TOrvantaSettings() : TSimpleSettings(true, nullptr) {}
};

// The extension's one instance, created (and loaded) on first use.
TOrvantaSettings& SystemSettings();

}  // namespace webapp
