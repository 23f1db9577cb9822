// A small value-or-error type: errors travel as values through every layer.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace pelox {

// Wraps an error so that `return Err{e};` converts into any Result<T, E>.
template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result(const T& v) : data_(std::in_place_index<0>, v) {}
    Result(T&& v) : data_(std::in_place_index<0>, std::move(v)) {}
    template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Result> &&
                                            !std::is_same_v<std::decay_t<U>, T>,
                                        int> = 0>
    Result(U&& v) : data_(std::in_place_index<0>, T(std::forward<U>(v))) {}
    template <class G>
    Result(Err<G> e) : data_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(data_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(data_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(data_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!ok());
        return std::get<1>(data_);
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(data_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(data_));
    }

private:
    std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    Result(Err<G> e) : error_(E(std::move(e.error))), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }

    E& error() & {
        assert(failed_);
        return error_;
    }
    const E& error() const& {
        assert(failed_);
        return error_;
    }
    E&& error() && {
        assert(failed_);
        return std::move(error_);
    }

private:
    E error_{};
    bool failed_ = false;
};

// Propagates the error of an expression that yields a Result:
//   auto v = PELOX_TRY(step());
// (GNU statement expression; g++ and clang both have it.)
#define PELOX_TRY(expr)                                                                         \
    ({                                                                                          \
        auto pelox_try_result_ = (expr);                                                        \
        if (!pelox_try_result_.ok()) return ::pelox::Err{std::move(pelox_try_result_).error()}; \
        std::move(pelox_try_result_).value();                                                   \
    })

// The same for Result<void, E>.
#define PELOX_TRY_VOID(expr)                                                                    \
    do {                                                                                        \
        auto pelox_try_result_ = (expr);                                                        \
        if (!pelox_try_result_.ok()) return ::pelox::Err{std::move(pelox_try_result_).error()}; \
    } while (0)

}  // namespace pelox
