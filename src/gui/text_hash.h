#pragma once

#include <QByteArray>
#include <memory>
#include <optional>
#include <string_view>

struct XXH3_state_s;

// The change checks of the saves compare what a file or a stored text holds
// now with what the window read: a hash of the bytes is enough to tell.
namespace ats::gui {

/// A hash of a text, enough to tell whether it changed.
QByteArray TextHash(std::string_view text);

/// The same hash of a text that comes piece by piece.
class TextHasher {
public:
    /// A hasher ready for the first piece; nothing when none can be had.
    static std::optional<TextHasher> start();
    void add(std::string_view piece);
    /// TextHash of all the pieces added.
    QByteArray hash() const;

private:
    struct Free {
        void operator()(XXH3_state_s* state) const;
    };
    explicit TextHasher(std::unique_ptr<XXH3_state_s, Free> state) : state_(std::move(state)) {}
    std::unique_ptr<XXH3_state_s, Free> state_;
};

}  // namespace ats::gui
