// URL parsing by the URL Standard's rules, and the base-URL policy.
#include <gtest/gtest.h>

#include "http_transfer.hpp"
#include "portal_client.hpp"
#include "url.hpp"
#include "url_encode.hpp"

namespace pelox {
namespace {

// `href`: the serialised result; nullptr: parsing fails with `error`.
void expect_parse(const char* input, const Url* base, const char* href, UrlError error) {
    auto url = parse_url(input, base);
    if (href != nullptr) {
        ASSERT_TRUE(url.ok()) << url_error_description(url.error());
        EXPECT_EQ(url->href(), href);
    } else {
        ASSERT_FALSE(url.ok()) << url->href();
        EXPECT_EQ(url.error(), error);
    }
}

struct UrlCase {
    const char* input;
    const char* href;  // nullptr: parsing fails with `error`
    UrlError error = UrlError::RelativeUrlWithoutBase;
};

TEST(UrlParse, AbsoluteUrlsFollowTheUrlStandard) {
    const UrlCase cases[] = {
        // scheme and domain are lower-cased, default ports dropped, empty path becomes "/"
        {"https://Example.COM", "https://example.com/"},
        {"HTTPS://example.com:443/a/../b/./c", "https://example.com/b/c"},
        {"http://example.com:80/", "http://example.com/"},
        {"https://example.com:8443", "https://example.com:8443/"},
        {"https://example.com:/", "https://example.com/"},
        {"https://example.com:0080/", "https://example.com:80/"},
        {"  https://example.com/  ", "https://example.com/"},
        {"https://ex\tam\nple.com/", "https://example.com/"},
        {"https:example.com", "https://example.com/"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
        {"https:///example.com/", "https://example.com/"},
        {"https://u:p@example.com/", "https://u:p@example.com/"},
        {"https://u@@example.com/", "https://u%40@example.com/"},
        {"https://example.com/a b?c d#e f", "https://example.com/a%20b?c%20d#e%20f"},
        {"https://example.com/?'", "https://example.com/?%27"},
        {"https://example.com/a^b{c}", "https://example.com/a%5Eb%7Bc%7D"},
        {"https://example.com/%2e%2E/x/.%2E/y", "https://example.com/y"},
        {"https://example.com/a/..", "https://example.com/"},
        {"https://example.com/\xC3\xA9", "https://example.com/%C3%A9"},
        {"https://example.com?", "https://example.com/?"},
        {"https://example.com#", "https://example.com/#"},
        // percent-decoded hosts
        {"https://ex%41mple.com/", "https://example.com/"},
        // IPv4 in all number forms
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://2130706433/", "https://127.0.0.1/"},
        {"https://0177.0.0.1/", "https://127.0.0.1/"},
        {"https://127.0.0.1./", "https://127.0.0.1/"},
        {"https://0x/", "https://0.0.0.0/"},
        {"https://1.2.65535/", "https://1.2.255.255/"},
        {"https://256.0.0.1/", nullptr, UrlError::InvalidIpv4Address},
        {"https://1.2.3.4.5/", nullptr, UrlError::InvalidIpv4Address},
        {"https://09.1.1.1/", nullptr, UrlError::InvalidIpv4Address},
        {"https://4294967296/", nullptr, UrlError::InvalidIpv4Address},
        {"https://example.1/", nullptr, UrlError::InvalidIpv4Address},
        {"https://1.2.3.0x100/", nullptr, UrlError::InvalidIpv4Address},
        {"https://1.2.3.4.example/", "https://1.2.3.4.example/"},
        // IPv6
        {"https://[::1]:8080/", "https://[::1]:8080/"},
        {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]/"},
        {"https://[1:2:3:4:5:6:7:8]/", "https://[1:2:3:4:5:6:7:8]/"},
        {"https://[1:0:0:2:0:0:0:3]/", "https://[1:0:0:2::3]/"},
        {"https://[::ffff:192.168.0.1]/", "https://[::ffff:c0a8:1]/"},
        {"https://[ABCD::]/", "https://[abcd::]/"},
        {"https://[::1/", nullptr, UrlError::InvalidIpv6Address},
        {"https://[1::2::3]/", nullptr, UrlError::InvalidIpv6Address},
        {"https://[g::1]/", nullptr, UrlError::InvalidIpv6Address},
        {"https://[1:2:3:4:5:6:7:8:9]/", nullptr, UrlError::InvalidIpv6Address},
        {"https://[::1.2.3.04]/", nullptr, UrlError::InvalidIpv6Address},
        {"https://[:1]/", nullptr, UrlError::InvalidIpv6Address},
        // empty hosts and ports
        {"https://", nullptr, UrlError::EmptyHost},
        {"https://user@/", nullptr, UrlError::EmptyHost},
        {"https://:8080/", nullptr, UrlError::EmptyHost},
        {"https://example.com:99999/", nullptr, UrlError::InvalidPort},
        {"https://example.com:8a/", nullptr, UrlError::InvalidPort},
        {"https://example.com:-1/", nullptr, UrlError::InvalidPort},
        // domain characters and international names
        {"https://ex ample.com/", nullptr, UrlError::InvalidDomainCharacter},
        {"https://a<b/", nullptr, UrlError::InvalidDomainCharacter},
        {"https://exa%25mple.com/", nullptr, UrlError::InvalidDomainCharacter},
        {"https://a%00b/", nullptr, UrlError::InvalidDomainCharacter},
        {"https://b\xC3\xBC"
         "cher.example/",
         "https://xn--bcher-kva.example/"},
        {"https://B\xC3\x9C"
         "CHER.example/",
         "https://xn--bcher-kva.example/"},
        {"https://%ff.example/", nullptr, UrlError::InvalidInternationalDomainName},
        // "xn--" labels decode as punycode to valid labels, or the domain is refused
        {"https://xn--mnchen-3ya.de/", "https://xn--mnchen-3ya.de/"},
        {"https://XN--MNCHEN-3ya.De/", "https://xn--mnchen-3ya.de/"},
        {"https://xn--nxasmq6b.com/", "https://xn--nxasmq6b.com/"},
        {"https://a.xn--fa-hia.b_c./", "https://a.xn--fa-hia.b_c./"},
        {"https://-a-.xn--mnchen-3ya.de/", "https://-a-.xn--mnchen-3ya.de/"},
        {"https://xn--mnchen-3ya.1/", nullptr, UrlError::InvalidIpv4Address},
        {"https://xn--/", nullptr, UrlError::InvalidInternationalDomainName},
        {"http://a.b.c.xn--pokxncvks", nullptr, UrlError::InvalidInternationalDomainName},
        {"http://10.0.0.xn--pokxncvks", nullptr, UrlError::InvalidInternationalDomainName},
        {"http://a.b.c.XN--pokxncvks", nullptr, UrlError::InvalidInternationalDomainName},
        {"http://a.b.c.Xn--pokxncvks", nullptr, UrlError::InvalidInternationalDomainName},
        {"http://10.0.0.XN--pokxncvks", nullptr, UrlError::InvalidInternationalDomainName},
        {"http://10.0.0.xN--pokxncvks", nullptr, UrlError::InvalidInternationalDomainName},
        {"https://xn--abc-.example/", nullptr, UrlError::InvalidInternationalDomainName},    // decodes to ASCII only
        {"https://xn--a.example/", nullptr, UrlError::InvalidInternationalDomainName},       // U+0080
        {"https://xn--mnchen-psa.de/", nullptr, UrlError::InvalidInternationalDomainName},   // an upper-case letter
        {"https://xn--munchen-gie.de/", nullptr, UrlError::InvalidInternationalDomainName},  // not NFC
        {"https://xn--a-wbb.de/", nullptr, UrlError::InvalidInternationalDomainName},        // a leading mark
        {"https://xn--a-0hc.de/", nullptr, UrlError::InvalidInternationalDomainName},        // mixed directions
        {"https://xn--1ug.de/", nullptr, UrlError::InvalidInternationalDomainName},          // a lone joiner
        {"https://xn--a_b.de/", nullptr, UrlError::InvalidInternationalDomainName},
        // other schemes are refused, whatever follows them
        {"ftp://x/", nullptr, UrlError::UnsupportedScheme},
        {"ws://x:80/", nullptr, UrlError::UnsupportedScheme},
        {"file:///etc/hosts", nullptr, UrlError::UnsupportedScheme},
        {"localhost:8080", nullptr, UrlError::UnsupportedScheme},
        {"mailto:a@b", nullptr, UrlError::UnsupportedScheme},
        {"foo://host/path", nullptr, UrlError::UnsupportedScheme},
        {"foo://ho^st/", nullptr, UrlError::UnsupportedScheme},
        {"foo://[1::2::3]/", nullptr, UrlError::UnsupportedScheme},
        // no scheme
        {"example.com", nullptr, UrlError::RelativeUrlWithoutBase},
        {"/path", nullptr, UrlError::RelativeUrlWithoutBase},
        {"", nullptr, UrlError::RelativeUrlWithoutBase},
        {"1http://x/", nullptr, UrlError::RelativeUrlWithoutBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        expect_parse(c.input, nullptr, c.href, c.error);
    }
}

TEST(UrlParse, RelativeReferencesResolveAgainstTheBase) {
    auto base = parse_url("https://example.com/api/");
    ASSERT_TRUE(base.ok());
    const std::pair<const char*, const char*> cases[] = {
        {"user-api/user/me", "https://example.com/api/user-api/user/me"},
        {"user-api/x?a=b c&d='", "https://example.com/api/user-api/x?a=b%20c&d=%27"},
        {"", "https://example.com/api/"},
        {"?q", "https://example.com/api/?q"},
        {"#f", "https://example.com/api/#f"},
        {"../x", "https://example.com/x"},
        {"/x", "https://example.com/x"},
        {"//other.example/x", "https://other.example/x"},
        {"http://other.example/", "http://other.example/"},
        {"https:rel", "https://example.com/api/rel"},
    };
    for (const auto& [input, href] : cases) {
        SCOPED_TRACE(input);
        auto url = parse_url(input, &base.value());
        ASSERT_TRUE(url.ok());
        EXPECT_EQ(url->href(), href);
    }
}

TEST(UrlParse, OriginAndDisplayForms) {
    auto url = parse_url("https://user:secret@example.com:8443/a?b#c");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->origin(), "https://example.com:8443");
    EXPECT_EQ(url->href_for_display(), "https://user:[REDACTED]@example.com:8443/a?b#c");
    EXPECT_EQ(parse_url("https://example.com:443/")->origin(), "https://example.com");
    EXPECT_EQ(parse_url("http://[::1]:80/")->origin(), "http://[::1]");
}

TEST(UrlScheme, NamesTheSchemeARefusedTextStartsWith) {
    EXPECT_EQ(parse_url("localhost:8080").error(), UrlError::UnsupportedScheme);
    EXPECT_EQ(url_scheme("localhost:8080"), "localhost");
    EXPECT_EQ(url_scheme(" \tFTP://x"), "ftp");
    EXPECT_EQ(url_scheme("HTTPS:x"), "https");
    EXPECT_EQ(url_scheme("a+b-c.d:"), "a+b-c.d");
    EXPECT_EQ(url_scheme("portal.example"), std::nullopt);
    EXPECT_EQ(url_scheme("1http:x"), std::nullopt);
    EXPECT_EQ(url_scheme("/x:y"), std::nullopt);
}

// Cases in the manner of the URL Standard's own test data, worked out by hand
// from its parsing rules for http and https.
struct ResolveCase {
    const char* input;
    const char* base;  // nullptr: no base
    const char* href;  // nullptr: parsing fails with `error`
    UrlError error = UrlError::RelativeUrlWithoutBase;
};

TEST(UrlParse, HttpCasesInTheStandardsTestDataStyle) {
    const char* const b = "http://example.com/a/b/c?x=1";
    const char* const s = "https://u:p@example.com:8443/a/";
    const ResolveCase cases[] = {
        // relative paths, query and fragment
        {"d", b, "http://example.com/a/b/d"},
        {"", b, "http://example.com/a/b/c?x=1"},
        {"?q", b, "http://example.com/a/b/c?q"},
        {"?", b, "http://example.com/a/b/c?"},
        {"#f", b, "http://example.com/a/b/c?x=1#f"},
        {"#", b, "http://example.com/a/b/c?x=1#"},
        {"d?e#f", b, "http://example.com/a/b/d?e#f"},
        {"d#?", b, "http://example.com/a/b/d#?"},
        {"?q#", b, "http://example.com/a/b/c?q#"},
        {"b", s, "https://u:p@example.com:8443/a/b"},
        {"\t d\n ", b, "http://example.com/a/b/d"},
        // path-absolute, and backslashes that count as slashes
        {"/x", b, "http://example.com/x"},
        {"\\x", b, "http://example.com/x"},
        {"d\\e", b, "http://example.com/a/b/d/e"},
        // a new authority
        {"//other.example/x", b, "http://other.example/x"},
        {"//other.example", b, "http://other.example/"},
        {"///other.example/x", b, "http://other.example/x"},
        {"\\\\other.example\\x", b, "http://other.example/x"},
        {"/\\other.example/x", b, "http://other.example/x"},
        {"//other.example?q#f", b, "http://other.example/?q#f"},
        {"//other.example/", s, "https://other.example/"},
        {"//", b, nullptr, UrlError::EmptyHost},
        // the base's own scheme: only two slashes open an authority
        {"http:/x", b, "http://example.com/x"},
        {"HTTP:/x", b, "http://example.com/x"},
        {"http:\\x", b, "http://example.com/x"},
        {"http:x", b, "http://example.com/a/b/x"},
        {"http:", b, "http://example.com/a/b/c?x=1"},
        {"http:?q", b, "http://example.com/a/b/c?q"},
        {"http://other.example/x", b, "http://other.example/x"},
        {"http:\\\\other.example", b, "http://other.example/"},
        {"http:/\\other.example", b, "http://other.example/"},
        {"https:b", s, "https://u:p@example.com:8443/a/b"},
        // another special scheme always names its authority
        {"https:/x", b, "https://x/"},
        {"https:x", b, "https://x/"},
        {"http:/b", s, "http://b/"},
        {"http:/x", nullptr, "http://x/"},
        {"http:", s, nullptr, UrlError::EmptyHost},
        // dot segments
        {"../d", b, "http://example.com/a/d"},
        {"../../../../d", b, "http://example.com/d"},
        {".", b, "http://example.com/a/b/"},
        {"..", b, "http://example.com/a/"},
        {"./d/./e/../f", b, "http://example.com/a/b/d/f"},
        {"d/..", b, "http://example.com/a/b/"},
        {"%2e%2E/d", b, "http://example.com/a/d"},
        {".%2e", b, "http://example.com/a/"},
        {"%2e", b, "http://example.com/a/b/"},
        {"..\\d", b, "http://example.com/a/d"},
        {"/x/./y/../../z/", b, "http://example.com/z/"},
        {"d/...", b, "http://example.com/a/b/d/..."},
        {"d/%2e%2f", b, "http://example.com/a/b/d/%2e%2f"},
        // percent-encoding by component
        {"d e", b, "http://example.com/a/b/d%20e"},
        {"d\"<>`{}^|", b, "http://example.com/a/b/d%22%3C%3E%60%7B%7D%5E|"},
        {"d%zz%41", b, "http://example.com/a/b/d%zz%41"},
        {"\xC3\xA9", b, "http://example.com/a/b/%C3%A9"},
        {"?a b'\"<>#`", b, "http://example.com/a/b/c?a%20b%27%22%3C%3E#%60"},
        {"?{}|^`", b, "http://example.com/a/b/c?{}|^`"},
        {"#a b\"<>`'{}", b, "http://example.com/a/b/c?x=1#a%20b%22%3C%3E%60'{}"},
        {"http://a b:c@d@x/", nullptr, "http://a%20b:c%40d@x/"},
        {"http://u;v=w:x[y]z@x/", nullptr, "http://u%3Bv%3Dw:x%5By%5Dz@x/"},
        {"http://:@x/", nullptr, "http://x/"},
        {"http://@x/", nullptr, "http://x/"},
        // hosts: IPv4, IPv6, percent-decoding and domains
        {"//127.1/x", b, "http://127.0.0.1/x"},
        {"//0x7f.0.0.1", b, "http://127.0.0.1/"},
        {"//%30x7f.1", b, "http://127.0.0.1/"},
        {"//0xffffffff", b, "http://255.255.255.255/"},
        {"//0x100000000", b, nullptr, UrlError::InvalidIpv4Address},
        {"//1.2.3.256/", b, nullptr, UrlError::InvalidIpv4Address},
        {"//1..2", b, nullptr, UrlError::InvalidIpv4Address},
        {"//08", b, nullptr, UrlError::InvalidIpv4Address},
        {"//1.2.3.08x", b, "http://1.2.3.08x/"},
        {"//[::1]:8080/x", b, "http://[::1]:8080/x"},
        {"//[::]", b, "http://[::]/"},
        {"//[1:0::]", b, "http://[1::]/"},
        {"//[1:0:0:2::]", b, "http://[1:0:0:2::]/"},
        {"//[1::2:0:0:3]", b, "http://[1::2:0:0:3]/"},
        {"//[0:0:1::]", b, "http://[0:0:1::]/"},
        {"//[::127.0.0.1]", b, "http://[::7f00:1]/"},
        {"//[1:2:3:4:5:6:1.2.3.4]", b, "http://[1:2:3:4:5:6:102:304]/"},
        {"//[1:2:3:4:5:6:7:1.2.3.4]", b, nullptr, UrlError::InvalidIpv6Address},
        {"//[::1.2.3]", b, nullptr, UrlError::InvalidIpv6Address},
        {"//[1:2:3:4:5:6:7:]", b, nullptr, UrlError::InvalidIpv6Address},
        {"//[::1]x", b, nullptr, UrlError::InvalidIpv6Address},
        {"//OTHER.Example/", b, "http://other.example/"},
        {"//ex%2Eample.com", b, "http://ex.ample.com/"},
        {"//XN--BCHER-KVA.example", b, "http://xn--bcher-kva.example/"},
        {"//xn--/", b, nullptr, UrlError::InvalidInternationalDomainName},
        {"//\xEF\xBD\x97\xEF\xBD\x97\xEF\xBD\x97.example", b, "http://www.example/"},
        {"//a\xE3\x80\x82"
         "b",
         b, "http://a.b/"},
        {"//a%7Cb", b, nullptr, UrlError::InvalidDomainCharacter},
        {"//a\x7F", b, nullptr, UrlError::InvalidDomainCharacter},
        {"//a%20b", b, nullptr, UrlError::InvalidDomainCharacter},
        // ports
        {"//other.example:80/", b, "http://other.example/"},
        {"//other.example:443/", b, "http://other.example:443/"},
        {"//other.example:443/", s, "https://other.example/"},
        {"//other.example:65535", b, "http://other.example:65535/"},
        {"//other.example:65536", b, nullptr, UrlError::InvalidPort},
        {"//other.example:x/", b, nullptr, UrlError::InvalidPort},
        {"//other.example:8080\\x", b, "http://other.example:8080/x"},
        {"//[::1/", b, nullptr, UrlError::InvalidIpv6Address},
        // other schemes, with a base or without
        {"mailto:x", b, nullptr, UrlError::UnsupportedScheme},
        {"file:///etc/passwd", b, nullptr, UrlError::UnsupportedScheme},
        {"ftp://x/", b, nullptr, UrlError::UnsupportedScheme},
        {"javascript:alert(1)", b, nullptr, UrlError::UnsupportedScheme},
        {"a:b", b, nullptr, UrlError::UnsupportedScheme},
        {"x", nullptr, nullptr, UrlError::RelativeUrlWithoutBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " against " + (c.base ? c.base : "no base"));
        std::optional<Url> base;
        if (c.base != nullptr) base = parse_url(c.base).value();
        expect_parse(c.input, base ? &*base : nullptr, c.href, c.error);
    }
}

struct NormalizeCase {
    const char* server;
    const char* result;  // the base URL, or the whole message
    bool ok;
};

TEST(NormalizeServerUrl, BaseUrlPolicyAndMessages) {
    const NormalizeCase cases[] = {
        {"https://portal.example", "https://portal.example/api/", true},
        {"https://portal.example/", "https://portal.example/api/", true},
        {"https://portal.example/api", "https://portal.example/api/", true},
        {"https://portal.example/api///", "https://portal.example/api/", true},
        {"https://portal.example/base/path/", "https://portal.example/base/path/", true},
        {"  https://portal.example  ", "https://portal.example/api/", true},
        {"https://user:pw@portal.example:8443", "https://user:pw@portal.example:8443/api/", true},
        {"http://localhost:8080", "http://localhost:8080/", true},
        {"http://LOCALHOST:8080", "http://localhost:8080/", true},
        {"http://app.localhost", "http://app.localhost/", true},
        {"http://127.1.2.3:9000", "http://127.1.2.3:9000/", true},
        {"http://[::1]:9000", "http://[::1]:9000/", true},
        {"https://localhost", "https://localhost/", true},
        {"http://localhost/v2", "http://localhost/v2/", true},
        {"http://10.0.0.5",
         "refusing plain http:// to http://10.0.0.5: use https:// (http is only allowed for localhost)", false},
        {"http://0.0.0.0",
         "refusing plain http:// to http://0.0.0.0: use https:// (http is only allowed for localhost)", false},
        {"http://localhost.example",
         "refusing plain http:// to http://localhost.example: use https:// (http is only allowed for localhost)",
         false},
        {"portal.example", "invalid server URL 'portal.example': relative URL without a base", false},
        {" portal.example ", "invalid server URL ' portal.example ': relative URL without a base", false},
        {"localhost:8080", "unsupported URL scheme 'localhost' in localhost:8080", false},
        {"FTP://portal.example", "unsupported URL scheme 'ftp' in FTP://portal.example", false},
        {"ftp://portal.example?x", "unsupported URL scheme 'ftp' in ftp://portal.example?x", false},
        {"https://portal.example?", "the server URL must not have a query or fragment: https://portal.example?", false},
        {"https://portal.example/#", "the server URL must not have a query or fragment: https://portal.example/#",
         false},
        {"https://portal.example?a=b", "the server URL must not have a query or fragment: https://portal.example?a=b",
         false},
        {"https://", "invalid server URL 'https://': empty host", false},
        {"https://portal.example:70000", "invalid server URL 'https://portal.example:70000': invalid port number",
         false},
        {"https://300.1.1.1", "invalid server URL 'https://300.1.1.1': invalid IPv4 address", false},
        {"https://[::g]", "invalid server URL 'https://[::g]': invalid IPv6 address", false},
        {"https://por tal", "invalid server URL 'https://por tal': invalid domain character", false},
        {"https://%ff", "invalid server URL 'https://%ff': invalid international domain name", false},
        {"https://xn--/", "invalid server URL 'https://xn--/': invalid international domain name", false},
        {"http://10.0.0.xn--pokxncvks",
         "invalid server URL 'http://10.0.0.xn--pokxncvks': invalid international domain name", false},
        {"https://XN--MNCHEN-3YA.de", "https://xn--mnchen-3ya.de/api/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        auto result = normalize_server_url(c.server);
        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? result->href() : result.error());
        EXPECT_EQ(result.ok() ? result->href() : result.error(), c.result);
    }
}

TEST(LocalHosts, OnlyLoopbackNamesAndAddressesAreLocal) {
    const std::pair<const char*, bool> cases[] = {
        {"http://localhost/", true},           {"http://a.b.localhost/", true}, {"http://127.0.0.1/", true},
        {"http://127.255.0.9/", true},         {"http://[::1]/", true},         {"http://[::2]/", false},
        {"http://128.0.0.1/", false},          {"http://localhostx/", false},   {"http://xlocalhost/", false},
        {"http://[::ffff:127.0.0.1]/", false},
    };
    for (const auto& [text, local] : cases) {
        SCOPED_TRACE(text);
        auto url = parse_url(text);
        ASSERT_TRUE(url.ok());
        EXPECT_EQ(url_host_is_local(url.value()), local);
    }
}

TEST(UrlEncode, UserTextCannotChangeThePathOrQuery) {
    EXPECT_EQ(percent_encode_path_segment("web-1.app_x~"), "web-1.app_x~");
    EXPECT_EQ(percent_encode_path_segment("a/b?c#d"), "a%2Fb%3Fc%23d");
    EXPECT_EQ(percent_encode_path_segment("a\\b%2e"), "a%5Cb%252e");
    EXPECT_EQ(percent_encode_path_segment(".."), "%2E%2E");
    EXPECT_EQ(percent_encode_path_segment("\xC3\xA9 x"), "%C3%A9%20x");
    EXPECT_EQ(percent_encode_query_value("a b&c=d+e#f"), "a%20b%26c%3Dd%2Be%23f");
}

}  // namespace
}  // namespace pelox
