#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The plan file that `ats-config plan --out` writes and `apply` reads: JSON,
// the offices of a folder with the version each was planned against.
namespace ats::cli {

/// What the file says of its shape, so that apply refuses a file of another kind.
inline constexpr char kPlanFormat[] = "ats-config plan";
inline constexpr int kPlanVersion = 1;

/// One office the plan stores (its state "new" or "changed").
struct PlannedOffice {
    std::string identifier;   ///< CP1251
    std::string file;         ///< the path as written (the system's bytes)
    std::optional<int> base;  ///< the version stored when planned; nothing: none
    std::string sha256;       ///< of the file's text, 64 lowercase hex digits
};

/// The offices to store that the plan text `json` names, in its order; the
/// offices it lists as unchanged or only in the database are passed over.
/// Throws std::runtime_error "Файл \"NAME\" не план ats-config plan: ..."
/// (`name` names the file) for anything else: not JSON, another format or
/// version, a member missing or of another type, an identifier that CP1251
/// cannot hold, a base that is no whole number of at least 1, a checksum
/// that is no SHA-256.
std::vector<PlannedOffice> ParsePlan(std::string_view json, const std::string& name);

}  // namespace ats::cli
