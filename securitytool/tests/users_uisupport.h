// The users window's test fixture: a fresh copy of the sample database, a
// scratch registry pointing at it, the data module and the shown window,
// scripted boxes, and a second attachment that sees what is committed.
#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/gui/testing/scripted_dialogs.h"
#include "platform/registry/tests/registry_support.h"
#include "securitytool/securitydm.h"
#include "securitytool/securityf.h"

namespace securitytool::testing {

using registry::ScratchRegistry;

// A copy of the sample database, made fresh for the caller; the name a
// client opens it by (see db::testing::ClientName).
std::string FreshDatabase();
// HKLM.reg text with the database path and account.
std::string MachineHive(const std::string& ib_path, const std::string& ib_params);

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the update handlers and reads one action's state.
  bool Enabled(gui::TAction& action);
  // The grid's texts of a column, top to bottom.
  std::vector<std::string> Column(int column);
  int CurrentRow();
  // Types text (UTF-16) into a cell of the current row as keys, then puts
  // it into the row as the grid does when the cell is left.
  void TypeInCell(int column, const QString& text, bool commit = true);
  // Adds a row through actNew and the grid.
  void AddRow(const std::string& login, const std::string& full_name);

  // What a second attachment sees committed: "LOGIN|FULL_NAME" by UI.
  std::vector<std::string> Committed();
  // Runs a statement in a transaction of the second attachment and commits
  // (or leaves it open when keep_open, for locks).
  void OtherExecute(const std::string& sql, bool keep_open = false);

  ScratchRegistry registry_dir;
  gui::testing::ScriptedDialogs dialogs;
  std::string path;
  std::unique_ptr<TdmSecurity> dm;
  std::unique_ptr<TfrmSecurity> form;
  db::TIBDatabase other;
  db::TIBTransaction other_tr{&other};
};

}  // namespace securitytool::testing
