/* A working folder of the host test's own: the library's contexts keep their
 * event logs in "./storage" of the folder the host runs in, and a test must
 * leave nothing there. Entered before the library is loaded, removed with
 * its contents at the end. */
#pragma once

#include <dlfcn.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static char workFolder[] = "/tmp/xintercom_host_XXXXXX";

static int enterWorkFolder(void)
{
    if (mkdtemp(workFolder) == NULL || chdir(workFolder) != 0) {
        perror("work folder");
        return 0;
    }
    return 1;
}

/* The library loaded by its full path, with the test then in its folder;
 * null, with the reason printed, when either fails. */
static void* loadInWorkFolder(const char* path)
{
    char* full = realpath(path, NULL);
    if (full == NULL) {
        perror(path);
        return NULL;
    }
    void* loaded = NULL;
    if (enterWorkFolder()) {
        loaded = dlopen(full, RTLD_NOW | RTLD_LOCAL);
        if (loaded == NULL)
            fprintf(stderr, "dlopen: %s\n", dlerror());
    }
    free(full);
    return loaded;
}

static int removeEntry(const char* path, const struct stat* status, int kind, struct FTW* walk)
{
    (void)status;
    (void)kind;
    (void)walk;
    return remove(path);
}

static void leaveWorkFolder(void)
{
    if (chdir("/") == 0)
        nftw(workFolder, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
