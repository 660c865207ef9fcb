#include "editor/page_control.h"

#include <QTabBar>

namespace ats::gui {

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
    // Our handler joins the bar's signal before the tab widget's own, so it
    // runs while the old page is still the one shown.
    auto* bar = new QTabBar(this);
    // A tab chosen with the mouse takes the focus to the page control, as
    // the field being left expects: the keys that act on the focused list
    // (Delete, Insert) then act on nothing.
    bar->setFocusPolicy(Qt::StrongFocus);
    connect(bar, &QTabBar::currentChanged, this, [this](int) {
        if (!silent_ && onChanging_) onChanging_();
    });
    setTabBar(bar);
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        if (!silent_ && onChange_) onChange_();
    });
}

void PageControl::selectSilently(int index) {
    const bool was = silent_;
    silent_ = true;
    setCurrentIndex(index);
    silent_ = was;
}

}  // namespace ats::gui
