/*
 * Builds one 7z archive by running the 7-Zip program synchronously. PackFiles rejects names
 * containing line breaks, deletes any old archive, writes the names one per line into a temporary
 * list file, and runs the program in folder with the list passed as an @ argument. It deletes the
 * list file afterwards. Failures come back as text in SevenZipResult.message, and a failed run
 * also removes the partial archive. GFreeText frees the GLib-allocated strings on every return
 * path.
 */
#include "seven_zip.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace varkoth::mkpackage {

namespace {

// Owns one GLib string and frees it with g_free on scope exit. g_free accepts null, so a member
// that was never filled is fine.
struct GFreeText {
    gchar* text = nullptr;
    ~GFreeText() { g_free(text); }
};

}  // namespace

SevenZipResult PackFiles(const std::string& archive, const std::string& folder,
                         const std::vector<std::string>& files, int level,
                         const std::string& program, const std::vector<std::string>& switches) {
    SevenZipResult result;
    for (const auto& file : files) {
        // The list file is read line by line, so a name with a line break would become two names.
        // Such input fails before any file is touched.
        if (file.find('\n') != std::string::npos || file.find('\r') != std::string::npos) {
            result.message = "a file name holds a line break: " + file;
            return result;
        }
    }
    // The path is made absolute because the program runs with folder as its working directory,
    // where a relative archive path would resolve somewhere else.
    std::string absolute = std::filesystem::absolute(archive).string();
    std::error_code ec;
    std::filesystem::remove(absolute, ec);  // 7zz would add to an existing archive

    GFreeText listPath;
    GError* error = nullptr;
    int fd = g_file_open_tmp("varkoth-mkpackage-XXXXXX.txt", &listPath.text, &error);
    if (fd < 0) {
        result.message = std::string("cannot create a list file: ") + error->message;
        g_error_free(error);
        return result;
    }
    ::close(fd);
    {
        // The block scope closes the stream, so the list is complete on disk before the program
        // starts.
        std::ofstream list(listPath.text, std::ios::binary);
        for (const auto& file : files) {
            list << file << "\n";
        }
        if (!list) {
            std::remove(listPath.text);
            result.message = "cannot write the list file";
            return result;
        }
    }

    std::string levelSwitch = "-mx=" + std::to_string(level);
    std::string listArg = std::string("@") + listPath.text;
    std::vector<std::string> args = {program, "a",     "-t7z", levelSwitch, "-bd",
                                     "-bso0", "-bsp0", "-spd", "-scsUTF-8"};
    // Caller switches go after the fixed ones and before the archive name and the list argument,
    // which come last.
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(absolute);
    args.push_back(listArg);
    std::vector<gchar*> argv;
    // data() gives the writable char pointers that g_spawn_sync's argv takes. args must outlive
    // argv, and both live until the function returns.
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    GFreeText out, err;
    gint status = 0;
    // G_SPAWN_SEARCH_PATH lets program be a bare name looked up in PATH. The program's stdout and
    // stderr are captured into out and err.
    gboolean spawned = g_spawn_sync(folder.c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH,
                                    nullptr, nullptr, &out.text, &err.text, &status, &error);
    // The list file is removed whether or not the spawn succeeded.
    std::remove(listPath.text);
    if (!spawned) {
        result.message = "cannot run " + program + ": " + error->message;
        g_error_free(error);
        return result;
    }
    // A nonzero exit status or a signal counts as failure, and the program's stderr text is
    // appended to the message.
    if (!g_spawn_check_wait_status(status, &error)) {
        result.message = program + " failed (" + error->message + ")";
        g_error_free(error);
        if (err.text != nullptr && *err.text != '\0') {
            result.message += ": " + std::string(err.text);
        }
        std::filesystem::remove(absolute, ec);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace varkoth::mkpackage
