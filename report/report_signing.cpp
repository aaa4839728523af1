#include "report/report_signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "sys/fileapi.h"

namespace report {

namespace {

constexpr const char* kHeader = "ZEL Quillane report signature 1";

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

std::string Hex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n);
    return out;
}

std::optional<std::string> Unbase64(const std::string& text, std::size_t expected) {
    if (text.size() != 4 * ((expected + 2) / 3))
        return std::nullopt;
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < static_cast<int>(expected))
        return std::nullopt;
    out.resize(expected);  // EVP_DecodeBlock keeps the padding's zero bytes
    return out;
}

KeyPtr ReadPem(const std::string& path, bool wantPrivate, std::string* error) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        if (error)
            *error = "cannot read the key file " + path;
        return nullptr;
    }
    KeyPtr key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key && !wantPrivate) {
        std::rewind(file.get());
        key.reset(PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    }
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        if (error) {
            *error = path + (wantPrivate ? " holds no Ed25519 private key in PEM form"
                                         : " holds no Ed25519 key in PEM form");
        }
        return nullptr;
    }
    return key;
}

std::string RawPublicKey(EVP_PKEY* key) {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        return {};
    return std::string(reinterpret_cast<char*>(raw), length);
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

std::string LogFingerprint(const std::u16string& path) {
    const sys::HANDLE file = sys::CreateFileW(path.c_str(), sys::GENERIC_READ, sys::FILE_SHARE_READ,
                                              nullptr, sys::OPEN_EXISTING, 0, nullptr);
    if (file == sys::INVALID_HANDLE_VALUE)
        return {};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    char buffer[1 << 16];
    sys::DWORD got = 0;
    bool ok = true;
    while ((ok = sys::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
        EVP_DigestUpdate(ctx.get(), buffer, got);
    sys::CloseHandle(file);
    if (!ok)
        return {};
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return Hex(digest, length);
}

std::optional<std::string> Sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return std::nullopt;
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return Hex(digest, length);
}

std::string Signature::Fingerprint() const {
    return "SHA256:" + Sha256Hex(publicKey);
}

std::string Signature::ToText() const {
    return std::string(kHeader) + "\nalgorithm: ed25519\npublic-key: " + Base64(publicKey) +
           "\nfingerprint: " + Fingerprint() + "\nsignature: " + Base64(signature) + "\n";
}

std::optional<Signature> Signature::FromText(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return std::nullopt;
    std::optional<std::string> key, signature;
    bool ed25519 = false;
    while (std::getline(in, line)) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            return std::nullopt;
        const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == "algorithm")
            ed25519 = value == "ed25519";
        if (name == "public-key")
            key = Unbase64(value, 32);
        if (name == "signature")
            signature = Unbase64(value, 64);
    }
    if (!ed25519 || !key || !signature)
        return std::nullopt;
    return Signature{*key, *signature};
}

std::optional<Signature> Sign(const std::string& message, const std::string& keyPath,
                              std::string* error) {
    KeyPtr key = ReadPem(keyPath, true, error);
    if (!key)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        if (error)
            *error = "signing with " + keyPath + " failed";
        return std::nullopt;
    }
    return Signature{RawPublicKey(key.get()),
                     std::string(reinterpret_cast<char*>(signature), length)};
}

bool Verify(const std::string& message, const Signature& signature) {
    KeyPtr key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char*>(signature.publicKey.data()),
        signature.publicKey.size()));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(
               ctx.get(), reinterpret_cast<const unsigned char*>(signature.signature.data()),
               signature.signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
               message.size()) == 1;
}

std::optional<std::string> PublicKeyOfPemFile(const std::string& path, std::string* error) {
    KeyPtr key = ReadPem(path, false, error);
    if (!key)
        return std::nullopt;
    return RawPublicKey(key.get());
}

}  // namespace report
