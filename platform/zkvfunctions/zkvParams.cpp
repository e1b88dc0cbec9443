/*
 * Keeps the process-wide string parameters in one map behind one mutex; setting a key again
 * replaces its value.
 */
#include "zkvFunctions.h"

#include <map>
#include <mutex>

namespace zkv {
namespace {
std::mutex paramMutex;
std::map<std::string, std::string>& params() {
    static std::map<std::string, std::string> store;
    return store;
}
} // namespace

void APPaddOrSetParamString(std::string key, std::string value) {
    std::lock_guard<std::mutex> lock(paramMutex);
    params()[key] = std::move(value);
}

bool APPgetParamString(std::string key, std::string& value) {
    std::lock_guard<std::mutex> lock(paramMutex);
    auto it = params().find(key);
    // An unknown key leaves value untouched, so a caller can put a default there first.
    if (it == params().end()) return false;
    value = it->second;
    return true;
}

} // namespace zkv
