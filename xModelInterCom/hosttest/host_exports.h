/* What the host's case files share: looking an export up by name, reading
 * the text of a record the library returned, and the name lists handed to
 * the library. */
#pragma once

#include "Host/ZorvaInterCom.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* The export of the name into pointer; a library without it is reported,
 * and the calling case returns its failures and one more. */
#define HOST_NEED(pointer, name, failures)                                                                   \
    do {                                                                                                     \
        *(void**)&pointer = dlsym(library, name);                                                            \
        if (pointer == NULL) {                                                                               \
            fprintf(stderr, "missing export %s\n", name);                                                    \
            return (failures) + 1;                                                                           \
        }                                                                                                    \
    } while (0)

/* The text of a length-prefixed text record into out, the record freed with
 * freeRecord; empty when it holds none. Returns whether it held one. */
static inline int hostRecordText(XData* record, char* out, size_t size, void (*freeRecord)(XData*))
{
    int had = 0;
    out[0] = '\0';
    if (record != NULL && record->length >= 4) {
        const unsigned char* b = (const unsigned char*)record->data;
        size_t count = ((size_t)b[0] << 24) | ((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3];
        if (count + 4 == (size_t)record->length && count < size) {
            memcpy(out, b + 4, count);
            out[count] = '\0';
            had = 1;
        }
    }
    freeRecord(record);
    return had;
}

/* A name list block as the host hands one to the library: a count, then
 * each text with its length, all big-endian. */
typedef struct {
    char bytes[512];
    XData block;
} NameList;

static inline XData* nameList(NameList* list, const char* const* names, int count)
{
    int at = 4;
    list->bytes[0] = list->bytes[1] = list->bytes[2] = 0;
    list->bytes[3] = (char)count;
    for (int i = 0; i < count; ++i) {
        const int length = (int)strlen(names[i]);
        list->bytes[at] = list->bytes[at + 1] = list->bytes[at + 2] = 0;
        list->bytes[at + 3] = (char)length;
        memcpy(list->bytes + at + 4, names[i], (size_t)length);
        at += 4 + length;
    }
    list->block.data = list->bytes;
    list->block.length = at;
    list->block.owns = 0;
    list->block.self = &list->block;
    return &list->block;
}
