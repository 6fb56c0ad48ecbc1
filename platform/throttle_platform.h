#pragma once
// The one header the throttle link includes for its operating system services.
//
// On Windows the operating system provides everything: the real SDK headers are included and
// kernel32, winmm, hid.dll and dinput8.dll do the work, so there is no platform/windows/ folder.
// Elsewhere platform/win32.h, platform/hid.h and platform/dinput.h declare the same calls and
// types, and platform/linux/ implements them over hidraw and virtual HID devices.

#ifdef _WIN32

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <windows.h>
#include <process.h>
#include <mmsystem.h>
#include <dinput.h>
extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}

#else

#include "platform/win32.h"
#include "platform/hid.h"
#include "platform/dinput.h"

#endif
