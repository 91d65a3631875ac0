// The program's application object: its title, the request to end
// (Terminate, honoured by Run even before the message loop starts) and the
// error box that every exception escaping an event handler ends in, since
// nothing may unwind through Qt's event loop.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace gui {

class TForm;

class TApplication {
 public:
  std::string Title;
  // The first form made with CreateForm-like code sets it (see TForm).
  TForm* MainForm = nullptr;

  void Initialize() {}
  // Asks the message loop to end; a later Run returns at once.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Shows the main form and runs the message loop until it closes or
  // Terminate is called. Returns at once when already terminated.
  void Run();
  // Whether the main form is minimised.
  bool Minimized() const;

  // The error box for e (its message as text, OK).
  void ShowException(const std::exception& e);
  // Runs body; an exception is shown by ShowException and goes no further.
  // Returns false when one was caught.
  bool Guard(const std::function<void()>& body);

  // Forgets the end request and the main form (tests start over).
  void Reset();

 private:
  bool terminated_ = false;
};

// The process's application object.
TApplication& Application();

}  // namespace gui
