/* Compile jobs of the C face: prepare a job from a device and a platform
 * description, run it on the calling thread, cancel it from any thread,
 * read its results and package them for a target. Job handles start at 1;
 * 0 is the failure value of prepare. Included by ZorvaInterCom.h. */
#ifndef ZORVA_COMPILE_JOBS_H
#define ZORVA_COMPILE_JOBS_H

#ifdef __cplusplus
extern "C" {
#endif

ZORVA_EXPORT int32_t libPrepareCompileJob(int32_t unused, int32_t device, const char* platform, bool debug);
/* Returns once every file of the job is written: with debug on, the page and
 * graph images under "<device name>/html/" of the working folder. */
ZORVA_EXPORT bool libDoCompileJob(int32_t job);
/* True when the job's state changed (idle or compiling became aborting). */
ZORVA_EXPORT bool libCancelCompileJob(int32_t job);
ZORVA_EXPORT bool libDestroyCompileJob(int32_t job);
ZORVA_EXPORT void libCompileAddConsoleLogWriter(int32_t job);
ZORVA_EXPORT bool libGenerateDeploymentPackage(int32_t job, const char* path);

/* 0 idle, 1 compiling, 2 aborting, 3 aborted, 4 completed, 5 failed; -1 for
 * a handle no job has. */
ZORVA_EXPORT int32_t libGetCompileJobState(int32_t job);
ZORVA_EXPORT XData* libGetCompileJobReason(int32_t job);
ZORVA_EXPORT XData* libGetCompileJobLog(int32_t job);
ZORVA_EXPORT XData* libGetCompileJobBlocks(int32_t job);
ZORVA_EXPORT XData* libGetCompileResources(int32_t job);
ZORVA_EXPORT XData* libGetCompileStatistics(int32_t job);
ZORVA_EXPORT XData* libGetCompilerVersion(int32_t job);
/* Usage in percent of capacity ("75.000000"): 100 times the fractions the
 * statistics' "DSP resource usage" holds (0.75). */
ZORVA_EXPORT XData* libGetDSPUsageAsPercent(int32_t job, const char* dsp);
ZORVA_EXPORT XData* libGetOverAllDSPUsageAsPercent(int32_t job);
ZORVA_EXPORT XData* libGetDSPUsagePerDeviceAsPercent(int32_t job);
ZORVA_EXPORT XData* libGetSystemProcessingLatency(int32_t job);
ZORVA_EXPORT XData* libGetCPUUsagePerDeviceAsPercent(int32_t job);
ZORVA_EXPORT XData* libGetDanteUsagePerDeviceAsPercent(int32_t job);
ZORVA_EXPORT XData* libGetOverAllCPUUsageAsPercent(int32_t job);
ZORVA_EXPORT XData* libGetInitialPresets(int32_t device);
ZORVA_EXPORT XData* libGetInitialPresetsForJob(int32_t job);
ZORVA_EXPORT bool libUpdateInitialPresets(int32_t device, const char* path);
ZORVA_EXPORT bool libUpdateInitialPresetsForJob(int32_t job, const char* path);

#ifdef __cplusplus
}
#endif

#endif
