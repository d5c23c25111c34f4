#pragma once

namespace quenlow {

/// The line that -v prints on standard output, unframed.
inline constexpr char kVersionLine[] = "Quenlow host app version: 2.0.18\n";

}  // namespace quenlow
