#include "persistence/battery_save.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "machine/bus.h"
#include "platform/files.h"

namespace fs = std::filesystem;

BatterySaveResult write_battery_save(gba::GbaBus& machine, const std::string& save_path, bool quiet,
                                     std::string& error) {
  const gba::GbaSaveMemory& save = machine.save;
  if (!save.sram_active && !save.flash_active && !save.eeprom_active) return BatterySaveResult::Idle;
  const std::string& path = save_path;
  if (path.empty() || !save.dirty) return BatterySaveResult::Idle;

  const std::vector<uint8_t> bytes =
      save.sram_active ? save.sram_bytes() : save.flash_active ? save.flash_bytes() : save.eeprom_bytes();

  std::error_code ec;
  const uintmax_t old_size = fs::file_size(fs::path(path), ec);
  if (!ec && bytes.size() < old_size) {
    // A shorter save would lose data if the chip was misdetected: keep the
    // longer file once, and never replace an older backup.
    const fs::path backup = path + ".prev-size.bak";
    std::error_code status_ec;
    if (!fs::exists(fs::symlink_status(backup, status_ec))) {
      std::error_code copy_ec;
      fs::copy_file(fs::path(path), backup, fs::copy_options::none, copy_ec);
      if (copy_ec) {
        std::fprintf(stderr, "[velmorant:runtime] save not written: could not back up %s before shrinking it (%s)\n",
                     path.c_str(), copy_ec.message().c_str());
        return BatterySaveResult::Failed;
      }
    }
  }

  const std::string temporary = path + ".tmp";
  bool staged = false;
  const fs::path parent = fs::path(temporary).parent_path();
  std::error_code dir_ec;
  if (!parent.empty()) fs::create_directories(parent, dir_ec);
  if (dir_ec) {
    error = "could not create save directory " + parent.string() + ": " + dir_ec.message();
  } else {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "could not open save file for write " + temporary;
    } else {
      if (!bytes.empty()) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      out.close();
      if (!out) error = "could not write save file " + temporary;
      else staged = true;
    }
  }
  if (!staged) {
    std::fprintf(stderr, "[velmorant:runtime] %s\n", error.c_str());
    return BatterySaveResult::Failed;
  }

  std::string publish_error;
  if (!platform::replace_file(temporary, path, publish_error)) {
    std::fprintf(stderr, "[velmorant:runtime] save %s\n", publish_error.c_str());
    return BatterySaveResult::Failed;
  }
  machine.save.dirty = false;
  if (!quiet) {
    std::printf("save_flushed path=\"%s\" size=%zu\n", path.c_str(), bytes.size());
    std::fflush(stdout);
  }
  return BatterySaveResult::Flushed;
}

BatterySaveResult write_battery_save(BatterySaveContext& context) {
  if (!context.machine) return BatterySaveResult::Idle;
  return write_battery_save(*context.machine, context.save_path, context.quiet, context.error);
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "could not open " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0) {
    error = "could not stat " + path;
    return false;
  }
  bytes.assign(size_t(size), 0);
  in.seekg(0);
  if (size > 0) in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in) {
    error = "could not read " + path;
    return false;
  }
  return true;
}
