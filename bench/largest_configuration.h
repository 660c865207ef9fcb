#pragma once

#include <string>

namespace ats::bench {

/// The text of the largest configuration the tables hold: 1000 incoming and
/// 1000 outgoing directions, every outgoing direction with 1000 mask lines
/// (about a million lines).
std::string largestConfigurationText();

}  // namespace ats::bench
