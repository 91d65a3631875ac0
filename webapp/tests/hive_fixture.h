// A private registry directory for settings tests: ORVANTA_REGISTRY points at
// a fresh temporary directory for the fixture's life; hive files are written
// whole and replaced by rename, as the registry itself does.
#pragma once

#include <string>
#include <string_view>

namespace webapp::testing {

class HiveFixture {
 public:
  HiveFixture();
  ~HiveFixture();
  HiveFixture(const HiveFixture&) = delete;
  HiveFixture& operator=(const HiveFixture&) = delete;

  // Writes HKLM.reg with the Constructor, Transport and Calculation keys
  // holding these lines (each a value line such as "\"IBPath\"=\"x\""); an
  // empty text leaves the key out.
  void PutMachine(std::string_view constructor_lines, std::string_view transport_lines,
                  std::string_view calculation_lines = {}) const;
  // Writes HKCU.reg with the General key holding these lines.
  void PutUser(std::string_view general_lines) const;
  void Remove(std::string_view hive) const;

 private:
  void Put(std::string_view name, const std::string& text) const;
  std::string dir_;
};

}  // namespace webapp::testing
