// What the mod catalog needs from the run driver's side: the cartridge reader
// that looks into archives and the image loader with its identity check and
// open-file dialog, for required mod assets; and the "MODS" section of
// every snapshot the run writes or reads.
#pragma once

struct SnapshotModHooks;

namespace velmorant {

struct ImageDialogs;

// Hands the catalog its file services; `dialogs` answers the interactive
// asset picker (null: the desktop's dialogs, when this machine has any).
void install_mod_file_services(const ImageDialogs* dialogs = nullptr);

// How snapshots carry the mod state registry's "MODS" section; the registry
// is the context's mod state pointer (a ModStateRegistry).
const SnapshotModHooks* mod_snapshot_hooks();

}  // namespace velmorant
