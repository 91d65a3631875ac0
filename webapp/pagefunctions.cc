/*
 * Builds every page function from one static table and binds each to the module instance that will
 * run it. CreatePageFunctions turns each row into a TpgFunc whose evaluation event calls the row's
 * handler with that module. Each created function holds a reference to the module and its
 * PageScript, so the module must outlive the returned vector.
 */
#include "webapp/pagefunctions.h"

#include "webapp/wmvelsana.h"

namespace webapp {

const std::vector<TPageFunctionDef>& PageFunctionTable() {
  // A function-local static is built once, on the first call, with thread-safe initialization, and
  // is only read afterwards, so all instances can share it.
  static const std::vector<TPageFunctionDef> table = {
      {"pgfncSQL", "sql(string,ADD open):ALL;", "", pgfncSQLEval},
      {"pgfncField", "Fld(string,string open):all;", "", pgfncFieldEval},
      {"pgfncStrToFloat", "StrToFloat(string):Float", "", pgfncStrToFloatEval},
      {"pgfncSumToStrUSD", "SumToStrUSD(float):string", "", pgfncSumToStrUSDEval},
      {"pgfncSumToStrRUB", "SumToStrRUB(float):string", "", pgfncSumToStrRUBEval},
      {"pgfncFormatName", "FormatName(string):string", "", pgfncFormatNameEval},
      {"pgfncDelay", "delay(integer);", "", pgfncDelayEval},
      {"pgfncSendFile", "xSendFile(string,string open):boolean", "", pgfncSendFileEval},
      {"pgfncTrim", "Trim(string):string", "", pgfncTrimEval},
      {"pgfncCalculate", "Calculate(integer, integer, integer, float, string): float", "Рассчет страховой суммы",
       pgfncCalculateEval},
      {"pgfncCalculationFailed", "CalculationFailed: boolean", "", pgfncCalculationFailedEval},
      {"pgfncStrParam", "ParamS(string,integer):string", "", pgfncStrParamEval},
      {"pgfncFindWord", "FindWord(string,string):string", "FindWord", pgfncFindWordEval},
      {"pgfncIsRuleValid", "IsRuleValid(string,string,integer,integer): Boolean", "", pgfncIsRuleValidEval},
      {"pgfncSrvVar", "SrvVar(string): string;", "", pgfncSrvVarEval},
      {"pgfncSendPolicy", "SendPolicy(Integer): Boolean;", "", pgfncSendPolicyEval},
      {"pgfncSaveToFile", "SaveToFile(string, string)", "", pgfncSaveToFileEval},
      {"pgfncSettings", "Settings(string): string", "", pgfncSettingsEval},
      {"pgfncPolicyAsXML", "PolicyAsXML(integer): string;", "", pgfncPolicyAsXMLEval},
      {"pgFuncCreateGUID", "CreateGUID: string", "", pgFuncCreateGUIDEval},
      {"pgFuncLog", "Log(string)", "", pgFuncLogEval},
      {"pgfncSendFailure", "SendFailure: string", "", pgfncSendFailureEval},
      {"pgfncSignature", "Signature(string): string", "", pgfncSignatureEval},
      {"pgfncSignatureValid", "SignatureValid(string, string): boolean", "", pgfncSignatureValidEval},
  };
  return table;
}

std::vector<std::unique_ptr<pgs::TpgFunc>> CreatePageFunctions(TwmVELSANA& module) {
  std::vector<std::unique_ptr<pgs::TpgFunc>> functions;
  for (const TPageFunctionDef& def : PageFunctionTable()) {
    auto fn = std::make_unique<pgs::TpgFunc>(def.Name);
    fn->SetDeclaration(def.Declaration);
    fn->Description = def.Description;
    // The handler pointer is copied into the lambda by value. The module is captured by reference,
    // so no row's function works after its module is gone.
    const TPageFunctionEval eval = def.Eval;
    // The engine's TpgFunc argument is dropped; the handler gets the module first, then the
    // engine's script, pattern, arguments and result unchanged.
    fn->SetOnEval([&module, eval](pgs::TpgFunc&, pgs::TScriptContext& script, int pattern, pgs::TArgList& args,
                                  pgs::Value& result) { eval(module, script, pattern, args, result); });
    // Each function is attached to this instance's own engine, so a page only sees the functions
    // of the instance serving it.
    fn->SetScript(&module.PageScript);
    functions.push_back(std::move(fn));
  }
  return functions;
}

}  // namespace webapp
