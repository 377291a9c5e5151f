#pragma once

#include <chrono>

namespace bench {

// The wall time `f` takes, in seconds, on the clock no one can set back.
template <typename F>
double seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
