#include "config/opened_configuration.h"

namespace ats {

void OpenedConfiguration::Rename(const std::string& name, std::string fileHost,
                                 std::string registrationPath) {
    currentFile_.PreviousName = currentFile_.CurrentName;
    currentFile_.CurrentName = name;
    currentFile_.FileHost = std::move(fileHost);
    currentFile_.RegistrationPath = std::move(registrationPath);
}

std::shared_ptr<const TransitConfiguration> OpenedConfiguration::CopyTables() const {
    auto tables = std::make_shared<TransitConfiguration>();
    for (int k = 1; k <= kMaxDirections; ++k) {
        tables->incoming[k] = incoming_[k];
        tables->outgoing[k] = outgoing_[k];
    }
    return tables;
}

}  // namespace ats
