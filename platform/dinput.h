/*
 * Takes a caller from DirectInput8Create to an IDirectInput8A, whose EnumDevices reports devices
 * to a callback. CreateDevice then turns an instance GUID into an IDirectInputDevice8A, and
 * GetProperty fills a structure of the caller's with the vendor/product ID or the path. The
 * interfaces are reference counted through IUnknown. Names follow DirectInput's own, and the sizes
 * of the property structures are checked at compile time.
 */
#pragma once
// DirectInput 8 on Linux: enough of the interface to find attached game controllers and ask
// each for its vendor/product ID and device path. Devices are the hidraw nodes and the virtual
// HID devices whose report descriptor names a joystick, game pad or multi-axis controller.
// Include platform/throttle_platform.h rather than this file.

#include "platform/win32.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif

#define DI_OK S_OK
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_GENERIC E_FAIL
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154L)
#define DIERR_NOTFOUND ((HRESULT)0x80070002L)
#define DIERR_OBJECTNOTFOUND DIERR_NOTFOUND
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047EL)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481L)

#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

#define DI8DEVCLASS_ALL 0
#define DI8DEVCLASS_DEVICE 1
#define DI8DEVCLASS_POINTER 2
#define DI8DEVCLASS_KEYBOARD 3
#define DI8DEVCLASS_GAMECTRL 4

#define DIEDFL_ALLDEVICES 0x00000000UL
#define DIEDFL_ATTACHEDONLY 0x00000001UL

#define DI8DEVTYPE_JOYSTICK 0x14
#define DI8DEVTYPE_GAMEPAD 0x15
#define DI8DEVTYPE_1STPERSON 0x18
#define DIDEVTYPE_HID 0x00010000UL

#define DIPH_DEVICE 0
#define DIPH_BYOFFSET 1
#define DIPH_BYID 2
#define DIPH_BYUSAGE 3

// Leads each property structure, so that GetProperty can take a pointer to it for either of them.
// The caller fills it in first: dwSize is the size of the whole structure and dwHeaderSize that of
// this header alone, 20 and 16 for a DIPROPDWORD.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
typedef DIPROPHEADER* LPDIPROPHEADER;
typedef const DIPROPHEADER* LPCDIPROPHEADER;

// Receives DIPROP_VIDPID with the vendor in the low 16 bits: vendor 0x1209 and product 0x0001
// arrive as 0x00011209.
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
typedef DIPROPDWORD* LPDIPROPDWORD;

struct DIPROPGUIDANDPATH {
    DIPROPHEADER diph;
    GUID guidClass;
    WCHAR wszPath[MAX_PATH];
};
typedef DIPROPGUIDANDPATH* LPDIPROPGUIDANDPATH;
// The sizes are 16 + 4 and 16 + 16 + 260 * 2 bytes. The second holds only with a 2-byte WCHAR;
// Linux's 4-byte wchar_t would make it 1072.
static_assert(sizeof(DIPROPDWORD) == 20, "DIPROPDWORD is 20 bytes");
static_assert(sizeof(DIPROPGUIDANDPATH) == 552, "DIPROPGUIDANDPATH is 552 bytes");

struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    CHAR tszInstanceName[MAX_PATH];
    CHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
typedef DIDEVICEINSTANCEA* LPDIDEVICEINSTANCEA;
typedef const DIDEVICEINSTANCEA* LPCDIDEVICEINSTANCEA;

typedef BOOL(CALLBACK* LPDIENUMDEVICESCALLBACKA)(LPCDIDEVICEINSTANCEA, LPVOID);

// Property identifiers; GetProperty tells them apart by value. Data1 is the property number.
inline constexpr GUID DIPROP_VIDPID = {24, 0, 0, {'T', 'L', 'V', 'K', 'P', 'R', 'O', 'P'}};
inline constexpr GUID DIPROP_GUIDANDPATH = {12, 0, 0, {'T', 'L', 'V', 'K', 'P', 'R', 'O', 'P'}};

// These interface IDs are this header's own values, not those of the Windows SDK, so compare
// against the names and not against copied numbers.
inline constexpr GUID IID_IUnknown = {0, 0, 0, {'T', 'L', 'V', 'K', 'I', 'U', 'N', 'K'}};
inline constexpr GUID IID_IDirectInput8A = {8, 0, 0, {'T', 'L', 'V', 'K', 'D', 'I', '8', 'A'}};
inline constexpr GUID IID_IDirectInputDevice8A = {
    8, 1, 0, {'T', 'L', 'V', 'K', 'D', 'I', 'D', 'A'}};
// Device class of HID devices, as DIPROP_GUIDANDPATH's guidClass gives it.
inline constexpr GUID GUID_DEVINTERFACE_HID = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID* ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Protected and not virtual: a holder cannot delete through an interface pointer and has to
    // call Release, and the destructor takes no slot in the virtual table.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IDirectInputDevice8A : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetProperty(REFGUID rguidProp, LPDIPROPHEADER pdiph) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEA pdidi) = 0;

protected:
    ~IDirectInputDevice8A() = default;
};
typedef IDirectInputDevice8A* LPDIRECTINPUTDEVICE8A;

struct IDirectInput8A : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID rguid,
                                                   LPDIRECTINPUTDEVICE8A* lplpDirectInputDevice,
                                                   LPUNKNOWN pUnkOuter) = 0;
    // pvRef reaches the callback as its second argument, and the callback's DIENUM_STOP or
    // DIENUM_CONTINUE decides whether the listing goes on.
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(DWORD dwDevType,
                                                  LPDIENUMDEVICESCALLBACKA lpCallback, LPVOID pvRef,
                                                  DWORD dwFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID rguidInstance) = 0;

protected:
    ~IDirectInput8A() = default;
};
typedef IDirectInput8A* LPDIRECTINPUT8A;

HRESULT DirectInput8Create(HINSTANCE hinst, DWORD dwVersion, REFIID riidltf, LPVOID* ppvOut,
                           LPUNKNOWN punkOuter);
