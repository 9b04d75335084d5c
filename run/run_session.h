// The working state of one run, owned by run_game and shared by its phases:
// start-up, machine binding, the run loop and the exit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios_image.h"
#include "machine/cartridge_header.h"
#include "persistence/battery_save.h"
#include "persistence/exit_dumps.h"
#include "persistence/save_scheduler.h"
#include "run/audio_pump.h"
#include "run/core_step.h"
#include "run/frame_start_hook.h"
#include "run/launch_config.h"
#include "run/phase_ring.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace velmorant {

struct RunOptions;

struct RunSession {
  explicit RunSession(const RunOptions& descriptor);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  const RunOptions& options;
  int argc = 0;
  const char* const* argv = nullptr;
  std::string program_path;  // argv[0], empty when the vector is unusable
  std::string base_dir;
  LaunchConfig config;
  bool mods_loaded = false;
  bool mods_decide_view = false;
  bool netplay = false;

  gba::GbaBiosImage bios;
  std::vector<uint8_t> rom;
  std::string rom_sha1;  // digest of the loaded image, lower case
  GbaCartridgeHeader header;

  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  bool core_bound = false;  // the execution core holds the machine

  CoreStepContext step;
  BatterySaveContext battery;
  SaveScheduler scheduler;
  AudioPump audio;
  ExitDumpContext exit_dumps;
  std::vector<RamPoke> pokes;  // environment cheats
  std::string phase_path;      // frame-phase CSV written at exit
  PhaseRing phases{false};

  bool stop = false;
  bool fast_forward = false;
  int64_t step_limit = -1;
  uint64_t start_frame = 0;
  uint64_t start_ns = 0;
  uint64_t presented = 0;
  // Every view is the handheld's 240x160 picture until view negotiation
  // exists; the margins stay 0.
  uint32_t view_width() const;
  uint32_t view_height() const;
};

}  // namespace velmorant
