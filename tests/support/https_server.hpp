#pragma once
// An httplib HTTPS server that presents a test certificate; for the loopback servers only.
#include <httplib.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tls_server.hpp"

namespace zorvane::test {

// `who` names the server in the error thrown when the certificate or TLS can't be set up.
inline std::unique_ptr<httplib::SSLServer> make_https_server(const TestCertificate& certificate,
                                                             const std::string& who) {
    BIO* cb = BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    if (!cert || !key) {
        X509_free(cert);
        EVP_PKEY_free(key);
        throw std::runtime_error(who + ": certificate");
    }
    auto server = std::make_unique<httplib::SSLServer>(cert, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server->is_valid()) throw std::runtime_error(who + ": TLS set-up");
    return server;
}

}  // namespace zorvane::test
