// Developer reports of where the running game spends its time or where it
// froze: the hang dump the execution core's watchdog asks for, and the
// sampling profiler of the guest program counter.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velmorant::diagnostics {

// Registers, a window of memory at R0 and the sound driver's state on
// standard error and in "hang_dump.log", the newest flight-recorder records
// in "hang_fp_tail.csv" and runtime trace events in "hang_trace.csv", all in
// the diagnostics folder. Does nothing without a bound machine.
void write_hang_dump();

// Starts the sampler thread once (later calls do nothing) and registers its
// exit report.
void start_sampler();
bool sampler_started();
// Samples counted so far, by guest pc (read after the sampler stopped).
const std::map<uint32_t, uint64_t>& sample_histogram();
// The 30 hottest addresses with their functions, tagged "live" or "exit".
void sample_report(const char* tag);
// Stops and joins the sampler, then prints the "exit" report.
void sampler_at_exit();

// Hands the hang dump and the sampler to the execution core; the dump's
// files go into `folder` (created when needed; the working folder when empty).
void install_runtime_diagnostics(const std::string& folder = {});

}  // namespace velmorant::diagnostics
