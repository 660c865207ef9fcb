#pragma once

#include <QIcon>

namespace ats::gui {

/// Pictures of the speed buttons.
enum class Glyph { Add, Delete, DisableAll, Disconnect, CreateDb, History };
QIcon GlyphIcon(Glyph glyph);

/// Image `index` of the shared image list (tabs and menu items).
QIcon PageImage(int index);

}  // namespace ats::gui
