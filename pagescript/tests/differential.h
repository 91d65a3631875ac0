// Runs a page as pages run (through the engine's faster forms) and node by
// node (a debugger hook set, which every faster form leaves to the nodes),
// and records what a user and a host see of each run: the result, every
// output, every message with its position, and every variable with its
// type and value. Equal records: the faster forms changed nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "pagescript/pgscript.h"

namespace pgs::testing {

struct RunRecord {
  bool ok = false;
  std::string forward;  // the page forwarded to this name
  std::string outputs;
  std::string msgs;
  std::string vars;
  // A run ended by its deadline ends at no fixed place.
  bool timed_out = false;

  bool operator==(const RunRecord&) const = default;
  std::string Show() const {
    return "ok=" + std::to_string(ok) + " forward=" + forward + "\noutputs: " + outputs + "\nmsgs: " + msgs +
           "\nvars: " + vars;
  }
};

inline std::string ValueText(const Value& v) {
  switch (v.kind()) {
    case Value::kEmpty: return "EMPTY";
    case Value::kInteger: return "i" + std::to_string(v.Int());
    case Value::kFloat: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "f%.17g", v.Float());
      return buf;
    }
    case Value::kBoolean: return v.Bool() ? "TRUE" : "FALSE";
    case Value::kString: return "'" + v.Str() + "'";
    case Value::kArray: break;
  }
  const TScriptArray& a = v.Array();
  std::string out = "ARRAY" + TypeName(a.ElementType()) + "[";
  for (int d = 0; d < a.Dimensions(); ++d) out += std::to_string(a.High(d)) + ",";
  out += "]{";
  for (size_t i = 0; i < a.Count(); ++i) out += ValueText(a.Get(i)) + ",";
  return out + "}";
}

inline RunRecord Record(TPageScript& e, bool ok) {
  RunRecord r;
  r.ok = ok;
  for (int i = 0; i < e.GetOutputCount(); ++i) r.outputs += std::to_string(i) + ":" + e.GetOutputText(i) + "\n";
  for (int i = 0; i < e.Msgs.Count(); ++i) {
    const std::string info = e.Msgs.Msgs(i).AsInfo();
    if (info.find("timeout interval") != std::string::npos) r.timed_out = true;
    r.msgs += info + "\n";
  }
  for (const TDataItem* item : e.Variables())
    r.vars += item->Name + ":" + TypeName(item->Type) + "=" + ValueText(item->value) + "\n";
  return r;
}

// Runs text on engine after setup; node_by_node sets the debugger hook.
// The page runs kRuns times, as a host runs it for request after request:
// the later runs reuse its compiled tree and what its nodes kept of their
// first run (loop programs, plans built again for the types they meet,
// the list programs of the page and its includes).
// The record holds every run's.
inline RunRecord RunRecorded(TPageScript& e, std::string_view text, bool node_by_node) {
  constexpr int kRuns = 3;
  if (node_by_node) e.OnDebug = [](TScriptContext&, TExpr&) {};
  RunRecord all;
  for (int run = 1; run <= kRuns; ++run) {
    e.SetText(std::string(text));
    bool ok = false;
    std::string forward;
    try {
      ok = e.Execute();
    } catch (const EForward& f) {
      forward = f.FileName();
    }
    RunRecord r = Record(e, ok);
    e.ReleaseRun();
    const std::string head = "#" + std::to_string(run) + " ";
    all.ok = run == 1 ? r.ok : all.ok && r.ok;
    all.forward += head + forward + "\n";
    all.outputs += head + r.outputs;
    all.msgs += head + r.msgs;
    all.vars += head + r.vars;
    all.timed_out = all.timed_out || r.timed_out;
  }
  return all;
}

}  // namespace pgs::testing
