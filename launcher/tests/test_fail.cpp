// In the tests `fail` throws instead of ending the process, so a test can read its text.
#include "fail.hpp"

#include "test_fail.hpp"

namespace tovu {

void fail(std::string_view text) { throw Failed{std::string(text)}; }

}  // namespace tovu
