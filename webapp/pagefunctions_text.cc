// Text, files and services.
// Until built, each handler fails the page with a clear run-time error.
#include "pagescript/pgerrors.h"
#include "webapp/pagefunctions.h"

namespace webapp {

void pgfncStrToFloatEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncStrToFloatEval");
}

void pgfncSumToStrUSDEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSumToStrUSDEval");
}

void pgfncSumToStrRUBEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSumToStrRUBEval");
}

void pgfncFormatNameEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncFormatNameEval");
}

void pgfncDelayEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncDelayEval");
}

void pgfncSendFileEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSendFileEval");
}

void pgfncTrimEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncTrimEval");
}

void pgfncCalculateEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncCalculateEval");
}

void pgfncStrParamEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncStrParamEval");
}

void pgfncFindWordEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncFindWordEval");
}

void pgfncIsRuleValidEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncIsRuleValidEval");
}

void pgfncSrvVarEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSrvVarEval");
}

void pgfncSaveToFileEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSaveToFileEval");
}

void pgfncSettingsEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSettingsEval");
}

void pgFuncCreateGUIDEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgFuncCreateGUIDEval");
}

void pgFuncLogEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgFuncLogEval");
}

}  // namespace webapp
