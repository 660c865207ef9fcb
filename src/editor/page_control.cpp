#include "editor/page_control.h"

#include <QTabBar>

namespace ats::gui {

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
    // Our handler joins the bar's signal before the tab widget's own, so it
    // runs while the old page is still the one shown.
    auto* bar = new QTabBar(this);
    connect(bar, &QTabBar::currentChanged, this, [this](int) {
        if (!silent_ && onChanging) onChanging();
    });
    setTabBar(bar);
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (!silent_ && onChange) onChange();
    });
}

void TPageControl::selectSilently(int index) {
    const bool was = silent_;
    silent_ = true;
    setCurrentIndex(index);
    silent_ = was;
}

}  // namespace ats::gui
