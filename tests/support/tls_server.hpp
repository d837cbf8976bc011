#pragma once
// A certificate made at test time for the maker's host names, and agent settings that reach a loopback
// HTTPS server under those names and trust the certificate.
#include <string>
#include <vector>

#include "net/http_agent.hpp"

namespace zorvane::test {

struct TestCertificate {
    std::string cert_pem;
    std::string key_pem;
};

// A self-signed certificate (usable as its own authority) for every name given.
TestCertificate make_test_certificate(const std::vector<std::string>& names);
// The certificate for the program's fixed hosts and a storage bucket host.
const TestCertificate& fixed_hosts_certificate();

// Settings whose connect-to mapping sends port 443 of each host to 127.0.0.1:port and that trust `cert`.
HttpSettings loopback_tls_settings(const std::vector<std::string>& hosts, int port, const TestCertificate& cert,
                                   std::chrono::milliseconds read_timeout = std::chrono::seconds(5));

// Puts settings in place for every agent made during its life (short time-outs by default).
class ScopedHttpSettings {
public:
    explicit ScopedHttpSettings(HttpSettings settings) { set_http_settings_for_tests(std::move(settings)); }
    ~ScopedHttpSettings() { set_http_settings_for_tests(std::nullopt); }
    ScopedHttpSettings(const ScopedHttpSettings&) = delete;
    ScopedHttpSettings& operator=(const ScopedHttpSettings&) = delete;
};

// Short time-outs for plain loopback tests.
HttpSettings fast_settings(std::chrono::milliseconds read_timeout = std::chrono::seconds(5));

}  // namespace zorvane::test
