#include "tools/deploy/DemoSetupProgram.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

// A PE32+ image with two sections, laid out by hand:
//   .text  (RVA 0x1000) the code, the message texts and the import tables
//   .rsrc  (the next page) the manifest
// No relocations: the image is loaded at its preferred base (the code addresses
// everything relative to the instruction pointer anyway).

namespace {

constexpr std::uint64_t kImageBase = 0x140000000;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kHeadersSize = 0x200;
constexpr std::uint32_t kTextRva = 0x1000;

constexpr std::u16string_view kCaption = u"ZQ3 演示安装程序";
constexpr std::u16string_view kText =
    u"五个文件已经下载完成，下载器启动了安装程序。\n\n"
    u"这是演示部署里的安装程序，它不安装任何东西；"
    u"在发布的版本里，游戏的安装程序会从这里开始安装。";

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
    "    <security><requestedPrivileges>\r\n"
    "      <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\r\n"
    "    </requestedPrivileges></security>\r\n"
    "  </trustInfo>\r\n"
    "</assembly>\r\n";

// Little-endian bytes, appended or patched in place.
class CBytes {
public:
    std::size_t Size() const { return m_bytes.size(); }
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v) { Le(v, 2); }
    void U32(std::uint32_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void Raw(std::string_view s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
    void Wide(std::u16string_view s) {
        for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
        U16(0);
    }
    void PadTo(std::size_t nSize) { m_bytes.resize(std::max(nSize, m_bytes.size()), 0); }
    void Align(std::size_t n) { PadTo((m_bytes.size() + n - 1) / n * n); }
    void Put32(std::size_t nAt, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes[nAt + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    void Append(const CBytes& other) { m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end()); }
    std::vector<unsigned char> Take() { return std::move(m_bytes); }

private:
    void Le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    std::vector<unsigned char> m_bytes;
};

std::uint32_t AlignUp(std::uint32_t n, std::uint32_t a) { return (n + a - 1) / a * a; }

// The .text section: code, texts, imports (USER32!MessageBoxW, KERNEL32!ExitProcess).
struct SText {
    CBytes bytes;
    std::uint32_t nImportRva = 0, nImportSize = 0, nIatRva = 0, nIatSize = 0;
};

SText MakeText() {
    SText t;
    CBytes& b = t.bytes;
    const auto rva = [&] { return kTextRva + static_cast<std::uint32_t>(b.Size()); };
    // Displacements to patch once the targets are laid out: (where, next instruction's RVA).
    struct SFixup { std::size_t nAt; std::uint32_t nNextRva; };

    // sub rsp, 40 (shadow space; aligns the stack for the calls)
    b.Raw("\x48\x83\xEC\x28");
    b.Raw("\x31\xC9");  // xor ecx, ecx: no owner window
    b.Raw("\x48\x8D\x15");  // lea rdx, [rip + text]
    const SFixup text{b.Size(), rva() + 4};
    b.U32(0);
    b.Raw("\x4C\x8D\x05");  // lea r8, [rip + caption]
    const SFixup caption{b.Size(), rva() + 4};
    b.U32(0);
    b.Raw("\x41\xB9");  // mov r9d, MB_OK | MB_ICONINFORMATION
    b.U32(0x40);
    b.Raw("\xFF\x15");  // call [rip + MessageBoxW]
    const SFixup messageBox{b.Size(), rva() + 4};
    b.U32(0);
    b.Raw("\x31\xC9");  // xor ecx, ecx: exit code 0
    b.Raw("\xFF\x15");  // call [rip + ExitProcess]
    const SFixup exitProcess{b.Size(), rva() + 4};
    b.U32(0);
    b.U8(0xCC);  // int3: not reached

    b.Align(8);
    b.Put32(text.nAt, rva() - text.nNextRva);
    b.Wide(kText);
    b.Align(8);
    b.Put32(caption.nAt, rva() - caption.nNextRva);
    b.Wide(kCaption);

    // Hint/name entries and the libraries' names.
    b.Align(8);
    const std::uint32_t nMessageBoxName = rva();
    b.U16(0);
    b.Raw(std::string_view("MessageBoxW\0", 12));
    b.Align(2);
    const std::uint32_t nExitProcessName = rva();
    b.U16(0);
    b.Raw(std::string_view("ExitProcess\0", 12));
    b.Align(2);
    const std::uint32_t nUser32 = rva();
    b.Raw(std::string_view("USER32.dll\0", 11));
    const std::uint32_t nKernel32 = rva();
    b.Raw(std::string_view("KERNEL32.dll\0", 13));

    // Lookup tables and the address tables the loader fills, one entry each.
    b.Align(8);
    const std::uint32_t nUserLookup = rva();
    b.U64(nMessageBoxName);
    b.U64(0);
    const std::uint32_t nKernelLookup = rva();
    b.U64(nExitProcessName);
    b.U64(0);
    t.nIatRva = rva();
    const std::uint32_t nUserIat = rva();
    b.U64(nMessageBoxName);
    b.U64(0);
    const std::uint32_t nKernelIat = rva();
    b.U64(nExitProcessName);
    b.U64(0);
    t.nIatSize = rva() - t.nIatRva;
    b.Put32(messageBox.nAt, nUserIat - messageBox.nNextRva);
    b.Put32(exitProcess.nAt, nKernelIat - exitProcess.nNextRva);

    // The import directory: one descriptor per library and an empty one.
    t.nImportRva = rva();
    for (const auto& [nLookup, nName, nIat] :
         {std::tuple{nUserLookup, nUser32, nUserIat}, std::tuple{nKernelLookup, nKernel32, nKernelIat}}) {
        b.U32(nLookup);
        b.U32(0);  // time stamp
        b.U32(0);  // forwarder chain
        b.U32(nName);
        b.U32(nIat);
    }
    for (int i = 0; i < 5; ++i) b.U32(0);
    t.nImportSize = rva() - t.nImportRva;
    return t;
}

// The .rsrc section: one RT_MANIFEST (24) resource, id 1, neutral language.
CBytes MakeResources(std::uint32_t nRsrcRva) {
    CBytes b;
    const auto directory = [&](std::uint32_t nId, std::uint32_t nTarget) {
        b.U32(0);  // characteristics
        b.U32(0);  // time stamp
        b.U16(0);  // version
        b.U16(0);
        b.U16(0);  // named entries
        b.U16(1);  // id entries
        b.U32(nId);
        b.U32(nTarget);
    };
    constexpr std::uint32_t kSubdirectory = 0x80000000;
    directory(24, kSubdirectory | 0x18);  // type
    directory(1, kSubdirectory | 0x30);   // name
    directory(0, 0x48);                   // language: the data entry
    b.U32(nRsrcRva + 0x58);               // the data's RVA
    b.U32(static_cast<std::uint32_t>(kManifest.size()));
    b.U32(0);  // code page
    b.U32(0);
    b.Raw(kManifest);
    return b;
}

void SectionHeader(CBytes& b, std::string_view name, std::uint32_t nVirtualSize, std::uint32_t nRva,
                   std::uint32_t nRawSize, std::uint32_t nRawAt, std::uint32_t nFlags) {
    b.Raw(name);
    for (std::size_t i = name.size(); i < 8; ++i) b.U8(0);
    b.U32(nVirtualSize);
    b.U32(nRva);
    b.U32(nRawSize);
    b.U32(nRawAt);
    b.U32(0);  // relocations
    b.U32(0);  // line numbers
    b.U16(0);
    b.U16(0);
    b.U32(nFlags);
}

std::vector<unsigned char> MakeImage() {
    SText text = MakeText();
    const auto nTextSize = static_cast<std::uint32_t>(text.bytes.Size());
    const std::uint32_t nRsrcRva = kTextRva + AlignUp(nTextSize, kSectionAlignment);
    CBytes rsrc = MakeResources(nRsrcRva);
    const auto nRsrcSize = static_cast<std::uint32_t>(rsrc.Size());
    const std::uint32_t nTextRaw = AlignUp(nTextSize, kFileAlignment);
    const std::uint32_t nRsrcRaw = AlignUp(nRsrcSize, kFileAlignment);

    CBytes b;
    // The DOS header: its signature and where the PE header is.
    b.Raw("MZ");
    b.PadTo(0x3C);
    b.U32(0x40);
    b.Raw(std::string_view("PE\0\0", 4));
    // The file header.
    b.U16(0x8664);  // x86-64
    b.U16(2);       // sections
    b.U32(0);       // time stamp: none, the bytes stay the same
    b.U32(0);
    b.U32(0);
    b.U16(0xF0);    // optional header size
    b.U16(0x0023);  // relocations stripped, executable, large addresses
    // The optional header (PE32+).
    b.U16(0x20B);
    b.U8(1);
    b.U8(0);
    b.U32(nTextRaw);  // code
    b.U32(nRsrcRaw);  // initialised data
    b.U32(0);
    b.U32(kTextRva);  // entry point: the first instruction
    b.U32(kTextRva);  // base of code
    b.U64(kImageBase);
    b.U32(kSectionAlignment);
    b.U32(kFileAlignment);
    b.U16(6);  // operating system 6.0 (Vista) and later
    b.U16(0);
    b.U16(1);  // image version
    b.U16(0);
    b.U16(6);  // subsystem version
    b.U16(0);
    b.U32(0);
    b.U32(nRsrcRva + AlignUp(nRsrcSize, kSectionAlignment));  // size of the image
    b.U32(kHeadersSize);
    b.U32(0);       // checksum
    b.U16(2);       // the Windows GUI subsystem: no console
    b.U16(0x8100);  // NX compatible, terminal-server aware
    b.U64(0x100000);  // stack reserve, commit, heap reserve, commit
    b.U64(0x1000);
    b.U64(0x100000);
    b.U64(0x1000);
    b.U32(0);
    b.U32(16);  // data directories
    for (int i = 0; i < 16; ++i) {
        std::uint32_t nRva = 0, nSize = 0;
        if (i == 1) nRva = text.nImportRva, nSize = text.nImportSize;  // imports
        if (i == 2) nRva = nRsrcRva, nSize = nRsrcSize;                // resources
        if (i == 12) nRva = text.nIatRva, nSize = text.nIatSize;       // import addresses
        b.U32(nRva);
        b.U32(nSize);
    }
    // Code, texts and imports are written by the loader (the address table), then run.
    SectionHeader(b, ".text", nTextSize, kTextRva, nTextRaw, kHeadersSize, 0xE0000020);
    SectionHeader(b, ".rsrc", nRsrcSize, nRsrcRva, nRsrcRaw, kHeadersSize + nTextRaw, 0x40000040);
    b.PadTo(kHeadersSize);
    b.Append(text.bytes);
    b.PadTo(kHeadersSize + nTextRaw);
    b.Append(rsrc);
    b.PadTo(kHeadersSize + nTextRaw + nRsrcRaw);
    return b.Take();
}

}  // namespace

const std::vector<unsigned char>& DemoSetupProgram() {
    static const std::vector<unsigned char> image = MakeImage();
    return image;
}
