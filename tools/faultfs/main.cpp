// zq3-faultfs: the test file system that can lose power and fail (README.md).
//
//   zq3-faultfs BACKING MOUNTPOINT --control SOCKET [--disk none|hdd|usb]
//               [--capacity BYTES] [--plain] [--ordered-names] [--peer SOCKET]...
//               [--max-readahead BYTES]
//   zq3-faultfs ctl SOCKET COMMAND...
//
// The first form mounts and serves until the mount point is unmounted (or the
// process gets SIGTERM); the control socket answers once the mount is there.
// The second sends one command and prints the answer; its exit status is 0 for
// an answer ending "ok ...", 1 otherwise.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/faultfs/Control.h"
#include "tools/faultfs/FaultFs.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: zq3-faultfs BACKING MOUNTPOINT --control SOCKET [--disk none|hdd|usb]\n"
                 "                   [--capacity BYTES] [--plain] [--ordered-names] [--peer SOCKET]...\n"
                 "                   [--max-readahead BYTES]\n"
                 "       zq3-faultfs ctl SOCKET COMMAND...\n");
    return 2;
}

int Control(int argc, char** argv) {
    if (argc < 4) return Usage();
    std::string line;
    for (int i = 3; i < argc; ++i) line += (i > 3 ? " " : "") + std::string(argv[i]);
    std::string reply;
    if (!SendCommand(argv[2], line, reply)) {
        std::fprintf(stderr, "zq3-faultfs: no file system answers at %s\n", argv[2]);
        return 1;
    }
    std::fputs(reply.c_str(), stdout);
    const std::size_t nLast = reply.rfind('\n', reply.size() >= 2 ? reply.size() - 2 : 0);
    const std::string last = reply.substr(nLast == std::string::npos ? 0 : nLast + 1);
    return last.rfind("ok", 0) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return Control(argc, argv);
    if (argc < 3) return Usage();
    SFaultFsOptions options;
    options.strBacking = argv[1];
    const std::string mountpoint = argv[2];
    std::string control;
    DiskParamsFor("none", options.disk);
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool bValue = i + 1 < argc;
        if (a == "--control" && bValue) {
            control = argv[++i];
        } else if (a == "--disk" && bValue) {
            if (!DiskParamsFor(argv[++i], options.disk)) return Usage();
        } else if (a == "--capacity" && bValue) {
            options.nCapacity = std::stoull(argv[++i]);
        } else if (a == "--plain") {
            options.bDurability = false;
        } else if (a == "--ordered-names") {
            options.bOrderedNames = true;
        } else if (a == "--peer" && bValue) {
            options.peers.push_back(argv[++i]);
        } else if (a == "--max-readahead" && bValue) {
            options.nMaxReadahead = std::stoi(argv[++i]);
        } else {
            return Usage();
        }
    }
    if (control.empty()) return Usage();

    // Every file the file system has seen stays open while it may come back.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    CFaultFs& fs = CFaultFs::Instance();
    std::string error;
    if (!fs.Open(options, error)) {
        std::fprintf(stderr, "zq3-faultfs: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> args = {argv[0], "-o", "default_permissions,fsname=zq3-faultfs,subtype=faultfs"};
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    fuse_args fargs = FUSE_ARGS_INIT(int(cargs.size()), cargs.data());
    const fuse_operations ops = fs.Operations();
    struct fuse* pFuse = fuse_new(&fargs, &ops, sizeof ops, nullptr);
    if (!pFuse) return 1;
    if (fuse_mount(pFuse, mountpoint.c_str()) != 0) {
        fuse_destroy(pFuse);
        return 1;
    }
    fs.SetFuse(pFuse);
    if (!ServeControl(control, [&fs](const std::string& line) { return fs.Command(line); }, error)) {
        std::fprintf(stderr, "zq3-faultfs: %s\n", error.c_str());
        fuse_unmount(pFuse);
        fuse_destroy(pFuse);
        return 1;
    }
    fuse_set_signal_handlers(fuse_get_session(pFuse));
    fuse_loop_config* cfg = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(cfg, 16);
    const int res = fuse_loop_mt(pFuse, cfg);
    fuse_loop_cfg_destroy(cfg);
    fuse_remove_signal_handlers(fuse_get_session(pFuse));
    fuse_unmount(pFuse);
    fuse_destroy(pFuse);
    unlink(control.c_str());
    return res == 0 ? 0 : 1;
}
