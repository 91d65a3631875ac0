// The engine component: carries the configuration, keeps the units every
// compiled program sees, and compiles script texts into programs the host
// runs and frees. It is itself the unit "StdOut" (Print, PrintLn) and, by
// default, the adapter whose output object collects what they write.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calcscript/csconfig.h"
#include "calcscript/csparser.h"
#include "calcscript/csprogram.h"

namespace cs {

// A unit that also adapts: programs compiled while it is the component's
// adapter see its unit instead of "StdOut" and take their output from it.
class TcsAdapter : public IScriptUnit {
 public:
  virtual std::shared_ptr<IAdapter> GetAdapter() = 0;
};

class TCalcScript : public IScriptUnit {
 public:
  TCalcScript();
  ~TCalcScript() override;
  TCalcScript(const TCalcScript&) = delete;
  TCalcScript& operator=(const TCalcScript&) = delete;

  // The caller owns the program; it stays usable after this component is
  // gone.
  std::unique_ptr<TProgram> Compile(std::string_view text);

  TConfiguration& Config() { return config_; }
  // Copies the settings as TConfiguration::Assign does.
  void SetConfig(const TConfiguration& config) { config_.Assign(config); }
  TIncludeEvent& OnInclude() { return config_.OnInclude; }

  // Lists the unit last under its present name, once.
  void AddUnit(IScriptUnit* unit);
  bool RemoveUnit(IScriptUnit* unit);

  // The unit is told (ScriptDestroyed) when this component goes.
  void Watch(IScriptUnit* unit);
  void Unwatch(IScriptUnit* unit);

  TcsAdapter* Adapter() const { return adapter_; }
  // None puts back "StdOut" and the component's own adapter.
  void SetAdapter(TcsAdapter* adapter);
  // The adapter component is going away: as SetAdapter(nullptr).
  void AdapterRemoved(TcsAdapter* adapter);

  static std::string Version() { return "1.1"; }

  // The unit "StdOut".
  std::string GetUnitName() const override { return "StdOut"; }
  std::unique_ptr<TSymbolTable> GetUnitTable(TSymbolTable& system_table, TSymbolTable& unit_syms) override;
  std::vector<std::string> GetDependencies() const override { return {}; }

 private:
  TcsCompiler compiler_;
  TConfiguration config_;
  std::shared_ptr<IAdapter> own_adapter_;
  TcsAdapter* adapter_ = nullptr;
  std::vector<IScriptUnit*> watchers_;
};

}  // namespace cs
