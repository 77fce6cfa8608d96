// A module that a planted OpenSSL configuration names as a provider. Loading it is
// all it takes to run code in the process that read the configuration: when any
// process loads it, it writes "module-loaded.txt" beside itself and does nothing
// else (OpenSSL then refuses it as a provider, which no longer matters).
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID) {
    if (dwReason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t self[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameW(hModule, self, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return TRUE;
    std::wstring marker(self);
    marker.resize(marker.find_last_of(L'\\') + 1);
    marker += L"module-loaded.txt";
    const HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return TRUE;
}
