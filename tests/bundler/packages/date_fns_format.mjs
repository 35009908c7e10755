import { addDays, format, differenceInCalendarDays, parseISO } from "date-fns";
const start = parseISO("2024-02-27T12:00:00Z");
console.log(format(addDays(start, 3), "yyyy-MM-dd"), differenceInCalendarDays(parseISO("2024-12-25"), start));
