// The printers of numbers and of the calc value types.

#include "css/values/value_printers.h"

#include <cmath>

#include "css/calc/calc_printer.h"
#include "css/serialize.h"
#include "css/values/calc_values.h"

namespace kiv::css {

// Prints numbers, percentages, angles, times and lengths as CSS text. Each to_css picks the unit,
// often the shorter of two, and passes the value on to a shared number-and-unit writer, or to
// print_calc when it holds a calc expression. Failed writes are returned at once, so nothing more
// is printed after an error.
PrintStatus write_css_number(float value, Printer& printer)
{
    // CSS has no plain literal for infinity, so the largest float, cut to six digits, stands in
    // for it.
    if (std::isinf(value))
        return printer.write_str(value > 0 ? "3.40282e38" : "-3.40282e38");
    if (std::isnan(value))
        return printer.write_str("NaN");
    PrecisionText text = restrict_precision(value);
    std::string_view digits = text.text();
    // The sign is taken off first so that the zeros behind it can be reached, then written back:
    // -0.25 loses "-" and "0" and prints as "-" plus ".25". Zero itself is left out, since
    // stripping would leave no digits.
    if (value != 0 && std::fabs(value) < 1) {
        bool negative = value < 0;
        if (negative)
            digits.remove_prefix(1);
        while (!digits.empty() && digits[0] == '0')
            digits.remove_prefix(1);
        if (negative)
            if (auto status = printer.write_char('-'); !status)
                return status;
    }
    return printer.write_text_with_newlines(digits);
}

PrintStatus write_dimension(float value, std::string_view unit, Printer& printer)
{
    if (auto status = write_css_number(value, printer); !status)
        return status;
    return printer.write_str(unit);
}

PrintStatus CSSNumber::to_css(Printer& printer) const { return write_css_number(value, printer); }

PrintStatus Percentage::to_css(Printer& printer) const
{
    // The value is stored as a fraction, so 0.5 prints as 50%.
    return write_dimension(value * 100.0f, "%", printer);
}

namespace {

// Digits a value needs at five decimals: trailing zero decimals do not count.
unsigned digit_count(float value)
{
    // Scaled to an integer, the value loses its digits from the right. 90 becomes 9000000: five
    // zero decimals are skipped, then 0 and 9 count, giving 2. A non-finite result counts as the
    // longest possible.
    float m = std::round(value * 100000.0f);
    if (!std::isfinite(m))
        return ~0u;
    unsigned count = 0;
    for (int i = 0; m >= 1; i++) {
        if (std::fmod(m, 10.0f) != 0 || i > 4)
            count++;
        m /= 10.0f;
    }
    return count;
}

}

PrintStatus Angle::to_css(Printer& printer) const
{
    static constexpr std::string_view units[] = {"deg", "rad", "grad", "turn"};
    if (unit == AngleUnit::rad) {
        // Degrees are used when strictly shorter. For 1.5707964rad the counts are 2 for 90 and 5
        // for 1.5708, so 90deg is printed; a tie stays in radians.
        float degrees = value * 57.2957763671875f;
        if (digit_count(degrees) < digit_count(value))
            return serialize_dimension(degrees, "deg", printer);
    }
    return serialize_dimension(value, units[static_cast<size_t>(unit)], printer);
}

PrintStatus Time::to_css(Printer& printer) const
{
    // The two units meet at a tenth of a second: 0.05s prints as 50ms, while 100ms prints as .1s.
    // Zero ends up in seconds from either unit.
    if (unit == TimeUnit::s) {
        if (value > 0 && value < 0.1f)
            return write_dimension(value * 1000.0f, "ms", printer);
        return write_dimension(value, "s", printer);
    }
    if (value == 0 || value >= 100)
        return write_dimension(value / 1000.0f, "s", printer);
    return write_dimension(value, "ms", printer);
}

PrintStatus LengthValue::to_css(Printer& printer) const
{
    // A bare 0 is a valid length outside calc(), but inside it would be a plain number, so the
    // unit stays there.
    if (value == 0 && !printer.in_calc)
        return printer.write_char('0');
    return write_dimension(value, length_unit_name(unit), printer);
}

PrintStatus Length::to_css(Printer& printer) const { return calc ? print_calc(*calc, printer) : length.to_css(printer); }

std::optional<bool> Length::known_negative() const
{
    // The sign of a calc expression is not known here. For a plain length signbit is used, so -0
    // counts as negative.
    if (calc)
        return std::nullopt;
    return std::signbit(length.value);
}

template <class D>
PrintStatus DimensionPercentage<D>::to_css(Printer& printer) const
{
    switch (kind) {
    case Kind::Dimension:
        return dimension.to_css(printer);
    case Kind::Percentage:
        return Percentage {percentage}.to_css(printer);
    case Kind::Calc:
        return print_calc(*calc, printer);
    }
    return {};
}

template <class D>
std::optional<bool> DimensionPercentage<D>::known_negative() const
{
    if (kind == Kind::Calc)
        return std::nullopt;
    return plain_negative();
}

// The template bodies are in this source file, so each instantiation used elsewhere has to be
// named here.
template PrintStatus LengthPercentage::to_css(Printer&) const;
template PrintStatus AnglePercentage::to_css(Printer&) const;
template std::optional<bool> LengthPercentage::known_negative() const;
template std::optional<bool> AnglePercentage::known_negative() const;

}
