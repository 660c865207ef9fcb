#include "config/opened_configuration.h"

#include <stdexcept>

#include "config/configuration_io.h"
#include "config/file_io.h"

namespace ats {
namespace {

template <class Table>
void refuseUnshownName(const Table& table, const char* kind) {
    for (int k = 1; k <= kMaxDirections; ++k) {
        const std::string& name = table[k].Name;
        if (name.size() <= OpenedConfiguration::kMaxShownName) continue;
        throw std::runtime_error(std::string("Имя ") + kind + " направления №" + std::to_string(k) +
                                 " длиной " + std::to_string(name.size()) +
                                 " байт не может быть показано (не более " +
                                 std::to_string(OpenedConfiguration::kMaxShownName) +
                                 " байт). Проверить файл можно командой ats-config check.");
    }
}

}  // namespace

void OpenedConfiguration::Rename(const std::string& name, std::string fileHost,
                                 std::string registrationPath) {
    currentFile_.PreviousName = currentFile_.CurrentName;
    currentFile_.CurrentName = name;
    currentFile_.FileHost = std::move(fileHost);
    currentFile_.RegistrationPath = std::move(registrationPath);
}

std::shared_ptr<const OpenedConfiguration> OpenedConfiguration::Snapshot() const {
    auto copy = std::make_shared<OpenedConfiguration>();
    for (int k = 1; k <= kMaxDirections; ++k) {
        copy->incoming_[k] = incoming_[k];
        copy->outgoing_[k] = outgoing_[k];
    }
    copy->document_ = document_;
    copy->currentFile_ = currentFile_;
    copy->isIdentifier_ = isIdentifier_;
    copy->database_ = database_;
    copy->modified_ = modified_;
    copy->foreignFile_ = foreignFile_;
    return copy;
}

void OpenedConfiguration::ReadConfiguration() {
    if (!document_) return;
    auto read = std::make_unique<TransitConfiguration>();
    ats::ReadConfiguration(*document_, read->incoming, read->outgoing);
    refuseUnshownName(read->incoming, "входящего");
    refuseUnshownName(read->outgoing, "исходящего");
    incoming_ = std::move(read->incoming);
    outgoing_ = std::move(read->outgoing);
}

std::unique_ptr<IniDocument> OpenedConfiguration::WriteConfiguration(const std::string& target,
                                                                     bool toDatabase) const {
    // A copy keeps everything, and no file that happens to bear an office's
    // name finds its way into the database.
    auto document =
        toDatabase ? std::make_unique<IniDocument>() : std::make_unique<IniDocument>(target);
    if ((toDatabase || !FileExists(target)) && OpenDocument())
        document->parseTextOf(*OpenDocument());
    ats::WriteConfiguration(*document, incoming_, outgoing_);
    return document;
}

}  // namespace ats
