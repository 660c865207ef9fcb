/*
 * Answers prompt requests from one queue shared by all kinds of prompt. Each request is recorded,
 * shown to the callback and then matched against the front of the queue; an answer of the right
 * kind is taken, and otherwise the request counts as unscripted and gets a default.
 */
#include "support/scripted_prompts.h"

namespace ats::gui {

PromptButton ScriptedPrompts::message(const MessageRequest& request) {
    asked.push_back({Kind::Message, request, {}, {}, {}});
    // The queue is looked at after this call, so the callback can still queue the answer to this
    // request.
    if (onAsk) onAsk(asked.back());
    if (!script_.empty() && std::holds_alternative<PromptButton>(script_.front())) {
        const PromptButton b = std::get<PromptButton>(script_.front());
        script_.pop_front();
        return b;
    }
    ++unscripted;
    // The order matters: a box offering Ok and Cancel gives Cancel.
    for (PromptButton b : {Cancel, No, Ok})
        if ((request.buttons & b) != 0) return b;
    return Ok;
}

std::optional<QString> ScriptedPrompts::dialog(Kind kind, Asked a) {
    a.kind = kind;
    asked.push_back(std::move(a));
    if (onAsk) onAsk(asked.back());
    if (!script_.empty()) {
        if (const auto* scripted = std::get_if<std::optional<QString>>(&script_.front())) {
            const bool accepted = scripted->has_value();
            // Copied before pop_front destroys the value that scripted points to.
            const QString text = accepted ? **scripted : QString();
            script_.pop_front();
            if (accepted) return text;
            return std::nullopt;
        }
    }
    ++unscripted;
    return std::nullopt;
}

std::optional<QString> ScriptedPrompts::openFile(const FileRequest& request) {
    return dialog(Kind::OpenFile, {Kind::OpenFile, {}, request, {}, {}});
}

std::optional<QString> ScriptedPrompts::saveFile(const FileRequest& request) {
    return dialog(Kind::SaveFile, {Kind::SaveFile, {}, request, {}, {}});
}

std::optional<QString> ScriptedPrompts::input(const InputRequest& request) {
    return dialog(Kind::Input, {Kind::Input, {}, {}, request, {}});
}

std::optional<int> ScriptedPrompts::list(const ListRequest& request) {
    Asked a{Kind::List, {}, {}, {}, request};
    asked.push_back(std::move(a));
    if (onAsk) onAsk(asked.back());
    if (!script_.empty()) {
        // An answer of another kind stays at the front and holds back those behind it until a
        // matching request takes it.
        if (const auto* scripted = std::get_if<ListAnswer>(&script_.front())) {
            const std::optional<int> line = scripted->line;
            script_.pop_front();
            return line;
        }
    }
    ++unscripted;
    return std::nullopt;
}

}  // namespace ats::gui
