// Fuzz target: the settings-file reader and the remembered folder it yields.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/IniReader.h"
#include "engine/SettingsFile.h"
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
    // A remembered folder is absolute, free of control characters, and spelled
    // exactly as the file holds it.
    const QString folder = RememberedFolder(value);
    if (folder.isEmpty()) return 0;
    if (!folder.startsWith(QLatin1Char('/')) || WideToAnsi(folder) != value) std::abort();
    for (const QChar c : folder)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) std::abort();
    return 0;
}
