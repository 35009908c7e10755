/*
 * Turns a JavaScript object into a box-drawn text table, either onto a writer or into a string.
 * The work has two phases: building reads the object, formats each cell to text and widens the
 * columns to fit; drawing then works from the stored text alone. Reading properties can run script
 * code and throw, so a failed build stops before a single character of the table is written. Rows
 * and columns are tied together by position, which is why the column order is settled before
 * drawing starts.
 */
#include "console/console_table.h"

#include <JavaScriptCore/IteratorOperations.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSMapIterator.h>
#include <JavaScriptCore/PropertyNameArray.h>

#include <optional>
#include <vector>

#include "base/terminal_width.h"
#include "console/format_internal.h"

namespace kiv::console_table {

using namespace JSC;

namespace {

struct Column {
    WTF::String name;
    // Widest content so far in display columns, without padding; drawing adds one space on each
    // side.
    uint64_t width = 1;
};

struct Row {
    std::string key;
    uint64_t key_width = 1;
    // Cell text by column, printed once; columns added later have no cell in earlier rows.
    std::vector<std::optional<std::string>> cells;
};

// Measures display width rather than bytes, since padding computed from byte counts would misalign
// non-ASCII text.
uint64_t text_width(std::string_view text)
{
    return terminal_width::string_width_utf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint64_t text_width(const WTF::String& text)
{
    // The local keeps the UTF-8 bytes alive while the view into them is measured.
    CString utf8 = text.utf8();
    return text_width(std::string_view(utf8.data(), utf8.length()));
}

// Column 0 holds the row keys, a map adds a Key column at 1, property columns follow and Values
// comes last. A cell's index in its row equals its column's index; index 0 stays empty there
// because the row key is stored apart. Drawing is valid only after a build that returned true.
class TableBuilder {
public:
    TableBuilder(JSGlobalObject* global, const TableOptions& options)
        : global_(global)
        , options_(options)
    {
        columns_.push_back({ " "_s, 1 });
    }

    bool build(JSValue data, JSValue properties);
    void draw(FormatWriter& writer) const;

private:
    // The formatted text of a cell value; false with the exception pending.
    bool format_cell(JSValue value, std::string& text)
    {
        Formatter formatter(global_);
        formatter.max_depth = options_.max_depth;
        formatter.ordered = options_.sorted;
        formatter.single_line = options_.compact;
        StringFormatWriter writer;
        FormatStatus status = formatter.print_value(writer, bridge::encode(value), options_.colors);
        // Runs before the status check so that a failed print releases the map too.
        formatter.release_visited_map();
        if (status != FormatStatus::done)
            return false;
        text = std::move(writer.text);
        return true;
    }

    size_t column_named(const WTF::String& name, bool add)
    {
        // The search starts after the fixed columns, so a property called "Key" in a map's table
        // cannot land in the map's own Key column.
        for (size_t i = first_property_column_; i < columns_.size(); i++) {
            if (columns_[i].name == name)
                return i;
        }
        if (!add)
            return SIZE_MAX;
        columns_.push_back({ name, 1 });
        return columns_.size() - 1;
    }

    void set_cell(Row& row, size_t column, std::string text)
    {
        if (row.cells.size() <= column)
            row.cells.resize(column + 1);
        // Measured before the text is moved into the cell on the next line.
        columns_[column].width = std::max(columns_[column].width, text_width(text));
        row.cells[column] = std::move(text);
    }

    bool add_row(std::string key, JSValue value);

    JSGlobalObject* global_;
    TableOptions options_;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    // 1 normally, 2 for maps, where column 1 is the Key column.
    size_t first_property_column_ = 1;
    bool is_map_ = false;
    bool explicit_properties_ = false;
    // Cells of the Values column, kept aside until the column is appended last.
    std::vector<std::optional<std::string>> values_;
    uint64_t values_width_ = 0;
    bool values_needed_ = false;
};

// Formats one row and appends it. A map entry splits into Key and Values, an object spreads over
// property columns, and a primitive goes to Values. With an explicit property list a primitive row
// shows only its key. On false nothing is appended, though column widths may already have grown.
bool TableBuilder::add_row(std::string key, JSValue value)
{
    VM& vm = global_->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Row row;
    row.key_width = std::max<uint64_t>(1, text_width(key));
    row.key = std::move(key);
    columns_[0].width = std::max(columns_[0].width, row.key_width);
    std::optional<std::string> values_cell;

    if (is_map_) {
        JSObject* entry = asObject(value);
        JSValue entry_key = entry->getIndex(global_, 0);
        RETURN_IF_EXCEPTION(scope, false);
        JSValue entry_value = entry->getIndex(global_, 1);
        RETURN_IF_EXCEPTION(scope, false);
        std::string text;
        if (!format_cell(entry_key, text))
            return false;
        set_cell(row, 1, std::move(text));
        if (!format_cell(entry_value, text))
            return false;
        values_cell = std::move(text);
        values_needed_ = true;
    } else if (value.isObject()) {
        JSObject* object = asObject(value);
        if (explicit_properties_) {
            for (size_t i = first_property_column_; i < columns_.size(); i++) {
                Identifier name = Identifier::fromString(vm, columns_[i].name);
                // Asking for presence first leaves the cell blank for a missing property, instead
                // of printing the undefined that a plain read would give. The lookup includes
                // inherited properties, unlike the own-names path below.
                bool present = object->hasProperty(global_, name);
                RETURN_IF_EXCEPTION(scope, false);
                if (!present)
                    continue;
                JSValue cell = object->get(global_, name);
                RETURN_IF_EXCEPTION(scope, false);
                std::string text;
                if (!format_cell(cell, text))
                    return false;
                set_cell(row, i, std::move(text));
            }
        } else {
            PropertyNameArray names(vm, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
            object->methodTable()->getOwnPropertyNames(object, global_, names, DontEnumPropertiesMode::Exclude);
            RETURN_IF_EXCEPTION(scope, false);
            for (const auto& name : names) {
                JSValue cell = object->get(global_, name);
                RETURN_IF_EXCEPTION(scope, false);
                std::string text;
                if (!format_cell(cell, text))
                    return false;
                // New names add columns as rows arrive. For the rows {a: 1} and {b: 2}, "b"
                // becomes column 2 only at the second row, so the first row's cells end at index 1
                // and drawing fills the gap with blanks.
                set_cell(row, column_named(name.string(), true), std::move(text));
            }
        }
    } else if (!explicit_properties_) {
        std::string text;
        if (!format_cell(value, text))
            return false;
        values_cell = std::move(text);
        values_needed_ = true;
    }
    if (values_cell)
        values_width_ = std::max(values_width_, std::max<uint64_t>(1, text_width(*values_cell)));
    // Pushed even when empty, so that this list and the rows keep the same indexes.
    values_.push_back(std::move(values_cell));
    rows_.push_back(std::move(row));
    return true;
}

// Order matters: the fixed and listed columns come first, then the rows, which may add property
// columns, then Values, and header widths last.
bool TableBuilder::build(JSValue data, JSValue properties)
{
    VM& vm = global_->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSObject* object = asObject(data);
    uint8_t type = object->type();
    // A WeakMap gets the Key column too, but no branch below reads entries from it, so it prints
    // as a header without rows.
    is_map_ = type == JSMapType || type == JSWeakMapType;
    if (is_map_) {
        columns_.push_back({ "Key"_s, 1 });
        first_property_column_ = 2;
    }
    if (isArray(global_, properties)) {
        RETURN_IF_EXCEPTION(scope, false);
        explicit_properties_ = true;
        JSObject* list = asObject(properties);
        uint64_t length = toLength(global_, list);
        RETURN_IF_EXCEPTION(scope, false);
        for (uint64_t i = 0; i < length; i++) {
            JSValue element = list->get(global_, static_cast<unsigned>(i));
            RETURN_IF_EXCEPTION(scope, false);
            WTF::String name = element.toWTFString(global_);
            RETURN_IF_EXCEPTION(scope, false);
            columns_.push_back({ name, 1 });
        }
    }
    // Also catches an exception thrown by the array test itself, which then reports false and
    // skips the block above.
    RETURN_IF_EXCEPTION(scope, false);

    JSValue iterator_method = object->get(global_, vm.propertyNames->iteratorSymbol);
    RETURN_IF_EXCEPTION(scope, false);
    if (type == JSMapType) {
        // Entries straight from the map, not through its (possibly replaced) iterator.
        JSMapIterator* iterator = JSMapIterator::create(global_, global_->mapIteratorStructure(), jsCast<JSMap*>(object), IterationKind::Entries);
        JSValue entry;
        uint64_t index = 0;
        while (iterator->next(global_, entry)) {
            if (!add_row(std::to_string(index++), entry))
                return false;
        }
    } else if (iterator_method.isCallable() && !is_map_) {
        uint64_t index = 0;
        bool ok = true;
        // The callback returns nothing, so a failed row is carried out in the flag, and later
        // elements are skipped once it is set.
        forEachInIterable(global_, data, [&](VM&, JSGlobalObject*, JSValue element) {
            if (!ok)
                return;
            ok = add_row(std::to_string(index++), element);
        });
        RETURN_IF_EXCEPTION(scope, false);
        if (!ok)
            return false;
    } else if (!is_map_) {
        PropertyNameArray names(vm, PropertyNameMode::Strings, PrivateSymbolMode::Exclude);
        object->methodTable()->getOwnPropertyNames(object, global_, names, DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, false);
        for (const auto& name : names) {
            JSValue row = object->get(global_, name);
            RETURN_IF_EXCEPTION(scope, false);
            CString key = name.string().string().utf8();
            if (!add_row(std::string(key.data(), key.length()), row))
                return false;
        }
    }

    // Appended only now because any row could still have added a property column. For [1, {a: 2}]
    // the columns end as index, "a", "Values": row 0 grows to three cells with 1 in the last, and
    // row 1 has no Values cell.
    if (values_needed_) {
        columns_.push_back({ "Values"_s, std::max<uint64_t>(1, values_width_) });
        size_t column = columns_.size() - 1;
        for (size_t i = 0; i < rows_.size(); i++) {
            if (values_[i]) {
                if (rows_[i].cells.size() <= column)
                    rows_[i].cells.resize(column + 1);
                rows_[i].cells[column] = std::move(values_[i]);
            }
        }
    }
    for (Column& column : columns_)
        column.width = std::max(column.width, text_width(column.name));
    return true;
}

// Joins the repeats into a single write; the piece may be several bytes long, as the border
// character is.
void write_repeated(FormatWriter& writer, std::string_view piece, uint64_t count)
{
    std::string run;
    run.reserve(piece.size() * count);
    for (uint64_t i = 0; i < count; i++)
        run.append(piece);
    writer.write(run);
}

void write_spaces(FormatWriter& writer, uint64_t count) { write_repeated(writer, " ", count); }

// Border, header and rows must each fill width + 2 per column, or the vertical lines stop meeting.
void TableBuilder::draw(FormatWriter& writer) const
{
    auto border = [&](std::string_view left, std::string_view join, std::string_view right) {
        writer.write(left);
        for (size_t i = 0; i < columns_.size(); i++) {
            if (i > 0)
                writer.write(join);
            write_repeated(writer, "\u2500", columns_[i].width + 2);
        }
        writer.write(right);
        writer.write("\n");
    };
    border("\u250c", "\u252c", "\u2510");
    writer.write("\u2502");
    for (const Column& column : columns_) {
        CString name = column.name.utf8();
        writer.write(" ");
        if (options_.colors)
            writer.write("\x1b[0m\x1b[1m");
        writer.write(std::string_view(name.data(), name.length()));
        if (options_.colors)
            writer.write("\x1b[0m");
        // Counts the leading space and the name, but not the colour codes. For "a" in a column of
        // width 3, used is 2 and three spaces follow, making 5 in total.
        uint64_t used = text_width(column.name) + 1;
        write_spaces(writer, used < column.width + 2 ? column.width + 2 - used : 1);
        writer.write("\u2502");
    }
    writer.write("\n");
    border("\u251c", "\u253c", "\u2524");
    for (const Row& row : rows_) {
        writer.write("\u2502");
        uint64_t key_width = columns_[0].width;
        // Right-aligns the key: width 3 and a one-character key give three spaces, the key and one
        // space. Other cells are left-aligned.
        write_spaces(writer, row.key_width <= key_width ? key_width - row.key_width + 1 : 1);
        writer.write(row.key);
        writer.write(" ");
        for (size_t i = 1; i < columns_.size(); i++) {
            writer.write("\u2502");
            const std::optional<std::string>* cell = i < row.cells.size() ? &row.cells[i] : nullptr;
            // Blank either because the row ends before this column or because its slot was never
            // filled.
            if (!cell || !*cell) {
                write_spaces(writer, columns_[i].width + 2);
                continue;
            }
            writer.write(" ");
            writer.write(**cell);
            uint64_t width = text_width(**cell);
            write_spaces(writer, width <= columns_[i].width ? columns_[i].width - width + 1 : 1);
        }
        writer.write("\u2502\n");
    }
    border("\u2514", "\u2534", "\u2518");
}

}  // namespace

// A value that is not an object writes nothing and still reports done, so a caller wanting output
// for it must print it separately.
FormatStatus print(JSC::JSGlobalObject* global, EncodedJSValue data, EncodedJSValue properties, const TableOptions& options, FormatWriter& writer)
{
    JSValue value = bridge::decode(data);
    if (!value.isObject())
        return FormatStatus::done;
    TableBuilder table(global, options);
    if (!table.build(value, bridge::decode(properties)))
        return format::exception_status(global);
    table.draw(writer);
    return FormatStatus::done;
}

// Accepts data, then an optional property array, then optional options. The result is true with
// empty text for data that is not an object, and the text also stays empty on failure.
bool inspect_table(JSC::JSGlobalObject* global, const EncodedJSValue* arguments, size_t count, std::string& out)
{
    out.clear();
    JSValue data = count > 0 ? bridge::decode(arguments[0]) : jsUndefined();
    if (!data || !data.isObject())
        return true;
    VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue second = count > 1 ? bridge::decode(arguments[1]) : jsUndefined();
    JSValue properties = jsUndefined();
    JSValue options_value = second;
    // Decided by cell type: an array here is the property list and moves the options to the third
    // argument; otherwise the second argument is taken as the options.
    if (second && second.isCell() && (second.asCell()->type() == ArrayType || second.asCell()->type() == DerivedArrayType)) {
        properties = second;
        options_value = count > 2 ? bridge::decode(arguments[2]) : jsUndefined();
    }
    ConsoleFormatOptions read;
    // These table defaults are set before the caller's options are read over them.
    read.max_depth = 5;
    read.compact = true;
    if (options_value && options_value.isObject()) {
        EncodedJSValue encoded = bridge::encode(options_value);
        if (!read.from_inspect_arguments(global, &encoded, 1))
            return false;
    }
    // Filled by position, so the values must follow the field order of the struct.
    TableOptions options { read.max_depth, read.colors, read.sorted, read.compact };
    StringFormatWriter writer;
    FormatStatus status = print(global, bridge::encode(data), bridge::encode(properties), options, writer);
    RETURN_IF_EXCEPTION(scope, false);
    if (status != FormatStatus::done)
        return false;
    out = std::move(writer.text);
    return true;
}

}  // namespace kiv::console_table
