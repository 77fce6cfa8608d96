// zq3-deploy: the publisher's kit. Makes the five metainfo files from the
// publisher's own payload files and checks a deployment against the live
// servers; also makes the demo deployment (generated payload and its metainfo
// files) at full or test size, and checks a metainfo folder against the generator.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "tools/deploy/DeploymentCheck.h"
#include "tools/deploy/Deployment.h"
#include "tools/deploy/PublisherMetainfo.h"

namespace {

// The option names and defaults quoted here are repeated in main, so both must change together. By
// the piece rule a file of up to 128 MiB gets 32 KiB pieces, since 4096 * 32 KiB = 128 MiB.
constexpr char kUsage[] =
    "usage: zq3-deploy COMMAND [OPTIONS]\n"
    "\n"
    "For publishers:\n"
    "  metainfo --payload DIR --tracker URL --webseed URL --out DIR [--threads N]\n"
    "      Hashes the five payload files in DIR (ZQ3_Full_Setup-1.bin .. -4.bin,\n"
    "      ZQ3_Full_Setup.exe) with N threads (default: every core) and writes their\n"
    "      metainfo files 1051.torrent .. 1055.torrent into the --out folder: v1,\n"
    "      single file, the one tracker, the one web seed (the URL of the folder that\n"
    "      serves the five files, ending in /), not private. Each file's piece length\n"
    "      is the smallest power of two from 32 KiB to 16 MiB giving at most 4096\n"
    "      pieces.\n"
    "  check --deployment DIR --host URL [--timeout S] [--request-timeout S]\n"
    "      Checks the deployment against the live servers: per metainfo file its\n"
    "      form, an announce to its tracker (event=started, then event=stopped), its\n"
    "      web seed's size (HEAD), range requests (206) and the first, the last and\n"
    "      two random pieces against the hashes; then the start, success and links\n"
    "      pages of the web server URL (host[:port], http://host[:port] or\n"
    "      https://host[:port], as ZQ3_WEB_HOST). One request at a time, each within\n"
    "      --request-timeout (default 10 s), all within --timeout (default 120 s).\n"
    "      Prints one line per check and a verdict; exits 1 if any check failed.\n"
    "\n"
    "The demo deployment:\n"
    "  payload  --out DIR [--scale demo|tiny]\n"
    "      Writes the five generated payload files into DIR. A file that already has\n"
    "      the right size and content is kept.\n"
    "  metainfo --out DIR [--scale demo|tiny] [--tracker URL] [--webseed URL]\n"
    "      Writes the five metainfo files of the generated payload into DIR; no\n"
    "      payload files are needed. Defaults: --tracker http://127.0.0.1:6969/announce\n"
    "                                           --webseed http://127.0.0.1:8080/\n"
    "  verify   --deployment DIR [--scale demo|tiny] [--samples N]\n"
    "      Checks the metainfo files in DIR against the layout of the scale and\n"
    "      N pieces of each file (default 16) against the generator.\n"
    "\n"
    "Scales: demo = the real names, sizes and piece lengths (7,199,160,286 bytes);\n"
    "tiny = the same names, a few 16 KiB pieces per file (for tests).\n";

// An empty problem means that help was asked for: the text goes to stdout and the exit code is 0.
// Otherwise the problem and the text go to stderr with code 2, which tells a wrong command line
// from the 1 of a failed run.
int Usage(const std::string& strProblem) {
    if (!strProblem.empty()) std::fprintf(stderr, "zq3-deploy: %s\n\n", strProblem.c_str());
    std::fputs(kUsage, strProblem.empty() ? stdout : stderr);
    return strProblem.empty() ? 0 : 2;
}

int Fail(const std::string& strError) {
    std::fprintf(stderr, "zq3-deploy: %s\n", strError.c_str());
    return 1;
}

// A positive whole number, or 0.
int Positive(const std::string& text) {
    // The whole text must be digits up to its end, so "12x" gives 0, and so does an empty string.
    // The upper bound also catches strtol's clamped result on overflow, and it keeps a later *
    // 1000 within int: 999999 s becomes 999,999,000 ms.
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' && n > 0 && n < 1000000 ? int(n) : 0;
}

// Progress on stderr: one line redrawn on a terminal, a line per tenth otherwise.
HashProgress ProgressPrinter() {
    const bool bTerminal = ::isatty(STDERR_FILENO);
    // The lambda is mutable because it remembers the last tenth between calls. Starting at -1
    // makes the first call print even at 0 %.
    return [bTerminal, nLastTenth = -1](std::int64_t nDone, std::int64_t nTotal) mutable {
        // A total of 0 counts as finished, which avoids a division by zero.
        const double dPercent = nTotal > 0 ? 100.0 * double(nDone) / double(nTotal) : 100.0;
        if (bTerminal) {
            std::fprintf(stderr, "\rhashing %5.1f %%  %.2f of %.2f GB", dPercent, nDone / 1e9, nTotal / 1e9);
        } else if (int(dPercent / 10) != nLastTenth) {
            // 37.5 % gives tenth 3 and prints "30 %"; calls up to 39.9 % then print nothing.
            nLastTenth = int(dPercent / 10);
            std::fprintf(stderr, "hashing %3d %%  %.2f of %.2f GB\n", nLastTenth * 10, nDone / 1e9,
                         nTotal / 1e9);
        }
        std::fflush(stderr);
    };
}

// Makes the metainfo files from real payload files. The map is taken by non-const reference
// because operator[] adds an empty entry for a missing key; a missing option and an empty one are
// thus refused alike.
int MakeFromPayload(std::map<std::string, std::string>& options) {
    for (const char* key : {"--tracker", "--webseed", "--out"})
        if (options[key].empty()) return Usage(std::string(key) + " is required with --payload");
    // hardware_concurrency may return 0 when the number of cores is unknown; one thread is used
    // then.
    const unsigned nCores = std::thread::hardware_concurrency();
    // Only an absent or empty --threads falls back to the cores. A given value that is no positive
    // number becomes 0 and is refused below.
    const int nThreads = options["--threads"].empty() ? int(nCores ? nCores : 1) : Positive(options["--threads"]);
    if (nThreads == 0) return Usage("--threads takes a positive number");
    std::fprintf(stderr, "hashing the payload in %s with %d thread(s)\n", options["--payload"].c_str(), nThreads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<MadeMetainfo> made;
    std::string strError;
    if (!MakePublisherMetainfo(options["--payload"], options["--tracker"], options["--webseed"],
                               options["--out"], nThreads, ProgressPrinter(), &made, &strError))
        return Fail(strError);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::int64_t nTotal = 0;
    for (const MadeMetainfo& m : made) nTotal += m.file.nBytes;
    // The redrawn progress line ends without a newline, so one is added before the summary.
    if (::isatty(STDERR_FILENO)) std::fputc('\n', stderr);
    // Units are decimal: 7.2 GB in 10 s prints as 720 MB/s.
    std::fprintf(stderr, "hashed %.2f GB in %.1f s (%.0f MB/s)\n", nTotal / 1e9, dSeconds,
                 dSeconds > 0 ? nTotal / 1e6 / dSeconds : 0.0);
    // Results go to stdout while progress and timing go to stderr, so the table can be redirected
    // by itself.
    for (const MadeMetainfo& m : made)
        std::printf("%s  %-22s %14lld bytes  %6d pieces of %5d KiB  info-hash %s\n", m.strFileName.c_str(),
                    m.file.strName.c_str(), static_cast<long long>(m.file.nBytes), m.nPieces,
                    m.file.nPieceLength / 1024, m.strInfoHash.c_str());
    std::printf("wrote %s: tracker %s, web seed %s\n", options["--out"].c_str(), options["--tracker"].c_str(),
                options["--webseed"].c_str());
    return 0;
}

// Runs the deployment check and prints its report. Bad options end with code 2 before the check
// starts; after that the code is 0 or 1 by the report's verdict.
int Check(int argc, char** argv, std::map<std::string, std::string>& options) {
    if (options["--deployment"].empty() || options["--host"].empty())
        return Usage("check needs --deployment DIR and --host URL");
    // Qt's event loop and networking need an application object, so it is made before the check.
    // It keeps a reference to argc, which as a parameter of this function outlives it.
    QCoreApplication app(argc, argv);
    CheckOptions check;
    check.strDeploymentDir = QString::fromStdString(options["--deployment"]);
    QString strError;
    if (!ParseHostUrl(QString::fromStdString(options["--host"]), &check.strBaseUrl, &strError))
        return Usage(strError.toStdString());
    // Both options have defaults set in main, so 0 here means that the user gave an unusable
    // value.
    const int nTotal = Positive(options["--timeout"]), nRequest = Positive(options["--request-timeout"]);
    if (nTotal == 0 || nRequest == 0) return Usage("--timeout and --request-timeout take seconds");
    check.nTotalTimeoutMs = nTotal * 1000;
    check.nRequestTimeoutMs = nRequest * 1000;
    // The two literals are joined at compile time, so ZQ3_VERSION must be a string literal.
    check.strUserAgent = QStringLiteral("zq3-deploy-check/" ZQ3_VERSION);
    std::printf("checking %s against %s\n\n", options["--deployment"].c_str(), qPrintable(check.strBaseUrl));
    QElapsedTimer clock;
    clock.start();
    const QList<CheckRow> rows = CheckDeployment(check);
    QString text;
    const bool bOk = FormatCheckReport(rows, clock.elapsed(), &text);
    // The temporary byte array lives until the end of this statement, which keeps the pointer
    // valid for fputs.
    std::fputs(text.toUtf8().constData(), stdout);
    return bOk ? 0 : 1;
}

}  // namespace

// Checks the command, then its options, and only then starts work. The check and the metainfo made
// from real files branch off early; the rest share the scale and the demo defaults.
int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    const std::string strCommand = argv[1];
    if (strCommand == "--help" || strCommand == "-h" || strCommand == "help") return Usage("");

