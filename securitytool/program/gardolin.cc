// gardolin: the users administration program.
#include <QApplication>

#include "securitytool/gardolinmain.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return securitytool::GardolinMain();
}
