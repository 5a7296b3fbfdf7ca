// The pinned key derivation done here rather than by the engine: the same PBKDF2-HMAC-SHA1
// over the same salt, so the engine gets exactly the key it would derive itself. The engine's
// own derivation goes through OpenSSL 3's generic HMAC, which copies and clears contexts at
// every one of the 64,000 iterations; here each iteration is two SHA-1 block transforms over
// the precomputed inner and outer pad states, and the key's two SHA-1 blocks run side by side.
#include "library/cipher.h"

#ifdef MELOVA_HAVE_LIBCRYPTO
// SHA1_Transform and SHA_CTX are deprecated in OpenSSL 3 but kept: the block function is the
// whole point here, and it uses the CPU's SHA instructions where there are any.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <system_error>
#include <thread>
#endif

namespace library::cipher {

#ifdef MELOVA_HAVE_LIBCRYPTO

namespace {

constexpr int kIterations = 64000;  // the pinned format's; never changed
constexpr int kKeyBytes = 32;
constexpr int kDigest = SHA_DIGEST_LENGTH;

using Digest = std::array<unsigned char, kDigest>;

void digestOf(const SHA_CTX& c, unsigned char* out) {
    const unsigned int h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<unsigned char>(h[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(h[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(h[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(h[i]);
    }
}

struct Pads {
    SHA_CTX inner, outer;  // the states after the key's inner and outer pad blocks
};

Pads padsFor(const QByteArray& password) {
    unsigned char key[SHA_CBLOCK] = {};
    if (password.size() > SHA_CBLOCK)
        SHA1(reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()), key);
    else
        std::memcpy(key, password.constData(), size_t(password.size()));
    unsigned char ipad[SHA_CBLOCK], opad[SHA_CBLOCK];
    for (int i = 0; i < SHA_CBLOCK; ++i) {
        ipad[i] = key[i] ^ 0x36;
        opad[i] = key[i] ^ 0x5c;
    }
    Pads p;
    SHA1_Init(&p.inner);
    SHA1_Update(&p.inner, ipad, SHA_CBLOCK);
    SHA1_Init(&p.outer);
    SHA1_Update(&p.outer, opad, SHA_CBLOCK);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(ipad, sizeof ipad);
    OPENSSL_cleanse(opad, sizeof opad);
    return p;
}

// PBKDF2's block `index` (1-based): U1 = HMAC(salt || index), Ui = HMAC(Ui-1), T = U1 ^ ... ^ Un.
Digest pbkdf2Block(const Pads& pads, const QByteArray& salt, quint32 index) {
    const unsigned char be[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                 static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    Digest u, t;
    SHA_CTX c = pads.inner;
    SHA1_Update(&c, salt.constData(), size_t(salt.size()));
    SHA1_Update(&c, be, 4);
    SHA1_Final(u.data(), &c);
    c = pads.outer;
    SHA1_Update(&c, u.data(), kDigest);
    SHA1_Final(u.data(), &c);
    t = u;
    // From here every message is one 20-byte digest after a 64-byte pad: one block, padded
    // once by hand (0x80, zeros, the bit length 84 * 8 big-endian).
    unsigned char block[SHA_CBLOCK] = {};
    block[kDigest] = 0x80;
    constexpr unsigned bits = (SHA_CBLOCK + kDigest) * 8;
    block[SHA_CBLOCK - 2] = static_cast<unsigned char>(bits >> 8);
    block[SHA_CBLOCK - 1] = static_cast<unsigned char>(bits);
    for (int i = 1; i < kIterations; ++i) {
        std::memcpy(block, u.data(), kDigest);
        c = pads.inner;
        SHA1_Transform(&c, block);
        digestOf(c, block);
        c = pads.outer;
        SHA1_Transform(&c, block);
        digestOf(c, u.data());
        for (int k = 0; k < kDigest; ++k) t[k] ^= u[k];
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(u.data(), u.size());
    OPENSSL_cleanse(&c, sizeof c);
    return t;
}

// What the engine asks of OpenSSL at the file's first page (its configuration, the page cipher
// and the page HMAC's digest), asked here first: fetched once, they stay in OpenSSL's store.
void prepareEngineCrypto() {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_CIPHER_free(cipher);
    EVP_MD_free(sha1);
}

}  // namespace

QByteArray pinnedRawKey(const QByteArray& password, const QByteArray& salt) {
    if (password.isEmpty() || salt.isEmpty()) return QByteArray();
    Pads pads = padsFor(password);
    // The key's second block on a thread of its own (both take as long), and OpenSSL made
    // ready for the engine on a third meanwhile.
    Digest first, second;
    std::thread other, crypto;
    try {
        other = std::thread([&] { second = pbkdf2Block(pads, salt, 2); });
        crypto = std::thread(prepareEngineCrypto);
    } catch (const std::system_error&) {
        if (!other.joinable()) second = pbkdf2Block(pads, salt, 2);  // no thread to be had
    }
    first = pbkdf2Block(pads, salt, 1);
    if (other.joinable()) other.join();
    if (crypto.joinable()) crypto.join();
    // The key's text written in place: a hex copy made on the way (toHex) would be freed
    // without being wiped.
    static constexpr char kHex[] = "0123456789abcdef";
    QByteArray text(2 + 2 * kKeyBytes + 1, Qt::Uninitialized);
    char* at = text.data();
    *at++ = 'x';
    *at++ = '\'';
    for (int i = 0; i < kKeyBytes; ++i) {
        const unsigned char b = i < kDigest ? first[size_t(i)] : second[size_t(i - kDigest)];
        *at++ = kHex[b >> 4];
        *at++ = kHex[b & 0xf];
    }
    *at = '\'';
    OPENSSL_cleanse(first.data(), first.size());
    OPENSSL_cleanse(second.data(), second.size());
    OPENSSL_cleanse(&pads, sizeof pads);
    return text;
}

#else

QByteArray pinnedRawKey(const QByteArray&, const QByteArray&) { return QByteArray(); }

#endif

}  // namespace library::cipher
