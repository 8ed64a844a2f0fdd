// The cryptography of the preset service's message format, shared by the
// client (KelHttpClient) and the stand-in service: RC4 envelopes whose key is
// wrapped with RSA (PKCS#1 v1.5), the RSA key files, Base64 and the MD5 reply
// digest.
//
// OpenSSL 3 keeps RC4 in its "legacy" provider. Each KelEnvelope owns a
// private library context with "legacy" and "default" loaded, so that the
// host process's own OpenSSL state is never touched; keys read or made here
// belong to that context. After construction an envelope is read-only and
// may seal and open on several threads at once (every operation uses its own
// cipher context). OPENSSL_cleanup is never called: the host may still use
// the library after we are gone.
#pragma once

#include <memory>
#include <string>

struct evp_pkey_st;
struct ossl_lib_ctx_st;
struct evp_cipher_st;
struct ossl_provider_st;

namespace picojson {
class value;
}

class KelEnvelope {
public:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };
    using Key = std::unique_ptr<evp_pkey_st, KeyFree>;

    // Loads the providers and fetches RC4; throws Poco::SystemException when
    // either is missing.
    KelEnvelope();
    ~KelEnvelope();
    KelEnvelope(const KelEnvelope&) = delete;
    KelEnvelope& operator=(const KelEnvelope&) = delete;

    // Seals plain for the holder of recipient's private key and writes the
    // sealed body: data= and {"key":…,"data":…,"size2":"n","size1":"n"}.
    // Returns false (why set) when the library fails.
    bool seal(evp_pkey_st* recipient, const std::string& plain, std::string& sealedBody,
              std::string& why) const;

    // Opens a sealed object text (members key, data, size2, size1; sizes as
    // decimal text or integers) with own. Every size the peer sent is checked
    // against what it actually sent and against the key before it is used;
    // the opened text ends at the first NUL byte. False (why set) on any fault.
    bool open(evp_pkey_st* own, const std::string& sealedText, std::string& plain, std::string& why) const;
    bool open(evp_pkey_st* own, const picojson::value& sealed, std::string& plain, std::string& why) const;

    // Key files. read* give null when the file is missing or holds no key of
    // that kind. generateKey makes an RSA key (public exponent 65537).
    Key readPublicKey(const std::string& path) const;
    Key readPrivateKey(const std::string& path) const;
    // A public key from PEM text, or from the one-line Base64 body of a
    // PUBLIC KEY block (the `pubkey` member of a command); null when invalid.
    Key publicKeyFromPem(const std::string& pemText) const;
    Key publicKeyFromBody(const std::string& base64Body) const;
    Key generateKey(int bits) const;
    // PEM text of the public key (PUBLIC KEY) or of the private key as an
    // unencrypted PKCS#1 block (RSA PRIVATE KEY); empty on failure.
    static std::string publicKeyPem(evp_pkey_st* key);
    static std::string privateKeyPem(evp_pkey_st* key);
    // Writes text to path with mode 0600 through a temporary file renamed
    // over the old one; false when the file could not be written.
    static bool writeSecretFile(const std::string& path, const std::string& text);
    // The Base64 body of a PEM block on one line: the lines after the first,
    // up to the first line that begins with '-'.
    static std::string pemBody(const std::string& pemText);
    // The reason text of OpenSSL's first queued error (empty when none); the
    // queue is cleared.
    static std::string libraryError();
    // Bytes of the key's modulus (128 for RSA-1024).
    static int keySize(evp_pkey_st* key);

    // Base64, standard alphabet, "=" padding, no line breaks.
    static std::string base64Encode(const std::string& bytes);
    static bool base64Decode(const std::string& text, std::string& bytes);
    // MD5 as 32 lower-case hexadecimal characters.
    static std::string md5Hex(const std::string& bytes);

    // The reply digest. sign: text holds the member "MD5":"<checkText>"
    // (the placeholder, 32 characters); replaces it by the digest of the text.
    // check: the client side, on the reply text as received; with an empty
    // checkText everything is accepted. The text keeps the check text in
    // place of the digest, as it is parsed afterwards.
    enum class DigestCheck { accepted, unsigned_, invalid };
    static DigestCheck checkDigest(std::string& text, const std::string& checkText);
    static bool signDigest(std::string& text, const std::string& checkText);
    static const char* const digestMarker; // "MD5":"

    // The largest message either side opens: a cap on the peer's sizes.
    static constexpr long maxMessageSize = 64L * 1024 * 1024;

private:
    void release();

    ossl_lib_ctx_st* library = nullptr;
    ossl_provider_st* legacyProvider = nullptr;
    ossl_provider_st* defaultProvider = nullptr;
    evp_cipher_st* rc4 = nullptr;
};
