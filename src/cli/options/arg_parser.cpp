/*
 * Turns a list of arguments into values stored by a parameter table. collect_arguments pulls items
 * from an ArgStream until it reports the end or an error, and files each value under the
 * parameter's kind_index in ParsedArgs. The stream is a small state machine: normal, inside a
 * chain of short options, or past "--", where everything is positional. On an error the stream
 * fills the caller's ParseDiagnostic, which can then word the message. Values are views into the
 * caller's arguments, so those must outlive the ParsedArgs.
 */
#include "cli/options/arg_parser.h"

#include <atomic>

#include "sys/output.h"

namespace kiv::cli {

// In a chain the short name points at the culprit: for "-abz" with z undeclared this gives "-z"
// and not the whole argument.
std::string ParseDiagnostic::shown_argument() const
{
    if (short_name) {
        std::string out = "-";
        out += *short_name;
        return out;
    }
    if (long_name) {
        std::string out = "--";
        out += long_name->substr(0, 1022);
        return out;
    }
    return std::string(arg);
}

std::string ParseDiagnostic::message(AnyErrorCode code, bool colors) const
{
    std::string out = Output::pretty_fmt("<r><red>error<r><d>:<r> ", colors);
    std::string shown = shown_argument();
    // The code is matched by name because two of the parser's codes come from set_from_name and
    // are not constants to compare with. Codes the parser does not know reach the last branch, as
    // in "InvalidTarget while parsing argument '--target'".
    std::string_view name = AnyError::name(code);
    if (name == "DoesntTakeValue") {
        out += "The argument '" + shown + "' does not take a value.";
    } else if (name == "MissingValue") {
        out += "The argument '" + shown + "' requires a value but none was supplied.";
    } else if (name == "InvalidArgument") {
        out += "Invalid Argument '" + shown + "'";
    } else {
        out += name;
        out += " while parsing argument '" + shown + "'";
    }
    out += '\n';
    return out;
}

void ParseDiagnostic::report(AnyErrorCode code) const
{
    Output::write_str(false, message(code, Output::stderr_colors));
    Output::flush();
}

std::string_view parse_error_name(ParseErrorKind kind)
{
    switch (kind) {
    case ParseErrorKind::DoesntTakeValue:
        return "DoesntTakeValue";
    case ParseErrorKind::MissingValue:
        return "MissingValue";
    case ParseErrorKind::InvalidArgument:
        break;
    }
    return "InvalidArgument";
}

// Each registered name needs its own static slot, since set_from_name is handed the slot together
// with the name. InvalidArgument already has a constant.
AnyErrorCode parse_error_code(ParseErrorKind kind)
{
    static std::atomic<AnyErrorCode> doesnt_take_value { 0 };
    static std::atomic<AnyErrorCode> missing_value { 0 };
    switch (kind) {
    case ParseErrorKind::DoesntTakeValue:
        return AnyError::set_from_name(doesnt_take_value, "DoesntTakeValue");
    case ParseErrorKind::MissingValue:
        return AnyError::set_from_name(missing_value, "MissingValue");
    case ParseErrorKind::InvalidArgument:
        break;
    }
    return AnyError::InvalidArgument;
}

// Every positional value is reported against the first positional parameter in the table. A table
// without one makes any positional an InvalidArgument error.
ArgStream::Item ArgStream::positional(std::string_view value)
{
    Item item;
    item.kind = Item::Kind::param;
    ptrdiff_t position = -1;
    for (size_t i = 0; i < table_.params.size(); i++) {
        if (table_.params[i].is_positional()) {
            position = static_cast<ptrdiff_t>(i);
            break;
        }
    }
    if (position < 0) {
        diagnostic_ = { value, std::nullopt, std::nullopt };
        return fail(ParseErrorKind::InvalidArgument);
    }
    item.param = &table_.params[static_cast<size_t>(position)];
    item.value = value;
    return item;
}

ArgStream::Item ArgStream::fail(ParseErrorKind kind)
{
    Item item;
    item.kind = Item::Kind::error;
    item.error = kind;
    return item;
}

// Takes one byte of the chain per call, so "-abc" with three flags yields three items. next()
// enters only with at least one byte after the dash, and the state leaves short_chain once the
// last byte is taken, so the index stays in range.
ArgStream::Item ArgStream::next_in_chain()
{
    std::string_view argument = chain_;
    char byte = argument[chain_position_];
    chain_position_++;
    bool more = chain_position_ < argument.size();
    if (!more)
        state_ = State::normal;
    ptrdiff_t position = table_.position_of_short(byte);
    if (position < 0) {
        diagnostic_ = { argument, std::nullopt, byte };
        state_ = State::normal;
        return fail(ParseErrorKind::InvalidArgument);
    }
    const Param& param = table_.params[static_cast<size_t>(position)];
    Item item;
    item.kind = Item::Kind::param;
    item.param = &param;
    switch (param.takes_value) {
    case TakesValue::none:
        // A flag takes no value, so "-a=1" is an error rather than a flag followed by an option
        // named "=".
        if (more && argument[chain_position_] == '=') {
            diagnostic_ = { argument, std::nullopt, byte };
            state_ = State::normal;
            return fail(ParseErrorKind::DoesntTakeValue);
        }
        return item;
    case TakesValue::one:
    case TakesValue::many:
        // The value uses up the rest of the argument, so the chain ends here. For an option p,
        // "-p3000" and "-p=3000" both give "3000".
        state_ = State::normal;
        if (more) {
            size_t start = argument[chain_position_] == '=' ? chain_position_ + 1 : chain_position_;
            item.value = argument.substr(start);
            return item;
        }
        if (index_ >= arguments_.size()) {
            diagnostic_ = { argument, std::nullopt, byte };
            return fail(ParseErrorKind::MissingValue);
        }
        // The following argument is taken as it stands, even if it begins with a dash.
        item.value = arguments_[index_++];
        return item;
    case TakesValue::one_optional:
        // The rest of the chain is dropped.
        state_ = State::normal;
        return item;
    }
    return item;
}

// Loops only to step over "--" and undeclared long options; everything else returns an item. A
// default Item has kind end, which is the answer once the arguments run out.
ArgStream::Item ArgStream::next()
{
    for (;;) {
        if (state_ == State::short_chain)
            return next_in_chain();
        if (index_ >= arguments_.size())
            return Item {};
        std::string_view argument = arguments_[index_++];
        if (state_ == State::rest)
            return positional(argument);
        // An empty argument and a lone "-" are positionals, and the tests below can rely on at
        // least two bytes.
        if (argument.size() <= 1)
            return positional(argument);
        if (argument == "--") {
            // The marker itself yields no item. A second "--" is then an ordinary positional.
            state_ = State::rest;
            continue;
        }
        if (argument.starts_with("--")) {
            std::string_view body = argument.substr(2);
            size_t equals = body.find('=');
            std::string_view name = body.substr(0, equals);
            // The lookup name keeps its dashes. In "--port=3" the "=" is at 4 in body, so the
            // first 6 bytes, "--port", are looked up. An empty name, as in "--=x", counts as
            // undeclared.
            ptrdiff_t position = name.empty() ? -1 : table_.position_of(argument.substr(0, equals == std::string_view::npos ? argument.size() : equals + 2));
            // Only this argument is skipped: in "--unknown x" the "x" comes back as a positional.
            if (position < 0)
                continue; // undeclared long options are not an error
            const Param& param = table_.params[static_cast<size_t>(position)];
            Item item;
            item.kind = Item::Kind::param;
            item.param = &param;
            std::optional<std::string_view> attached;
            if (equals != std::string_view::npos)
                attached = body.substr(equals + 1);
            switch (param.takes_value) {
            case TakesValue::none:
                if (attached) {
                    diagnostic_ = { argument, name, std::nullopt };
                    return fail(ParseErrorKind::DoesntTakeValue);
                }
                return item;
            case TakesValue::one:
            case TakesValue::many:
                // An empty attached value still counts, so "--name=" gives "" and leaves the next
                // argument alone.
                if (attached) {
                    item.value = attached;
                    return item;
                }
                if (index_ >= arguments_.size()) {
                    diagnostic_ = { argument, name, std::nullopt };
                    return fail(ParseErrorKind::MissingValue);
                }
                item.value = arguments_[index_++];
                return item;
            case TakesValue::one_optional:
                // An optional value must be attached with "=". In "--name 5" the option has no
                // value and "5" is read as the next argument.
                item.value = attached;
                return item;
            }
        }
        if (argument[0] == '-') {
            state_ = State::short_chain;
            chain_ = argument;
            chain_position_ = 1;
            return next_in_chain();
        }
        return positional(argument);
    }
}

// The vectors get their full size from the table's counts, so a kind_index can be used without a
// bounds check.
ParsedArgs::ParsedArgs(const ParamTable& table)
    : flags(table.flag_count, false)
    , singles(table.single_count)
    , multis(table.multi_count)
    , table_(&table)
{
}

// kind_index counts within one kind only. Without the type test, asking for a valued option here
// would read some other flag's slot.
bool ParsedArgs::flag(std::string_view name) const
{
    const Param& param = table_->find(name);
    return param.takes_value == TakesValue::none && flags[param.kind_index];
}

// nullopt means the option was not given; an empty view means it was given with an empty value or,
// if the value is optional, with none.
std::optional<std::string_view> ParsedArgs::option(std::string_view name) const
{
    const Param& param = table_->find(name);
    if (param.takes_value != TakesValue::one && param.takes_value != TakesValue::one_optional)
        return std::nullopt;
    return singles[param.kind_index];
}

std::span<const std::string_view> ParsedArgs::options(std::string_view name) const
{
    const Param& param = table_->find(name);
    // Positional values are kept in positionals and not in multis, so a positional parameter
    // answers with an empty span.
    if (param.takes_value != TakesValue::many || param.is_positional())
        return {};
    return multis[param.kind_index];
}

CollectResult collect_arguments(ParsedArgs& parsed, std::span<const std::string_view> arguments,
    std::optional<size_t> positional_limit, ParseDiagnostic& diagnostic)
{
    ArgStream stream(parsed.table(), arguments, diagnostic);
    for (;;) {
        ArgStream::Item item = stream.next();
        if (item.kind == ArgStream::Item::Kind::end)
            return {};
        // Values stored before the error stay in parsed, so callers must check ok before using
        // them.
        if (item.kind == ArgStream::Item::Kind::error)
            return { false, item.error };
        const Param& param = *item.param;
        if (param.is_positional()) {
            parsed.positionals.push_back(*item.value);
            if (positional_limit && parsed.positionals.size() >= *positional_limit) {
                // With limit 1, "--watch run.js -- --port 3" stops after "run.js" at index 2. The
                // "--" there is skipped and "--port" and "3" pass through unparsed.
                size_t rest = stream.position();
                if (rest < arguments.size() && arguments[rest] == "--")
                    rest++;
                parsed.passthrough.assign(arguments.begin() + static_cast<ptrdiff_t>(rest), arguments.end());
                return {};
            }
            continue;
        }
        switch (param.takes_value) {
        case TakesValue::none:
            parsed.flags[param.kind_index] = true;
            break;
        case TakesValue::many:
            // Repeated options add up here in the order given, while for a single value the last
            // one wins.
            parsed.multis[param.kind_index].push_back(*item.value);
            break;
        case TakesValue::one:
        case TakesValue::one_optional:
            // An optional value left out is stored as an empty view, so that option() can tell it
            // from an option not given.
            parsed.singles[param.kind_index] = item.value.value_or(std::string_view());
            break;
        }
    }
}

}
