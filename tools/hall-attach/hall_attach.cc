// varkoth-hall-attach.so: plays the game hall's client inside the launcher's
// process, where the hall's client has to live on Linux (no program can load
// another executable as a library). Preloaded into the launcher, it calls the
// launcher's exported InitVVHallHelper with $VARKOTH_HALL_INIT just before the
// launcher's main runs, and reports the result on the standard error:
//
//   LD_PRELOAD=build/bin/varkoth-hall-attach.so VARKOTH_HALL_INIT=hello
//   build/bin/varkoth-launcher   (one command line)
//
// It wraps the C library's start routine, the one point where the program's
// own initialisation is complete but main has not started.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

using MainFn = int (*)(int, char**, char**);
using StartFn = int (*)(MainFn, int, char**, void*, void*, void*, void*);

MainFn programMain = nullptr;

int AttachedMain(int argc, char** argv, char** envp) {
    auto init = reinterpret_cast<int (*)(const char*)>(::dlsym(RTLD_DEFAULT, "InitVVHallHelper"));
    if (init == nullptr) {
        std::fprintf(stderr, "varkoth-hall-attach: %s exports no InitVVHallHelper\n", argv[0]);
    } else {
        const char* text = std::getenv("VARKOTH_HALL_INIT");
        int result = init(text != nullptr ? text : "");
        std::fprintf(stderr, "varkoth-hall-attach: InitVVHallHelper returned %d\n", result);
    }
    return programMain(argc, argv, envp);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int __libc_start_main(MainFn main, int argc, char** argv,
                                                                void* init, void* fini,
                                                                void* rtldFini, void* stackEnd) {
    programMain = main;
    auto start = reinterpret_cast<StartFn>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    return start(AttachedMain, argc, argv, init, fini, rtldFini, stackEnd);
}
