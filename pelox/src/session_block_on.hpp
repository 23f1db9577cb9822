// The runner of one portal step of a command: a fresh runtime for the step,
// the step's operation run on it, the runtime torn down afterwards.
#pragma once

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "api_error_convert.hpp"
#include "cli_error.hpp"
#include "runtime.hpp"

namespace pelox {

// Runs `operation` (a callable without arguments, usually returning an
// ApiResult) as one step and returns its result unchanged; when no runtime
// can be built the operation is not called and the result is the CliError
// "cannot start the runtime: {}" with exit code 1.
template <class F>
auto session_block_on(F&& operation) -> CliResult<std::invoke_result_t<F>> {
    auto result = run_on_fresh_runtime(std::forward<F>(operation));
    if (!result.ok()) {
        return Err{cli_error_new(ExitCode::Unexpected, fmt::format("cannot start the runtime: {}", result.error()))};
    }
    return std::move(result).value();
}

// The outcome of one portal step as a command result: the runtime's error, or
// the portal's converted with its exit code and hint.
template <class T>
CliResult<T> step_result(CliResult<ApiResult<T>> step) {
    if (!step.ok()) return Err{std::move(step).error()};
    ApiResult<T> result = std::move(step).value();
    if (!result.ok()) return Err{cli_error_from_api_error(std::move(result).error())};
    return std::move(result).value();
}

}  // namespace pelox
