#pragma once

#include <QString>
#include <string>
#include <string_view>

// The widgets speak Unicode, the model and its files code page 1251, the
// operating system UTF-8; the window converts between them here and nowhere
// else.
namespace ats::gui {

/// CP1251 bytes as a QString; every byte keeps a distinct character, so a
/// text that is shown and taken back unchanged gives the same bytes.
QString ToQt(std::string_view cp1251);

/// A QString as CP1251 bytes. Throws cp1251::Unrepresentable (naming the
/// character) when the text holds one CP1251 cannot hold: stored text is
/// refused, never damaged. The fields' validators keep such text out.
std::string ToCp(const QString& text);

/// Index of the first UTF-16 unit CP1251 cannot hold (either half of a pair
/// outside the plane counts), or -1 when the whole text can be stored.
qsizetype FirstUnrepresentable(const QString& text);

/// A name of the system (a file path, a connect string, a user name, a
/// password) as the system's bytes (UTF-8), never through CP1251.
std::string ToSystem(const QString& name);
/// The system's bytes of a name for display.
QString FromSystem(std::string_view name);

/// A UTF-8 text (exception messages) as a QString.
QString FromUtf8(std::string_view utf8);

}  // namespace ats::gui