    // The options each command accepts. An option of another command is refused instead of
    // ignored, so a new option must be entered here as well.
    const std::map<std::string, std::set<std::string>> kOptions{
        {"payload", {"--out", "--scale"}},
        {"metainfo", {"--out", "--scale", "--tracker", "--webseed", "--payload", "--threads"}},
        {"verify", {"--deployment", "--scale", "--samples"}},
        {"check", {"--deployment", "--host", "--timeout", "--request-timeout"}}};
    const auto known = kOptions.find(strCommand);
    if (known == kOptions.end()) return Usage("unknown command " + strCommand);
    // Tracker and web seed have no default here, so that MakeFromPayload can still demand them.
    std::map<std::string, std::string> options{{"--scale", "demo"}, {"--samples", "16"},
                                               {"--timeout", "120"}, {"--request-timeout", "10"}};
    // Options come in pairs of key and value, hence the step of 2. The value is taken as it
    // stands, even if it begins with "--", and a repeated option keeps its last value.
    for (int i = 2; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--help" || key == "-h") return Usage("");
        if (!known->second.count(key)) return Usage("unknown option " + key + " for " + strCommand);
        if (i + 1 >= argc) return Usage("missing value for " + key);
        options[key] = argv[i + 1];
    }
    if (strCommand == "check") return Check(argc, argv, options);
    // count looks without inserting, unlike operator[], so the test holds only if --payload was
    // really given.
    if (strCommand == "metainfo" && options.count("--payload")) {
        // The default "demo" is already in the map and looks the same as a typed one, so only
        // another scale is refused.
        if (options.count("--scale") && options["--scale"] != "demo")
            return Usage("--payload and --scale exclude each other");
        return MakeFromPayload(options);
    }

