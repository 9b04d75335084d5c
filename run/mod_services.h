// What the mod catalog needs from the run driver's side: the cartridge reader
// that looks into archives and the image loader with its identity check and
// open-file dialog, for required mod assets.
#pragma once

namespace velmorant {

struct ImageDialogs;

// Hands the catalog its file services; `dialogs` answers the interactive
// asset picker (null: the desktop's dialogs, when this machine has any).
void install_mod_file_services(const ImageDialogs* dialogs = nullptr);

}  // namespace velmorant
