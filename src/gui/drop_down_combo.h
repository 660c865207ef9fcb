#pragma once

#include <QComboBox>
#include <functional>

namespace ats::gui {

/// A combo box that tells its owner each time its list is about to open, so
/// the list can be filled afresh before it is shown.
class TDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

    /// Runs before the list opens; may change the items.
    std::function<void()> onDropDown;

    void showPopup() override {
        if (onDropDown) onDropDown();
        QComboBox::showPopup();
    }
};

}  // namespace ats::gui
