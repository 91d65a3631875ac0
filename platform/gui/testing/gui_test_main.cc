// The main of test programs on the gui layer: a QApplication on the
// offscreen platform unless another is asked for, with boxes that nobody
// scripted failing the test instead of waiting for a click.
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/gui/testing/scripted_dialogs.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", "30000");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  gui::testing::FailOnUnexpectedBoxes();
  return RUN_ALL_TESTS();
}
