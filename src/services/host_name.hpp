#pragma once

#include <string>
#include <string_view>

#include "bridge/result.hpp"

namespace parlevo::services {

// Whether `text` is valid UTF-8 without control characters, line or paragraph
// separators, or invisible formatting characters (text direction overrides,
// zero-width joiners and the like), which can make an address read as
// another one.
bool isPlainText(std::string_view text);

// The ASCII name a host is looked up by (IDNA as UTS #46 defines it,
// non-transitional, as browsers and libcurl look names up): lower case, each
// label that is not ASCII in punycode. Or why the host may not name a server:
// it is no valid name, or one of its labels mixes scripts (Latin with
// Cyrillic, say) or digits of different systems, as look-alike names do.
Result<std::string> lookupHostName(std::string_view host);

} // namespace parlevo::services
