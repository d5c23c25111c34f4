// Errors and results shared by every part of the host.
//
// Every operation that can fail returns a Result: either its value or an Error whose message is
// written for a person, because it is what reaches the extension. Exceptions never cross a module
// boundary.
#pragma once

#include <string>
#include <utility>

#if __has_include(<expected>)
#include <expected>
#endif

namespace quenlow {

/// What kind of failure an Error is: the program branches on this, never on the message.
enum class ErrorCode {
  kFailed,         // any other failure
  kEndOfInput,     // a read found no more bytes before it had read any
  kUnexpectedEnd,  // the input ended partway through a length field or a JSON value
  kNotFound,       // a file, or a directory on its path, does not exist
  kTooLarge,       // something is larger than its limit
  // The system gave no more of what the operation needed: descriptors (EMFILE, ENFILE), memory
  // or processes. Never taken for an absent or unreadable thing, whose failure is the input's.
  kOutOfResources,
};

/// A failure with the text that the extension receives, unchanged.
struct Error {
  std::string message;
  ErrorCode code = ErrorCode::kFailed;

  bool operator==(const Error&) const = default;
};

/// The message of an end of input.
inline constexpr const char kEndOfInputText[] = "EOF";
/// The message of an input that ended partway through a value.
inline constexpr const char kUnexpectedEndText[] = "unexpected EOF";
/// The message of a request that needed more memory than the system would give.
inline constexpr const char kOutOfMemoryText[] = "out of memory";

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L

template <class T>
using Result = std::expected<T, Error>;

/// Makes the failing side of a Result: `return Fail("text");`.
inline std::unexpected<Error> Fail(std::string message, ErrorCode code = ErrorCode::kFailed) {
  return std::unexpected<Error>(Error{std::move(message), code});
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

#else

// Compilers whose standard library lacks std::expected (clang 14 over libstdc++ 12, which the fuzz
// build uses) get this minimal stand-in. It offers only the members the code base uses.

struct Failure {
  Error error;
};

inline Failure Fail(std::string message, ErrorCode code = ErrorCode::kFailed) {
  return Failure{Error{std::move(message), code}};
}
inline Failure Fail(Error e) { return Failure{std::move(e)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : ok_(true), value_(v) {}
  Result(T&& v) : ok_(true), value_(std::move(v)) {}
  template <class U>
  Result(U&& v) requires(std::is_constructible_v<T, U&&> &&
                         !std::is_same_v<std::decay_t<U>, Failure> &&
                         !std::is_same_v<std::decay_t<U>, Result>)
      : ok_(true), value_(std::forward<U>(v)) {}
  Result(Failure f) : ok_(false), value_(), error_(std::move(f.error)) {}

  bool has_value() const { return ok_; }  // NOLINT: std::expected's own names
  explicit operator bool() const { return ok_; }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }
  T&& operator*() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  const Error& error() const { return error_; }
  Error& error() { return error_; }

 private:
  bool ok_;
  T value_;
  Error error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() : ok_(true) {}
  Result(Failure f) : ok_(false), error_(std::move(f.error)) {}
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const {}
  const Error& error() const { return error_; }
  Error& error() { return error_; }

 private:
  bool ok_;
  Error error_;
};

#endif

}  // namespace quenlow
