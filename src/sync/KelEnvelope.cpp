// RC4/RSA envelopes, key files, Base64 and the reply digest of the preset
// service's message format. See KelEnvelope.h for the threading and the
// reason for the private OpenSSL library context.
#include "sync/KelEnvelope.h"

#include "sync/picojson.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/MD5Engine.h>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct BioFree {
    // BIO_free reports a result, so it is wrapped to serve as a deleter.
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// A key file is never protected by a pass phrase: refuse to ask for one
// (the library's default would prompt on the terminal of the host).
int noPassPhrase(char*, int, int, void*)
{
    // A negative length tells the PEM reader that there is no pass phrase, so an encrypted key
    // fails to load instead of blocking.
    return -1;
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    // The pointer refers to memory the BIO owns, so the text is copied out before the BIO is
    // freed.
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// A size member as the client reads it: decimal text (leading number only)
// or an integer; anything else counts as 0.
long sizeMember(const picojson::value& object, const char* name)
{
    const picojson::value& member = object.objectMember(name);
    if (member.is<std::string>()) {
        int number = 0;
        // Text such as "128 bytes" gives 128, while "abc" gives 0.
        if (std::sscanf(member.get<std::string>().c_str(), "%d", &number) == 1)
            return number;
        return 0;
    }
    if (member.is<int>())
        return member.get<int>();
    return 0;
}

} // namespace

const char* const KelEnvelope::digestMarker = "\"MD5\":\"";

void KelEnvelope::KeyFree::operator()(evp_pkey_st* key) const
{
    // The body stands here because the header only declares the key type. Freeing null is
    // harmless.
    EVP_PKEY_free(key);
}

// Each step runs only when the one before it succeeded, so a null rc4 at the end stands for a
// failure anywhere in the chain. Loading "legacy" by hand switches off OpenSSL's automatic loading
// of "default" in this context, which is why "default" is loaded by name as well; RSA and the key
// readers need it.
KelEnvelope::KelEnvelope()
{
    library = OSSL_LIB_CTX_new();
    if (library)
        legacyProvider = OSSL_PROVIDER_load(library, "legacy");
    if (legacyProvider)
        defaultProvider = OSSL_PROVIDER_load(library, "default");
    if (defaultProvider)
        rc4 = EVP_CIPHER_fetch(library, "RC4", nullptr);
    if (!rc4) {
        // The reason is taken before the cleanup can disturb the error queue. release is called by
        // hand because the destructor does not run for an object whose constructor throws.
        const std::string why = libraryError();
        release();
        throw Poco::SystemException("RC4 is not available", why);
    }
}

KelEnvelope::~KelEnvelope()
{
    release();
}

// Serves the destructor and a constructor that failed half way, so each member may still be null.
// The order is cipher, providers, context, since each depends on the next. Keys made in this
// context must be freed before this runs.
void KelEnvelope::release()
{
    EVP_CIPHER_free(rc4);
    rc4 = nullptr;
    // The providers must be unloaded explicitly: the legacy one keeps a child
    // context of its own that freeing ours alone would leave behind.
    if (defaultProvider)
        OSSL_PROVIDER_unload(defaultProvider);
    if (legacyProvider)
        OSSL_PROVIDER_unload(legacyProvider);
    defaultProvider = legacyProvider = nullptr;
    OSSL_LIB_CTX_free(library);
    library = nullptr;
}

