#include "core/Term.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "core/Composite.hpp"

namespace Nevora_Impl {

namespace {

// Links of a new list: the sentinel and the first handles, which is all that
// most lists ever hold.
constexpr int firstCapacity = 4;

// n zeroed links from the node pool.
template <typename Link>
Link* newLinks(int n) {
    auto* links = static_cast<Link*>(node_pool::allocate(sizeof(Link) * static_cast<std::size_t>(n)));
    std::uninitialized_value_construct_n(links, n);
    return links;
}

}  // namespace

SubscriberList::SubscriberList() : links_(newLinks<Link>(firstCapacity)), capacity_(firstCapacity) {}

SubscriberList::~SubscriberList() { node_pool::release(links_, sizeof(Link) * static_cast<std::size_t>(capacity_)); }

int SubscriberList::add(Composite* parent, int childSlot) {
    const bool reused = freeHead >= 1;
    const int h = reused ? freeHead : count + 1;
    if (h >= capacity_) {
        int grown = capacity_;
        while (grown <= h) grown *= 2;
        Link* fresh = newLinks<Link>(grown);
        std::copy_n(links_, capacity_, fresh);
        node_pool::release(links_, sizeof(Link) * static_cast<std::size_t>(capacity_));
        links_ = fresh;
        capacity_ = grown;
    }
    Link& link = links_[h];
    const int continuation = reused ? link.prev : 0;
    link.subscriber = Subscriber{parent, childSlot};
    const int first = links_[0].next;
    link.next = first;
    links_[first].prev = h;
    link.prev = 0;
    links_[0].next = h;
    ++count;
    if (reused) freeHead = continuation;
    return h;
}

void SubscriberList::remove(int h) {
    Link& link = links_[h];
    const int before = link.prev;
    const int after = link.next;
    links_[before].next = after;
    links_[after].prev = before;
    // The subscription and next keep their contents: a notification walk
    // that stands on h goes on through next(h).
    link.prev = freeHead;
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
