// Document exchange: sending a policy and its export.
// Until built, each handler fails the page with a clear run-time error.
#include "pagescript/pgerrors.h"
#include "webapp/pagefunctions.h"

namespace webapp {

void pgfncSendPolicyEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSendPolicyEval");
}

void pgfncPolicyAsXMLEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncPolicyAsXMLEval");
}

}  // namespace webapp
