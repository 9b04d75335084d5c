// One fake memory-card service for every card manager test: cards are lists
// of save titles kept in memory under their file paths.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "launcher/shell/card_service.h"

namespace launcher_test {

struct FakeCardService {
  struct Card {
    std::string path;
    std::vector<std::string> saves;
    bool loaded = false, dirty = false, structure_valid = true, writable = true;
    uint64_t revision = 1;
  };
  std::map<std::string, std::vector<std::string>> files;  // card files on "disk"
  Card slots[2];
  std::vector<std::string> commands;  // "code slot target index revision path confirmed"
  std::string fail_next;              // error text for the next command
  bool create_fails = false;
  int destroyed = 0;
  std::string backup[2];

  LauncherCardService table();
  static FakeCardService* current;

  // The records get_card hands out, rebuilt on each call.
  LauncherCardInfo info[2];
  std::vector<LauncherCardSave> save_records[2];
};

}  // namespace launcher_test
