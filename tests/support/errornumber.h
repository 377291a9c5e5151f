#pragma once

#include <functional>

namespace testing_support {

// The number of the error of type Error (a layer's error type, with
// number()) that `action` throws; 0 when it throws none. Any other exception
// goes on, and fails the test.
template <typename Error>
int errorNumber(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace testing_support
