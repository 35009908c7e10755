#pragma once
// Publish and subscribe of one application's WebSockets. Small messages are queued once and each
// subscriber keeps up to 32 indices into the queue; the queue drains at the start and end of every
// loop turn, when a subscriber's indices are full, when it sends something itself and when the queue
// reaches 65,535 messages. Big messages bypass the queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace uWS {

struct Subscriber;

struct Topic {
    std::unordered_set<Subscriber*> subscribers;
    std::string name;
};

struct Subscriber {
    Subscriber* prev = nullptr;
    Subscriber* next = nullptr;
    uint16_t messageIndices[32] = {};
    uint8_t numMessageIndices = 0;
    std::set<Topic*> topics;
    void* user = nullptr;
};

struct TopicTreeMessage {
    std::string message;
    int opCode = 0;
    bool compress = false;
};

struct TopicTree {
    enum : int { LAST = 1, FIRST = 2 };
    using DrainCallback = std::function<bool(Subscriber*, TopicTreeMessage&, int flags)>;

    explicit TopicTree(DrainCallback callback) : drain_callback(std::move(callback)) {}
    ~TopicTree();

    Topic* lookup(std::string_view name);
    Topic* subscribe(Subscriber* subscriber, std::string_view topic);
    struct UnsubscribeResult {
        bool ok;
        bool last;
        int newCount;
    };
    UnsubscribeResult unsubscribe(Subscriber* subscriber, std::string_view topic);
    void freeSubscriber(Subscriber* subscriber);
    void drain(Subscriber* subscriber);
    void drain();
    bool publish(Subscriber* sender, std::string_view topic, TopicTreeMessage&& message);

    Subscriber* iteratingSubscriber = nullptr;

private:
    void check_not_iterating(Subscriber* subscriber);
    void unlink_drainable(Subscriber* subscriber);
    void run(Subscriber* subscriber, int count, const uint16_t* indices);

    DrainCallback drain_callback;
    std::unordered_map<std::string_view, std::unique_ptr<Topic>> topics;
    Subscriber* drainableSubscribers = nullptr;
    std::vector<TopicTreeMessage> outgoingMessages;
};

}  // namespace uWS
