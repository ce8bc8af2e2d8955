// The entry point of the Windows DLL. libxml2 is linked in statically, built for use inside a
// DLL: it keeps a state block per thread and frees a thread's block when the entry point hands
// it that thread's detach notification. Built otherwise, libxml2 would start a helper thread
// for every thread that used it, and unloading the DLL while such a thread lives would leave
// the helper running code that is gone. So every notification goes on to libxml2.
#include <windows.h>

// Defined by libxml2 when it is compiled for use inside a DLL; no libxml2 header declares it.
extern "C" int __cdecl xmlDllMain(void* instance, unsigned long reason, void* reserved);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return xmlDllMain(instance, reason, reserved);
}
