/*
 * Turns a pass phrase into key bytes in two independent, deterministic ways, so equal phrases give
 * equal keys.
 */
#include "core/keytext/pass_phrase_keys.h"

#include "core/crypto/md5.h"
#include "platform/ndis/ndis.h"

namespace core {

void DeriveKeysLcg(const UCHAR* phrase, ULONG phrase_length, UCHAR (&keys)[4][5]) {
    ULONG seed = 0;
    // Phrase byte k is XORed into seed byte k % 4, so bytes 0 and 4 share the lowest one; an empty
    // phrase leaves the seed at 0.
    for (ULONG k = 0; k < phrase_length; ++k)
        seed ^= static_cast<ULONG>(phrase[k]) << (8 * (k % 4));
    for (auto& key : keys) {
        for (UCHAR& byte : key) {
            seed = seed * 214013u + 2531011u;
            byte = static_cast<UCHAR>(seed >> 16);
        }
    }
}

void DeriveKeyMd5(const UCHAR* phrase, ULONG phrase_length, UCHAR (&key)[13]) {
    UCHAR block[64] = {};  // an empty phrase hashes 64 zero bytes
    if (phrase_length > 0) {
        for (ULONG j = 0; j < sizeof block; ++j) block[j] = phrase[j % phrase_length];
    }
    UCHAR digest[kMd5DigestBytes];
    Md5(block, sizeof block, digest);
    NdisMoveMemory(key, digest, sizeof key);
}

}  // namespace core
