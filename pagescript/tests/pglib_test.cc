/*
 * Tests for TpgFunc and TpgLib, the components that add script functions to an engine. A TpgFunc
 * parses a declaration text into a function name, argument patterns and a result type. SetScript
 * registers the function with an engine, and SetScript(nullptr) removes it again. Calls go to the
 * OnEval handler, which receives the index of the pattern that matched. A TpgLib subclass adds
 * functions and host constants in RegisterFunctions. The last tests destroy the engine or the
 * components first and check that neither side keeps a registration to the other.
 */
#include "pagescript/pglib.h"

#include "pagescript/pgscript.h"

#include <gtest/gtest.h>

#include "pagescript/tests/engine_fixture.h"

namespace pgs {
namespace {

// One declaration text with the name, patterns and result it must parse to. The name comes out
// uppercased, there is one TTypes per parenthesized list, and a declaration without a ":" result
// gets tsVoid.
struct DeclarationCase {
  const char* text;
  const char* name;
  std::vector<TTypes> patterns;
  TTypeSet result;
};

TEST(TpgFunc, DeclarationsParse) {
  // Worked example: "f(integer),(string):boolean" gives the two patterns {tsInteger} and
  // {tsString}. In "g(var integer float)" the words of one argument are ORed into a single set.
  const DeclarationCase cases[] = {
      {"sql(string,ADD open):ALL;", "SQL", {{tsString, tsAdd | tsOpen}}, tsAll},
      {"Fld(string,string open):all;", "FLD", {{tsString, tsString | tsOpen}}, tsAll},
      {"delay(integer);", "DELAY", {{tsInteger}}, tsVoid},
      {"CreateGUID: string", "CREATEGUID", {{}}, tsString},
      {"Calculate(integer, integer, integer, float, string): float",
       "CALCULATE",
       {{tsInteger, tsInteger, tsInteger, tsFloat, tsString}},
       tsFloat},
      {"f(integer),(string):boolean", "F", {{tsInteger}, {tsString}}, tsBoolean},
      {"g(var integer float)", "G", {{tsVar | tsInteger | tsFloat}}, tsVoid},
      {"e()", "E", {{}}, tsVoid},
      {"a(func array all open): array string", "A", {{tsFunc | tsArray | tsAll | tsOpen}}, tsArray | tsString},
  };
  for (const auto& c : cases) {
    // A fresh component for each case, so every parse starts with no earlier declaration.
    TpgFunc f("pgFunc1");
    f.SetDeclaration(c.text);
    EXPECT_EQ(f.FunctionName(), c.name) << c.text;
    EXPECT_EQ(f.Patterns(), c.patterns) << c.text;
    EXPECT_EQ(f.ResultType(), c.result) << c.text;
  }
}

TEST(TpgFunc, MalformedDeclarationsFail) {
  const std::pair<const char*, const char*> cases[] = {
      {"h(", "Name of a type or \")\" expected"},
      {"h(integer", "Name of a type or \")\" expected"},
      {"h(integer;", "Name of a type or \")\" expected"},
      {"(integer)", "Name expected"},
      {"h(integer),", "\"(\" expected."},
      {"h(var)", "Name of a type or \")\" expected"},
      {"h(integer open string)", "\")\" expected."},
  };
  for (const auto& [text, message] : cases) {
    TpgFunc f("pgFunc1");
    // Each text must throw; reaching ADD_FAILURE means it parsed. The message must contain both
    // the expected fragment and the component's "pgFunc1.Declaration".
    try {
      f.SetDeclaration(text);
      ADD_FAILURE() << text;
    } catch (const EScriptError& e) {
      EXPECT_NE(e.Message().find(message), std::string::npos) << text << ": " << e.Message();
      EXPECT_NE(e.Message().find("pgFunc1.Declaration"), std::string::npos) << e.Message();
    }
  }
  TpgFunc f("pgFunc1");
  try {
    // An empty text is caught as the base Exception, with its exact message.
    f.SetDeclaration("");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "pgFunc1.Declaration mustn't be empty!");
  }
}

TEST(TpgFunc, HandlerReceivesPatternIndex) {
  testing::TestEngine engine;
  TpgFunc f("pgFunc1");
  f.SetDeclaration("f(integer),(string):string");
  f.SetScript(&engine);
  // pat is the index of the pattern that matched. f(5) matches (integer) and gives "F0"+"5";
  // f('x') matches (string) and gives "F1x".
  f.SetOnEval([](TpgFunc& sender, TScriptContext&, int pat, TArgList& args, Value& result) {
    Value v;
    args.Items(0).Eval(v);
    result = sender.FunctionName() + IntText(pat) + ToText(v);
  });
  ASSERT_TRUE(engine.Execute("<%=f(5)%>,<%=f('x')%>")) << engine.Messages();
  EXPECT_EQ(engine.output, "F05,F1x\r\n");
}

TEST(TpgFunc, WithoutHandlerTheCallFails) {
  testing::TestEngine engine;
  TpgFunc f("pgFunc1");
  f.SetDeclaration("nohandler:integer");
  f.SetScript(&engine);
  // With no OnEval set, the page fails at the call and the message names the function.
  EXPECT_FALSE(engine.Execute("<%=nohandler%>"));
  EXPECT_NE(engine.Messages().find("Can't evaluate function NOHANDLER. Event OnEval/OnExEval not defined!"),
            std::string::npos)
      << engine.Messages();
}

TEST(TpgFunc, ScriptClearedAndSetAgain) {
  testing::TestEngine engine;
  TpgFunc f("pgFunc1");
  f.SetDeclaration("k:integer");
  f.SetScript(&engine);
  // Registered() is the TFunction the engine finds under the uppercased name "K".
  TFunction* first = f.Registered();
  EXPECT_EQ(engine.FindFunction("K"), first);
  f.SetScript(nullptr);
  EXPECT_EQ(engine.FindFunction("K"), nullptr);
  f.SetScript(&engine);
  EXPECT_NE(engine.FindFunction("K"), nullptr);
  // After registering again the check compares with the current Registered(), not with first.
  EXPECT_EQ(engine.FindFunction("K"), f.Registered());
}

TEST(TpgFunc, DuplicateNameRaises) {
  testing::TestEngine engine;
  TpgFunc f("pgFunc1");
  f.SetDeclaration("send(string)");
  try {
    // SEND already exists in the engine, so registering a second function with that name throws.
    f.SetScript(&engine);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "A function with this name (\"SEND\") is already existing");
  }
}

