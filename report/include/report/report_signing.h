// Fingerprints and signatures of erase reports: SHA-256 of the erase log, and Ed25519
// signatures of a report's JSON in a detached text file beside it.
#pragma once

#include <optional>
#include <string>

namespace report {

/// Lower-case hex SHA-256 of bytes.
std::string Sha256Hex(const std::string& bytes);
/// Lower-case hex SHA-256 of a file's bytes; nullopt when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);
/// The erase log's fingerprint: the hex SHA-256 of the file at `path` as the current platform
/// opens it (where the run wrote it, not a host path of the same name); empty when it cannot
/// be read.
std::string LogFingerprint(const std::u16string& path);

/// A detached signature: the signer's public key and the signature of the exact JSON bytes.
struct Signature {
    std::string publicKey;  // raw 32-byte Ed25519 key
    std::string signature;  // raw 64 bytes
    /// "SHA256:" and the hex SHA-256 of the raw public key.
    std::string Fingerprint() const;
    /// The signature file's text.
    std::string ToText() const;
    /// The signature a ToText text describes; nullopt when it is not one.
    static std::optional<Signature> FromText(const std::string& text);
};

/// Signs `message` with the Ed25519 private key in the PEM file at `keyPath` (as
/// `openssl genpkey -algorithm ed25519` writes it). nullopt, with `error` set, when the file
/// cannot be read or holds no Ed25519 private key.
std::optional<Signature> Sign(const std::string& message, const std::string& keyPath,
                              std::string* error);

/// True when `signature` is a valid signature of `message` by its public key.
bool Verify(const std::string& message, const Signature& signature);

/// The raw public key of an Ed25519 key in a PEM file (public or private); nullopt, with
/// `error` set, when there is none.
std::optional<std::string> PublicKeyOfPemFile(const std::string& path, std::string* error);

}  // namespace report
