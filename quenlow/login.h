// Login retrieval: decrypting one entry through GnuPG and reading its fields.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/system.h"
#include "quenlow/records.h"

namespace quenlow {

/// Decrypts the open entry file with the user's GnuPG and parses the text into a Login. The file
/// stays open; its owner closes it.
Result<Login> readLoginGPG(platform::File& entry);

/// The user name that an entry identifier implies: the last element of its path, or the empty
/// string when it holds no separator.
std::string guessUsername(std::string_view entry,
                          const platform::System& sys = platform::System::current());

}  // namespace quenlow
