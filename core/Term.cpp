#include "core/Term.hpp"

#include "core/Composite.hpp"

namespace Nevora_Impl {

int SubscriberList::add(Composite* parent, int childSlot) {
    int h;
    int continuation = 0;
    const bool reused = freeHead >= 1;
    if (reused) {
        h = freeHead;
        continuation = prev.at(h);
    } else {
        h = count + 1;
    }
    entries.at(h) = Subscriber{parent, childSlot};
    // Grow both link arrays before taking any reference into them.
    next.at(h);
    prev.at(h);
    const int first = next.data[0];
    next.data[h] = first;
    prev.data[first] = h;
    prev.data[h] = 0;
    next.data[0] = h;
    ++count;
    if (reused) freeHead = continuation;
    return h;
}

void SubscriberList::remove(int h) {
    const int before = prev.data[h];
    const int after = next.data[h];
    next.data[before] = after;
    prev.data[after] = before;
    // entries[h] and next[h] keep their contents: a notification walk that
    // stands on h goes on through next[h].
    prev.data[h] = freeHead;
    freeHead = h;
    --count;
}

SubscriberList& SubscriberSlot::list() const {
    if (mode_ == Listed) return *list_;
    auto* made = new SubscriberList;
    if (mode_ == Single) {
        try {
            made->add(parent_, slot_);
        } catch (...) {
            delete made;
            throw;
        }
    }
    list_ = made;
    mode_ = Listed;
    return *made;
}

Term::Term(const DataStructures::Value& v)
    : value(v), previousValue(v), deterministic(true) {}

Term::~Term() = default;

void Term::notifySubscribers() {
    subscribers.forEach([](Composite* parent, int childSlot) { parent->childChanged(childSlot); });
}

}  // namespace Nevora_Impl
