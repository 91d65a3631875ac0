// Takes a picture of the users window as a person sees it: run under
// xvfb-run, the window is shown on the sample database with Cyrillic names
// and the X screen is saved to the PNG named on the command line. Fails when
// the picture is of one colour (nothing was drawn).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <memory>
#include <set>

#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "securitytool/securitydm.h"
#include "securitytool/securityf.h"
#include "securitytool/tests/users_uisupport.h"

namespace {

// How long the window gets to paint before the picture is taken.
constexpr int kPaintMs = 700;

void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kPaintMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  using namespace securitytool;
  registry::ScratchRegistry registry_dir;
  std::string path = securitytool::testing::FreshDatabase();
  registry_dir.Put("HKLM.reg", securitytool::testing::MachineHive(path, "user_name=SYSDBA,password=masterkey"));
  gui::SetMessageDlgHandler([](const std::string& text, gui::TMsgDlgType, gui::TMsgDlgButtons) {
    std::fprintf(stderr, "unexpected box: %s\n", text.c_str());
    return gui::mrCancel;
  });
  gui::Application().Title = kCaption;
  auto dm = std::make_unique<TdmSecurity>();
  if (!dm->Connected()) return 1;
  auto form = std::make_unique<TfrmSecurity>();
  form->Show();
  const char* users[][2] = {{"OFFICE\\petrov", "Петров Пётр Петрович"},
                            {"OFFICE\\sidorova", "Сидорова Анна Сергеевна"},
                            {"OFFICE\\yolkin", "Ёлкин Фёдор"}};
  for (auto& u : users) {
    dm->ibdsUsers.Append();
    dm->ibdsUsers.FieldByName("LOGIN").SetAsString(u[0]);
    dm->ibdsUsers.FieldByName("FULL_NAME").SetAsString(u[1]);
    dm->ibdsUsers.Post();
  }
  form->actSave.Execute();
  form->actRefresh.Execute();
  Settle();
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "no picture saved\n");
    return 1;
  }
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 2) {
    for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
  }
  form.reset();
  dm.reset();
  gui::Application().Reset();
  if (colours.size() < 3) {
    std::fprintf(stderr, "the picture has %zu colours\n", colours.size());
    return 1;
  }
  return 0;
}