// Makes a fresh random RC4 key, wraps it with the recipient's RSA key and encrypts plain with it.
// The result is appended to sealedBody, which is not cleared first, so pass an empty string. On
// failure nothing has been appended.
bool KelEnvelope::seal(evp_pkey_st* recipient, const std::string& plain, std::string& sealedBody,
                       std::string& why) const
{
    CipherContext context(EVP_CIPHER_CTX_new());
    const int keyBytes = keySize(recipient);
    if (!context || keyBytes <= 0) {
        why = "no cipher context or no recipient key";
        return false;
    }
    // The cap also keeps the later casts to int within range, as 64 MiB is 67108864.
    if (plain.size() > static_cast<std::size_t>(maxMessageSize)) {
        why = "message too long";
        return false;
    }
    // EVP_SealInit may write as many bytes as the recipient's modulus has, 128 for RSA-1024;
    // wrappedLength receives the count actually used.
    std::vector<unsigned char> wrappedKey(static_cast<std::size_t>(keyBytes));
    unsigned char* wrappedKeys[1] = {wrappedKey.data()};
    int wrappedLength = 0;
    // RC4 takes no initialization vector, so this buffer only satisfies the call and is not sent.
    unsigned char iv[EVP_MAX_IV_LENGTH] = {};
    EVP_PKEY* recipients[1] = {recipient};
    // RC4's ciphertext is exactly as long as the plain text; no final block.
    std::vector<unsigned char> cipherText(plain.size() + EVP_MAX_BLOCK_LENGTH);
    int length = 0;
    int finalLength = 0;
    if (EVP_SealInit(context.get(), rc4, wrappedKeys, &wrappedLength, iv, recipients, 1) != 1
        || EVP_SealUpdate(context.get(), cipherText.data(), &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1
        || EVP_SealFinal(context.get(), cipherText.data() + length, &finalLength) != 1) {
        why = libraryError();
        return false;
    }
    const unsigned cipherLength = static_cast<unsigned>(length + finalLength);
    char sizes[64];
    // size2 is the length of the ciphertext and size1 that of the plain text, both before Base64.
    // A 5-byte message gives "5" for both. The fixed text takes 24 characters and two 32-bit
    // numbers at most 20, so 64 bytes suffice.
    std::snprintf(sizes, sizeof sizes, "\",\"size2\":\"%u\",\"size1\":\"%u\"}", cipherLength,
                  static_cast<unsigned>(plain.size()));
    sealedBody += "data={\"key\":\"";
    sealedBody += base64Encode(std::string(reinterpret_cast<const char*>(wrappedKey.data()),
                                           static_cast<std::size_t>(wrappedLength)));
    sealedBody += "\",\"data\":\"";
    sealedBody += base64Encode(std::string(reinterpret_cast<const char*>(cipherText.data()), cipherLength));
    sealedBody += sizes;
    return true;
}

// Parses the text and leaves all checks of the members to the overload below.
bool KelEnvelope::open(evp_pkey_st* own, const std::string& sealedText, std::string& plain, std::string& why) const
{
    picojson::value sealed;
    std::istringstream in(sealedText);
    if (!(in >> sealed) || !sealed.is<picojson::object>()) {
        why = "not a JSON object";
        return false;
    }
    return open(own, sealed, plain, why);
}

// Reverses seal: unwraps the RC4 key with own, then decrypts the first size2 bytes of data. The
// checks run from cheap to costly, so a message with impossible sizes is refused before anything
// is decoded. plain is assigned only on success and keeps its old content otherwise.
bool KelEnvelope::open(evp_pkey_st* own, const picojson::value& sealed, std::string& plain, std::string& why) const
{
    if (!sealed.is<picojson::object>()) {
        why = "not a JSON object";
        return false;
    }
    const picojson::value& keyMember = sealed.objectMember("key");
    const picojson::value& dataMember = sealed.objectMember("data");
    if (!keyMember.is<std::string>() || !dataMember.is<std::string>()) {
        why = "key or data missing";
        return false;
    }
    // A missing or malformed size reads as 0 here, which the later comparison with the real data
    // refuses unless the data is just as short.
    const long size2 = sizeMember(sealed, "size2");
    const long size1 = sizeMember(sealed, "size1");
    const int keyBytes = keySize(own);
    if (keyBytes <= 0) {
        why = "no key";
        return false;
    }
    // The peer's sizes are only claims: each is held against the key, the
    // cap and the bytes that actually arrived before anything is read.
    if (size2 < 0 || size1 < 0 || size2 > maxMessageSize || size1 > maxMessageSize) {
        why = "size out of range";
        return false;
    }
    // RC4 keeps the length, so seal writes equal sizes and an honest message cannot have the
    // larger size2.
    if (size2 > size1) {
        why = "ciphertext longer than the plain text";
        return false;
    }
    const std::string& dataText = dataMember.get<std::string>();
    // Estimates the decoded length from the text, before memory is spent on decoding. The 16 is
    // the surplus tolerated further down and the 3 covers padding. With size2 = 100 the limit is
    // 119: 136 characters give 102 and pass, 160 give 120 and are refused.
    if (dataText.size() / 4 * 3 > static_cast<std::size_t>(size2) + 16 + 3) {
        why = "data longer than its size";
        return false;
    }
    std::string wrappedKey;
    std::string cipherText;
    if (!base64Decode(keyMember.get<std::string>(), wrappedKey) || !base64Decode(dataText, cipherText)) {
        why = "bad Base64";
        return false;
    }
    // EVP_OpenInit is told to read keyBytes bytes, so a shorter buffer would be read past its end.
    // Surplus bytes are ignored.
    if (wrappedKey.size() < static_cast<std::size_t>(keyBytes)) {
        why = "wrapped key shorter than the key size";
        return false;
    }
    // Up to 16 surplus bytes are accepted but not decrypted. Fewer than size2 would make
    // EVP_OpenUpdate read beyond the buffer.
    if (cipherText.size() < static_cast<std::size_t>(size2) || cipherText.size() > static_cast<std::size_t>(size2) + 16) {
        why = "data does not match its size";
        return false;
    }
    CipherContext context(EVP_CIPHER_CTX_new());
    std::vector<unsigned char> out(static_cast<std::size_t>(size2) + EVP_MAX_BLOCK_LENGTH);
    int length = 0;
    int finalLength = 0;
    // EVP_OpenInit returns the length of the unwrapped key or 0, hence the test against 0, while
    // the other two calls return 1 on success. The context is tested first so that a null one is
    // not used.
    if (!context
        || EVP_OpenInit(context.get(), rc4, reinterpret_cast<const unsigned char*>(wrappedKey.data()), keyBytes,
                        nullptr, own) <= 0
        || EVP_OpenUpdate(context.get(), out.data(), &length, reinterpret_cast<const unsigned char*>(cipherText.data()),
                          static_cast<int>(size2)) != 1
        || EVP_OpenFinal(context.get(), out.data() + length, &finalLength) != 1) {
        why = "cannot open: " + libraryError();
        return false;
    }
    const long opened = static_cast<long>(length) + finalLength;
    if (opened > size1) {
        why = "opened text longer than its size";
        return false;
    }
    const char* begin = reinterpret_cast<const char*>(out.data());
    // Text after a NUL is dropped: four opened bytes holding {} and two NULs give {}. The bound
    // keeps the search inside the opened bytes when there is no NUL.
    plain.assign(begin, ::strnlen(begin, static_cast<std::size_t>(opened)));
    return true;
}

// The key is made in the private library context, so it must be freed before this envelope is
// destroyed.
KelEnvelope::Key KelEnvelope::readPublicKey(const std::string& path) const
{
    Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio)
        return Key();
    Key key(PEM_read_bio_PUBKEY_ex(bio.get(), nullptr, noPassPhrase, nullptr, library, nullptr));
    // A failed parse leaves entries in the thread's error queue; they are removed so that a later
    // libraryError does not report them for another operation.
    ERR_clear_error();
    return key;
}

