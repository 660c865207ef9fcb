#pragma once

#include "config/direction_fields.h"

namespace ats::gui {

/// Stores into `stored` the fields in which `typed` (what the page's fields
/// hold now) differs from `shown` (what they showed of the direction). A
/// field the user left alone keeps what the tables hold, even when another
/// view changed it since the page showed it.
template <class Rec>
void StoreTypedFields(Rec& stored, const Rec& shown, const Rec& typed) {
    for (const auto& field : FieldsOf<Rec>()) {
        if (SameField(typed, shown, field)) continue;
        switch (field.type) {
            case FieldType::Text:
            case FieldType::Lines:
                stored.*field.text = typed.*field.text;
                break;
            case FieldType::Integer:
                stored.*field.integer = typed.*field.integer;
                break;
            case FieldType::Flag:
                stored.*field.flag = typed.*field.flag;
                break;
        }
    }
}

}  // namespace ats::gui
