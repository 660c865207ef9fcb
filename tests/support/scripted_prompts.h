#pragma once

#include <deque>
#include <functional>
#include <variant>

#include "gui/prompts.h"

namespace ats::gui {

/// Prompts for tests: answers from a script, in order, and records every
/// request. A request the script does not answer (script empty, or the next
/// answer of another kind) is counted in `unscripted` and answered Cancel,
/// No or OK (the first the box offers), a cancelled dialog, or a list closed
/// without activating a line.
class ScriptedPrompts : public Prompts {
public:
    enum class Kind { Message, OpenFile, SaveFile, Input, List };
    struct Asked {
        Kind kind;
        MessageRequest message;  ///< for Kind::Message
        FileRequest file;        ///< for the file dialogs
        InputRequest input;      ///< for Kind::Input
        ListRequest list = {};   ///< for Kind::List
    };

    /// Queues the answer to the next message box.
    void answer(PromptButton button) { script_.emplace_back(button); }
    /// Queues the answer to the next file or input dialog (nothing: cancelled).
    void answerDialog(std::optional<QString> text) { script_.emplace_back(std::move(text)); }
    /// Queues the answer to the next list: the line activated (nothing: closed).
    void answerList(std::optional<int> line) { script_.emplace_back(ListAnswer{line}); }

    /// Runs before each request is answered, with the request already recorded.
    std::function<void(const Asked&)> onAsk;

    std::vector<Asked> asked;
    int unscripted = 0;
    std::size_t pending() const { return script_.size(); }

    PromptButton message(const MessageRequest& request) override;
    std::optional<QString> openFile(const FileRequest& request) override;
    std::optional<QString> saveFile(const FileRequest& request) override;
    std::optional<QString> input(const InputRequest& request) override;
    std::optional<int> list(const ListRequest& request) override;

private:
    struct ListAnswer {
        std::optional<int> line;
    };
    std::optional<QString> dialog(Kind kind, Asked a);
    std::deque<std::variant<PromptButton, std::optional<QString>, ListAnswer>> script_;
};

}  // namespace ats::gui
