// Database access: the page's own query (sql) and its fields (Fld).
// Until built, each handler fails the page with a clear run-time error.
#include "pagescript/pgerrors.h"
#include "webapp/pagefunctions.h"

namespace webapp {

void pgfncSQLEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncSQLEval");
}

void pgfncFieldEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value&) {
  throw pgs::ERTE("Not available: pgfncFieldEval");
}

}  // namespace webapp