    DeployScale scale;
    if (!ParseScale(options["--scale"], &scale)) return Usage("scale must be demo or tiny");
    // These local addresses serve the generated payload only; the publisher's path has returned by
    // now. An address given by the user is kept.
    if (!options.count("--tracker")) options["--tracker"] = "http://127.0.0.1:6969/announce";
    if (!options.count("--webseed")) options["--webseed"] = "http://127.0.0.1:8080/";
    std::string strError;
    bool bOk = false;
    if (strCommand == "payload" || strCommand == "metainfo") {
        if (options["--out"].empty()) return Usage("--out DIR is required");
        bOk = strCommand == "payload"
                  ? WritePayloadFiles(options["--out"], scale, &strError)
                  : WriteMetainfoFiles(options["--out"], scale, options["--tracker"],
                                       options["--webseed"], &strError);
    } else {
        // Only verify can reach this branch: unknown commands were refused and check has returned.
        if (options["--deployment"].empty()) return Usage("--deployment DIR is required");
        bOk = VerifyMetainfoFiles(options["--deployment"], scale,
                                  std::atoi(options["--samples"].c_str()), &strError);
        if (bOk) std::printf("%s: the five metainfo files match the generator\n",
                             options["--deployment"].c_str());
    }
    // strError is read only after a failure, when the called function was to fill it.
    return bOk ? 0 : Fail(strError);
}
