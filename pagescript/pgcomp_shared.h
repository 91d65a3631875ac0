// What the files of the node tree share: the mapping of failures to
// run-time messages at a node's position, and the integer operators.
#pragma once

#include <new>

#include "pagescript/pgcomp.h"
#include "pagescript/pgcontext.h"
#include "platform/rtl/exceptions.h"

namespace pgs {

// Runs body and records every failure but control flow as a run-time
// error at pos: the mapping shared by call and element nodes.
template <typename Body>
void RunMapped(TScriptContext& ctx, const TScriptPos& pos, Body body) {
  try {
    body();
  } catch (const EScriptError&) {
    throw;
  } catch (const EBreak&) {
    throw;
  } catch (const EContinue&) {
    throw;
  } catch (const EExit&) {
    throw;
  } catch (const EForward&) {
    throw;
  } catch (const EStop&) {
    ctx.Msgs.AddRuntimeError(pos, "Script stopped.");
  } catch (const EForwardException& e) {
    throw EForward(e.Message(), pos);
  } catch (const Exception& e) {
    ctx.Msgs.AddRuntimeError(pos, e.Message());
  } catch (const std::bad_alloc&) {
    ctx.Msgs.AddRuntimeError(pos, rtl::kOutOfMemoryText);
  } catch (const std::exception& e) {
    ctx.Msgs.AddRuntimeError(pos, e.what());
  }
}

inline bool IntegerOp(TFastOp op) {
  return op == TFastOp::kAdd || op == TFastOp::kSub || op == TFastOp::kMul || op == TFastOp::kDiv ||
         op == TFastOp::kMod;
}

}  // namespace pgs