class TwoFunctionLib : public TpgLib {
 protected:
  // Registers two functions with no arguments and the host constant libConst. The page
  // One+Two+libConst therefore gives 1+2+7 = 10.
  void RegisterFunctions() override {
    RegisterFunction(std::make_unique<testing::LambdaFunction>(
        "One", tsInteger, std::vector<TTypes>{{}}, [](int, TArgList&, Value& r) { r = int32_t{1}; }));
    RegisterFunction(std::make_unique<testing::LambdaFunction>(
        "Two", tsInteger, std::vector<TTypes>{{}}, [](int, TArgList&, Value& r) { r = int32_t{2}; }));
    SetHostVariable("libConst", int32_t{7});
  }
};

TEST(TpgLib, RegistersAndUnregisters) {
  testing::TestEngine engine;
  TwoFunctionLib lib;
  lib.SetScript(&engine);
  ASSERT_EQ(lib.Functions().size(), 2u);
  // Each registered function points back to its library through Library.
  EXPECT_EQ(lib.Functions()[0]->Library, &lib);
  ASSERT_TRUE(engine.Execute("<%=One+Two+libConst%>")) << engine.Messages();
  EXPECT_EQ(engine.output, "10\r\n");
  // The constant survives later pages.
  engine.output.clear();
  // The constant is still visible to a second Execute on the same engine.
  ASSERT_TRUE(engine.Execute("<%=libConst%>")) << engine.Messages();
  EXPECT_EQ(engine.output, "7\r\n");
  // Detaching removes the functions from the engine and empties the library's own list.
  lib.SetScript(nullptr);
  EXPECT_EQ(engine.FindFunction("ONE"), nullptr);
  EXPECT_TRUE(lib.Functions().empty());
}

// Either may die first; AddressSanitizer watches for a double free or a
// use after free.
TEST(TpgLib, EngineDiesFirst) {
  TwoFunctionLib lib;
  TpgFunc f("pgFunc1");
  f.SetDeclaration("x:integer");
  {
    // The engine is destroyed at the end of this block, while lib and f live on. Its destruction
    // must detach both of them.
    testing::TestEngine engine;
    lib.SetScript(&engine);
    f.SetScript(&engine);
  }
  EXPECT_EQ(lib.Script(), nullptr);
  EXPECT_TRUE(lib.Functions().empty());
  EXPECT_EQ(f.Script(), nullptr);
  EXPECT_EQ(f.Registered(), nullptr);
}

TEST(TpgLib, LibraryDiesFirst) {
  testing::TestEngine engine;
  {
    // Here the library and the function are destroyed first, and the engine must no longer find
    // ONE or X.
    TwoFunctionLib lib;
    TpgFunc f("pgFunc1");
    f.SetDeclaration("x:integer");
    lib.SetScript(&engine);
    f.SetScript(&engine);
  }
  EXPECT_EQ(engine.FindFunction("ONE"), nullptr);
  EXPECT_EQ(engine.FindFunction("X"), nullptr);
}

}  // namespace
}  // namespace pgs

namespace pgs {
namespace {

// With the page engine component: its own table frees what it was given.
TEST(TpgLibOnPageScript, BothDestructionOrdersAndConstantsKept) {
  {
    // Held in a unique_ptr so that reset() can destroy the engine while lib and f are still alive.
    // The page gives 1+2+5+7 = 15.
    auto engine = std::make_unique<TPageScript>();
    TwoFunctionLib lib;
    TpgFunc f("pgFunc1");
    f.SetDeclaration("x:integer");
    f.SetOnEval([](TpgFunc&, TScriptContext&, int, TArgList&, Value& r) { r = int32_t{5}; });
    lib.SetScript(engine.get());
    f.SetScript(engine.get());
    engine->SetText("<%=One + Two + x + libConst%>");
    ASSERT_TRUE(engine->Execute()) << engine->Msgs.Count();
    EXPECT_EQ(engine->GetOutputText(0), "15\r\n");
    // The page producer clears the host variables after a page; the
    // library's constants stay.
    engine->ClearHostVariables();
    // Empties output 0, so the next check sees only the new page's text.
    engine->SetOutput(0, "");
    engine->SetText("<%=libConst%>");
    ASSERT_TRUE(engine->Execute());
    EXPECT_EQ(engine->GetOutputText(0), "7\r\n");
    // Destroying the engine detaches the library and the function.
    engine.reset();
    EXPECT_EQ(lib.Script(), nullptr);
    EXPECT_EQ(f.Registered(), nullptr);
  }
  {
    // The reverse order: the components go out of scope before this engine.
    TPageScript engine;
    {
      TwoFunctionLib lib;
      TpgFunc f("pgFunc1");
      f.SetDeclaration("x:integer");
      lib.SetScript(&engine);
      f.SetScript(&engine);
    }
    EXPECT_EQ(engine.FindFunction("ONE"), nullptr);
    EXPECT_EQ(engine.FindFunction("X"), nullptr);
  }
}

}  // namespace
}  // namespace pgs
