#pragma once
#include <array>

// The fixed payload: five files, downloaded one at a time in this order, each
// described by the metainfo resource with the given id. Names and sizes are
// fixed; piece lengths are those of the demo deployment (a publisher's own
// metainfo files may use others).
struct PayloadFile {
    int nResourceId;
    const char* pszName;
    long long nBytes;
    int nPieceLength;
};

inline constexpr std::array<PayloadFile, 5> kPayloadTable{{
    {1051, "ZQ3_Full_Setup-1.bin", 2099110144LL, 524288},
    {1052, "ZQ3_Full_Setup-2.bin", 2100000000LL, 524288},
    {1053, "ZQ3_Full_Setup-3.bin", 2100000000LL, 524288},
    {1054, "ZQ3_Full_Setup-4.bin", 899160773LL, 262144},
    {1055, "ZQ3_Full_Setup.exe", 889369LL, 32768},
}};

inline constexpr long long kPayloadTotalBytes = 7199160286LL;
