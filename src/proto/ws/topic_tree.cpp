/*
 * Links topics and subscribers in both directions and batches what is published. publish() stores
 * a message once and gives each receiver an index into the queue; a receiver with a non-zero index
 * count sits in the list headed by drainableSubscribers. Draining copies the indices out, resets
 * the count and passes the messages to drain_callback. The queue is cleared once that list is
 * empty, so list membership and index counts must change together.
 */
#include "proto/ws/topic_tree.h"

#include <cstdio>
#include <cstdlib>

namespace uWS {

TopicTree::~TopicTree() = default;

void TopicTree::check_not_iterating(Subscriber* subscriber)
{
    // Aborts before the set of topics being walked can change under its iterator.
    if (subscriber == iteratingSubscriber) {
        std::fputs("Error: WebSocket must not subscribe or unsubscribe to topics while iterating its topics!\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
}

Topic* TopicTree::lookup(std::string_view name)
{
    auto found = topics.find(name);
    return found == topics.end() ? nullptr : found->second.get();
}

Topic* TopicTree::subscribe(Subscriber* subscriber, std::string_view name)
{
    check_not_iterating(subscriber);
    Topic* topic = lookup(name);
    if (!topic) {
        auto created = std::make_unique<Topic>();
        created->name = std::string(name);
        topic = created.get();
        topics.max_load_factor(1.0f);
        // The key is a view of the heap-allocated Topic's own name, so it stays valid when the
        // owning pointer moves into the map.
        topics.emplace(std::string_view(topic->name), std::move(created));
    }
    // Null tells the caller that the subscription already existed and nothing changed.
    if (!subscriber->topics.insert(topic).second)
        return nullptr;
    topic->subscribers.insert(subscriber);
    return topic;
}

TopicTree::UnsubscribeResult TopicTree::unsubscribe(Subscriber* subscriber, std::string_view name)
{
    check_not_iterating(subscriber);
    Topic* topic = lookup(name);
    if (!topic || !subscriber->topics.count(topic))
        return { false, false, -1 };
    subscriber->topics.erase(topic);
    topic->subscribers.erase(subscriber);
    int count = int(topic->subscribers.size());
    if (count == 0)
        topics.erase(std::string_view(topic->name));
    return { true, subscriber->topics.empty(), count };
}

void TopicTree::unlink_drainable(Subscriber* subscriber)
{
    if (subscriber->prev)
        subscriber->prev->next = subscriber->next;
    if (subscriber->next)
        subscriber->next->prev = subscriber->prev;
    if (drainableSubscribers == subscriber)
        drainableSubscribers = subscriber->next;
    subscriber->prev = subscriber->next = nullptr;
}

void TopicTree::freeSubscriber(Subscriber* subscriber)
{
    if (!subscriber)
        return;
    for (Topic* topic : subscriber->topics) {
        // A sole subscriber must be this one, so the topic goes with it.
        if (topic->subscribers.size() == 1)
            topics.erase(std::string_view(topic->name));
        else
            topic->subscribers.erase(subscriber);
    }
    if (subscriber->numMessageIndices)
        unlink_drainable(subscriber);
    delete subscriber;
}

void TopicTree::run(Subscriber* subscriber, int count, const uint16_t* indices)
{
    for (int i = 0; i < count; ++i) {
        // A single message carries both flags, 2 | 1 = 3. When the callback returns true the rest
        // is skipped, so a run can end without LAST.
        int flags = (i == 0 ? FIRST : 0) | (i == count - 1 ? LAST : 0);
        if (drain_callback(subscriber, outgoingMessages[indices[i]], flags))
            break;
    }
}

void TopicTree::drain(Subscriber* subscriber)
{
    if (!subscriber->numMessageIndices)
        return;
    unlink_drainable(subscriber);
    int count = subscriber->numMessageIndices;
    // Zeroed before the callbacks run: sending re-enters drain() for this subscriber, which must
    // then return at once.
    subscriber->numMessageIndices = 0;
    uint16_t indices[32];
    std::copy(subscriber->messageIndices, subscriber->messageIndices + count, indices);
    run(subscriber, count, indices);
    if (!drainableSubscribers)
        outgoingMessages.clear();
}

void TopicTree::drain()
{
    if (!drainableSubscribers)
        return;
    for (Subscriber* subscriber = drainableSubscribers; subscriber;) {
        // Read before the links are cleared and the callbacks run.
        Subscriber* next = subscriber->next;
        int count = subscriber->numMessageIndices;
        subscriber->numMessageIndices = 0;
        subscriber->prev = subscriber->next = nullptr;
        uint16_t indices[32];
        std::copy(subscriber->messageIndices, subscriber->messageIndices + count, indices);
        run(subscriber, count, indices);
        subscriber = next;
    }
    drainableSubscribers = nullptr;
    outgoingMessages.clear();
}

bool TopicTree::publish(Subscriber* sender, std::string_view name, TopicTreeMessage&& message)
{
    Topic* topic = lookup(name);
    if (!topic)
        return false;
    // Indices have 16 bits, so the queue is emptied while the highest index is still 65534.
    if (outgoingMessages.size() == 65535)
        drain();
    bool taken = false;
    for (Subscriber* subscriber : topic->subscribers) {
        if (subscriber == sender)
            continue;
        // Receivers already served by this loop are still listed, so this drain can't clear the
        // queue they index. If it does clear it, the size read below gives the new index.
        if (subscriber->numMessageIndices == 32)
            drain(subscriber);
        subscriber->messageIndices[subscriber->numMessageIndices++] = uint16_t(outgoingMessages.size());
        if (subscriber->numMessageIndices == 1) {
            subscriber->prev = nullptr;
            subscriber->next = drainableSubscribers;
            if (drainableSubscribers)
                drainableSubscribers->prev = subscriber;
            drainableSubscribers = subscriber;
        }
        taken = true;
    }
    if (taken)
        outgoingMessages.push_back(std::move(message));
    return taken;
}

}  // namespace uWS
