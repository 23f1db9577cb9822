#include "url_encode.hpp"

#include "url_percent.hpp"

namespace pelox {

std::string percent_encode_path_segment(std::string_view text) {
    if (text == "." || text == "..") {
        return text.size() == 1 ? "%2E" : "%2E%2E";
    }
    return percent_encode(text, PercentEncodeSet::Component);
}

std::string percent_encode_query_value(std::string_view text) {
    return percent_encode(text, PercentEncodeSet::Component);
}

}  // namespace pelox
