#include <gtest/gtest.h>

#include "sql/data_cell.h"
#include "sql/sql_date_time.h"

using namespace kiv::sql;

TEST(SQLDateTime, ParsesTheTextForms)
{
    struct Case {
        const char* text;
        bool date_only, t_allowed, parses;
        uint32_t microsecond;
    };
    const Case cases[] = {
        { "2024-02-30 25:61:61", false, false, true, 0 }, // fields are not validated
        { "2024-02-01", true, false, true, 0 },
        { "2024-02-01", false, false, false, 0 },
        { "2024-02-01T10:00:00", false, false, false, 0 },
        { "2024-02-01T10:00:00", false, true, true, 0 },
        { "2024-02-01 10:00:00.", false, false, false, 0 },
        { "2024-02-01 10:00:00.5", false, false, true, 500000 },
        { "2024-02-01 10:00:00.123456", false, false, true, 123456 },
        { "2024-02-01 10:00:00.1234567", false, false, false, 0 },
        { "2024-02-01 10:00:0x", false, false, false, 0 },
        { "202a-02-01", true, false, false, 0 },
    };
    for (const Case& c : cases) {
        auto parsed = SQLDateTime::parse_text(c.text, c.date_only, c.t_allowed);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.text;
        if (parsed && c.parses) {
            EXPECT_EQ(parsed->microsecond, c.microsecond) << c.text;
        }
    }
    auto odd = SQLDateTime::parse_text("2024-02-30 25:61:61", false, false);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->day, 30);
    EXPECT_EQ(odd->hour, 25);
    EXPECT_EQ(odd->second, 61);
}

TEST(ColumnIdentifier, NamesIndexesAndDuplicates)
{
    struct Case {
        const char* name;
        ColumnIdentifier::Kind kind;
        uint32_t number;
    };
    const Case cases[] = {
        { "007", ColumnIdentifier::Kind::Index, 7 },
        { "4294967294", ColumnIdentifier::Kind::Index, 4294967294u },
        { "4294967295", ColumnIdentifier::Kind::Name, 0 },
        { "12345678901", ColumnIdentifier::Kind::Name, 0 },
        { "1a", ColumnIdentifier::Kind::Name, 0 },
        { "", ColumnIdentifier::Kind::Name, 0 },
    };
    for (const Case& c : cases) {
        ColumnIdentifier id;
        ASSERT_TRUE(ColumnIdentifier::init(c.name, id));
        EXPECT_EQ(id.kind, c.kind) << c.name;
        EXPECT_EQ(id.number, c.number) << c.name;
        if (c.kind == ColumnIdentifier::Kind::Name) {
            EXPECT_EQ(id.name.slice(), c.name);
        }
    }
    // Columns 1, a, a: the first a is dropped from object rows, the index column stays.
    ColumnIdentifier columns[3];
    ASSERT_TRUE(ColumnIdentifier::init("1", columns[0]));
    ASSERT_TRUE(ColumnIdentifier::init("a", columns[1]));
    ASSERT_TRUE(ColumnIdentifier::init("a", columns[2]));
    mark_duplicate_columns(columns, 3);
    EXPECT_EQ(columns[0].kind, ColumnIdentifier::Kind::Index);
    EXPECT_EQ(columns[1].kind, ColumnIdentifier::Kind::Duplicate);
    EXPECT_EQ(columns[2].kind, ColumnIdentifier::Kind::Name);
}

TEST(SQLData, FormsAndOwnership)
{
    std::string text(40, 'x');
    SQLData borrowed = SQLData::borrowed(text);
    EXPECT_FALSE(borrowed.is_owned());
    ASSERT_TRUE(borrowed.to_owned());
    EXPECT_TRUE(borrowed.is_owned());
    text[0] = 'y';
    EXPECT_EQ(borrowed.slice(), std::string(40, 'x'));

    SQLData small;
    ASSERT_TRUE(SQLData::copy("short", small));
    SQLData moved = std::move(small);
    EXPECT_EQ(moved.slice(), "short");
    EXPECT_TRUE(small.empty());
}
