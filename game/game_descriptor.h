// What the framework needs to know about this cartridge: the descriptor
// values and the program's usage text.
#pragma once

namespace velmorant {
struct RunOptions;
}

namespace trdx {

inline constexpr const char* kUsageText =
    "TarrowbyDeluxeTovrek [--bios <path>] [--rom <path>] [game.toml]\n"
    "\n"
    "Windowed play opens the tovrek-ui launcher first. --no-launcher skips it\n"
    "for one run; --launcher forces it past the persisted skip-launcher setting.\n"
    "Press Escape during play to open the in-game menu.\n";

// The expected SHA-1 of the cartridge image this build was made for; empty
// when the build was made without it.
const char* expected_rom_sha1();

// Fills a zeroed descriptor with this game's values.
void fill_game_descriptor(velmorant::RunOptions& options);

}  // namespace trdx
