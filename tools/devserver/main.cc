// varkoth-devserver: the stand-in for the operator's web service and resource
// server, so the launcher's whole road runs on one machine. Serves until
// SIGINT or SIGTERM.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/number_option.h"
#include "core/settings.h"
#include "devserver.h"
#include "resource_files.h"
#include "service_answers.h"

namespace {

using varkoth::devserver::DevServerOptions;
using varkoth::tools::ParseNumber;

// Lists every option. It goes to stdout for --help and to stderr before exit code 2 on a bad
// command line.
void Usage(std::FILE* out) {
    std::fputs(
        "usage: varkoth-devserver [options]\n"
        "  --port N            port on 127.0.0.1 (default 8780; 0 picks a free one)\n"
        "  --port-file FILE    write the port there once listening\n"
        "  --packages DIR      folder made by varkoth-mkpackage (holds version/<v>/)\n"
        "  --version V         game version the servers announce (default: newest in DIR)\n"
        "  --sign-in A         answer to sign-in requests: 1, 2, 3, 9 or empty (default 2)\n"
        "  --userdata A        answer to the server list's account request (default 2;\n"
        "                      1 starts the game on the first server at once)\n"
        "  --primary-down      the primary resource address refuses connections\n"
        "  --stall N           the first N package downloads stop after 3%% and hang\n"
        "  --tamper N          the first N package downloads have one byte changed (a\n"
        "                      launcher with the signing key refuses them)\n"
        "  --rate KIB          package downloads send at most KIB KiB per second\n"
        "  --log-limit N       requests the log keeps, the newest (default 1000)\n"
        "  --reports-off V --can-quit V --use64 V --close-forced V\n"
        "                      start parameter fields 16 to 19 (default 0, 0, 2, 1)\n"
        "Pages: /games/zvrm/dlq/ (platform page), /reports (received reports; also\n"
        "/reports.json and /reports.txt).\n",
        out);
}

// Writes the port to path + ".tmp" and renames it over path, so a reader waiting for the file sees
// either no file or the whole number, never a partial line. The inner block closes the stream
// before the rename. Returns false when the write or the rename fails.
bool WritePortFile(const std::string& path, int port) {
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp);
        out << port << "\n";
        if (!out) {
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    DevServerOptions options;
    // ViewFingerprint later needs this key to check qeasc; it is taken from the environment
    // settings, not from an option.
    options.fingerprintKey = varkoth::Settings::FromEnvironment().fingerprintKey;
    std::string portFile;
    // The codes start at 1000, above any character value, so getopt_long's returns for these long
    // options never mix with a short option; the short-option string is empty anyway.
    enum {
        kPort = 1000,
        kPortFile,
        kPackages,
        kVersion,
        kSignIn,
        kUserData,
        kPrimaryDown,
        kStall,
        kTamper,
        kRate,
        kLogLimit,
        kReportsOff,
        kCanQuit,
        kUse64,
        kCloseForced,
        kHelp
    };
    static const option longOptions[] = {
        {"port", required_argument, nullptr, kPort},
        {"port-file", required_argument, nullptr, kPortFile},
        {"packages", required_argument, nullptr, kPackages},
        {"version", required_argument, nullptr, kVersion},
        {"sign-in", required_argument, nullptr, kSignIn},
        {"userdata", required_argument, nullptr, kUserData},
        {"primary-down", no_argument, nullptr, kPrimaryDown},
        {"stall", required_argument, nullptr, kStall},
        {"tamper", required_argument, nullptr, kTamper},
        {"rate", required_argument, nullptr, kRate},
        {"log-limit", required_argument, nullptr, kLogLimit},
        {"reports-off", required_argument, nullptr, kReportsOff},
        {"can-quit", required_argument, nullptr, kCanQuit},
        {"use64", required_argument, nullptr, kUse64},
        {"close-forced", required_argument, nullptr, kCloseForced},
        {"help", no_argument, nullptr, kHelp},
        {nullptr, 0, nullptr, 0},
    };
    int opt = 0;
    long long number = 0;
    // Only long options are accepted. An unknown option or a missing argument makes getopt_long
    // return '?', which falls to the default case and exit code 2.
    while ((opt = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (opt) {
            case kPort:
                // 0 is allowed and leaves the choice of port to the server.
                if (!ParseNumber(optarg, 0, 65535, &number)) {
                    std::fprintf(stderr, "varkoth-devserver: bad port '%s'\n", optarg);
                    return 2;
                }
                options.port = static_cast<int>(number);
                break;
            case kPortFile:
                portFile = optarg;
                break;
            case kPackages:
                options.packages = optarg;
                break;
            case kVersion:
                options.gameVersion = optarg;
                break;
            case kSignIn:
            case kUserData:
                // Both answer options share one check and one error text; the ternary below then
                // stores the value into the field matching the option.
                if (!varkoth::devserver::CheckAnswerChoice(optarg)) {
                    std::fprintf(stderr,
                                 "varkoth-devserver: answer must be 1, 2, 3, 9 or empty, not "
                                 "'%s'\n",
                                 optarg);
                    return 2;
                }
                (opt == kSignIn ? options.signInAnswer : options.userDataAnswer) = optarg;
                break;
            case kPrimaryDown:
                options.primaryDown = true;
                break;
            case kStall:
            case kTamper:
                // Counts run from 0 to 1000 downloads; 0 leaves the fault off.
                if (!ParseNumber(optarg, 0, 1000, &number)) {
                    std::fprintf(stderr, "varkoth-devserver: bad --%s '%s'\n",
                                 opt == kStall ? "stall" : "tamper", optarg);
                    return 2;
                }
                (opt == kStall ? options.stallDownloads : options.tamperedDownloads) =
                    static_cast<int>(number);
                break;
            case kRate:
                if (!ParseNumber(optarg, 1, 10'000'000, &number)) {
                    std::fprintf(stderr, "varkoth-devserver: bad --rate '%s'\n", optarg);
                    return 2;
                }
                // The option is in KiB and the server option in bytes, e.g. --rate 64 gives 65536
                // bytes per second. The top value 10,000,000 gives 10,240,000,000, which fits in
                // int64_t. Because the range starts at 1, this option never sets the 0 that means
                // no limit; leaving it out does.
                options.rateBytesPerSecond = number * 1024;
                break;
            case kLogLimit:
                // At least one request must be kept.
                if (!ParseNumber(optarg, 1, 10'000'000, &number)) {
                    std::fprintf(stderr, "varkoth-devserver: bad --log-limit '%s'\n", optarg);
                    return 2;
                }
                options.logLimit = static_cast<std::size_t>(number);
                break;
            case kReportsOff:
                // The four start fields are stored as given, with no check of their values.
                options.start.reportsOff = optarg;
                break;
            case kCanQuit:
                options.start.canQuit = optarg;
                break;
            case kUse64:
                options.start.use64 = optarg;
                break;
            case kCloseForced:
                options.start.closeForced = optarg;
                break;
            case kHelp:
                Usage(stdout);
                return 0;
            default:
                Usage(stderr);
                return 2;
        }
    }
    // Positional arguments are not accepted.
    if (optind < argc) {
        Usage(stderr);
        return 2;
    }
    // A named packages folder must exist. Exit code 1 marks a failure of the surroundings rather
    // than of the command line.
    if (!options.packages.empty() && !std::filesystem::is_directory(options.packages)) {
        std::fprintf(stderr, "varkoth-devserver: no folder %s\n", options.packages.c_str());
        return 1;
    }
    // Without --version, the newest version under --packages is used; if NewestVersion gives an
    // empty string, the next check stops the run.
    if (options.gameVersion.empty() && !options.packages.empty()) {
        options.gameVersion = varkoth::devserver::NewestVersion(options.packages);
    }
    if (options.gameVersion.empty()) {
        std::fprintf(stderr,
                     "varkoth-devserver: give --version (or --packages with version folders)\n");
        return 2;
    }

    // Signals are taken by sigwait below, not by any server thread.
    sigset_t stopSignals;
    // The mask is set before the DevServer starts its thread because a new thread inherits the
    // mask of the thread that creates it. With the signals blocked in every thread, SIGINT and
    // SIGTERM stay pending until sigwait takes them.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Ignoring SIGPIPE stops a write to a connection the client has closed from ending the
    // process; the write fails instead.
    signal(SIGPIPE, SIG_IGN);

    varkoth::devserver::DevServer server(options);
    std::string error;
    // If the server cannot bind, the run exits with code 1 and the reason Start gives.
    if (!server.Start(&error)) {
        std::fprintf(stderr, "varkoth-devserver: %s\n", error.c_str());
        return 1;
    }
    // The port file is written only after Start, once the server is listening.
    if (!portFile.empty() && !WritePortFile(portFile, server.port())) {
        std::fprintf(stderr, "varkoth-devserver: cannot write %s\n", portFile.c_str());
        return 1;
    }
    // The banner takes the resource addresses from startFields(), which fills them in.
    auto fields = server.startFields();
    std::printf(
        "varkoth-devserver: listening on %s/\n"
        "  platform page    %s/games/zvrm/dlq/\n"
        "  received reports %s/reports\n"
        "  game version     %s, resources %s (primary%s) and %s (backup)\n",
        server.origin().c_str(), server.origin().c_str(), server.origin().c_str(),
        options.gameVersion.c_str(), fields.resHost1.c_str(),
        options.primaryDown ? ", refusing" : "", fields.resHost2.c_str());
    // stdout may be a pipe, where output waits until a block fills; the flush lets a process
    // watching the output see the banner now.
    std::fflush(stdout);

    int received = 0;
    // The main thread sleeps here until SIGINT or SIGTERM; which of the two arrived does not
    // change the shutdown.
    sigwait(&stopSignals, &received);
    // Stop ends the serving thread before main returns 0.
    server.Stop();
    return 0;
}
