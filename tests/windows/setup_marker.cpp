// A stand-in for the game's setup program in the Windows scenarios: a small real
// Windows program that, when the shell starts it, writes what it was started
// with into "setup-ran.txt" beside itself (its own path, its command line and its
// current folder, UTF-8) and ends. The marker proves that the downloader's
// launch reached the system and ran the downloaded file.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return 1;
    wchar_t cwd[MAX_PATH * 4] = {};
    GetCurrentDirectoryW(MAX_PATH * 4, cwd);
    std::wstring marker(self);
    marker.resize(marker.find_last_of(L'\\') + 1);
    marker += L"setup-ran.txt";
    const std::string text = "program=" + Utf8(self) + "\ncommand=" + Utf8(GetCommandLineW()) +
                             "\ncurrent=" + Utf8(cwd) + "\n";
    const HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    DWORD nWritten = 0;
    const BOOL bOk = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &nWritten, nullptr);
    CloseHandle(h);
    return bOk ? 0 : 3;
}
