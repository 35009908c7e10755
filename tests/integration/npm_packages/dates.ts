// luxon and dayjs: zones, offsets, daylight-saving gaps, Intl-backed formatting and relative times,
// durations, intervals and parsing, each run in several TZ settings.
import { DateTime, Duration, Interval, Info, Settings } from "luxon";
import dayjs from "dayjs";
import utc from "dayjs/plugin/utc.js";
import timezone from "dayjs/plugin/timezone.js";
import customParseFormat from "dayjs/plugin/customParseFormat.js";
import relativeTime from "dayjs/plugin/relativeTime.js";
import duration from "dayjs/plugin/duration.js";
import isoWeek from "dayjs/plugin/isoWeek.js";
import "dayjs/locale/fr.js";

dayjs.extend(utc);
dayjs.extend(timezone);
dayjs.extend(customParseFormat);
dayjs.extend(relativeTime);
dayjs.extend(duration);
dayjs.extend(isoWeek);

Settings.now = () => Date.UTC(2024, 2, 10, 6, 30);
const now = DateTime.now();
console.log("luxon now:", now.toISO(), now.zoneName === Settings.defaultZone.name, now.offset);
const spring = DateTime.fromISO("2024-03-10T01:30", { zone: "America/New_York" });
console.log("luxon gap:", spring.plus({ hours: 1 }).toISO(), spring.plus({ days: 1 }).toISO(), spring.set({ hour: 2, minute: 30 }).toISO());
const local = DateTime.fromObject({ year: 2024, month: 10, day: 27, hour: 2, minute: 30 });
console.log("luxon local:", local.toISO(), local.isInDST, local.offsetNameShort, local.toMillis());
const tokyo = spring.setZone("Asia/Tokyo");
console.log("luxon zones:", tokyo.toFormat("yyyy-LL-dd HH:mm ZZZZ"), tokyo.toFormat("cccc d LLLL", { locale: "de" }), tokyo.setLocale("ja").toLocaleString(DateTime.DATETIME_FULL));
console.log("luxon locale:", spring.setLocale("fr").toLocaleString(DateTime.DATE_HUGE), spring.toLocaleString({ weekday: "short", month: "short", day: "numeric", hour: "2-digit" }));
console.log("luxon relative:", spring.toRelative({ base: spring.plus({ days: 3 }) }), spring.plus({ hours: 5 }).toRelative({ base: spring, locale: "es" }), spring.toRelativeCalendar({ base: spring.plus({ days: 1 }) }));
const d = Duration.fromObject({ hours: 26, minutes: 75 }).shiftTo("days", "hours", "minutes");
console.log("luxon duration:", d.toISO(), d.toFormat("d'd' hh:mm"), Duration.fromISO("P1Y2M10DT2H30M").as("hours"), d.toHuman());
const interval = Interval.fromDateTimes(DateTime.fromISO("2024-01-31", { zone: "utc" }), DateTime.fromISO("2024-03-01", { zone: "utc" }));
console.log("luxon interval:", interval.length("days"), interval.count("months"), interval.splitBy({ weeks: 2 }).length, interval.toISO());
console.log("luxon parse:", DateTime.fromFormat("29/02/2024 23:59", "dd/MM/yyyy HH:mm", { zone: "Europe/Paris" }).toUTC().toISO(), DateTime.fromFormat("31/02/2024", "dd/MM/yyyy").invalidReason);
console.log("luxon rfc:", DateTime.fromRFC2822("Tue, 01 Nov 2016 13:23:12 +0630").toUTC().toISO(), DateTime.fromHTTP("Sunday, 06-Nov-94 08:49:37 GMT").toMillis(), DateTime.fromSQL("2017-05-15 09:24:15").toISO());
console.log("luxon info:", Info.months("short").join(","), Info.weekdays("narrow", { locale: "en" }).join(""), Info.isValidIANAZone("Mars/Olympus"), Info.features().relative);
console.log("luxon week:", DateTime.fromISO("2021-01-03").weekNumber, DateTime.fromISO("2020-12-31").weekYear, DateTime.fromISO("2024-06-15").quarter, DateTime.fromISO("2024-02-10").daysInMonth);

const base = dayjs.utc("2024-03-10T06:30:00Z");
console.log("dayjs:", base.format(), base.local().format("YYYY-MM-DD HH:mm Z"), base.tz("America/New_York").format("YYYY-MM-DD HH:mm:ss Z z"), base.valueOf());
console.log("dayjs math:", base.add(1, "month").endOf("month").toISOString(), base.startOf("isoWeek").format("ddd D"), base.isoWeek(), base.diff(dayjs.utc("2023-12-25"), "day"), base.diff("2023-01-01", "month", true).toFixed(4));
console.log("dayjs parse:", dayjs("12-25-1995 14:05", "MM-DD-YYYY HH:mm").format("YYYY/MM/DD HH:mm"), dayjs("1995-02-30", "YYYY-MM-DD", true).isValid(), dayjs("2024-01-05").format("dddd, MMMM Do"));
console.log("dayjs locale:", base.locale("fr").format("dddd D MMMM YYYY"), dayjs.duration(90061, "seconds").format("D[d] HH:mm:ss"), dayjs.duration({ hours: 2, minutes: 20 }).humanize());
console.log("dayjs relative:", base.from(base.add(45, "minute")), base.to(base.add(2, "year")), base.locale("fr").from(base.subtract(3, "day")));
console.log("dayjs tz:", dayjs.tz("2024-11-03 01:30", "America/Chicago").format(), dayjs.tz("2024-07-01 12:00", "Australia/Sydney").utcOffset(), dayjs("2024-10-27T02:30:00").format());
console.log("dayjs compare:", base.isBefore(base.add(1, "ms")), base.isSame(base.tz("Asia/Tokyo"), "minute"), dayjs(NaN).isValid(), dayjs("garbage").format());
