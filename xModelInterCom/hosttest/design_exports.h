/* The exports a host case needs to build a design and change it at run
 * time, looked up by name as a host does. */
#pragma once

#include "Host/ZorvaInterComAccess.h"

#include <dlfcn.h>
#include <stdio.h>

typedef struct DesignExports {
    XData* (*addClassXml)(int32_t, const char*, bool);
    int32_t (*deviceCreate)(int32_t, const char*, const char*, int32_t);
    bool (*activateDesignFile)(int32_t, const char*, uint32_t);
    void (*deviceDestroy)(int32_t);
    bool (*objectCreate)(int32_t, const char*, const char*, XData*);
    bool (*wireCreate)(int32_t, const char*, const char*, const char*, const char*);
    void (*freeRecord)(XData*);
} DesignExports;

/* The export of the name, or NULL with a line saying which is missing. */
static inline void* designExport(void* library, const char* name)
{
    void* found = dlsym(library, name);
    if (found == NULL)
        fprintf(stderr, "missing export %s\n", name);
    return found;
}

/* 1 when every one of them was found. */
static inline int findDesignExports(void* library, DesignExports* out)
{
    *(void**)&out->addClassXml = designExport(library, "libContextAddClassXML");
    *(void**)&out->deviceCreate = designExport(library, "libDeviceCreate");
    *(void**)&out->activateDesignFile = designExport(library, "libDeviceActivateDesignFile");
    *(void**)&out->deviceDestroy = designExport(library, "libDeviceDestroy");
    *(void**)&out->objectCreate = designExport(library, "libRouterObjectCreate");
    *(void**)&out->wireCreate = designExport(library, "libRouterObjectWireCreate");
    *(void**)&out->freeRecord = designExport(library, "libXDataFreePointer");
    return out->addClassXml != NULL && out->deviceCreate != NULL && out->activateDesignFile != NULL &&
           out->deviceDestroy != NULL && out->objectCreate != NULL && out->wireCreate != NULL &&
           out->freeRecord != NULL;
}
