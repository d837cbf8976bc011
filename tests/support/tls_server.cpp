/*
 * Makes a self-signed CA certificate with OpenSSL for given DNS names and builds agent settings
 * that route those names to a loopback port and trust it. The fixed-host certificate is made once
 * per process and shared by the release site and its settings.
 */
#include "tls_server.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "common/hosts.hpp"

namespace zorvane::test {

namespace {

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the bytes are copied out before the BIO is
    // freed.
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

void add_extension(X509* cert, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject here, which the "hash" subject key identifier
    // needs.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("certificate extension");
    // X509_add_ext keeps its own copy, so the extension is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

TestCertificate make_test_certificate(const std::vector<std::string>& names) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("certificate");
    // Version value 2 means X.509 v3, needed for the extensions below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago for 30 days, so small clock differences do not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 30);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zorvane test"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    std::string alt;
    // {"a", "b"} gives "DNS:a,DNS:b".
    for (const auto& n : names) alt += (alt.empty() ? "DNS:" : ",DNS:") + n;
    add_extension(cert.get(), NID_subject_alt_name, alt);
    // CA:TRUE with keyCertSign lets the certificate act as its own authority when passed as
    // extra_ca_pem.
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("certificate signing");

    TestCertificate out;
    std::unique_ptr<BIO, decltype(&BIO_free)> cb(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(cb.get(), cert.get());
    out.cert_pem = bio_text(cb.get());
    std::unique_ptr<BIO, decltype(&BIO_free)> kb(BIO_new(BIO_s_mem()), BIO_free);
    // The private key is written unencrypted.
    PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.key_pem = bio_text(kb.get());
    return out;
}

const TestCertificate& fixed_hosts_certificate() {
    // A function-local static, built on first use and then shared by every caller for the rest of
    // the process.
    static const TestCertificate cert =
        make_test_certificate({std::string(hosts::maker_site), std::string(hosts::file_host),
                               "bucket." + std::string(hosts::object_storage_domain)});
    return cert;
}

HttpSettings loopback_tls_settings(const std::vector<std::string>& hosts, int port, const TestCertificate& cert,
                                   std::chrono::milliseconds read_timeout) {
    HttpSettings s = fast_settings(read_timeout);
    for (const auto& h : hosts) s.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(port));
    s.extra_ca_pem = cert.cert_pem;
    return s;
}

HttpSettings fast_settings(std::chrono::milliseconds read_timeout) {
    HttpSettings s;
    // Connecting gets 5 seconds whatever read_timeout is.
    s.connect_timeout = std::chrono::seconds(5);
    s.read_timeout = read_timeout;
    return s;
}

}  // namespace zorvane::test
