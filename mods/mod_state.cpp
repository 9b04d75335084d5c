#include "mods/mod_state.h"

#include <cstring>

bool mod_state_provider_id_valid(const char* id) {
  if (!id) return false;
  const size_t n = std::strlen(id);
  if (n == 0 || n > ModStateRegistry::kMaxIdLength) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = id[i];
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (i == 0 ? !alnum : !(alnum || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

const ModStateRegistry::Entry* ModStateRegistry::find(const std::string& id) const {
  for (const Entry& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

bool ModStateRegistry::register_provider(const ModStateProvider& provider, std::string& error) {
  if (closed_) {
    error = "mod state: registration is closed after first snapshot";
    return false;
  }
  if (entries_.size() >= kMaxProviders) {
    error = "mod state: provider limit reached";
    return false;
  }
  if (!mod_state_provider_id_valid(provider.id) || !provider.save || !provider.check || !provider.apply) {
    error = "mod state: invalid provider registration";
    return false;
  }
  if (find(provider.id)) {
    error = "mod state: duplicate provider id";
    return false;
  }
  Entry entry{provider.id, provider};
  entries_.push_back(std::move(entry));
  // The stored record points at the registry's copy, not the caller's text.
  entries_.back().provider.id = entries_.back().id.c_str();
  return true;
}

ModStateRegistry& mod_state_registry() {
  static ModStateRegistry registry;
  return registry;
}

bool mod_state_register_provider(const ModStateProvider& provider, std::string& error) {
  return mod_state_registry().register_provider(provider, error);
}
