// The twenty-three host functions the web module offers its page scripts. One
// table holds each function's component name, declaration and handler;
// every web module instance registers the whole table on its own engine, so
// a handler always runs on the request's thread with the instance serving
// that request.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pagescript/pglib.h"

namespace webapp {

class TwmVELSANA;

// A handler gets the instance that serves the request, then the arguments
// of the engine's evaluation event.
using TPageFunctionEval = void (*)(TwmVELSANA& module, pgs::TScriptContext& script, int pattern,
                                   pgs::TArgList& args, pgs::Value& result);

struct TPageFunctionDef {
  const char* Name;         // the component's name, used in declaration messages
  const char* Declaration;  // the script-visible name, parameters and result
  const char* Description;  // empty for most
  TPageFunctionEval Eval;
};

// The table, in the order the functions are listed for page authors.
const std::vector<TPageFunctionDef>& PageFunctionTable();

// One TpgFunc per table row, declared and bound to module, registered on
// the engine of module.
std::vector<std::unique_ptr<pgs::TpgFunc>> CreatePageFunctions(TwmVELSANA& module);

// The handlers, by group. Database access: pagefunctions_db.cc.
void pgfncSQLEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncFieldEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
// Text, files and services: pagefunctions_text.cc.
void pgfncStrToFloatEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncSumToStrUSDEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncSumToStrRUBEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncFormatNameEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncDelayEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncSendFileEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncTrimEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncCalculateEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
// Whether the request's last Calculate failed (see TdmVELSANA::Failed)
// rather than gave the tariff's answer; false before any Calculate.
void pgfncCalculationFailedEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncStrParamEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncFindWordEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncIsRuleValidEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncSrvVarEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncSaveToFileEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncSettingsEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgFuncCreateGUIDEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgFuncLogEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
// Signature(text): text's signature under the link secret, for a value the
// page reads back from an address; SignatureValid(text, signature).
void pgfncSignatureEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncSignatureValidEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
// The wait delay(ms) makes: none for a negative count, at most
// kMaxDelayMilliseconds, since the waiting thread serves no one else.
inline constexpr int32_t kMaxDelayMilliseconds = 60000;
int32_t DelayMilliseconds(int32_t requested);
// Document exchange: pagefunctions_exchange.cc.
void pgfncSendPolicyEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
void pgfncPolicyAsXMLEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);
// Why the request's last SendPolicy failed, as the log says it; "" when it
// sent or none ran.
void pgfncSendFailureEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&);

}  // namespace webapp
