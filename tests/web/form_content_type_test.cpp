#include <gtest/gtest.h>

#include "web/form_content_type.h"

using namespace kiv;

TEST(FormContentType, Recognition)
{
    struct Case {
        std::string_view header;
        bool some;
        bool multipart;
        std::string_view boundary;
    };
    const Case cases[] = {
        {"multipart/form-data; boundary=abc", true, true, "abc"},
        {"MULTIPART/FORM-DATA; BOUNDARY=abc", true, true, "abc"},
        {"multipart/form-data; charset=utf-8; boundary=abc", true, true, "abc"},
        {"multipart/form-data", false, false, ""},
        {"multipart/form-data; boundary=", false, false, ""},
        {"multipart/form-data; boundary=\"a b\"", true, true, "a b"},
        {"multipart/form-data; boundary=\"ab", false, false, ""},
        {"multipart/form-data; boundary =abc", false, false, ""},
        {"text/plain", false, false, ""},
        {"application/x-www-form-urlencoded;charset=utf-8", true, false, ""},
        {"APPLICATION/X-WWW-FORM-URLENCODED", true, false, ""},
        {"multipart/form-data; boundary=\"a;b\"", false, false, ""},
        {"multipart/form-data; application/x-www-form-urlencoded", true, false, ""},
        {"multipart/form-data;\tboundary=x y ", true, true, "x y "},
        {"multipart/form-data; x=\"q;boundary=no\"; boundary=yes", true, true, "yes"},
    };
    for (const Case& c : cases) {
        auto e = form_encoding_from_content_type(c.header);
        ASSERT_EQ(e.has_value(), c.some) << c.header;
        if (!e)
            continue;
        EXPECT_EQ(e->kind == FormEncoding::Kind::multipart, c.multipart) << c.header;
        EXPECT_EQ(e->boundary.view(), c.boundary) << c.header;
    }
}
