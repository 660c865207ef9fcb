/*
 * Sets when tool tips appear and how long they stay.
 */
#include "gui/hint_style.h"

#include <QWidget>

namespace ats::gui {

int HintStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    if (hint == SH_ToolTip_WakeUpDelay) return kHintPause;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ApplyHintDuration(QWidget* root) {
    // Reaches descendants at any depth but not root itself; hints set after this call keep Qt's
    // own duration.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (!w->toolTip().isEmpty()) w->setToolTipDuration(kHintHidePause);
}

}  // namespace ats::gui
