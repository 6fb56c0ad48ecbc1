/*
 * Gives code written against Windows calls what it needs to compile on Linux. The typedefs fix the
 * integer widths, and the result codes, flags and limits build on them. A caller gets an opaque
 * HANDLE from CreateFileA, CreateEventA or _beginthreadex, passes it to the I/O, wait and thread
 * calls, and gives it up with CloseHandle. The event and thread calls report failure in their
 * return value and leave the reason for GetLastError, while _beginthreadex leaves it in errno.
 */
#pragma once
// Win32 base services on Linux: the types, constants and kernel32 / winmm / C run time calls
// that the throttle link uses, with the signatures and behaviour it relies on from Windows.
// Include platform/throttle_platform.h rather than this file.

#ifdef _WIN32
#error "platform/win32.h is for non-Windows builds; include platform/throttle_platform.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

// Calling conventions mean nothing here.
#ifndef __stdcall
#define __stdcall
#endif
#define WINAPI
#define CALLBACK
#define STDMETHODCALLTYPE
#define APIENTRY

// ---- Basic types (widths as on Windows) ----
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned char BOOLEAN;
typedef unsigned char UCHAR;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
// Not unsigned long, which has 64 bits on 64-bit Linux: tick arithmetic relies on wrapping at 32
// bits.
typedef uint32_t DWORD;
typedef uint32_t ULONG;
// Must stay signed and 32 bits wide, since HRESULT is built on it and its sign tells failure from
// success.
typedef int32_t LONG;
typedef unsigned int UINT;
typedef int INT;
typedef char16_t WCHAR; // 16 bits, as Windows' wchar_t
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
typedef LONG HRESULT;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef BOOL* LPBOOL;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// Only the address of an instance matters: GetModuleHandleA hands out a pointer to a static one.
struct HINSTANCE__ {
    int unused;
};
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// ---- GUIDs ----
struct GUID {
    // The fields take 4 + 2 + 2 + 8 = 16 bytes without padding, which the bytewise comparison in
    // IsEqualGUID depends on.
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}
inline bool operator!=(REFGUID a, REFGUID b) {
    return !IsEqualGUID(a, b);
}

// ---- HRESULT ----
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// Tests the sign bit: 0x80004005 becomes negative as an HRESULT and fails, while S_FALSE is 1 and
// counts as success.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)

// ---- Error codes (GetLastError) ----
#define ERROR_SUCCESS 0UL
#define NO_ERROR 0UL
#define ERROR_FILE_NOT_FOUND 2UL
#define ERROR_PATH_NOT_FOUND 3UL
#define ERROR_ACCESS_DENIED 5UL
#define ERROR_INVALID_HANDLE 6UL
#define ERROR_NOT_ENOUGH_MEMORY 8UL
#define ERROR_BAD_COMMAND 22UL
#define ERROR_GEN_FAILURE 31UL
#define ERROR_SHARING_VIOLATION 32UL
#define ERROR_NOT_SUPPORTED 50UL
#define ERROR_INVALID_PARAMETER 87UL
#define ERROR_INSUFFICIENT_BUFFER 122UL
#define ERROR_OPERATION_ABORTED 995UL
#define ERROR_IO_INCOMPLETE 996UL
#define ERROR_IO_PENDING 997UL
#define ERROR_DEVICE_NOT_CONNECTED 1167UL
#define ERROR_NOT_FOUND 1168UL
#define ERROR_TIMEOUT 1460UL
#define ERROR_INVALID_USER_BUFFER 1784UL

// ---- Handles, files, waits ----
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_SHARE_READ 0x00000001UL
#define FILE_SHARE_WRITE 0x00000002UL
#define CREATE_NEW 1UL
#define CREATE_ALWAYS 2UL
#define OPEN_EXISTING 3UL
#define OPEN_ALWAYS 4UL
#define TRUNCATE_EXISTING 5UL
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define FILE_FLAG_OVERLAPPED 0x40000000UL

// Same bits as WAIT_FAILED, but this one is a timeout passed in and the other a result handed
// back.
#define INFINITE 0xFFFFFFFFUL
// A wait for any object returns this plus the index of the lowest signalled handle, so the third
// of three gives 2.
#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_ABANDONED 0x00000080UL
#define WAIT_ABANDONED_0 0x00000080UL
#define WAIT_TIMEOUT 0x00000102UL
#define WAIT_FAILED 0xFFFFFFFFUL
// Also sizes the poll array in WaitForWaitables; a larger count is refused with
// ERROR_INVALID_PARAMETER.
#define MAXIMUM_WAIT_OBJECTS 64

#define STATUS_PENDING 0x00000103UL
// A thread function should not return 259, as GetExitCodeThread would then report the ended thread
// as still running.
#define STILL_ACTIVE 0x00000103UL

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* PSECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Internal holds the operation's status (STATUS_PENDING while under way) and InternalHigh its
// byte count, as on Windows; read them through GetOverlappedResult or HasOverlappedIoCompleted.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

inline bool HasOverlappedIoCompleted(const OVERLAPPED* ov) {
    // The acquire load keeps later reads of the results from moving ahead of the status check. A
    // zeroed OVERLAPPED counts as completed, because 0 is not STATUS_PENDING.
    return __atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE) != STATUS_PENDING;
}

// ---- Threads ----
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
// Lies outside the seven levels SetThreadPriority accepts, so it cannot be mistaken for a stored
// priority.
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
// _beginthreadex refuses this, like every non-zero initflag, with EINVAL.
#define CREATE_SUSPENDED 0x00000004UL

// ---- Memory ----
#define ZeroMemory(dest, len) std::memset((dest), 0, (len))
// The last two arguments swap places: Windows takes length then fill, memset takes fill then
// length.
#define FillMemory(dest, len, fill) std::memset((dest), (fill), (len))
#define CopyMemory(dest, src, len) std::memcpy((dest), (src), (len))

// ---- kernel32 ----
DWORD GetLastError();
// The value is kept per thread, and successful event and wait calls do not clear it, so read it
// only after a failure.
void SetLastError(DWORD error);

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);
BOOL CancelIo(HANDLE hFile);

// Returns null on failure, not INVALID_HANDLE_VALUE. An auto-reset event is reset by the wait it
// satisfies; a manual-reset one stays signalled until ResetEvent.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// With bWaitAll nothing is reset until all objects are signalled together, so a wait that times
// out consumes no event.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                             DWORD dwMilliseconds);
// Closing a thread's handle does not stop the thread, which holds its own reference to its object
// until it ends.
BOOL CloseHandle(HANDLE hObject);

void Sleep(DWORD dwMilliseconds);
// The value stands for whichever thread uses it, so passing it to another thread makes it mean
// that thread.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
HMODULE GetModuleHandleA(LPCSTR lpModuleName);

// ---- C run time thread start ----
uintptr_t _beginthreadex(void* security, unsigned stack_size,
                         unsigned(__stdcall* start_address)(void*), void* arglist,
                         unsigned initflag, unsigned* thrdaddr);
// Ends the thread by unwinding its stack, so a catch (...) on the way must rethrow.
[[noreturn]] void _endthreadex(unsigned retval);

// ---- winmm ----
DWORD timeGetTime();
