#include "app/program_icon.h"

namespace ats::gui {

QIcon ProgramIcon() {
    // The pictures of packaging/icons, compiled in as resources; a window
    // manager picks the size it draws.
    static const QIcon icon = [] {
        QIcon made;
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
            made.addFile(QStringLiteral(":/icons/%1x%1/atspellar.png").arg(size),
                         QSize(size, size));
        return made;
    }();
    return icon;
}

}  // namespace ats::gui
