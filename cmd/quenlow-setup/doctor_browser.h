// Doctor's check of one browser: its manifest where the browser looks, and a search asked of
// the host it names.
#pragma once

#include <optional>
#include <string>

#include "cmd/quenlow-setup/browsers.h"
#include "cmd/quenlow-setup/chosen_ids.h"
#include "cmd/quenlow-setup/context.h"
#include "cmd/quenlow-setup/doctor_report.h"

namespace quenlow::setup {

/// Checks the browser's manifest and asks its host a search; the host it names when it answers.
/// want gets the ids the settings ask for, which the manifest in place keeps when there are none.
/// setup_host is the host setup chooses, which a Flatpak launcher must start.
std::optional<std::string> CheckBrowser(const Browser& b, const Context& c, Report& report,
                                        const std::string& work,
                                        const std::optional<std::string>& setup_host,
                                        ChosenIds& want, const Variables& env);

}  // namespace quenlow::setup