KelEnvelope::Key KelEnvelope::publicKeyFromPem(const std::string& pemText) const
{
    // The BIO reads pemText in place without copying it, which works because the text outlives the
    // BIO.
    Bio bio(BIO_new_mem_buf(pemText.data(), static_cast<int>(pemText.size())));
    if (!bio)
        return Key();
    Key key(PEM_read_bio_PUBKEY_ex(bio.get(), nullptr, noPassPhrase, nullptr, library, nullptr));
    ERR_clear_error();
    return key;
}

// The inverse of pemBody: puts the PEM header, line breaks and footer back round the body and
// parses the result.
KelEnvelope::Key KelEnvelope::publicKeyFromBody(const std::string& base64Body) const
{
    // The alphabet check keeps line breaks and '-' out, so the body cannot end the PEM block early
    // or start another one. The length is capped before any text is built.
    if (base64Body.empty() || base64Body.size() > 16384
        || base64Body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")
               != std::string::npos)
        return Key();
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    // PEM lines hold 64 characters; a body of 216 becomes three full lines and one of 24.
    for (std::size_t i = 0; i < base64Body.size(); i += 64)
        pem += base64Body.substr(i, 64) + "\n";
    pem += "-----END PUBLIC KEY-----\n";
    return publicKeyFromPem(pem);
}

// Unlike the public key readers, this one leaves OpenSSL's errors queued, and
// KelHttpClient::initSSL logs them through libraryError.
KelEnvelope::Key KelEnvelope::readPrivateKey(const std::string& path) const
{
    Bio bio(BIO_new_file(path.c_str(), "r"));
    if (!bio)
        return Key();
    return Key(PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, noPassPhrase, nullptr, library, nullptr));
}

// A failure at any step gives a null Key with the reason still queued for libraryError. Like the
// keys that are read, the new one belongs to this envelope's context.
KelEnvelope::Key KelEnvelope::generateKey(int bits) const
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(library, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (context) {
        if (EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(context, bits) != 1
            || EVP_PKEY_generate(context, &key) != 1)
            key = nullptr;
        EVP_PKEY_CTX_free(context);
    }
    return Key(key);
}

std::string KelEnvelope::publicKeyPem(evp_pkey_st* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1)
        return std::string();
    return bioText(bio.get());
}

