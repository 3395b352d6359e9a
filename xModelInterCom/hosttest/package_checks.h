/* Checkers over a deployment package that a compile of the real compiler
 * wrote: run order, delays, capacities, identifiers, costs and kinds. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The number of failed checks over the package file; each failure prints
 * one line saying what was found. */
int checkCompilePackage(const char* path);

#ifdef __cplusplus
}
#endif
