#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The content of a demo deployment: every byte is a pure function of the file's
// position in the payload (0..4) and its offset, so any piece can be produced
// (and hashed) without reading or writing a disk.

enum class DeployScale { Demo, Tiny };

struct DeployFile {
    std::string strName;
    std::int64_t nBytes;
    int nPieceLength;
};

using DeployLayout = std::array<DeployFile, 5>;

// Demo: the real names, sizes and piece lengths. Tiny: the same names with a few
// 16 KiB pieces each, for tests.
DeployLayout LayoutFor(DeployScale scale);
bool ParseScale(const std::string& text, DeployScale* pScale);

// The setup program, ZQ3_Full_Setup.exe: its first bytes are the demo's setup
// program (DemoSetupProgram.h), the rest is generated like the other files.
inline constexpr int kSetupProgramFile = 4;

// Fills buf with bytes [offset, offset + len) of file nFile (0..4).
void FillPayload(int nFile, std::uint64_t offset, unsigned char* buf, std::size_t len);
