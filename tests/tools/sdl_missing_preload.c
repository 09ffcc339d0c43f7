/* Preloaded (LD_PRELOAD) into a program to make it meet a machine without SDL2: the loader is
 * asked for the library at a path where there is no file, so the program sees the very failure
 * of a library that is not installed, dlerror's text and all. Everything else loads as usual,
 * and the program under test is the one that ships, with no switch of its own for this. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
    static void* (*next)(const char*, int) = NULL;
    if (next == NULL) {
        next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    }
    if (file != NULL && strcmp(file, "libSDL2-2.0.so.0") == 0) {
        file = "/nonexistent/libSDL2-2.0.so.0";
    }
    return next(file, mode);
}
