// The download page scan on any bytes: no crash, no read outside the page (the input buffer is
// exactly the page, so AddressSanitizer sees any over-read), and results that keep their rules.
// The same bytes also go through the three helpers on their own.

#include "updates/UpdateParse.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
    if (part.empty() && whole.empty()) return true;
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void checkResult(const ov::UpdateParse& r) {
    if (!r.ok) {
        require(r.version.empty() && r.build == 0 && !r.newer);
        return;
    }
    require(r.build >= 1 && r.build <= 999999);
    std::string_view v = r.version;
    std::array<int32_t, 3> t{};
    require(ov::updates::triplet(v, t) && v.empty() && t[0] != 0);
    const bool newer = t > ov::updates::kInstalledVersion ||
                       (t == ov::updates::kInstalledVersion && r.build > ov::updates::kInstalledBuild);
    require(r.newer == newer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    checkResult(ov::parseUpdate(page));
    checkResult(ov::parseUpdate(page, "https://127.0.0.1:8443/download/"));

    std::string_view tag = page;
    std::string_view value = ov::updates::href(tag);
    require(inside(tag, page) && (value.empty() || inside(value, page)));
    // Where found, the view moved to just past the closing quote that ends the value.
    if (tag.size() != page.size()) require(value.data() + value.size() + 1 == tag.data());

    std::string_view digits = page;
    int32_t n = -1;
    if (ov::updates::number(digits, n)) {
        const size_t used = page.size() - digits.size();
        require(used >= 1 && used <= 6 && n >= 0 && n <= 999999);
    } else {
        require(digits.size() == page.size() && n == 0);
    }
    std::string_view triple = page;
    std::array<int32_t, 3> out{};
    if (!ov::updates::triplet(triple, out)) require(triple.size() == page.size());
    return 0;
}
