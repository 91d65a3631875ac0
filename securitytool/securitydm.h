// The users data module: the program's connection module (the database
// opened from the registry settings when the module is made, closed when it
// goes) with the USERS data set and its data source. A database that does
// not open is reported in an error box with the engine's reason, and the
// program is asked to end.
#pragma once

#include <memory>
#include <string>

#include "platform/db/dataset.h"
#include "webapp/ibconnection.h"
#include "webapp/settings.h"

namespace securitytool {

inline constexpr char kLoginLabel[] = "Имя пользователя Windows ";
inline constexpr char kFullNameLabel[] = "Полное имя";

class TdmSecurity : public webapp::TdmIBConnection, private webapp::TConnectionReporter {
 public:
  // Reads the settings (a failure shows its box) and connects.
  TdmSecurity();
  ~TdmSecurity() override;

  db::TIBDataSet ibdsUsers{&IBDatabase, &IBTransaction};
  db::TDataSource dsUsers;

  bool Connected() const { return IBDatabase.Connected(); }
  // The box text of the failed open ("" when it opened).
  const std::string& ConnectError() const { return connect_error_; }

  // Sets the USERS fields' titles, widths and visibility; the fields exist
  // once the data set has been opened, and keep this across reopens.
  void SetUpFields();

 private:
  void ShowError(const std::string& text) override;
  void Terminate() override;

  std::unique_ptr<webapp::TSimpleSettings> settings_;
  // The failure line with the engine's reason, as the connection logs it.
  std::string failure_;
  std::string connect_error_;
};

// The global instance (set while one exists).
extern TdmSecurity* dmSecurity;

}  // namespace securitytool
