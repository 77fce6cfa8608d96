// Fuzz target: the settings-file reader and the remembered folder it yields.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/IniReader.h"
#include "engine/TextConversions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const CIniReader reader(in);
    const std::string value = reader.ReadLastSavePath();
    // A value is one line of bounded length, and decoding it never fails.
    if (value.size() > kMaxSettingsLineBytes || value.find('\n') != std::string::npos) std::abort();
    (void)WideToAnsi(AnsiToWide(value));
    return 0;
}
