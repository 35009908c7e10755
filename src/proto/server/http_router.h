#pragma once
// Maps a method and a path to an ordered list of route handlers. Patterns are "/"-separated
// segments: literals, parameters (":name") and wildcards ("*"). Matching walks depth first, literals
// before parameters before wildcards; a handler may decline (return false) and matching goes on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uWS {

class HttpRouter {
public:
    static constexpr uint32_t HIGH_PRIORITY = 0xd0000000;
    static constexpr uint32_t MEDIUM_PRIORITY = 0xe0000000;
    static constexpr uint32_t LOW_PRIORITY = 0xf0000000;
    static constexpr int MAX_URL_SEGMENTS = 100;

    using Handler = std::function<bool(HttpRouter*)>;

    HttpRouter();

    // Set before each `route`; handlers read it.
    std::pair<void*, void*> user_data { nullptr, nullptr };

    void add(const std::vector<std::string>& methods, std::string_view pattern, Handler handler, uint32_t priority);
    int64_t findHandler(std::string_view method, std::string_view pattern, uint32_t priority);
    void remove(uint32_t handler_id);
    bool route(std::string_view method, std::string_view path);

    int parameter_top = -1;
    std::pair<const char*, size_t> parameters[MAX_URL_SEGMENTS];

private:
    struct Node {
        std::string name;
        std::vector<std::unique_ptr<Node>> children;
        std::vector<uint32_t> handlers;
        bool high_priority = false;
    };

    Node* getNode(Node* parent, std::string_view name, bool high_priority);
    bool execute(Node* node);
    bool walk(Node* node, int depth);
    bool split_segment(int depth);
    void cull(Node* node, uint32_t handler_id);
    void sort_root();
    void find_any_method();

    std::vector<Handler> handlers;
    std::string_view url_cursor;
    std::pair<const char*, size_t> url_segments[MAX_URL_SEGMENTS];
    int url_segment_top = -1;
    Node root;
    // The root's "*" child (routes for every method), found again whenever the root changes.
    Node* any_method = nullptr;
};

}  // namespace uWS
