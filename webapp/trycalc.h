// Trying a company calculation script before it goes live (scripts/try-calc):
// the site's calculation itself (InitCalculation and ScriptCalc of a
// TdmVELSANA, the unit "autocalc", the limits of the settings) on a stored
// questionnaire, as a rehearsal whose writes are read and then undone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "webapp/ibconnection.h"

namespace webapp {

struct TTryCalcResult {
  // The company script's compilation, as shown: a script that is run
  // shows its warnings here.
  std::vector<std::string> CompileMessages;
  bool Compiled = false;
  bool Ran = false;
  // What the script printed (Print, PrintLn) and the messages of its run.
  std::string Output;
  std::vector<std::string> RunMessages;
  // The calculation module's log lines (AddDebugReport's texts among them).
  std::vector<std::string> LogLines;
  // The CALCULATION_LOG rows of the questionnaire after the calculation:
  // the columns a calculation writes, in the table's order, joined by
  // " | ", numbers with a decimal point.
  std::vector<std::string> CalculationLog;
  // Answers the calculation changed: "NAME: old -> new".
  std::vector<std::string> ChangedAnswers;
  // Whether the questionnaire is stored, and the insurer (false only when
  // its stored script was to run): a number that names nothing gives no
  // premium for that reason.
  bool QuestionnaireFound = false;
  bool InsurerFound = true;
  // What ScriptCalc gives: a premium when 0 or more.
  double Premium = -1;
};

// Runs the calculation of company for the questionnaire and the sum, with
// script instead of the company's stored one when given, on the connection
// (connected by the caller, its settings set). Nothing it writes stays:
// both transactions of the calculation are rolled back at the end.
TTryCalcResult TryCalculation(TdmIBConnection& connection, int32_t company, int32_t questionnaire, double sum,
                              const std::optional<std::string>& script);

}  // namespace webapp
