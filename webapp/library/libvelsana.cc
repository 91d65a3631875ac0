// The three exports of libvelsana.so, the only symbols the web server calls.
#include "webapp/velsana.h"

extern "C" __attribute__((visibility("default"))) BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  return webapp::VelsanaGetExtensionVersion(version);
}

extern "C" __attribute__((visibility("default"))) DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  return webapp::VelsanaHttpExtensionProc(ecb);
}

extern "C" __attribute__((visibility("default"))) BOOL TerminateExtension(DWORD flags) {
  return webapp::VelsanaTerminateExtension(flags);
}
