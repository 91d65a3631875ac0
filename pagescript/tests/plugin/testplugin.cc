// A page plugin for the engine tests: registers TWICE(integer) and the host
// variable PLUGINHOST, and tells its title, version and author.
#include <memory>

#include "pagescript/pgscript.h"

namespace {

class TTwiceFunc : public pgs::TFunction {
 public:
  TTwiceFunc() : pgs::TFunction("Twice", pgs::tsInteger) { AddPattern(pgs::TTypes{pgs::tsInteger}); }
  void Eval(int, pgs::TArgList& args, pgs::Value& result) override {
    pgs::Value v;
    args.Items(0).Eval(v);
    result = pgs::Value(static_cast<int32_t>(pgs::ToInteger(v) * 2));
  }
};

}  // namespace

extern "C" void Load(pgs::TPageScript& engine) {
  engine.AddFunction(std::make_unique<TTwiceFunc>());
  engine.SetHostVariable("PluginHost", int32_t{42});
}

extern "C" const char* Info() { return "Title=Test plugin\r\nVersion=1.0\r\nAuthor=Page team\r\nColour=green"; }

extern "C" void Unload(pgs::TPageScript& engine) { engine.Msgs.AddInfo("test plugin unloaded"); }
