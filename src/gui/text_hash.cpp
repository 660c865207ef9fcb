#include "gui/text_hash.h"

#include <xxhash.h>

namespace ats::gui {
namespace {

// The change check guards against another administrator's save, not against
// forgery (whoever can write the file can do worse), so a fast 128-bit hash
// serves: a cryptographic one cost more than the rest of opening the largest
// configuration.
QByteArray canonicalHash(XXH128_hash_t hash) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    return QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest);
}

}  // namespace

QByteArray TextHash(std::string_view text) {
    return canonicalHash(XXH3_128bits(text.data(), text.size()));
}

void TextHasher::Free::operator()(XXH3_state_s* state) const {
    XXH3_freeState(state);
}

std::optional<TextHasher> TextHasher::start() {
    std::unique_ptr<XXH3_state_s, Free> state(XXH3_createState());
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
    return TextHasher(std::move(state));
}

void TextHasher::add(std::string_view piece) {
    XXH3_128bits_update(state_.get(), piece.data(), piece.size());
}

QByteArray TextHasher::hash() const {
    return canonicalHash(XXH3_128bits_digest(state_.get()));
}

}  // namespace ats::gui
