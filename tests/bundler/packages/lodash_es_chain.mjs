import { groupBy, sortBy, uniq, debounce, camelCase } from "lodash-es";
const people = [{ n: "b", g: 1 }, { n: "a", g: 2 }, { n: "c", g: 1 }];
console.log(JSON.stringify(groupBy(sortBy(people, "n"), "g")), uniq([3, 1, 3, 2]).join(), camelCase("Hello big world"), typeof debounce(() => {}, 10));
