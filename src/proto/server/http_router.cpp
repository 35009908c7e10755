/*
 * Matches a method and path against registered patterns and runs their handlers until one returns
 * true. Routes form a tree: the root's children are methods, and each level below them is one path
 * segment. Nodes hold ids whose low 28 bits index the handlers vector, so add, remove and the tree
 * must agree on that numbering. route tries the method's own tree first, then the "*" tree, with
 * walk backtracking and splitting the path only as deep as needed.
 */
#include "proto/server/http_router.h"

#include <algorithm>

namespace uWS {

namespace {

// A higher class is tried earlier: literal 2, parameter 1, wildcard 0. An empty name, made by a
// trailing slash, counts as a literal.
int name_class(std::string_view name)
{
    if (!name.empty() && name[0] == ':')
        return 1;
    if (!name.empty() && name[0] == '*')
        return 0;
    return 2;
}

// The next segment of `cursor` (after its leading "/"), advancing it.
std::string_view next_segment(std::string_view& cursor)
{
    // The cursor stops on the next "/", so "/a/" gives "a" and then an empty segment, while "/a"
    // gives only "a". The two are thus different routes.
    if (!cursor.empty() && cursor[0] == '/')
        cursor.remove_prefix(1);
    size_t slash = cursor.find('/');
    std::string_view segment = cursor.substr(0, slash);
    cursor.remove_prefix(slash == std::string_view::npos ? cursor.size() : slash);
    return segment;
}

}  // namespace

HttpRouter::HttpRouter()
{
    root.name = "rootNode";
    getNode(&root, "*", false);
    find_any_method();
}

// any_method points at a node that root.children owns, so it must be looked up again after nodes
// were removed. It is null when no "*" node is left.
void HttpRouter::find_any_method()
{
    any_method = nullptr;
    for (auto& child : root.children) {
        if (child->name == "*")
            any_method = child.get();
    }
}

HttpRouter::Node* HttpRouter::getNode(Node* parent, std::string_view name, bool high_priority)
{
    for (auto& child : parent->children) {
        // The priority flag is part of a node's identity, so one name can have two nodes under the
        // same parent.
        if (child->name == name && child->high_priority == high_priority)
            return child.get();
    }
    auto node = std::make_unique<Node>();
    node->name = std::string(name);
    node->high_priority = high_priority;
    Node* result = node.get();
    // Method nodes are just appended, as sort_root puts them in order after each add.
    if (parent == &root) {
        parent->children.push_back(std::move(node));
        return result;
    }
    int own_class = name_class(name);
    auto position = parent->children.begin();
    // High-priority children first; within a group by class, literals before parameters before
    // wildcards; a new child goes after the siblings of its group with a class at least its own.
    while (position != parent->children.end()) {
        Node* sibling = position->get();
        if (sibling->high_priority && !high_priority) {
            ++position;
            continue;
        }
        if (sibling->high_priority != high_priority)
            break;
        // With children "x" and "*", a new ":" passes "x" (2 >= 1) and stops before "*" (0). Equal
        // classes are passed too, which keeps the order of registration.
        if (name_class(sibling->name) >= own_class) {
            ++position;
            continue;
        }
        break;
    }
    parent->children.insert(position, std::move(node));
    return result;
}

void HttpRouter::sort_root()
{
    std::stable_sort(root.children.begin(), root.children.end(), [](const auto& a, const auto& b) {
        auto rank = [](const std::string& name) { return name == "GET" ? 0 : name == "*" ? 2 : 1; };
        int ra = rank(a->name), rb = rank(b->name);
        if (ra != rb)
            return ra < rb;
        return a->name < b->name;
    });
    find_any_method();
}

void HttpRouter::add(const std::vector<std::string>& methods, std::string_view pattern, Handler handler, uint32_t priority)
{
    // The priority sits in the top four bits and the index in the rest, so sorting ids puts lower
    // priority values first, then earlier registrations. The index is the slot that push_back
    // fills below, and all methods share the id.
    uint32_t id = priority | uint32_t(handlers.size());
    for (const std::string& method : methods) {
        Node* node = getNode(&root, method, false);
        std::string_view cursor = pattern;
        int depth = 0;
        while (!cursor.empty() && depth < MAX_URL_SEGMENTS) {
            std::string_view segment = next_segment(cursor);
            // The parameter's name is dropped, so "/:id" and "/:user" share a node and values are
            // known by position only.
            if (segment.size() > 1 && segment[0] == ':')
                segment = ":";
            node = getNode(node, segment, priority == HIGH_PRIORITY);
            depth++;
        }
        node->handlers.insert(std::upper_bound(node->handlers.begin(), node->handlers.end(), id), id);
    }
    handlers.push_back(std::move(handler));
    sort_root();
}

// Looks up a pattern as it was registered, not a URL: "/a/:x" finds "/a/:id", but "/a/7" does not.
// The signed 64-bit result keeps -1 apart from every id.
int64_t HttpRouter::findHandler(std::string_view method, std::string_view pattern, uint32_t priority)
{
    Node* node = nullptr;
    for (auto& child : root.children) {
        if (child->name == method) {
            node = child.get();
            break;
        }
    }
    if (!node)
        return -1;
    bool high = priority == HIGH_PRIORITY;
    std::string_view cursor = pattern;
    int depth = 0;
    while (!cursor.empty() && depth < MAX_URL_SEGMENTS) {
        std::string_view segment = next_segment(cursor);
        Node* next = nullptr;
        for (auto& child : node->children) {
            if (child->high_priority != high)
                continue;
            bool match = segment.size() && segment[0] == ':' ? (!child->name.empty() && child->name[0] == ':') : child->name == segment;
            if (match) {
                next = child.get();
                break;
            }
        }
        if (!next)
            return -1;
        node = next;
        depth++;
    }
    for (uint32_t id : node->handlers) {
        if ((id & 0xf0000000) == priority)
            return id;
    }
    return -1;
}

void HttpRouter::cull(Node* node, uint32_t handler_id)
{
    for (auto it = node->children.begin(); it != node->children.end();) {
        Node* child = it->get();
        // Children are culled first, so a branch left without handlers disappears from the bottom
        // up in one pass.
        cull(child, handler_id);
        auto& ids = child->handlers;
        ids.erase(std::remove(ids.begin(), ids.end(), handler_id), ids.end());
        // remove shifts later handlers down by one, so their ids follow: after index 2 goes, 3
        // becomes 2 and 5 becomes 4, with the priority bits kept.
        for (uint32_t& id : ids) {
            if ((id & 0x0fffffff) > (handler_id & 0x0fffffff))
                id = (id & 0xf0000000) | ((id & 0x0fffffff) - 1);
        }
        if (ids.empty() && child->children.empty())
            it = node->children.erase(it);
        else
            ++it;
    }
}

// Ids with a higher index change here, so one obtained from findHandler before the call may name
// another handler afterwards.
void HttpRouter::remove(uint32_t handler_id)
{
    cull(&root, handler_id);
    find_any_method();
    uint32_t index = handler_id & 0x0fffffff;
    if (index < handlers.size())
        handlers.erase(handlers.begin() + index);
}

// Splits at most one new segment and remembers it, so branches tried later reuse the work. False
// means that the path has no segment at this depth.
bool HttpRouter::split_segment(int depth)
{
    if (depth <= url_segment_top)
        return true;
    if (depth >= MAX_URL_SEGMENTS || url_cursor.empty())
        return false;
    std::string_view segment = next_segment(url_cursor);
    url_segments[++url_segment_top] = { segment.data(), segment.size() };
    return true;
}

bool HttpRouter::execute(Node* node)
{
    for (uint32_t id : node->handlers) {
        if (handlers[id & 0x0fffffff](this))
            return true;
    }
    return false;
}

bool HttpRouter::walk(Node* node, int depth)
{
    if (!split_segment(depth))
        return execute(node);
    std::string_view segment(url_segments[depth].first, url_segments[depth].second);
    for (auto& child_pointer : node->children) {
        Node* child = child_pointer.get();
        const std::string& name = child->name;
        if (!segment.empty()) {
            if (!name.empty() && name[0] == ':') {
                // The value is a view into the path. It is taken off again when the branch finds
                // no taker, so that the next sibling does not see it.
                parameters[++parameter_top] = { segment.data(), segment.size() };
                if (walk(child, depth + 1))
                    return true;
                parameter_top--;
            } else if (!name.empty() && name[0] == '*') {
                // A wildcard takes the whole rest of the path, so its handlers run without going
                // deeper, and no parameter is stored.
                if (execute(child))
                    return true;
            } else if (name == segment) {
                if (walk(child, depth + 1))
                    return true;
            }
        } else {
            // An empty segment matches a wildcard or an empty name, but not a parameter: "/a/"
            // does not match "/a/:id".
            if (!name.empty() && name[0] == '*') {
                if (execute(child))
                    return true;
            } else if (name.empty()) {
                if (walk(child, depth + 1))
                    return true;
            }
        }
    }
    return false;
}

bool HttpRouter::route(std::string_view method, std::string_view path)
{
    // The cursor and the segments are views into `path`, which must stay valid while handlers run.
    url_cursor = path;
    url_segment_top = -1;
    parameter_top = -1;
    Node* any = any_method;
    for (auto& child : root.children) {
        if (child->name == method && child->name != "*") {
            if (walk(child.get(), 0))
                return true;
            break;
        }
    }
    if (any) {
        // Parameters start afresh for the "*" tree, but segments already split are kept, as the
        // path is the same.
        parameter_top = -1;
        return walk(any, 0);
    }
    return false;
}

}  // namespace uWS
