#include "launcher/content/glue/model_content_hooks.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "launcher/content/content_identity.h"
#include "launcher/content/model_content.h"
#include "launcher/content/remembered_paths.h"
#include "launcher/shell/model.h"
#include "launcher/shell/text_buffer.h"

namespace {

const char* text_or_empty(const char* t) { return t ? t : ""; }

void identify(LauncherModel* m, const char* path) { lm_identify_content_file(m, path); }

bool same_name(const char* a, const char* b) { return a && b && same_file_name(a, b); }

bool import_with_backup(const char* source, const char* target) {
  std::string error;
  if (import_file_with_backup(text_or_empty(source), text_or_empty(target), error)) return true;
  std::fprintf(stderr, "[launcher] import failed: %s\n", error.c_str());
  return false;
}

}  // namespace

LauncherContentHooks content_unit_hooks() {
  LauncherContentHooks hooks{};
  hooks.identify_content_file = identify;
  hooks.same_file_name = same_name;
  hooks.import_file_with_backup = import_with_backup;
  return hooks;
}

void install_content_unit_hooks() { launcher_set_content_hooks(content_unit_hooks()); }
