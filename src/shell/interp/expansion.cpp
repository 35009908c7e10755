// Word expansion: variables, positional parameters, `$?`, tilde, command substitution, braces and
// globs. One Expansion node expands a list of words in order; a command substitution runs as a
// child script in a duplicate of the shell state and a glob walk as a worker-pool task.

#include <algorithm>

#include "glob/glob_walker.h"
#include "shell/interp/node_data.h"
#include "shell/interp/pool_task.h"
#include "shell/syntax/braces.h"

namespace kiv::shell {

// Turns words into lists of strings, one list per word, as a state machine that can pause in the
// middle of a word. `next_expansion` appends the atoms of a word to `current`, noting in `special`
// the offsets of characters that act as syntax, then applies tilde, braces and globs in that
// order. It suspends for a substitution or a glob walk, and `expansion_child_done` or
// `GlobTask::finish_on_loop` stores the outcome, sets the state back to expanding and resumes the
// node. The word and atom indexes in ExpansionData mark where to go on, so whoever finishes a step
// must advance them.
ExpansionData::~ExpansionData()
{
    delete subst_state;
    subst_state = nullptr;
}

uint32_t make_expansion(Interpreter& interp, uint32_t parent, ShellState* base, const NodeIo& io, std::vector<ExpansionWord> words)
{
    uint32_t index = interp.alloc_node(NodeKind::Expansion, parent, base, io.copy(), nullptr);
    auto data = std::make_unique<ExpansionData>();
    // Sized before `words` is moved from; later code indexes `results` by word without checking.
    data->results.resize(words.size());
    data->words = std::move(words);
    interp.node(index).expansion = std::move(data);
    return index;
}

// Moves the results out of the node, so they can be taken once.
std::vector<std::vector<std::string>> take_expansion_result(Interpreter& interp, uint32_t index, uint16_t& subst_status)
{
    ExpansionData& data = *interp.node(index).expansion;
    subst_status = data.subst_status;
    return std::move(data.results);
}

std::optional<ShellErr> take_expansion_error(Interpreter& interp, uint32_t index)
{
    ExpansionData& data = *interp.node(index).expansion;
    std::optional<ShellErr> error = std::move(data.error);
    // Moving from an optional leaves it engaged, so it is reset to make a second call return none.
    data.error.reset();
    return error;
}

namespace {

// A shell variable hides an exported one of the same name.
std::optional<std::string_view> lookup(Interpreter& interp, ShellState& state, std::string_view name)
{
    if (auto value = state.shell_env.view(name))
        return value;
    return state.export_env.view(name);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Finishes the piece in `current` as a word of its own.
void push_word(ExpansionData& data)
{
    auto& out = data.results[data.word_index];
    // An unset variable alone yields no word, while `""` yields an empty one through
    // `has_quoted_empty`.
    if (!data.current.empty() || data.has_quoted_empty || !out.empty())
        out.push_back(std::move(data.current));
    data.current.clear();
    data.special.clear();
}

// The comma is not listed: it matters to brace expansion only, which escapes it separately.
bool is_glob_special(char c)
{
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || c == '!' || c == '\\';
}

// One pattern of a glob step: what the walker reads (literal characters escaped) and the text
// itself, which the word keeps when it is no pattern at all or names nothing where that is allowed.
struct GlobPattern {
    // For `"a[1]"*` the pattern is `a\[1\]*` and the text is `a[1]*`.
    std::string pattern;
    std::string text;
    // When false the walker is skipped and `text` becomes the result.
    bool walk = true;
    std::vector<std::string> matches;
};

// The glob walk of one word on the worker pool: one pattern, or one for each brace expansion of
// the word (`{src,test}/*.js`), walked in order; the first failure ends the task.
class GlobTask : public ShellPoolTask {
public:
    GlobTask(uint32_t node, uint32_t generation, std::vector<GlobPattern> patterns, std::string cwd)
        : m_node(node), m_generation(generation), m_patterns(std::move(patterns)), m_cwd(std::move(cwd))
    {
    }
    // Works on the task's own copies and leaves the interpreter alone; the results reach the node
    // in `finish_on_loop`.
    void run() override
    {
        for (GlobPattern& item : m_patterns) {
            if (!item.walk)
                continue;
            auto walker = glob::GlobWalker::init(item.pattern, m_cwd, false, false, false, false, false);
            auto walked = walker.walk_collect(item.matches);
            std::sort(item.matches.begin(), item.matches.end());
            if (!walked) {
                m_error = walked.error();
                return;
            }
            if (item.matches.empty())
                return;
        }
    }
    Yield finish_on_loop() override;

    // Set by the creator between construction and `schedule`, since `finish_on_loop` dereferences
    // it.
    Interpreter* interp = nullptr;
    uint32_t m_node;
    // The node's generation when the task was made, compared later to detect that its index now
    // belongs to another use.
    uint32_t m_generation;
    std::vector<GlobPattern> m_patterns;
    std::string m_cwd;
    std::optional<SysError> m_error;
};

Yield GlobTask::finish_on_loop()
{
    // Takes ownership of the task, so every return below deletes it.
    std::unique_ptr<GlobTask> self(this);
    Node& n = interp->node(m_node);
    // The node may have been freed or reused during the walk; the result is then dropped without
    // touching it.
    if (n.kind != NodeKind::Expansion || !n.expansion || n.generation != m_generation)
        return Yield::suspended();
    ExpansionData& data = *n.expansion;
    auto& out = data.results[data.word_index];
    // In an assignment or an unsplit word, a pattern that matches nothing or fails to walk stands
    // for its own text instead of being an error.
    bool keep_text = interp->node(n.parent).kind == NodeKind::Assign || !data.words[data.word_index].split;
    for (GlobPattern& item : m_patterns) {
        if (!item.walk || (keep_text && (item.matches.empty() || m_error))) {
            out.push_back(std::move(item.text));
            continue;
        }
        if (m_error) {
            data.error = ShellErr::from_sys(*m_error);
            data.state = ExpansionData::State::failed;
            return Yield::next(m_node);
        }
        if (item.matches.empty()) {
            data.error = ShellErr::custom("no matches found: " + item.text);
            data.state = ExpansionData::State::failed;
            return Yield::next(m_node);
        }
        for (auto& match : item.matches)
            out.push_back(std::move(match));
    }
    // The word is complete, so its per-word state is reset before moving on; `special` holds
    // offsets into `current`, and the two must be cleared together.
    data.current.clear();
    data.special.clear();
    data.word_index++;
    data.atom_index = 0;
    data.has_quoted_empty = false;
    data.state = ExpansionData::State::expanding;
    return Yield::next(m_node);
}

// A brace expansion's result read as a glob pattern (see the brace input made for a word that
// has both): its text without the escapes, and whether an unescaped glob character remains.
GlobPattern pattern_of_expansion(std::string pattern)
{
    GlobPattern item;
    item.walk = false;
    for (size_t i = 0; i < pattern.size(); i++) {
        // An escaped character is taken literally and cannot start a walk: `x\*` gives the text
        // `x*` with no walk, `x\**` gives `x**` with one. A lone backslash at the end is kept as
        // it is.
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            item.text += pattern[++i];
            continue;
        }
        if (pattern[i] == '*')
            item.walk = true;
        item.text += pattern[i];
    }
    item.pattern = std::move(pattern);
    return item;
}

}  // namespace

// May be entered again at any point of a word; everything needed to resume lives in ExpansionData,
// not in locals.
Yield Interpreter::next_expansion(uint32_t index)
{
    Node& n = m_nodes[index];
    ExpansionData& data = *n.expansion;
    ShellState& state = *n.base;
    while (true) {
        switch (data.state) {
        // Whoever finishes the pending work changes the state first, so a call that comes earlier
        // has nothing to do.
        case ExpansionData::State::awaiting_substitution:
        case ExpansionData::State::globbing:
            return Yield::suspended();
        case ExpansionData::State::done:
            return child_done(n.parent, index, 0);
        case ExpansionData::State::failed:
            return child_done(n.parent, index, 1);
        case ExpansionData::State::expanding:
            break;
        }
        if (data.word_index >= data.words.size()) {
            data.state = ExpansionData::State::done;
            continue;
        }
        const ast::Atom& word = *data.words[data.word_index].atom;
        auto parts = word.parts();
        // A tilde at the start of a compound word is put off until the text after it is known,
        // since that text decides whether it means the home directory. Setting the atom index to 1
        // also keeps this from running again after a pause.
        if (data.atom_index == 0 && word.tag == ast::Atom::Tag::compound && !parts.empty() && parts[0].tag == ast::SimpleAtom::Tag::tilde) {
            data.leading_tilde = true;
            data.atom_index = 1;
        }
        bool waiting = false;
        while (data.atom_index < parts.size() && !waiting) {
            const ast::SimpleAtom& atom = parts[data.atom_index];
            switch (atom.tag) {
            case ast::SimpleAtom::Tag::Var:
                // Tested before the variable maps, as the last status is not stored in them.
                if (atom.var.view() == "?")
                    data.current += std::to_string(state.last_status);
                else if (auto value = lookup(*this, state, atom.var.view()))
                    data.current += *value;
                break;
            case ast::SimpleAtom::Tag::VarArgv:
                // A positional parameter past the end expands to nothing.
                if (atom.var_argv < positional.size())
                    data.current += positional[atom.var_argv];
                break;
            case ast::SimpleAtom::Tag::Text:
                data.current += atom.text.view();
                break;
            case ast::SimpleAtom::Tag::quoted_empty:
                data.has_quoted_empty = true;
                break;
            // Characters written as syntax have their offsets recorded; a `*` that comes from
            // quoted text, a variable or command output is not recorded and stays literal.
            case ast::SimpleAtom::Tag::asterisk:
                data.special.push_back(uint32_t(data.current.size()));
                data.current += '*';
                break;
            case ast::SimpleAtom::Tag::double_asterisk:
                data.special.push_back(uint32_t(data.current.size()));
                data.special.push_back(uint32_t(data.current.size() + 1));
                data.current += "**";
                break;
            case ast::SimpleAtom::Tag::brace_begin:
            case ast::SimpleAtom::Tag::brace_end:
            case ast::SimpleAtom::Tag::comma:
                data.special.push_back(uint32_t(data.current.size()));
                data.current += atom.tag == ast::SimpleAtom::Tag::brace_begin ? '{' : atom.tag == ast::SimpleAtom::Tag::brace_end ? '}' : ',';
                break;
            case ast::SimpleAtom::Tag::tilde:
                if (auto home = lookup(*this, state, "HOME"))
                    data.current += *home;
                break;
            case ast::SimpleAtom::Tag::cmd_subst: {
                // Stdin and stderr are the interpreter's own; stdout is collected in a state of
                // the substitution's own.
                SysError error;
                ShellState* copy = state.dupe(DupeKind::command_substitution, {}, output_source(m_top.err), error);
                if (!copy)
                    return fail(ShellErr::from_sys(std::move(error)));
                // The atom index stays on the substitution, because `expansion_child_done` reads
                // this atom again and then steps past it.
                data.state = ExpansionData::State::awaiting_substitution;
                // Output is also kept in one piece when the word as a whole is not split.
                data.subst_quoted = atom.cmd_subst.quoted || !data.words[data.word_index].split;
                data.subst_state = copy;
                NodeIo io = m_top.copy();
                // The copied output stream is about to be overwritten, so its writer reference is
                // dropped first.
                if (io.out.writer)
                    io.out.writer->deref();
                io.out = OutStream { OutStream::Kind::pipe, nullptr, nullptr };
                uint32_t child = alloc_node(NodeKind::Script, index, copy, io, &atom.cmd_subst.script);
                // Reached by index rather than through `n`, so the write does not rely on that
                // reference outliving `alloc_node`.
                m_nodes[index].current_child = child;
                return Yield::start(child);
            }
            }
            data.atom_index++;
        }
        if (data.leading_tilde) {
            data.leading_tilde = false;
            auto home = lookup(*this, state, "HOME").value_or("");
            // With a separator next, the home directory replaces the tilde; otherwise, as in
            // `~bob`, the tilde is put back as text.
            if (!data.current.empty() && (data.current[0] == '/' || data.current[0] == '\\')) {
                data.current.insert(0, home);
                for (auto& position : data.special)
                    position += uint32_t(home.size());
            } else if (!data.current.empty()) {
                data.current.insert(0, "~");
                for (auto& position : data.special)
                    position += 1;
            } else if (data.has_quoted_empty) {
                data.current = home;
            }
        }
        bool patterns = data.words[data.word_index].patterns;
        // A word with braces but no comma can still hold a sequence, `{1..3}`; it is expanded
        // only when one is found, so `{x}` stays as written, as in bash.
        bool sequence_only = !word.brace_expansion_hint() && word.tag == ast::Atom::Tag::compound && data.current.find("..") != std::string::npos;
        // With no recorded offsets the braces are all plain text, and the word skips this step.
        if (patterns && (word.brace_expansion_hint() || sequence_only) && !data.special.empty()) {
            // Only the braces and commas of the word's syntax group; the others are escaped. A
            // word that globs too gets results that are glob patterns: a character that is
            // special to the glob matcher but came from quotes or a value keeps an escape: three
            // backslashes before it leave one backslash and the character in the result.
            bool globs_after = word.glob_hint();
            std::string input;
            size_t next_special = 0;
            for (size_t i = 0; i < data.current.size(); i++) {
                char c = data.current[i];
                bool special = next_special < data.special.size() && data.special[next_special] == i;
                if (special)
                    next_special++;
                else if (globs_after && is_glob_special(c))
                    input += "\\\\\\";
                else if (c == '\\' || c == '{' || c == '}' || c == ',')
                    input += '\\';
                input += c;
            }
            braces::Tokens tokens = braces::tokenize(input);
            bool has_sequence = false;
            uint32_t oversize = braces::expand_sequences(tokens, &has_sequence);
            // An oversized sequence reports its own count, which trips the limit below. When `..`
            // turns out to form no sequence the count is 0, and the word falls through to the glob
            // and plain paths unchanged.
            uint32_t count = oversize ? oversize : has_sequence || !sequence_only ? braces::count_expansions(tokens) : 0;
            // Checked before `expand`, so an excessive word fails without its results being built.
            if (count > braces::max_expansions) {
                data.error = ShellErr::custom("too many brace expansions (" + std::to_string(count) + " > " + std::to_string(braces::max_expansions) + ")");
                data.state = ExpansionData::State::failed;
                continue;
            }
            if (count > 0) {
                std::vector<std::string> outputs;
                if (braces::expand(tokens, outputs) != braces::Status::success) {
                    data.error = ShellErr::custom("too many braces in brace expansion");
                    data.state = ExpansionData::State::failed;
                    continue;
                }
                if (globs_after) {
                    std::vector<GlobPattern> patterns;
                    bool any_walk = false;
                    for (auto& expanded : outputs) {
                        patterns.push_back(pattern_of_expansion(std::move(expanded)));
                        any_walk = any_walk || patterns.back().walk;
                    }
                    if (any_walk) {
                        auto* task = new GlobTask(index, n.generation, std::move(patterns), state.cwd);
                        task->interp = this;
                        // Set before scheduling, so the node is already marked as waiting when the
                        // task is handed over.
                        data.state = ExpansionData::State::globbing;
                        task->schedule(this, m_loop);
                        return Yield::suspended();
                    }
                    for (GlobPattern& item : patterns)
                        outputs.push_back(std::move(item.text));
                    // The strings at the front were moved into `patterns`; with two expansions
                    // `outputs` holds four entries here, and the first two are dropped.
                    outputs.erase(outputs.begin(), outputs.begin() + patterns.size());
                }
                auto& out = data.results[data.word_index];
                for (auto& expanded : outputs)
                    out.push_back(std::move(expanded));
                data.current.clear();
                data.special.clear();
                data.word_index++;
                data.atom_index = 0;
                data.has_quoted_empty = false;
                continue;
            }
        }
        bool glob = word.glob_hint() || (word.tag == ast::Atom::Tag::simple && word.simple.is_glob_part());
        if (patterns && glob && !data.special.empty()) {
            std::string pattern;
            size_t next_special = 0;
            for (size_t i = 0; i < data.current.size(); i++) {
                char c = data.current[i];
                bool special = next_special < data.special.size() && data.special[next_special] == i;
                if (special)
                    next_special++;
                else if (is_glob_special(c))
                    pattern += '\\';
                pattern += c;
            }
            std::vector<GlobPattern> patterns(1);
            patterns[0].pattern = std::move(pattern);
            patterns[0].text = data.current;
            auto* task = new GlobTask(index, n.generation, std::move(patterns), state.cwd);
            task->interp = this;
            data.state = ExpansionData::State::globbing;
            task->schedule(this, m_loop);
            return Yield::suspended();
        }
        // An unsplit word gets its string even when that is empty, where `push_word` could leave
        // the word out.
        if (!data.words[data.word_index].split) {
            data.results[data.word_index].push_back(std::move(data.current));
            data.current.clear();
        } else {
            push_word(data);
        }
        data.special.clear();
        data.word_index++;
        data.atom_index = 0;
        data.has_quoted_empty = false;
    }
}

Yield Interpreter::expansion_child_done(uint32_t parent, uint32_t child, uint16_t code)
{
    Node& n = m_nodes[parent];
    ExpansionData& data = *n.expansion;
    free_node(child);
    n.current_child = no_node;
    // The output is buffered in the duplicated state, so it is moved out before that state is
    // deleted.
    std::string output = std::move(data.subst_state->buffered_stdout());
    delete data.subst_state;
    // Cleared so that the ExpansionData destructor does not delete the state again.
    data.subst_state = nullptr;
    const ast::Atom& word = *data.words[data.word_index].atom;
    // The status is kept only when the substitution is the whole word; a success leaves an earlier
    // failure in place.
    if (word.tag == ast::Atom::Tag::simple && code != 0)
        data.subst_status = code;
    if (word.parts()[data.atom_index].cmd_subst.quoted)
        data.has_quoted_empty = true; // "$(true)" is an empty argument, as "" is
    if (data.subst_quoted) {
        // Only trailing newlines go, as in bash: "$(cat file)" keeps a file's trailing spaces.
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        data.current += output;
    } else {
        if (!output.empty() && output.back() == '\n')
            output.pop_back();
        // Newlines become spaces, so the loop below needs to split on one character only: `a  b`,
        // newline, `c` gives three words.
        std::replace(output.begin(), output.end(), '\n', ' ');
        size_t start = 0, end = output.size();
        while (start < end && is_blank(output[start]))
            start++;
        while (end > start && is_blank(output[end - 1]))
            end--;
        bool first = true;
        size_t i = start;
        while (i < end) {
            size_t space = output.find(' ', i);
            // The trimmed tail is still in `output`, so a space found there is pulled back to
            // `end`.
            if (space == std::string::npos || space > end)
                space = end;
            // Pushing before each word but the first lets the first join the text already in
            // `current` and leaves the last open for the atoms that follow: `x$(echo a b)y` gives
            // `xa` and `by`.
            if (!first)
                push_word(data);
            data.current.append(output, i, space - i);
            first = false;
            i = space;
            while (i < end && output[i] == ' ')
                i++;
        }
    }
    data.atom_index++;
    data.state = ExpansionData::State::expanding;
    return Yield::next(parent);
}

}  // namespace kiv::shell
