// HMAC with SHA-1, SHA-256 or SHA-512, from the platform's vetted cryptography.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quenlow::platform {

enum class HashAlgorithm { kSha1, kSha256, kSha512 };

/// The HMAC of message keyed with key.
std::vector<std::uint8_t> Hmac(HashAlgorithm algorithm, std::string_view key,
                               std::string_view message);

}  // namespace quenlow::platform
