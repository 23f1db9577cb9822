// The runner of one portal step of a command: a fresh runtime for the step,
// the step's operation run on it, the runtime torn down afterwards.
#pragma once

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "cli/cli_error.hpp"
#include "portal/api_error_convert.hpp"
#include "runtime.hpp"

namespace pelox {

namespace detail {
template <class R>
struct StepValue {
    using type = R;
};
template <class T>
struct StepValue<ApiResult<T>> {
    using type = T;
};
}  // namespace detail

// What a step of an operation returning R gives: CliResult<T> for an
// ApiResult<T>, CliResult<R> for anything else.
template <class F>
using StepResult = CliResult<typename detail::StepValue<std::invoke_result_t<F>>::type>;

// Runs `operation` (a callable without arguments) as one step. A portal
// failure (an ApiResult's error) becomes the command error with its exit code
// and hint, the Key Vault hint for `area` KeyVault; any other result is
// passed on unchanged. When no runtime can be built the operation is not
// called and the result is the CliError "cannot start the runtime: {}" with
// exit code 1.
template <class F>
StepResult<F> session_block_on(F&& operation, CallArea area = CallArea::Portal) {
    auto result = run_on_fresh_runtime(std::forward<F>(operation));
    if (!result.ok()) {
        return Err{cli_error_new(ExitCode::Unexpected, fmt::format("cannot start the runtime: {}", result.error()))};
    }
    auto value = std::move(result).value();
    if constexpr (std::is_same_v<std::invoke_result_t<F>, typename StepResult<F>::value_type>) {
        (void)area;
        return value;
    } else {
        if (!value.ok()) return Err{cli_error_from_api_error(std::move(value).error(), area)};
        if constexpr (std::is_void_v<typename StepResult<F>::value_type>) {
            return {};
        } else {
            return std::move(value).value();
        }
    }
}

}  // namespace pelox
