// The extension library's start-up and its three exports. Nothing runs in
// static initialisers: the server's first GetExtensionVersion runs the
// units' start-up steps and then VelsanaMain, once, in that order, and the
// web application answers from then on.
#pragma once

#include "platform/isapi/httpext.h"

namespace webapp {

inline constexpr char kExtensionTitle[] = "Velsana";

// The units' start-up steps: settings, log writer, random seed, web module
// unit (logs its initialisation and reloads the settings).
void StartUnits();
// The library main block: initialises the web application, registers
// TwmVELSANA as its web module class and runs it, logging every step.
void VelsanaMain();

BOOL VelsanaGetExtensionVersion(HSE_VERSION_INFO* version);
DWORD VelsanaHttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
BOOL VelsanaTerminateExtension(DWORD flags);

}  // namespace webapp
