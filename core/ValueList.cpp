/*
 * Reading hands out the held list or a static empty one, and editing first makes this object the
 * sole owner.
 */
#include "core/ValueList.hpp"

namespace Dialectic {

const std::vector<ValueList::value_type>& ValueList::values() const {
    static const std::vector<value_type> none;
    return list_ ? *list_ : none;
}

std::vector<ValueList::value_type>& ValueList::edit() {
    if (!list_)
        list_ = std::make_shared<std::vector<value_type>>();
    else if (list_.use_count() > 1)
        list_ = std::make_shared<std::vector<value_type>>(*list_);
    // A later copy of this object shares the list again, so the reference must not be kept for
    // writing.
    return *list_;
}

}  // namespace Dialectic
