// A callable taken by reference for the length of a call: what std::function does for a
// parameter, without copying the callable or allocating for it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quenlow {

template <typename Signature>
class FunctionRef;

/// Refers to a callable that outlives it (a lambda passed to a function, as a parameter); calls
/// it as the signature says.
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, Args...>) FunctionRef(F&& f)
  noexcept  // NOLINT: made from any callable, as std::function is
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace quenlow
