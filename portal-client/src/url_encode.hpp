// Helpers for putting user or portal text into a request path or query: the
// text is percent-encoded so that it can never add a path segment, a query
// parameter or a fragment of its own.
#pragma once

#include <string>
#include <string_view>

namespace pelox {

// One path segment: every byte but ASCII letters, digits and "-._~" becomes
// "%XX" ("a/b" -> "a%2Fb"). A segment that is only dots ("." or "..") is
// encoded as "%2E" / "%2E%2E"; portal_send refuses such dot segments, so such
// a name fails instead of walking up the path.
std::string percent_encode_path_segment(std::string_view text);

// One query value (or name): the same encoding, so "&", "=", "+", "#" and
// spaces are all encoded ("a b&c" -> "a%20b%26c").
std::string percent_encode_query_value(std::string_view text);

}  // namespace pelox
