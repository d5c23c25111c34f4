// What the host returns for one entry.
#pragma once

#include <string>

namespace quenlow::login {

/// The fields of one decrypted entry.
struct Login {
  std::string username;
  std::string password;
  std::string otp;        // the current one-time code
  std::string otp_label;  // the label of the key that gave it
  std::string url;

  bool operator==(const Login&) const = default;
};

}  // namespace quenlow::login
