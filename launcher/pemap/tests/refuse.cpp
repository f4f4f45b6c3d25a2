// An image whose DllMain refuses DLL_PROCESS_ATTACH. It notes the DLL_PROCESS_DETACH that follows
// in the process environment, where the test can read it without linking to this image.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) SetEnvironmentVariableW(L"PEMAP_REFUSE_DETACHED", L"1");
    return reason != DLL_PROCESS_ATTACH;
}