std::string KelEnvelope::privateKeyPem(evp_pkey_st* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // "type-specific" is PKCS#1 for RSA: the RSA PRIVATE KEY block.
    OSSL_ENCODER_CTX* encoder =
        OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr);
    // OpenSSL can return an encoder context that contains no encoder for the key, so their number
    // is checked before writing.
    const bool written = bio && encoder && OSSL_ENCODER_CTX_get_num_encoders(encoder) > 0
                         && OSSL_ENCODER_to_bio(encoder, bio.get()) == 1;
    OSSL_ENCODER_CTX_free(encoder);
    return written ? bioText(bio.get()) : std::string();
}

// Readers of path see either the old content or the whole new one. The temporary file lies beside
// the target, which keeps the rename within one file system, where it replaces the old file in a
// single step.
bool KelEnvelope::writeSecretFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the X characters in place, so from here on temporary holds the real name.
    const int descriptor = ::mkstemp(&temporary[0]);
    if (descriptor < 0)
        return false;
    bool written = ::fchmod(descriptor, 0600) == 0;
    std::size_t done = 0;
    while (written && done < text.size()) {
        // write may take only part of the text, so the loop goes on from done until all of it is
        // out.
        const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
        if (count <= 0)
            written = false;
        else
            done += static_cast<std::size_t>(count);
    }
    // The data is forced to disk before the rename; otherwise a crash could leave the final name
    // on an empty or partial file.
    written = written && ::fsync(descriptor) == 0;
    // close stands first in the expression so that the descriptor is released even after an
    // earlier failure.
    written = ::close(descriptor) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

std::string KelEnvelope::pemBody(const std::string& pemText)
{
    std::istringstream in(pemText);
    std::string line;
    std::string body;
    // The first line is dropped without being looked at; it is taken to be the BEGIN line.
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '-')
            break;
        // Files with CRLF line ends give the same body: "AAAA\r\nBBBB\n" becomes AAAABBBB.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        body += line;
    }
    return body;
}

std::string KelEnvelope::libraryError()
{
    // Takes the oldest entry, usually the root cause, from the calling thread's queue and discards
    // the rest. It must therefore be called once, right after the failure and on the same thread.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return std::string();
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : std::string();
}

int KelEnvelope::keySize(evp_pkey_st* key)
{
    // A null key gives 0, which seal and open use to refuse a missing key.
    return key ? EVP_PKEY_get_size(key) : 0;
}

std::string KelEnvelope::base64Encode(const std::string& bytes)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    // Poco's encoder breaks lines by default; a line length of 0 turns that off.
    encoder.rdbuf()->setLineLength(0);
    encoder.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes the last incomplete group with its padding; without it "hello" would lose the
    // final "bG8=" of "aGVsbG8=".
    encoder.close();
    return out.str();
}

bool KelEnvelope::base64Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    // Rounds up: 8 characters reserve 9 bytes, though they hold 6 at most.
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    char block[8192];
    // The last read usually comes up short and puts the stream in its fail state, so gcount
    // decides whether there are still bytes to keep.
    while (decoder.read(block, sizeof block) || decoder.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(decoder.gcount()));
    // Invalid characters make the decoder throw, which the stream turns into
    // its bad state.
    return !decoder.bad();
}

std::string KelEnvelope::md5Hex(const std::string& bytes)
{
    Poco::MD5Engine engine;
    engine.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// Undoes signDigest: takes the digest out, puts the check text back in its place and hashes the
// result, which must then equal the text the service hashed. Only the first marker counts. The
// text is changed even when the answer is invalid.
KelEnvelope::DigestCheck KelEnvelope::checkDigest(std::string& text, const std::string& checkText)
{
    if (checkText.empty())
        return DigestCheck::accepted;
    const std::size_t marker = text.find(digestMarker);
    if (marker == std::string::npos)
        return DigestCheck::unsigned_;
    const std::size_t start = marker + std::strlen(digestMarker);
    // A reply cut off inside the digest gives fewer than 32 characters; the replacement uses that
    // real length, and the comparison then fails.
    const std::string received = text.substr(start, 32);
    text.replace(start, received.size(), checkText);
    return md5Hex(text) == received ? DigestCheck::accepted : DigestCheck::invalid;
}

bool KelEnvelope::signDigest(std::string& text, const std::string& checkText)
{
    if (checkText.empty())
        return true;
    const std::size_t marker = text.find(digestMarker);
    if (marker == std::string::npos)
        return false;
    const std::size_t start = marker + std::strlen(digestMarker);
    // Refuses a text whose marker is not followed by the check text, as the client would hash
    // something different after putting it back.
    if (text.compare(start, checkText.size(), checkText) != 0)
        return false;
    // The digest is computed as an argument, before replace changes the text, so it covers the
    // text with the placeholder still in it.
    text.replace(start, checkText.size(), md5Hex(text));
    return true;
}
