// date-fns: formatting, parsing and arithmetic on fixed dates, in the time zone of the run.
import {
  format, formatISO, parseISO, parse, isValid, addDays, addMonths, addYears, subHours, differenceInCalendarDays,
  differenceInBusinessDays, differenceInMonths, eachDayOfInterval, eachWeekOfInterval, startOfWeek, endOfMonth,
  getISOWeek, getDay, isLeapYear, isBefore, isWithinInterval, compareAsc, max, min, closestTo, formatDistance,
  formatDistanceStrict, formatRelative, intervalToDuration, formatDuration, lightFormat, setDay, nextFriday,
  roundToNearestMinutes, areIntervalsOverlapping, formatRFC3339, formatRFC7231, fromUnixTime, getUnixTime,
  intlFormat, intlFormatDistance, formatISODuration, addHours, type Duration,
} from "date-fns";
import { de, fr, ja } from "date-fns/locale";
import { addBusinessDays } from "date-fns/addBusinessDays";
import { createRequire } from "node:module";

const base = new Date(2024, 1, 28, 13, 45, 30, 123); // Feb 28 2024, a leap year
const other = new Date(2025, 0, 31, 8, 0, 0);

console.log("format:", format(base, "yyyy-MM-dd HH:mm:ss.SSS"), format(base, "EEEE, MMMM do yyyy, h:mm a"), format(base, "QQQ wo R II"));
console.log("iso:", formatISO(base), formatISO(base, { representation: "date" }), formatRFC3339(base, { fractionDigits: 3 }), formatRFC7231(base));
console.log("locales:", format(base, "PPPP", { locale: de }), "|", format(base, "PPpp", { locale: fr }), "|", format(base, "PPPP", { locale: ja }));
console.log("add:", formatISO(addDays(base, 2)), formatISO(addMonths(other, 1)), formatISO(addYears(base, 1)), formatISO(subHours(base, 14)));
console.log("business:", formatISO(addBusinessDays(base, 3), { representation: "date" }), differenceInBusinessDays(other, base));
console.log("differences:", differenceInCalendarDays(other, base), differenceInMonths(other, base));
console.log("interval days:", eachDayOfInterval({ start: base, end: addDays(base, 3) }).map((d) => format(d, "MM/dd EEE")).join(" "));
console.log("interval weeks:", eachWeekOfInterval({ start: base, end: addDays(base, 20) }, { weekStartsOn: 1 }).map((d) => lightFormat(d, "yyyy-MM-dd")).join(" "));
console.log("calendar:", lightFormat(startOfWeek(base), "yyyy-MM-dd"), lightFormat(endOfMonth(base), "yyyy-MM-dd HH:mm:ss.SSS"), getISOWeek(base), getDay(base), isLeapYear(base), isLeapYear(other));
console.log("compare:", isBefore(base, other), compareAsc(other, base), isWithinInterval(addDays(base, 1), { start: base, end: other }), areIntervalsOverlapping({ start: base, end: other }, { start: other, end: addDays(other, 1) }, { inclusive: true }));
const dates = [other, base, addDays(base, 100)];
console.log("max/min/closest:", lightFormat(max(dates), "yyyy-MM-dd"), lightFormat(min(dates), "yyyy-MM-dd"), lightFormat(closestTo(new Date(2024, 5, 1), dates)!, "yyyy-MM-dd"));
console.log("parse:", formatISO(parseISO("2024-03-10T02:30:00")), formatISO(parse("31/12/2023 23:59", "dd/MM/yyyy HH:mm", base)), isValid(parse("31/02/2023", "dd/MM/yyyy", base)), isValid(parseISO("nope")));
console.log("parse locale:", formatISO(parse("3. März 2024", "d. MMMM yyyy", base, { locale: de }), { representation: "date" }));
console.log("distance:", formatDistance(base, other), "|", formatDistance(base, addDays(base, -1), { addSuffix: true }), "|", formatDistanceStrict(base, other, { unit: "day" }), "|", formatDistance(other, base, { locale: de, addSuffix: true }));
console.log("relative:", formatRelative(addDays(base, -1), base), "|", formatRelative(addDays(base, 3), base, { locale: fr }));
const duration: Duration = intervalToDuration({ start: base, end: other });
console.log("duration:", JSON.stringify(duration), "|", formatDuration(duration), "|", formatDuration({ hours: 2, minutes: 5 }, { locale: de, delimiter: ", " }));
console.log("misc:", lightFormat(setDay(base, 0, { weekStartsOn: 1 }), "yyyy-MM-dd"), lightFormat(nextFriday(base), "yyyy-MM-dd"), lightFormat(roundToNearestMinutes(base, { nearestTo: 15 }), "HH:mm"), getUnixTime(fromUnixTime(1700000000)));
console.log("intl:", intlFormat(base, { locale: "de-DE" }), "|", intlFormatDistance(addHours(base, 5), base), "|", intlFormatDistance(base, addHours(base, 50), { locale: "es" }), "|", formatISODuration(duration));
console.log("invalid:", isValid(new Date(NaN)));
try {
  format(new Date(NaN), "yyyy");
} catch (e) {
  console.log("format error:", (e as Error).constructor.name, (e as Error).message);
}
try {
  format(base, "yyyy-MM-dd'T'HH:mm:ss'Z' j");
} catch (e) {
  console.log("token error:", (e as Error).constructor.name, (e as Error).message);
}

// The CommonJS build of the same package, through createRequire.
const require = createRequire(import.meta.url);
const cjs = require("date-fns");
const cjsAdd = require("date-fns/addDays");
console.log("require:", cjs.format(cjs.addWeeks(base, 2), "yyyy-MM-dd"), typeof cjsAdd.addDays, cjs.format === format);
