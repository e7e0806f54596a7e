// The rule of the window's numeric fields (ui/numeric_text.h), on any text.
//
// The input, up to its first NUL, is the field's text. The expected answer is worked out here
// another way than the code does it: every byte a digit, then the digits without their leading
// zeros compared as text with "2147483647". Checked: the answer; an accepted value printed in
// decimal gives back the digits without leading zeros; a refused text leaves the value alone.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "ui/numeric_text.h"

namespace {

bool ExpectAccepted(const std::string& text, std::string* digits) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    size_t first = text.find_first_not_of('0');
    if (first == std::string::npos) return false;  // all zeros: 0
    *digits = text.substr(first);
    const std::string largest = "2147483647";
    if (digits->size() != largest.size()) return digits->size() < largest.size();
    return *digits <= largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.c_str();

    std::string digits;
    const bool expected = ExpectAccepted(text, &digits);
    int32_t value = -12345;
    const int accepted = ParseFieldNumber(input.c_str(), &value);
    FUZZ_CHECK_MSG(accepted == (expected ? 1 : 0), text);
    if (accepted) {
        FUZZ_CHECK(value >= 1);
        char printed[16];
        std::snprintf(printed, sizeof printed, "%d", static_cast<int>(value));
        FUZZ_CHECK_MSG(digits == printed, text + " gave " + printed);
    } else {
        FUZZ_CHECK(value == -12345);
    }
    return 0;
}
