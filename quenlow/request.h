// Reading one request from the payload of a frame.
#pragma once

#include "platform/error.h"
#include "platform/stream.h"
#include "quenlow/records.h"

namespace quenlow {

/// Reads one JSON value from payload and decodes it into a msg. Reading stops at the end of the
/// value; bytes after it are left unread in payload or in the reader's own buffer, and belong to
/// the caller to skip.
///
/// The value must be an object or null. Keys match the record's keys whatever their letter case;
/// unknown keys are skipped at any depth; null leaves a field as it is; a later duplicate wins.
/// Failures: "EOF" when the payload holds no value, "unexpected EOF" when it ends inside the
/// value, a message naming the offending character for a syntax fault, and a message naming the
/// type found, the type expected and the field for a wrong type. A syntax fault anywhere in the
/// value is reported in preference to a type fault.
Result<msg> ReadRequest(platform::Reader& payload);

}  // namespace quenlow
