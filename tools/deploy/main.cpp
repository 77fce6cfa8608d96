// zq3-deploy: makes the demo deployment (generated payload and its metainfo
// files) at full or test size, and checks a metainfo folder against the generator.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tools/deploy/Deployment.h"

namespace {

constexpr char kUsage[] =
    "usage: zq3-deploy COMMAND [OPTIONS]\n"
    "\n"
    "  payload  --out DIR [--scale demo|tiny]\n"
    "      Writes the five payload files (ZQ3_Full_Setup-1.bin .. ZQ3_Full_Setup.exe)\n"
    "      into DIR. A file that already has the right size and content is kept.\n"
    "  metainfo --out DIR [--scale demo|tiny] [--tracker URL] [--webseed URL]\n"
    "      Writes the five metainfo files 1051.torrent .. 1055.torrent into DIR\n"
    "      (v1-only, single file, one tracker, one web seed, not private), hashed\n"
    "      from the generated content; no payload files are needed.\n"
    "      Defaults: --tracker http://127.0.0.1:6969/announce\n"
    "                --webseed http://127.0.0.1:8080/\n"
    "  verify   --deployment DIR [--scale demo|tiny] [--samples N]\n"
    "      Checks the metainfo files in DIR against the layout of the scale and\n"
    "      N pieces of each file (default 16) against the generator.\n"
    "\n"
    "Scales: demo = the real names, sizes and piece lengths (7,199,160,286 bytes);\n"
    "tiny = the same names, a few 16 KiB pieces per file (for tests).\n";

int Usage(const char* pszProblem) {
    if (pszProblem) std::fprintf(stderr, "zq3-deploy: %s\n\n", pszProblem);
    std::fputs(kUsage, pszProblem ? stderr : stdout);
    return pszProblem ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    const std::string strCommand = argv[1];
    if (strCommand == "--help" || strCommand == "-h" || strCommand == "help") return Usage(nullptr);

    std::map<std::string, std::string> options{{"--scale", "demo"},
                                               {"--tracker", "http://127.0.0.1:6969/announce"},
                                               {"--webseed", "http://127.0.0.1:8080/"},
                                               {"--samples", "16"}};
    for (int i = 2; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--help" || key == "-h") return Usage(nullptr);
        if (!options.count(key) && key != "--out" && key != "--deployment")
            return Usage(("unknown option " + key).c_str());
        if (i + 1 >= argc) return Usage(("missing value for " + key).c_str());
        options[key] = argv[i + 1];
    }
    DeployScale scale;
    if (!ParseScale(options["--scale"], &scale)) return Usage("scale must be demo or tiny");

    std::string strError;
    bool bOk = false;
    if (strCommand == "payload" || strCommand == "metainfo") {
        if (options["--out"].empty()) return Usage("--out DIR is required");
        bOk = strCommand == "payload"
                  ? WritePayloadFiles(options["--out"], scale, &strError)
                  : WriteMetainfoFiles(options["--out"], scale, options["--tracker"],
                                       options["--webseed"], &strError);
    } else if (strCommand == "verify") {
        if (options["--deployment"].empty()) return Usage("--deployment DIR is required");
        bOk = VerifyMetainfoFiles(options["--deployment"], scale,
                                  std::atoi(options["--samples"].c_str()), &strError);
        if (bOk) std::printf("%s: the five metainfo files match the generator\n",
                             options["--deployment"].c_str());
    } else {
        return Usage(("unknown command " + strCommand).c_str());
    }
    if (!bOk) {
        std::fprintf(stderr, "zq3-deploy: %s\n", strError.c_str());
        return 1;
    }
    return 0;
}
