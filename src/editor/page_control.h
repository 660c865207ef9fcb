#pragma once

#include <QTabWidget>
#include <functional>
#include <utility>

namespace ats::gui {

/// A tab widget with a "changing" step: the changing handler runs when a tab
/// is chosen, before the new page is shown, with the old page still current;
/// the change handler runs once it shows. Pages selected through
/// `selectSilently` run neither step.
class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget* parent);

    void setOnChanging(std::function<void()> handler) { onChanging_ = std::move(handler); }
    void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

    void selectSilently(int index);

private:
    std::function<void()> onChanging_;
    std::function<void()> onChange_;
    bool silent_ = false;
};

}  // namespace ats::gui
