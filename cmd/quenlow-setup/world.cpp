/*
 * Names registry hives and adds a size-limited read on top of ReadHead.
 */
#include "cmd/quenlow-setup/world.h"

namespace quenlow::setup {

const char* HiveName(Hive hive) { return hive == Hive::kUser ? "HKCU" : "HKLM"; }

Result<std::string> World::ReadSmallFile(const std::string& path, std::size_t max) {
  // The extra byte tells a file of exactly max bytes from a longer one.
  auto text = ReadHead(path, max + 1);
  if (text && text->size() > max) {
    return Fail("read " + path + ": larger than " + std::to_string(max) + " bytes",
                ErrorCode::kTooLarge);
  }
  return text;
}

}  // namespace quenlow::setup
