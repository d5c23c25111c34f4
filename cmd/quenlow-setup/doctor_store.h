// Doctor's check of the store: its entries as the host lists them, their recipients against the
// secret keys, links that lead out of it, and one entry decrypted through the host.
#pragma once

#include <optional>
#include <string>

#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/doctor_report.h"
#include "cmd/quenlow-setup/options.h"

namespace quenlow::setup {

/// Checks the store of the options (the default one, found as the host finds it, when none is
/// given): gpg is the GnuPG to list secret keys with (empty: none, and the recipients are not
/// compared), host the host to decrypt through.
void CheckStore(const Options& o, const Context& c, const std::string& gpg,
                const std::optional<std::string>& host, const std::optional<Variables>& desktop,
                const Variables& env, Report& report, const std::string& work);

}  // namespace quenlow::setup
