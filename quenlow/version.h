#pragma once

namespace quenlow {

inline constexpr char kVersion[] = "2.0.18";
/// The line that -v prints on standard output, unframed.
inline constexpr char kVersionLine[] = "Quenlow host app version: 2.0.18\n";

}  // namespace quenlow
