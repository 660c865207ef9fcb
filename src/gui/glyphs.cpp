/*
 * Supplies the window's small pictures from two sources. The speed buttons' pictures are painted
 * by hand on a 16 x 16 pixmap, so they look the same under every style, while the images numbered
 * for tabs and menu items are standard icons of the application's current style. Both functions
 * build their icon afresh on each call and keep nothing between calls.
 */
#include "gui/glyphs.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace ats::gui {

QIcon GlyphIcon(Glyph glyph) {
    QPixmap pm(16, 16);
    // A new pixmap's contents are undefined, so it is cleared before painting; what a glyph leaves
    // unpainted lets the button show through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (glyph) {
        case Glyph::Add:
            // The bars are 3 pixels thick and cross in the square from 7 to 9 both ways, with each
            // running from 2 to 14.
            p.fillRect(7, 2, 3, 13, QColor(0, 128, 0));
            p.fillRect(2, 7, 13, 3, QColor(0, 128, 0));
            break;
        case Glyph::Delete:
            p.fillRect(2, 7, 13, 3, QColor(192, 0, 0));
            break;
        case Glyph::DisableAll:
            p.setPen(QPen(QColor(192, 0, 0), 2));
            p.drawEllipse(2, 2, 12, 12);
            p.drawLine(4, 12, 12, 4);
            break;
        case Glyph::Disconnect:
            p.setPen(QPen(QColor(128, 0, 0), 2));
            p.drawLine(2, 8, 6, 8);
            p.drawLine(10, 8, 14, 8);
            p.drawLine(6, 4, 6, 12);
            p.drawLine(10, 4, 10, 12);
            break;
        case Glyph::CreateDb:
            p.setPen(QPen(QColor(0, 0, 128), 1));
            p.setBrush(QColor(220, 220, 255));
            p.drawEllipse(3, 1, 10, 4);
            // Painted after the ellipse, the box covers its lower half, so only the upper arc
            // remains as a rounded lid.
            p.drawRect(3, 3, 10, 10);
            p.fillRect(10, 10, 5, 2, QColor(0, 128, 0));
            p.fillRect(11, 9, 2, 5, QColor(0, 128, 0));
            break;
        case Glyph::History:
            // A clock face.
            p.setPen(QPen(QColor(0, 0, 128), 1));
            p.setBrush(QColor(255, 255, 230));
            p.drawEllipse(2, 2, 12, 12);
            // The hands stand at three o'clock, the one pointing up being a pixel longer.
            p.drawLine(8, 8, 8, 4);
            p.drawLine(8, 8, 11, 8);
            break;
    }
    return QIcon(pm);
}

QIcon PageImage(int index) {
    QStyle* s = QApplication::style();
    switch (index) {
        case 1:
            return s->standardIcon(QStyle::SP_DialogCloseButton);
        case 2:
            return s->standardIcon(QStyle::SP_FileIcon);
        case 3:
            return s->standardIcon(QStyle::SP_DialogOpenButton);
        case 4:
            return s->standardIcon(QStyle::SP_DialogSaveButton);
        case 5:
            return s->standardIcon(QStyle::SP_DriveFDIcon);
        case 6:
            return s->standardIcon(QStyle::SP_DialogHelpButton);
        case 7:
            return s->standardIcon(QStyle::SP_MessageBoxInformation);
        case 14:
            return s->standardIcon(QStyle::SP_ComputerIcon);
        case 15:
            return s->standardIcon(QStyle::SP_DriveNetIcon);
        case 16:
            return s->standardIcon(QStyle::SP_ArrowRight);
        case 20:
            return s->standardIcon(QStyle::SP_FileDialogDetailedView);
        case 22:
            return s->standardIcon(QStyle::SP_ArrowLeft);
        default:
            // Numbers without a picture, such as 0 or 8 to 13, give a null icon.
            return {};
    }
}

}  // namespace ats::gui
