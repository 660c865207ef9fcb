#pragma once

#include <QString>
#include <string>
#include <string_view>

// The widgets speak Unicode, the model and its files code page 1251; the
// window converts between them here and nowhere else.
namespace ats::gui {

/// CP1251 bytes as a QString; every byte keeps a distinct character, so a
/// text that is shown and taken back unchanged gives the same bytes.
QString toQt(std::string_view cp1251);

/// A QString as CP1251 bytes; a character CP1251 cannot hold becomes "?".
std::string toCp(const QString& text);

/// A UTF-8 text (exception messages) as a QString.
QString fromUtf8(std::string_view utf8);

}  // namespace ats::gui
