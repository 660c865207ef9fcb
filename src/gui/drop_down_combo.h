#pragma once

#include <QComboBox>
#include <functional>
#include <utility>

namespace ats::gui {

/// A combo box that tells its owner each time its list is about to open, so
/// the list can be filled afresh before it is shown.
class DropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

    /// `handler` runs before the list opens; it may change the items.
    void setOnDropDown(std::function<void()> handler) { onDropDown_ = std::move(handler); }

    void showPopup() override {
        if (onDropDown_) onDropDown_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> onDropDown_;
};

}  // namespace ats::gui
