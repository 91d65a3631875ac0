// The page parser: recursive descent with one token of lookahead over the
// scanner, building the expression tree (every statement and operator is a
// call of a registered function), folding constant operands, evaluating
// CONST declarations and running the include and plugin switches.
#pragma once

#include <memory>
#include <string_view>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"

namespace pgs {

// Compiles text (registered under source_name) into a tree rooted at a
// SCRIPT call. Problems are messages in ctx.Msgs: after a stop the partial
// tree is freed and the result is null; after errors only, the tree is
// returned and ctx.Msgs.HasErrors() tells. Other exceptions pass.
std::unique_ptr<TFuncExpr> ParseScript(TScriptContext& ctx, std::string_view text, std::string_view source_name);

}  // namespace pgs
