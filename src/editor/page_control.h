#pragma once

#include <QTabWidget>
#include <functional>

namespace ats::gui {

/// A tab widget with a "changing" step: `onChanging` runs when a tab is
/// chosen, before the new page is shown, with the old page still current.
/// Pages selected through `selectSilently` run neither step.
class TPageControl : public QTabWidget {
public:
    explicit TPageControl(QWidget* parent);

    std::function<void()> onChanging;
    std::function<void()> onChange;

    void selectSilently(int index);

private:
    bool silent_ = false;
};

}  // namespace ats::gui
