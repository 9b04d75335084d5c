// The launcher's background jobs: at most one long host operation at a time
// on a worker thread, polled once per frame. The host callbacks do the work;
// the runner arms them, reports their progress and posts their result.
#pragma once

#include <cstdint>

#include "launcher/shell/host_descriptor.h"

struct LauncherModel;

enum LauncherJobKind : int32_t {
  kJobDiscPrepare = 0,
  kJobRebuild = 1,
  kJobToolchain = 2,
  kJobFmvOptimize = 3,
  kJobFmvTiming = 4,
  kJobBiosPrepare = 5,
  kJobResourceImport = 6,
};

// The one job record. The worker writes result_path, message and
// result_code before it sets done under the lock; the starters write the rest
// while no job is busy.
struct LauncherJob {
  LauncherModel* model;  // the model that started the job; null once polled
  char input_path[512];
  char result_path[512];
  char message[256];
  char progress_text[256];
  char toolchain_zip[512];
  char package_id[96];
  char feature_id[96];
  char resource_id[96];
  char resource_source[1024];
  float fraction;
  int32_t kind;
  int32_t toolchain_mode;
  int32_t result_code;
  int32_t deferred;
  int32_t done;
  int32_t progress_updated;
  // The host operations the worker calls, copied from the model at the
  // start so that the worker never reads the model.
  LauncherDiscPrepareFn disc_prepare_fn;
  LauncherProgressJobFn disc_prepare_progress_fn;
  LauncherProgressJobFn rebuild_fn;
  LauncherProgressJobFn fmv_optimize_fn;
  LauncherProgressJobFn fmv_timing_fn;
  LauncherToolchainEnsureFn toolchain_ensure_fn;
  LauncherBiosPrepareFn bios_prepare_fn;
  TovrekLauncherCModProvider* mod_provider;
};

// The progress callback every host job operation receives; `job` is the
// LauncherJob. Safe to call from the worker thread.
void job_progress(void* job, float fraction, const char* text);

void lm_start_disc_prepare_job(LauncherModel* model, const char* path);
void lm_start_rebuild_job(LauncherModel* model);
void lm_start_toolchain_job(LauncherModel* model);
void lm_start_fmv_optimize_job(LauncherModel* model);
void lm_start_fmv_timing_job(LauncherModel* model);
void lm_start_bios_prepare_job(LauncherModel* model);
void lm_start_resource_import(LauncherModel* model, const char* package_id, const char* feature_id,
                              const char* resource_id, const char* source);
void lm_start_deferred_job(LauncherModel* model);
void lm_poll_job(LauncherModel* model);

// Puts back the BIOS a switch replaced (when a backup is held), re-checks it
// and saves the selection.
void lm_restore_bios_backup(LauncherModel* model);

// Waits up to `timeout_ms` for a running worker to finish and joins it; true
// when no worker is left. The launcher calls it when its window closes, and
// the process calls it once more at exit so that no job is cut off while it
// writes files.
bool launcher_jobs_wait(int timeout_ms);

// A copy of the job record taken under the lock (for diagnostics and tests).
LauncherJob launcher_job_snapshot();
