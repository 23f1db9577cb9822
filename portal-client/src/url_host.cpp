#include "url_host.hpp"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text_ascii.hpp"
#include "url_percent.hpp"

namespace pelox {

namespace {

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
// Values are capped just above 2^32 (anything that large fails anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = hex_digit(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ends_in_a_number(std::string_view text) {
    auto parts = split_dots(text);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && c >= '0' && c <= '9';
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

Result<std::string, UrlError> parse_ipv4(std::string_view text) {
    auto parts = split_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return Err{UrlError::InvalidIpv4Address};
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return Err{UrlError::InvalidIpv4Address};
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return Err{UrlError::InvalidIpv4Address};
    }
    const std::size_t n = numbers.size();
    std::uint64_t limit = std::uint64_t{1} << (8 * (5 - n));
    if (numbers.back() >= limit) return Err{UrlError::InvalidIpv4Address};
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

Result<std::array<std::uint16_t, 8>, UrlError> parse_ipv6_pieces(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
    const auto fail = Err{UrlError::InvalidIpv6Address};
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (p < input.size()) {
        if (piece_index == 8) return fail;
        if (at(p) == ':') {
            if (compress != -1) return fail;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && p < input.size() && hex_digit(at(p)) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return fail;
            p -= static_cast<std::size_t>(length);
            if (piece_index > 6) return fail;
            int numbers_seen = 0;
            while (p < input.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail;
                    }
                }
                if (!(at(p) >= '0' && at(p) <= '9')) return fail;
                while (at(p) >= '0' && at(p) <= '9') {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return fail;
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return fail;
                    ++p;
                }
                address[static_cast<std::size_t>(piece_index)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return fail;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (p >= input.size()) return fail;
        } else if (p < input.size()) {
            return fail;
        }
        address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece_index)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail;
    }
    return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is compressed.
    int best_start = -1;
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && address[static_cast<std::size_t>(i)] == 0) continue;
        ignore_zero = false;
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::uint16_t piece = address[static_cast<std::size_t>(i)];
        std::string hex;
        do {
            hex.insert(hex.begin(), kHex[piece & 0xF]);
            piece = static_cast<std::uint16_t>(piece >> 4);
        } while (piece != 0);
        out += hex;
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// UTS #46 ToASCII by the IDNA library (non-transitional, without the STD3
// rules); none when the library refuses the text or gives nothing.
std::optional<std::string> idna_to_ascii(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string input(text);
    char* output = nullptr;
    const int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK || output == nullptr) {
        std::free(output);
        return std::nullopt;
    }
    std::string result(output);
    std::free(output);
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    // An ASCII domain maps to its lower-case form, but a label that claims to
    // be punycode ("xn--", in any case) must decode to a valid international
    // label; the IDNA library checks each such label.
    if (is_ascii(domain)) {
        std::string lower = ascii_lower(domain);
        for (std::string_view label : split_dots(lower)) {
            if (label.starts_with("xn--") && !idna_to_ascii(label)) return std::nullopt;
        }
        return lower;
    }
    return idna_to_ascii(domain);
}

Result<ParsedHost, UrlError> parse_host(std::string_view input) {
    if (!input.empty() && input[0] == '[') {
        if (input.size() < 2 || input.back() != ']') return Err{UrlError::InvalidIpv6Address};
        auto pieces = PELOX_TRY(parse_ipv6_pieces(input.substr(1, input.size() - 2)));
        return ParsedHost{UrlHostKind::Ipv6, serialise_ipv6(pieces)};
    }
    std::string domain = percent_decode(input);
    for (char c : domain) {
        // ASCII forbidden code points pass UTS #46 unchanged; catching them
        // first keeps the more precise description.
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return Err{UrlError::InvalidDomainCharacter};
        }
    }
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return Err{UrlError::InvalidInternationalDomainName};
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return Err{UrlError::InvalidDomainCharacter};
        }
    }
    if (ends_in_a_number(*ascii)) {
        auto ipv4 = PELOX_TRY(parse_ipv4(*ascii));
        return ParsedHost{UrlHostKind::Ipv4, std::move(ipv4)};
    }
    return ParsedHost{UrlHostKind::Domain, std::move(*ascii)};
}

}  // namespace pelox
